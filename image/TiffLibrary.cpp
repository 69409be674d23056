// libtiff, loaded when the first TIFF picture is decoded rather than with the framework: the
// library and the six it needs would otherwise be mapped at every start of every program that
// loads the framework, and most never see a TIFF picture. The functions the decoder calls are
// defined here under the library's own names (hidden, so they stand in for nothing outside the
// framework) and pass each call on; without the library every open fails, as for a bad file.
#include <tiffio.h>

#include <cstdarg>

#include "huxhost/kernel/LateLibrary.h"

namespace {

// Each entry is looked up under the name of the function that calls it.
struct Library {
    int (*vGetField)(TIFF*, uint32_t, va_list) = nullptr;
    int (*vSetField)(TIFF*, uint32_t, va_list) = nullptr;
    TIFFOpenOptions* (*optionsAlloc)() = nullptr;
    void (*optionsFree)(TIFFOpenOptions*) = nullptr;
    void (*optionsSetMaxSingleMemAlloc)(TIFFOpenOptions*, tmsize_t) = nullptr;
    void (*optionsSetErrorHandler)(TIFFOpenOptions*, TIFFErrorHandlerExtR, void*) = nullptr;
    void (*optionsSetWarningHandler)(TIFFOpenOptions*, TIFFErrorHandlerExtR, void*) = nullptr;
    TIFF* (*clientOpenExt)(const char*, const char*, thandle_t, TIFFReadWriteProc, TIFFReadWriteProc,
                           TIFFSeekProc, TIFFCloseProc, TIFFSizeProc, TIFFMapFileProc, TIFFUnmapFileProc,
                           TIFFOpenOptions*) = nullptr;
    void (*close)(TIFF*) = nullptr;
    int (*isTiled)(TIFF*) = nullptr;
    int (*setFileno)(TIFF*, int) = nullptr;
    int (*readRgbaStripExt)(TIFF*, uint32_t, uint32_t*, int) = nullptr;
    int (*readRgbaTileExt)(TIFF*, uint32_t, uint32_t, uint32_t*, int) = nullptr;
    int (*readScanline)(TIFF*, void*, uint32_t, uint16_t) = nullptr;
    tmsize_t (*readTile)(TIFF*, void*, uint32_t, uint32_t, uint32_t, uint16_t) = nullptr;
    tmsize_t (*scanlineSize)(TIFF*) = nullptr;
    tmsize_t (*stripSize)(TIFF*) = nullptr;
    tmsize_t (*tileSize)(TIFF*) = nullptr;
    tmsize_t (*tileRowSize)(TIFF*) = nullptr;
    void* (*malloc)(tmsize_t) = nullptr;
    void (*free)(void*) = nullptr;
    bool loaded = false;
};

using LateLibrary::Find;

const Library& Lib() {
    static const Library lib = LateLibrary::Load<Library>(HUX_TIFF_SONAME, [](void* handle, Library& table) {
        return Find(handle, "TIFFVGetField", &table.vGetField) && Find(handle, "TIFFVSetField", &table.vSetField) &&
               Find(handle, "TIFFOpenOptionsAlloc", &table.optionsAlloc) &&
               Find(handle, "TIFFOpenOptionsFree", &table.optionsFree) &&
               Find(handle, "TIFFOpenOptionsSetMaxSingleMemAlloc", &table.optionsSetMaxSingleMemAlloc) &&
               Find(handle, "TIFFOpenOptionsSetErrorHandlerExtR", &table.optionsSetErrorHandler) &&
               Find(handle, "TIFFOpenOptionsSetWarningHandlerExtR", &table.optionsSetWarningHandler) &&
               Find(handle, "TIFFClientOpenExt", &table.clientOpenExt) && Find(handle, "TIFFClose", &table.close) &&
               Find(handle, "TIFFIsTiled", &table.isTiled) && Find(handle, "TIFFSetFileno", &table.setFileno) &&
               Find(handle, "TIFFReadRGBAStripExt", &table.readRgbaStripExt) &&
               Find(handle, "TIFFReadRGBATileExt", &table.readRgbaTileExt) &&
               Find(handle, "TIFFReadScanline", &table.readScanline) && Find(handle, "TIFFReadTile", &table.readTile) &&
               Find(handle, "TIFFScanlineSize", &table.scanlineSize) && Find(handle, "TIFFStripSize", &table.stripSize) &&
               Find(handle, "TIFFTileSize", &table.tileSize) &&
               Find(handle, "TIFFTileRowSize", &table.tileRowSize) && Find(handle, "_TIFFmalloc", &table.malloc) &&
               Find(handle, "_TIFFfree", &table.free);
    });
    return lib;
}

}  // namespace

// Every call but an open comes with a handle or a buffer from the library, so it is loaded then.
extern "C" {

TIFFOpenOptions* TIFFOpenOptionsAlloc() { return Lib().loaded ? Lib().optionsAlloc() : nullptr; }

void TIFFOpenOptionsFree(TIFFOpenOptions* options) { Lib().optionsFree(options); }

void TIFFOpenOptionsSetMaxSingleMemAlloc(TIFFOpenOptions* options, tmsize_t size) {
    Lib().optionsSetMaxSingleMemAlloc(options, size);
}

void TIFFOpenOptionsSetErrorHandlerExtR(TIFFOpenOptions* options, TIFFErrorHandlerExtR handler, void* data) {
    Lib().optionsSetErrorHandler(options, handler, data);
}

void TIFFOpenOptionsSetWarningHandlerExtR(TIFFOpenOptions* options, TIFFErrorHandlerExtR handler, void* data) {
    Lib().optionsSetWarningHandler(options, handler, data);
}

TIFF* TIFFClientOpenExt(const char* name, const char* mode, thandle_t client, TIFFReadWriteProc read,
                        TIFFReadWriteProc write, TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size,
                        TIFFMapFileProc map, TIFFUnmapFileProc unmap, TIFFOpenOptions* options) {
    return Lib().clientOpenExt(name, mode, client, read, write, seek, close, size, map, unmap, options);
}

void TIFFClose(TIFF* tif) { Lib().close(tif); }

int TIFFGetField(TIFF* tif, uint32_t tag, ...) {
    va_list arguments;
    va_start(arguments, tag);
    const int result = Lib().vGetField(tif, tag, arguments);
    va_end(arguments);
    return result;
}

int TIFFSetField(TIFF* tif, uint32_t tag, ...) {
    va_list arguments;
    va_start(arguments, tag);
    const int result = Lib().vSetField(tif, tag, arguments);
    va_end(arguments);
    return result;
}

int TIFFIsTiled(TIFF* tif) { return Lib().isTiled(tif); }

int TIFFSetFileno(TIFF* tif, int fd) { return Lib().setFileno(tif, fd); }

int TIFFReadRGBAStripExt(TIFF* tif, uint32_t row, uint32_t* raster, int stopOnError) {
    return Lib().readRgbaStripExt(tif, row, raster, stopOnError);
}

int TIFFReadRGBATileExt(TIFF* tif, uint32_t x, uint32_t y, uint32_t* raster, int stopOnError) {
    return Lib().readRgbaTileExt(tif, x, y, raster, stopOnError);
}

int TIFFReadScanline(TIFF* tif, void* buffer, uint32_t row, uint16_t sample) {
    return Lib().readScanline(tif, buffer, row, sample);
}

tmsize_t TIFFReadTile(TIFF* tif, void* buffer, uint32_t x, uint32_t y, uint32_t z, uint16_t sample) {
    return Lib().readTile(tif, buffer, x, y, z, sample);
}

tmsize_t TIFFScanlineSize(TIFF* tif) { return Lib().scanlineSize(tif); }

tmsize_t TIFFStripSize(TIFF* tif) { return Lib().stripSize(tif); }

tmsize_t TIFFTileSize(TIFF* tif) { return Lib().tileSize(tif); }

tmsize_t TIFFTileRowSize(TIFF* tif) { return Lib().tileRowSize(tif); }

// Buffers are asked for only once a handle is open (the library is in).
void* _TIFFmalloc(tmsize_t size) { return Lib().loaded ? Lib().malloc(size) : nullptr; }

void _TIFFfree(void* p) {
    if (p != nullptr) Lib().free(p);
}

}  // extern "C"

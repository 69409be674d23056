// The installed-font list as the registry holds it: the registry's text file from the input,
// then a font library made from it, every style read and matched, each installed font opened,
// and the font manager started and stopped over the same list.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "FuzzDataRoot.h"
#include "huxhost/kernel/HostControl.h"
#include "text/FontLibrary.h"
#include "text/FontMgr.h"

namespace {

void* Alloc(void*, uint32_t size) { return size > (64u << 20) ? nullptr : std::malloc(size == 0 ? 1 : size); }
void Free(void*, void* block) { std::free(block); }
void* Open(void*, const char* path, int32_t* error) {
    FILE* f = std::fopen(path, "rb");
    *error = f == nullptr ? -1 : 0;
    return f;
}
int32_t Close(void*, void* handle) { return std::fclose(static_cast<FILE*>(handle)); }
uint32_t Read(void*, void* handle, void* buffer, uint32_t size, uint32_t count, int32_t*) {
    return static_cast<uint32_t>(std::fread(buffer, size, count, static_cast<FILE*>(handle)));
}
int32_t Seek(void*, void* handle, uint32_t offset) { return std::fseek(static_cast<FILE*>(handle), offset, SEEK_SET); }


// A data root of its own for the run (fonts are looked for under its "flash0:"), removed at
// exit; the registry file lives in it.
const std::string& RegistryFile() {
    static const std::string file = [] {
        static FuzzDataRoot root;
        return root.path + "/registry.txt";
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& file = RegistryFile();
    FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (size > 0) std::fwrite(data, 1, size, out);
    std::fclose(out);
    HostControl::SetRegistryFile(file);

    FontLibraryParam param{};
    param.slotCount = 4;
    param.alloc = Alloc;
    param.free = Free;
    param.open = Open;
    param.close = Close;
    param.read = Read;
    param.seek = Seek;
    int32_t error = 0;
    FontLibrary* library = qorHuxFontCreateLibrary(&param, &error);
    if (library != nullptr) {
        const int32_t count = qorHuxFontGetFontCount(library, &error);
        for (int32_t i = 0; i < count && i < 16; ++i) {
            FontStyle style{};
            if (qorHuxFontGetStyle(library, &style, i) != 0) continue;
            qorHuxFontFindBest(library, &style, &error);
            qorHuxFontFindExact(library, &style, &error);
            for (int mode : {0, 1}) {
                if (Font* font = qorHuxFontOpenIndex(library, i, mode, &error)) qorHuxFontClose(font);
            }
        }
        qorHuxFontDestroyLibrary(library);
    }
    if (qorHuxFontMgrInit(256 * 1024) != 0) {
        for (uint32_t c : {0x41u, 0x3042u, 0xAC00u, 0x4E00u, 0xF8C0u}) qorHuxFontMgrSlotOf(c);
        qorHuxFontMgrTerm();
    }
    return 0;
}

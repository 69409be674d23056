/*
 * Turns the frame the display shows, or RGB rows handed in, into a PNG file. WriteDisplayedFrame
 * takes one snapshot of the display's state, checks that the buffer lies in the device window,
 * widens its pixels with ToRgb and passes them to WritePng, which encodes the whole picture in
 * memory before OwnFile puts it in place. Failure is a false result; the two writers also fill
 * error, when given, and set errno, with 0 meaning that no system error lies behind it. The
 * display's lock is held for the snapshot, not while the pixels are read.
 */
#include "huxhost/graphics/DisplayCapture.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "huxhost/kernel/DeviceWindow.h"
#include "kernel/OwnFile.h"
#include "huxhost/graphics/Display.h"

namespace DisplayCapture {

namespace {

constexpr int kMaxSide = 4096;

// Scales to 0..255, adding half the divisor to round to nearest: for 5 bits, 31 gives 255 and 16
// gives (4080 + 15) / 31 = 132.
uint8_t Expand(uint32_t value, int bits) {
    const uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>((value * 255 + max / 2) / max);
}

// Pixels hold red in their low bits, then green and blue.
void Convert(const uint8_t* in, int format, uint8_t* out) {
    // The low byte comes first. Format 3 has four bytes and is copied from in directly, not from
    // v.
    const uint32_t v = in[0] | in[1] << 8;
    switch (format) {
        // Five, six and five bits: 0x001F becomes 255, 0, 0.
        case 0:
            out[0] = Expand(v & 0x1F, 5), out[1] = Expand((v >> 5) & 0x3F, 6), out[2] = Expand(v >> 11, 5);
            break;
        // Five bits each; the top bit is dropped.
        case 1:
            out[0] = Expand(v & 0x1F, 5), out[1] = Expand((v >> 5) & 0x1F, 5), out[2] = Expand((v >> 10) & 0x1F, 5);
            break;
        // Four bits each; the top four bits are dropped.
        case 2:
            out[0] = Expand(v & 0xF, 4), out[1] = Expand((v >> 4) & 0xF, 4), out[2] = Expand((v >> 8) & 0xF, 4);
            break;
        default:
            // The fourth byte is left out, as the output has three per pixel.
            std::memcpy(out, in, 3);
            break;
    }
}

struct PngError {
    char message[160];
};

// libpng requires that an error handler does not return, so this one jumps back to the setjmp in
// EncodeRows.
void OnPngError(png_structp png, png_const_charp message) {
    auto* error = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(error->message, sizeof error->message, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Plain C state only: libpng reports errors by longjmp out of this function.
bool EncodeRows(FILE* file, const uint8_t* rgb, int width, int height, PngError* error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, OnPngError, OnPngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // A libpng error raised further down comes back here as a non-zero setjmp and shares the
    // clean-up with a failed info allocation. png and info are not changed between setjmp and such
    // a jump, so their values are still defined.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, rgb + size_t(y) * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

// bufferWidth is the row stride in pixels, and the caller must make sure that pixels covers all
// the rows. Refused arguments leave rgb untouched.
bool ToRgb(const void* pixels, int width, int height, int bufferWidth, int format,
           std::vector<uint8_t>* rgb) {
    if (format < 0 || format > 3 || width <= 0 || height <= 0 || width > kMaxSide ||
        height > kMaxSide || bufferWidth < width || pixels == nullptr) {
        return false;
    }
    const size_t bytes = format == 3 ? 4 : 2;
    rgb->resize(size_t(width) * height * 3);
    const auto* base = static_cast<const uint8_t*>(pixels);
    for (int y = 0; y < height; ++y) {
        // Input rows follow the stride, output rows are packed: 480 shown of 512 in format 3 steps
        // 2048 bytes in and 1440 out.
        const uint8_t* row = base + size_t(y) * bufferWidth * bytes;
        uint8_t* out = rgb->data() + size_t(y) * width * 3;
        for (int x = 0; x < width; ++x) Convert(row + x * bytes, format, out + x * 3);
    }
    return true;
}

bool EncodePng(const uint8_t* rgb, int width, int height, std::vector<uint8_t>* bytes) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = ::open_memstream(&buffer, &size);
    if (file == nullptr) return false;
    PngError png{};
    const bool ok = EncodeRows(file, rgb, width, height, &png);
    // Closing comes before the buffer is used: open_memstream settles its pointer and size on a
    // flush or close. The memory is then the caller's to free, on failure too.
    std::fclose(file);
    if (ok) bytes->assign(buffer, buffer + size);
    std::free(buffer);
    return ok;
}

bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height,
              std::string* error) {
    // Written under a fresh name and renamed into place, as the registry is: a link planted at
    // the name is replaced, not written through, and a kill leaves no half picture.
    std::vector<uint8_t> bytes;
    if (!EncodePng(rgb, width, height, &bytes)) {
        if (error) *error = "cannot encode " + path;
        errno = 0;
        return false;
    }
    // Neither synced nor swept here: a run writes a frame every few milliseconds and sweeps its
    // frame folder once, as it starts.
    OwnFile::ReplaceOptions options;
    options.sync = false;
    options.removeLeftovers = false;
    std::string name;
    const int folder = OwnFile::OpenFolderOf(path, &name);
    // A negative folder result is an error number like Replace's, so it passes through as the
    // result.
    const int result = folder < 0 ? folder : OwnFile::Replace(folder, name, bytes.data(), bytes.size(), options);
    if (folder >= 0) ::close(folder);
    if (result != 0 && error) *error = "cannot write " + path + ": " + std::strerror(-result);
    // Set last, since close and strerror may change errno.
    if (result != 0) errno = -result;  // for the caller's advice
    return result == 0;
}

bool WriteDisplayedFrame(const std::string& path, std::string* error) {
    const DisplayControl::State state = DisplayControl::GetState();
    const int width = state.width;
    const int height = state.height;
    const size_t bytes = state.pixelFormat == 3 ? 4 : 2;
    // Counts whole rows of the stride, which covers at least what ToRgb reads.
    const size_t length = size_t(state.bufferWidth) * height * bytes;
    if (state.frameBuffer == 0 || width <= 0 || height <= 0 ||
        !DeviceWindow::Contains(state.frameBuffer, length)) {
        if (error) *error = "the display shows no frame buffer";
        errno = 0;
        return false;
    }
    std::vector<uint8_t> rgb;
    if (!ToRgb(reinterpret_cast<const void*>(state.frameBuffer), width, height, state.bufferWidth,
               state.pixelFormat, &rgb)) {
        if (error) *error = "the display's frame buffer has an unknown format";
        errno = 0;
        return false;
    }
    return WritePng(path, rgb.data(), width, height, error);
}

}  // namespace DisplayCapture

/*
 * Saves the frame on display as a PNG file. WriteDisplayedFrame reads the display state, checks
 * that the buffer lies in the device window, lets ToRgb turn it into packed three-byte pixels and
 * passes those to WritePng. WritePng encodes them with libpng and removes the file if anything
 * fails. Failures come back as false, and the two writing functions also describe them in error
 * when it is given.
 */
#include "huxhost/DisplayCapture.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "huxhost/DeviceWindow.h"
#include "huxhost/Display.h"

namespace DisplayCapture {

namespace {

// Bounds the RGB copy to 4096 * 4096 * 3 bytes, which is 48 MiB.
constexpr int kMaxSide = 4096;

// Scales to 0..255 with rounding, so 0 stays 0 and the largest value becomes 255. For 5 bits, 16
// gives (16 * 255 + 15) / 31 = 132.
uint8_t Expand(uint32_t value, int bits) {
    const uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>((value * 255 + max / 2) / max);
}

// Pixels hold red in their low bits, then green and blue.
void Convert(const uint8_t* in, int format, uint8_t* out) {
    // Low byte first: the bytes 1F 00 make 0x001F, which is full red in format 0.
    const uint32_t v = in[0] | in[1] << 8;
    switch (format) {
        case 0:
            out[0] = Expand(v & 0x1F, 5), out[1] = Expand((v >> 5) & 0x3F, 6), out[2] = Expand(v >> 11, 5);
            break;
        case 1:
            // The top bit is not a colour bit and is dropped, as are the top four bits in format
            // 2.
            out[0] = Expand(v & 0x1F, 5), out[1] = Expand((v >> 5) & 0x1F, 5), out[2] = Expand((v >> 10) & 0x1F, 5);
            break;
        case 2:
            out[0] = Expand(v & 0xF, 4), out[1] = Expand((v >> 4) & 0xF, 4), out[2] = Expand((v >> 8) & 0xF, 4);
            break;
        default:
            // Format 3 already stores red, green and blue as bytes; the fourth byte is left out.
            std::memcpy(out, in, 3);
            break;
    }
}

// Frees libpng's structures on success and failure alike. It is declared before setjmp, so it is
// still alive when an error jumps back.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

// libpng requires that an error handler not return, so this saves the message and jumps to the
// setjmp in WritePng.
void OnPngError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error != nullptr) *error = message;
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print warnings to stderr.
void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

// bufferWidth is the distance between rows in pixels and may exceed width; the surplus at the end
// of a row is skipped.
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
        // With bufferWidth 512, width 480 and format 3, row 2 is read at 2 * 512 * 4 = 4096 and
        // written at 2 * 480 * 3 = 2880.
        const uint8_t* row = base + size_t(y) * bufferWidth * bytes;
        uint8_t* out = rgb->data() + size_t(y) * width * 3;
        for (int x = 0; x < width; ++x) Convert(row + x * bytes, format, out + x * 3);
    }
    return true;
}

bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height,
              std::string* error) {
    std::string message;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        if (error) *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = false;
    {
        // The inner block ends before fclose, so libpng's structures are gone before the FILE they
        // refer to is closed.
        PngWriter writer;
        writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, OnPngError, OnPngWarning);
        if (writer.png != nullptr) writer.info = png_create_info_struct(writer.png);
        // setjmp first returns 0; a libpng error returns here with 1 and skips the branch. ok
        // changes only after the last libpng call, because a plain local changed between setjmp
        // and the jump would have an indeterminate value.
        if (writer.info != nullptr && setjmp(png_jmpbuf(writer.png)) == 0) {
            png_init_io(writer.png, file);
            png_set_IHDR(writer.png, writer.info, width, height, 8, PNG_COLOR_TYPE_RGB,
                         PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(writer.png, writer.info);
            for (int y = 0; y < height; ++y) {
                png_write_row(writer.png, rgb + size_t(y) * width * 3);
            }
            png_write_end(writer.png, nullptr);
            ok = true;
        }
    }
    // fclose writes out buffered data, so a full disk may show up only here. It stands first in
    // the condition so that the file is closed even when encoding failed.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        message = std::string("cannot write ") + path + ": " + std::strerror(errno);
    }
    if (!ok) {
        // Leaves no half-written image behind; this comes after the close.
        std::remove(path.c_str());
        if (error) *error = message.empty() ? "cannot encode " + path : message;
    }
    return ok;
}

bool WriteDisplayedFrame(const std::string& path, std::string* error) {
    const DisplayControl::State state = DisplayControl::GetState();
    const int width = state.width;
    const int height = state.height;
    const size_t bytes = state.pixelFormat == 3 ? 4 : 2;
    const size_t length = size_t(state.bufferWidth) * height * bytes;
    // The whole range, including the padding of the rows, is checked before the address is read as
    // a host pointer.
    if (state.frameBuffer == 0 || width <= 0 || height <= 0 ||
        !DeviceWindow::Contains(state.frameBuffer, length)) {
        if (error) *error = "the display shows no frame buffer";
        return false;
    }
    std::vector<uint8_t> rgb;
    if (!ToRgb(reinterpret_cast<const void*>(state.frameBuffer), width, height, state.bufferWidth,
               state.pixelFormat, &rgb)) {
        if (error) *error = "the display's frame buffer has an unknown format";
        return false;
    }
    return WritePng(path, rgb.data(), width, height, error);
}

}  // namespace DisplayCapture

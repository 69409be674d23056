// GIF, TIFF, BMP and GIM pictures decoded through Image::CreateFromMemory (GIM in place) and
// GetPixels, and a JPEG decoded at a quarter of its size, each beside what a user would do
// instead on the same file for the same pixels: giflib's DGifSlurp (indices of the screen),
// libtiff's RGBA reader over memory, a plain loop turning BMP rows into 8888, a plain loop
// expanding the GIM's indices through its palette, and libjpeg-turbo's scaled decode to RGBA.
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "hux/Image.h"
#include "support/BmpWriter.h"
#include "support/GifWriter.h"
#include "support/GimWriter.h"
#include "support/JpegWriter.h"
#include "support/TiffWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each test picture is encoded once, on first use, and kept in a static that our decoder and its
// counterpart both read. The benchmarks decode the whole picture in every iteration and report an
// error through the benchmark state when a decoder fails. The two plain loops also compare their
// pixels with ours on their first iteration, through HuxPixels, so they are known to do the same
// job.
constexpr int kSide = 1024;

// A gradient with a fine pattern on top, different for each channel and wrapped to 8 bits. For x =
// 10, y = 4, c = 1 it gives 20 + 12 + 14 = 46.
uint8_t Sample(int x, int y, int c) { return static_cast<uint8_t>((x * (c + 1) + y * 3 + ((x ^ y) & 15)) & 0xFF); }

const Bytes& GifFile() {
    static const Bytes file = [] {
        GifWriter::Gif gif;
        gif.width = gif.height = kSide;
        for (int i = 0; i < 256; ++i)
            gif.globalColours.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
        GifWriter::Frame frame;
        frame.width = frame.height = kSide;
        frame.pixels.resize(size_t(kSide) * kSide);
        // Indices are constant over 8 x 8 blocks, which gives LZW runs to work with: x = 17, y = 9
        // gives 2 + 1 * 3 = 5.
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) frame.pixels[size_t(y) * kSide + x] = uint8_t((x / 8 + y / 8 * 3) & 0xFF);
        gif.frames.push_back(frame);
        return GifWriter::Encode(gif);
    }();
    return file;
}

const Bytes& TiffFile() {
    static const Bytes file = [] {
        TiffWriter::Tiff tiff;
        tiff.width = tiff.height = kSide;
        tiff.compression = 5;  // LZW
        // 1,024 rows in strips of 16 make 64 strips.
        tiff.rowsPerStrip = 16;
        tiff.pixels.resize(size_t(tiff.RowBytes()) * kSide);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                for (int c = 0; c < 3; ++c) tiff.pixels[(size_t(y) * kSide + x) * 3 + c] = Sample(x, y, c);
        return TiffWriter::Encode(tiff);
    }();
    return file;
}

const Bytes& BmpFile() {
    static const Bytes file = [] {
        std::vector<Bytes> rows(kSide, Bytes(size_t(kSide) * 3));
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                for (int c = 0; c < 3; ++c) rows[y][size_t(x) * 3 + c] = Sample(x, y, c);
        BmpWriter::Bmp bmp;
        bmp.width = bmp.height = kSide;
        bmp.bitsPerPixel = 24;
        bmp.pixelData = BmpWriter::PackRows(24, kSide, rows);
        return BmpWriter::File(bmp);
    }();
    return file;
}

// An 8-bit indexed GIM with a 256-colour 8888 palette.
constexpr size_t kGimPixelsAt = 16 + 16 + 16 + 16 + 64;  // file, root, picture and block headers, data header
// Shared description of the index block: one byte per pixel, so the 1,024 x 1,024 picture takes 1
// MiB.
GimWriter::Block GimImage() {
    GimWriter::Block image;
    image.format = 5;
    image.bitsPerPixel = 8;
    image.width = image.height = kSide;
    return image;
}
const Bytes& GimFile() {
    static const Bytes file = [] {
        GimWriter::Block image = GimImage();
        GimWriter::Block palette;
        palette.format = 3;
        palette.width = 256;
        palette.height = 1;
        std::vector<uint32_t> offsets;
        GimWriter::BlockBytes(image, &offsets);
        const Bytes imageBlock = GimWriter::BlockBytes(image);
        const Bytes paletteBlock = GimWriter::BlockBytes(palette);
        // The order matters to GimLoop: with the image block first its indices start at
        // kGimPixelsAt, and with the palette block last its colours are the final 1,024 bytes of
        // the file.
        return GimWriter::File({GimWriter::Chunk(
            3, {}, {GimWriter::Chunk(4, imageBlock), GimWriter::Chunk(5, paletteBlock)})});
    }();
    return file;
}

const Bytes& JpegFile() {
    static const Bytes file = [] {
        JpegWriter::Jpeg jpeg;
        jpeg.width = 3000;
        jpeg.height = 2000;
        jpeg.quality = 85;
        jpeg.sample = Sample;
        return JpegWriter::Encode(jpeg);
    }();
    return file;
}

// Takes the function that makes the file and calls it before the loop, so encoding is not part of
// the time.
void HuxDecode(benchmark::State& state, const Bytes& (*file)()) {
    const Bytes& bytes = file();
    for (auto _ : state) {
        Image* image = Image::CreateFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr, 0);
        // SkipWithError does not leave the body, so the lines below still run with a null image;
        // deleting null does nothing.
        if (!image || !image->GetPixels(1).data) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image);
        delete image;
    }
}

// giflib's whole-file read gives the indices of the one frame, which covers the screen.
void Giflib(benchmark::State& state) {
    // The source handed to giflib as UserData: at is the offset of the next byte to read.
    struct Reader {
        const Bytes* file;
        size_t at;
    };
    auto read = [](GifFileType* gif, GifByteType* out, int n) {
        auto* r = static_cast<Reader*>(gif->UserData);
        // Cut to what is left of the file, so a read at the end returns fewer bytes than asked,
        // which giflib takes as a failed read.
        const int count = static_cast<int>(std::min<size_t>(size_t(n), r->file->size() - r->at));
        std::memcpy(out, r->file->data() + r->at, size_t(count));
        r->at += size_t(count);
        return count;
    };
    for (auto _ : state) {
        // Made anew for each iteration so that reading starts at byte 0 again.
        Reader reader{&GifFile(), 0};
        int error = 0;
        GifFileType* gif = DGifOpen(&reader, read, &error);
        if (!gif || DGifSlurp(gif) != GIF_OK) state.SkipWithError("giflib failed");
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        DGifCloseFile(gif, &error);
    }
}

// A seekable view of a file in memory for libtiff's client callbacks. It does not own the bytes.
struct MemoryFile {
    const Bytes* file;
    toff_t at;
};
tsize_t TiffRead(thandle_t h, tdata_t out, tsize_t n) {
    auto* m = static_cast<MemoryFile*>(h);
    // A seek may leave the position beyond the end, where the unsigned subtraction would wrap to a
    // huge count; such a read gives 0 bytes instead.
    const toff_t count = std::min<toff_t>(toff_t(n), m->at < m->file->size() ? m->file->size() - m->at : 0);
    std::memcpy(out, m->file->data() + m->at, count);
    m->at += count;
    return tsize_t(count);
}
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t TiffSeek(thandle_t h, toff_t offset, int whence) {
    auto* m = static_cast<MemoryFile*>(h);
    // The offset counts from the start, the current position or the end. For a file of 1,000
    // bytes, offset 0 from the end gives 1,000, which is allowed.
    m->at = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->at + offset : m->file->size() + offset;
    return m->at;
}
// Nothing to release: the bytes belong to the static in TiffFile.
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<MemoryFile*>(h)->file->size(); }
// Returning 0 tells libtiff that the file cannot be mapped, so it goes through TiffRead.
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

// libtiff's RGBA reader into one 8888 picture, top row first.
void Libtiff(benchmark::State& state) {
    std::vector<uint32_t> pixels(size_t(kSide) * kSide);
    for (auto _ : state) {
        MemoryFile memory{&TiffFile(), 0};
        // The m in the mode also turns memory mapping off, so the data is fetched with read calls.
        TIFF* tif = TIFFClientOpen("bench", "rm", &memory, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                   TiffMap, TiffUnmap);
        // The orientation is given because libtiff's plain RGBA call puts the bottom row first.
        // The 0 asks it to carry on after a decoding error if it can.
        if (!tif || !TIFFReadRGBAImageOriented(tif, kSide, kSide, pixels.data(), ORIENTATION_TOPLEFT, 0))
            state.SkipWithError("libtiff failed");
        if (tif) TIFFClose(tif);
        benchmark::DoNotOptimize(pixels.data());
    }
}

// The pixels ours gives for a file; a GIM is read in place and expanded to 8888.
Bytes HuxPixels(const Bytes& file, bool expand) {
    const auto size = static_cast<int32_t>(file.size());
    Image* image = expand ? Image::CreateInPlace(file.data(), size) : Image::CreateFromMemory(file.data(), size, nullptr, 0);
    // From here shown is either a second image made from the first, or the first one itself; it is
    // null if loading or expansion failed.
    Image* shown = image && expand ? image->Create8888() : image;
    // Stays empty on failure, which can't equal a full picture, so the callers report a mismatch.
    Bytes out;
    if (shown) {
        const PlaneEntry plane = shown->GetPixels(1);
        // Copied out because the images are deleted before returning.
        if (plane.data) out.assign(static_cast<uint8_t*>(plane.data), static_cast<uint8_t*>(plane.data) + plane.size);
    }
    // Deleted separately only when it is a second object; otherwise the same image would be
    // deleted twice.
    if (shown != image) delete shown;
    delete image;
    return out;
}

// Bottom-up BGR rows, padded to four bytes, into top-down RGBA.
void BmpLoop(benchmark::State& state) {
    const Bytes& file = BmpFile();
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4);
    bool checked = false;
    for (auto _ : state) {
        uint32_t offset;
        int32_t width, height;
        // The BMP header keeps the offset of the pixels at byte 10, the width at 18 and the height
        // at 22. They are copied out because 18 and 22 are not multiples of 4.
        std::memcpy(&offset, file.data() + 10, 4);
        std::memcpy(&width, file.data() + 18, 4);
        std::memcpy(&height, file.data() + 22, 4);
        // Rounds the row up to a multiple of four: width 5 needs 15 bytes and takes 16. Here 1,024
        // * 3 = 3,072 already fits, so there is no padding.
        const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
        for (int32_t y = 0; y < height; ++y) {
            // The file stores the bottom row first, so output row 0 comes from stored row height -
            // 1. This relies on a positive height.
            const uint8_t* in = file.data() + offset + size_t(height - 1 - y) * stride;
            uint8_t* out = pixels.data() + size_t(y) * size_t(width) * 4;
            for (int32_t x = 0; x < width; ++x) {
                // Red and blue trade places, and the alpha that a 24-bit file lacks is filled in
                // as opaque.
                out[x * 4] = in[x * 3 + 2];
                out[x * 4 + 1] = in[x * 3 + 1];
                out[x * 4 + 2] = in[x * 3];
                out[x * 4 + 3] = 255;
            }
        }
        benchmark::DoNotOptimize(pixels.data());
        // Compared once per run, since later iterations produce the same pixels from the same
        // file.
        if (!checked && HuxPixels(file, false) != pixels) state.SkipWithError("the pixels differ");
        checked = true;
    }
}

// The GIM as 8888: ours expands it through Create8888; the loop looks each index up in the
// palette (rows of 1,024 bytes need no padding).
void HuxGim(benchmark::State& state) {
    const Bytes& file = GimFile();
    for (auto _ : state) {
        Image* image = Image::CreateInPlace(file.data(), static_cast<int32_t>(file.size()));
        Image* expanded = image ? image->Create8888() : nullptr;
        if (!expanded || !expanded->GetPixels(1).data) state.SkipWithError("expansion failed");
        benchmark::DoNotOptimize(expanded);
        // The expanded image goes before the one it was made from.
        delete expanded;
        delete image;
    }
}

void GimLoop(benchmark::State& state) {
    const Bytes& file = GimFile();
    const size_t paletteAt = file.size() - 256 * 4;  // the palette block's pixels end the file
    std::vector<uint32_t> pixels(size_t(kSide) * kSide);
    bool checked = false;
    for (auto _ : state) {
        uint32_t palette[256];
        // Copied into an aligned array, so the palette's position in the file puts no demand on
        // alignment.
        std::memcpy(palette, file.data() + paletteAt, sizeof palette);
        const uint8_t* in = file.data() + kGimPixelsAt;
        // An 8-bit index cannot exceed 255, so each lookup stays within the 256 entries.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = palette[in[i]];
        benchmark::DoNotOptimize(pixels.data());
        if (!checked) {
            const Bytes hux = HuxPixels(file, true);
            // Sizes are compared first, so memcmp never runs past the shorter buffer.
            if (hux.size() != pixels.size() * 4 || std::memcmp(hux.data(), pixels.data(), hux.size()) != 0)
                state.SkipWithError("the pixels differ");
        }
        checked = true;
    }
}

// A quarter of JpegFile's 3,000 x 2,000 in each direction. These must follow if that size changes.
constexpr int kReducedWidth = 750;
constexpr int kReducedHeight = 500;

void HuxJpegReduced(benchmark::State& state) {
    const Bytes& bytes = JpegFile();
    for (auto _ : state) {
        Image* image = Image::CreateFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr, 0);
        // The reduced size has to be set before GetPixels is called, and the || chain keeps that
        // order and stops at the first failure.
        if (!image || !image->SetDecodeSize({kReducedWidth, kReducedHeight}, 0) || !image->GetPixels(1).data)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image);
        delete image;
    }
}

void LibjpegReduced(benchmark::State& state) {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // reused: a fresh one each decode would be zero-filled, which ours is not
    for (auto _ : state) {
        // The 4 is the divisor of the scaled decode, matching kReducedWidth and kReducedHeight on
        // our side.
        JpegWriter::DecodeRgbaInto(JpegFile(), 4, &width, &height, &pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}

}  // namespace

BENCHMARK_CAPTURE(HuxDecode, gif, GifFile)->Name("hux/gif")->Unit(benchmark::kMillisecond);
BENCHMARK(Giflib)->Name("giflib/gif")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HuxDecode, tiff, TiffFile)->Name("hux/tiff")->Unit(benchmark::kMillisecond);
BENCHMARK(Libtiff)->Name("libtiff/tiff")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(HuxDecode, bmp, BmpFile)->Name("hux/bmp")->Unit(benchmark::kMillisecond);
BENCHMARK(BmpLoop)->Name("loop/bmp")->Unit(benchmark::kMillisecond);
BENCHMARK(HuxGim)->Name("hux/gim")->Unit(benchmark::kMillisecond);
BENCHMARK(GimLoop)->Name("loop/gim")->Unit(benchmark::kMillisecond);
BENCHMARK(HuxJpegReduced)->Name("hux/jpeg_quarter")->Unit(benchmark::kMillisecond);
BENCHMARK(LibjpegReduced)->Name("libjpeg-turbo/jpeg_quarter")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

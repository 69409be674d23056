// A 3000 x 2000 PNG and JPEG decoded through Image::CreateFromMemory and GetPixels, beside
// libpng (the same transforms, straight into rows) and libjpeg-turbo (RGBA) doing the same work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "LibpngDecode.h"
#include "hux/Image.h"
#include "support/JpegWriter.h"
#include "support/PngWriter.h"

namespace {

// Encodes one synthetic picture as PNG and as JPEG, then times decoding each through the image
// class and through the matching reference library. Each file is built on the first call of its
// function and kept in a static for later runs. The reference decoders write into a buffer that
// outlives the loop, while the image class makes and deletes an image per iteration.
constexpr int kWidth = 3000;
constexpr int kHeight = 2000;

// A gradient with a small XOR texture, wrapped to 8 bits. For x = 100, y = 50, c = 2: 300 + 150 +
// 6 = 456, which is stored as 200.
uint8_t Sample(int x, int y, int c) { return static_cast<uint8_t>((x * (c + 1) + y * 3 + ((x ^ y) & 15)) & 0xFF); }

const std::vector<uint8_t>& PngFile() {
    static const std::vector<uint8_t> file = [] {
        PngWriter::Png png;
        png.width = kWidth;
        png.height = kHeight;
        png.colourType = PNG_COLOR_TYPE_RGB;
        for (int y = 0; y < kHeight; ++y) {
            std::vector<uint8_t> row(kWidth * 3);
            for (int x = 0; x < kWidth; ++x) {
                for (int c = 0; c < 3; ++c) row[x * 3 + c] = Sample(x, y, c);
            }
            png.rows.push_back(row);
        }
        return PngWriter::Encode(png);
    }();
    return file;
}

const std::vector<uint8_t>& JpegFile() {
    static const std::vector<uint8_t> file = [] {
        JpegWriter::Jpeg jpeg;
        jpeg.width = kWidth;
        jpeg.height = kHeight;
        jpeg.quality = 85;
        // The encoder is given the function that also fills the PNG rows, so both files start from
        // the same picture.
        jpeg.sample = Sample;
        return JpegWriter::Encode(jpeg);
    }();
    return file;
}

void Hux(benchmark::State& state, const std::vector<uint8_t>& (*file)()) {
    // Fetched ahead of the loop, so the one-time encoding of the file is not timed.
    const std::vector<uint8_t>& bytes = file();
    for (auto _ : state) {
        // A new image each time, so no pixels decoded in an earlier iteration can be reused.
        Image* image = Image::CreateFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), nullptr, 0);
        benchmark::DoNotOptimize(image->GetPixels(1).data);
        delete image;
    }
}

void Libpng(benchmark::State& state) {
    // Four bytes per pixel, 24,000,000 in all; the PNG is RGB, so the fourth byte comes from the
    // filler.
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        bench::DecodeWithLibpng(PngFile(), kWidth, kHeight, bench::PngFiller::kOpaqueAlpha, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
}

void Libjpeg(benchmark::State& state) {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // reused: a fresh one each decode would be zero-filled, which ours is not
    for (auto _ : state) {
        JpegWriter::DecodeRgbaInto(JpegFile(), 1, &width, &height, &pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
}

}  // namespace

BENCHMARK_CAPTURE(Hux, png, PngFile)->Name("hux/png")->Unit(benchmark::kMillisecond);
BENCHMARK(Libpng)->Name("libpng/png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Hux, jpeg, JpegFile)->Name("hux/jpeg")->Unit(benchmark::kMillisecond);
BENCHMARK(Libjpeg)->Name("libjpeg-turbo/jpeg")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

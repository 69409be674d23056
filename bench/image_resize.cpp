// Image::CreateResized of a 3000 x 2000 picture to 480 x 272 with each filter kernel, beside
// libswscale's nearest equivalent scaling the same RGBA pixels. Time only, not pixels. What
// differs: each of our calls works out its filter weights and makes its output image, as a
// caller of CreateResized gets them; swscale's context (its weights) and output are made once,
// as its users keep them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <new>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "hux/Image.h"

namespace {

// Shrinks one noisy RGBA picture with six filter settings of the image class and five of swscale.
// SourcePixels makes the bytes once; swscale reads them directly, while SourceProducer copies them
// into the image that Source keeps for all the runs of the image class. The scale is 6.25 across
// and about 7.35 down, so the two axes need different weights.
constexpr int32_t kSourceWidth = 3000;
constexpr int32_t kSourceHeight = 2000;
constexpr int32_t kWidth = 480;
constexpr int32_t kHeight = 272;

const std::vector<uint8_t>& SourcePixels() {
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> p(static_cast<size_t>(kSourceWidth) * kSourceHeight * 4);
        uint32_t state = 12345;
        for (size_t i = 0; i < p.size(); ++i) {
            // A linear congruential generator that relies on unsigned wraparound. Its low bits
            // repeat after short periods, so the next line takes the top eight.
            state = state * 1103515245u + 12345u;
            // i / 4 % 3000 is the pixel's column, to which each channel, alpha included, adds its
            // own noise. Byte 0 is column 0 plus 211, so 211; byte 12000 starts the second row at
            // column 0 again.
            p[i] = static_cast<uint8_t>((i / 4 % kSourceWidth + (state >> 24)) & 0xFF);
        }
        return p;
    }();
    return pixels;
}

// Supplies the picture in two steps: Open describes the format and sizes the table to a single
// entry, then Produce allocates that entry and fills it. Produce returns 0 when sizing or
// allocation fails, before anything is copied.
class SourceProducer : public ImageProducer {
public:
    int32_t Open(int32_t, PlaneTable* pixels, PlaneTable*, TextureFormat* format) override {
        format->width = kSourceWidth;
        format->height = kSourceHeight;
        format->kind = ImageKind::kPng;
        format->pixelFormat = PixelFormat::k8888;
        format->pixelOrder = 1;
        format->levelMode = 2;
        format->rowAlignment = 1;
        format->heightAlignment = 1;
        return pixels->SetDimensions(1, 1);
    }
    int32_t Produce(PlaneTable* pixels, PlaneTable*, TextureFormat* format, uint8_t,
                    ImageCancelCallback, void*) override {
        if (!pixels->SetSizesFromFormat(*format) || !pixels->Allocate()) return 0;
        // One copy for the whole picture works only if rows are packed at 12,000 bytes each, hence
        // the row alignment of 1 set in Open.
        std::memcpy(pixels->EntryAt(0)->data, SourcePixels().data(), SourcePixels().size());
        return 1;
    }
};

Image* Source() {
    static Image* image = [] {
        Image* i = Image::CreateWithProducer(new SourceProducer(), nullptr, ImageKind::kPng);
        // Asking for the pixels here keeps the making of the source out of the timed resizes. The
        // image is never deleted, as every later run shares it.
        i->GetPixels(0);
        return i;
    }();
    return image;
}

void Hux(benchmark::State& state) {
    // The number given to Arg at registration, passed straight to CreateResized.
    const int32_t filter = static_cast<int32_t>(state.range(0));
    Image* source = Source();
    for (auto _ : state) {
        Image* resized = source->CreateResized({kWidth, kHeight}, filter);
        benchmark::DoNotOptimize(resized->GetPixels(0).data);
        delete resized;
    }
    state.SetLabel("weights and output made each call");
}

void Swscale(benchmark::State& state, int flags, double p0, double p1) {
    // For bicubic these are the B and C of the cubic family, for Lanczos p0 is the filter width.
    // When p0 is SWS_PARAM_DEFAULT, a null pointer is passed instead and swscale uses its own
    // defaults.
    const double params[2] = {p0, p1};
    SwsContext* context = sws_getContext(kSourceWidth, kSourceHeight, AV_PIX_FMT_RGBA, kWidth, kHeight,
                                         AV_PIX_FMT_RGBA, flags, nullptr, nullptr,
                                         p0 == SWS_PARAM_DEFAULT ? nullptr : params);
    std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * 4);
    const uint8_t* in[1] = {SourcePixels().data()};
    const int inStride[1] = {kSourceWidth * 4};
    uint8_t* outPlanes[1] = {out.data()};
    const int outStride[1] = {kWidth * 4};
    for (auto _ : state) {
        // Row 0 and a height of 2000 hand over the whole picture as one slice, so each iteration
        // is a complete resize.
        sws_scale(context, in, inStride, 0, kSourceHeight, outPlanes, outStride);
        benchmark::DoNotOptimize(out.data());
    }
    sws_freeContext(context);
    state.SetLabel("context and output made once");
}

constexpr double kThird = 1.0 / 3.0;

}  // namespace

BENCHMARK(Hux)->Name("hux/triangle")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Swscale, bilinear, SWS_BILINEAR, SWS_PARAM_DEFAULT, SWS_PARAM_DEFAULT)
    ->Name("swscale/bilinear")->Unit(benchmark::kMillisecond);
BENCHMARK(Hux)->Name("hux/bspline")->Arg(3)->Unit(benchmark::kMillisecond);
// B = 1, C = 0 is the cubic B-spline; B = C = 0 below is the Hermite curve.
BENCHMARK_CAPTURE(Swscale, bicubic10, SWS_BICUBIC, 1.0, 0.0)
    ->Name("swscale/bicubic_b1_c0")->Unit(benchmark::kMillisecond);
BENCHMARK(Hux)->Name("hux/hermite")->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Swscale, bicubic00, SWS_BICUBIC, 0.0, 0.0)
    ->Name("swscale/bicubic_b0_c0")->Unit(benchmark::kMillisecond);
// Mitchell is the cubic with B = C = 1/3. Bell has no swscale run of its own.
BENCHMARK(Hux)->Name("hux/mitchell")->Arg(6)->Unit(benchmark::kMillisecond);
BENCHMARK(Hux)->Name("hux/bell")->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Swscale, bicubic33, SWS_BICUBIC, kThird, kThird)
    ->Name("swscale/bicubic_third")->Unit(benchmark::kMillisecond);
BENCHMARK(Hux)->Name("hux/lanczos3")->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Swscale, lanczos3, SWS_LANCZOS, 3.0, SWS_PARAM_DEFAULT)
    ->Name("swscale/lanczos3")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

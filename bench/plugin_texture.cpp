// A plug-in's texture of a 480 x 272 RGBA PNG made by Plugin::GetTexture (decode, then the copy
// into a swizzled surface of the plug-in's pool), beside libpng decoding the same file to RGBA
// rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "LibpngDecode.h"
#include "hux/Plugin.h"
#include "hux/ResourceContainer.h"
#include "support/PngWriter.h"
#include "tools/rcowriter/RcoWriter.h"

namespace {

// Times one texture creation per iteration against one libpng decode, both from the same PNG
// bytes, which PngFile encodes on its first call and keeps. Hux writes those bytes into a
// container in memory, opens a plug-in on it and finds the picture's entry before its loop, so the
// loop holds just GetTexture. Libpng decodes into one buffer allocated before its loop.
constexpr int kWidth = 480;
constexpr int kHeight = 272;

const std::vector<uint8_t>& PngFile() {
    static const std::vector<uint8_t> file = [] {
        PngWriter::Png png;
        png.width = kWidth;
        png.height = kHeight;
        png.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        for (int y = 0; y < kHeight; ++y) {
            std::vector<uint8_t> row(kWidth * 4);
            // The channels climb at different rates and wrap at 256: pixel (10, 3) has x ^ y = 9
            // and gets 28, 38, 48, 58.
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 4; ++c) row[x * 4 + c] = static_cast<uint8_t>((x * (c + 1) + y * 3 + ((x ^ y) & 15)) & 0xFF);
            png.rows.push_back(row);
        }
        return PngWriter::Encode(png);
    }();
    return file;
}

void Hux(benchmark::State& state) {
    rco::Description description;
    description.pictures.push_back({"screen", 0, PngFile(), {}});
    rco::Written written;
    std::string error;
    if (!rco::Write(description, &written, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    PluginLoadParam param;
    param.name.Assign("bench");
    // A bare pointer: written is declared before the plug-in is made and outlives its delete.
    param.resourceImage = written.file.data();
    param.poolSize = 2u << 20;
    param.flags = 0;  // no cache: every call makes the texture
    Plugin* plugin = new Plugin(nullptr, param);
    ResourceEntry* entry;
    // FindImage gives 0 on success, and || stops before GetTexture could read an unset entry. The
    // trial texture is dropped before timing starts.
    if (ResourceContainer::FindImage(plugin->m_container, "screen", &entry) != 0 || !plugin->GetTexture(entry)) {
        state.SkipWithError("no texture");
        delete plugin;
        return;
    }
    for (auto _ : state) {
        // The reference dies at the end of each pass, so dropping it is timed too.
        SurfaceRef texture = plugin->GetTexture(entry);
        benchmark::DoNotOptimize(texture.Get());
    }
    delete plugin;
}

void Libpng(benchmark::State& state) {
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        bench::DecodeWithLibpng(PngFile(), kWidth, kHeight, bench::PngFiller::kNone, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
}

}  // namespace

BENCHMARK(Hux)->Name("hux/plugin_texture_png")->Unit(benchmark::kMicrosecond);
BENCHMARK(Libpng)->Name("libpng/png")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

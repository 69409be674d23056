// Opening a page of 100 widgets whose 20 textured planes build their textures from PNG pictures
// at open (the plug-in caches none), beside libpng decoding the same 20 pictures.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "LibpngDecode.h"
#include "WidgetBench.h"
#include "framework/ResourceFormat.h"
#include "hux/Page.h"
#include "hux/Plugin.h"
#include "huxhost/kernel/Interrupt.h"
#include "support/PngWriter.h"
#include "tools/rcowriter/RcoWriter.h"

namespace {

// Pictures encodes the PNG files once, and both benchmarks work from them: PageOpenBench packs
// them with a page of widgets into a resource container and times only the opening of that page,
// while LibpngBench decodes the files one after another. The plug-in lives between
// StartWidgetBench and StopWidgetBench, and each open is paired with an untimed close.
constexpr int kPictures = 20;
constexpr int kWidgets = 100;
constexpr int kSide = 64;

const std::vector<std::vector<uint8_t>>& Pictures() {
    static const std::vector<std::vector<uint8_t>> pictures = [] {
        std::vector<std::vector<uint8_t>> out;
        for (int p = 0; p < kPictures; ++p) {
            PngWriter::Png png;
            png.width = png.height = kSide;
            // PNG colour type 6 is RGBA, so each pixel below supplies four samples, the last being
            // an opaque alpha of 255.
            png.colourType = 6;
            for (int y = 0; y < kSide; ++y) {
                std::vector<uint32_t> samples;
                for (int x = 0; x < kSide; ++x)
                    samples.insert(samples.end(), {uint32_t(x * 4 + p), uint32_t(y * 4), uint32_t((x ^ y) & 255), 255});
                png.rows.push_back(PngWriter::PackRow(8, samples));
            }
            out.push_back(PngWriter::Encode(png));
        }
        return out;
    }();
    return pictures;
}

std::vector<uint8_t> Container() {
    rco::Description d;
    for (int p = 0; p < kPictures; ++p) d.pictures.push_back({"pic" + std::to_string(p), 0, Pictures()[p], {}});
    std::vector<rco::Entry> widgets;
    for (int i = 0; i < kWidgets; ++i) {
        rco::RecordWriter w(i % 2 == 0 ? rco::kTypePlane : rco::kTypeButton);
        // Lays the widgets out ten to a row: widget 37 is in column 7 of row 3, at x = 7 * 40 -
        // 200 = 80 and y = 3 * 25 - 120 = -45.
        w.Numbers("position", std::vector<double>{double(i % 10) * 40 - 200, double(i / 10) * 25 - 120, 0});
        w.Numbers("size", std::vector<double>{36, 20, 0});
        // Every fifth widget gets a picture of its own, so 100 widgets use all 20: widget 35
        // refers to pic7. The names must match those given to d.pictures above.
        if (i % 5 == 0) w.RefTo("texture", rco::ref::kPicture, "pic" + std::to_string(i / 5));
        widgets.push_back(w.Take("w" + std::to_string(i)));
    }
    d.pages.push_back(rco::RecordWriter(rco::kTypePage).Take("page", std::move(widgets)));
    rco::Written written;
    std::string error;
    rco::Write(d, &written, &error);
    return written.file;
}

void PageOpenBench(benchmark::State& state) {
    if (!StartWidgetBench(state, 0x40000)) return;
    // Declared before the plug-in and alive until after its deletion, so the pointer in param
    // stays valid throughout.
    const std::vector<uint8_t> image = Container();
    PluginLoadParam param;
    param.resourceImage = image.data();
    param.poolSize = 8 * 1024 * 1024;
    param.flags = 0;  // no texture cache: each open builds its textures
    auto* plugin = new Plugin(nullptr, param);
    ResourceEntry* page = plugin->FindPage("page");
    for (auto _ : state) {
        PageOpen(plugin, page, 1, 0);
        // Closing and collecting are left out of the time, and they must be finished before the
        // next iteration opens the same page again.
        state.PauseTiming();
        PageClose(plugin, page);
        PhSystem::Cleanup();  // collects the closed page
        state.ResumeTiming();
    }
    // The plug-in goes before the bench environment it was created in.
    delete plugin;
    StopWidgetBench();
}

void LibpngBench(benchmark::State& state) {
    // One buffer of 64 x 64 x 4 = 16,384 bytes serves all the pictures, each overwriting the last,
    // so no allocation of the output is timed.
    std::vector<uint8_t> pixels(kSide * kSide * 4);
    for (auto _ : state) {
        for (const std::vector<uint8_t>& file : Pictures()) {
            bench::DecodeWithLibpng(file, kSide, kSide, bench::PngFiller::kNone, pixels.data());
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}

}  // namespace

BENCHMARK(PageOpenBench)->Name("hux/PageOpen")->Unit(benchmark::kMicrosecond);
BENCHMARK(LibpngBench)->Name("libpng/20 pictures")->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

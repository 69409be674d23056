// The engine's rasteriser: a full-screen (480 x 272) textured, alpha-blended sprite into a
// 32-bit buffer beside pixman's OVER composite of the same picture; the runner's frame at rest
// (the widget system's clear of colour and stencil, then the browser engine's full-screen
// sprite of its page, replace with the texture's alpha, unfiltered, unblended) beside pixman
// filling the screen and copying the same picture; and a frame of 200 textured, blended 64 x 64
// planes drawn in transformed mode (time a frame = time a run).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/graphics/Ge.h"

namespace {

// Times whole frames drawn from a prepared display list, and the nearest pixman calls on ordinary
// memory of the same size and stride. Each engine benchmark calls Prepare first, since that maps
// the VRAM that everything after it writes to. It then stores its texels, builds one list through
// ListWriter, and in the timed loop only queues that list and waits for it. The pixman benchmarks
// take their texels from the same TexelAt.
constexpr int kScreenWidth = 480, kScreenHeight = 272, kStride = 512;
constexpr uint32_t kFrameOffset = 0;                // VRAM offset of the draw buffer
constexpr uint32_t kTextureOffset = 0x100000;       // a 512 x 512 texture (1 MiB)
constexpr uint32_t kSmallTextureOffset = 0x200000;  // the planes' 64 x 64 texture
// The areas must not overlap: the frame takes 512 x 272 x 4 = 0x88000 bytes, the large texture
// ends at 0x200000 and the small one at 0x204000. The list has the last of the 4 MiB to itself.
constexpr uint32_t kListOffset = 0x300000;

// VRAM sits in the process at its device address, so one sum serves as pointer and as list
// address. The pointer is usable only after DeviceWindow::EnsureMapped.
uint8_t* Vram(uint32_t offset) { return reinterpret_cast<uint8_t*>(DeviceWindow::kVramBase + offset); }
uint32_t Word(uint32_t command, uint32_t argument) { return command << 24 | (argument & 0xFFFFFF); }
// A float loses its low 8 mantissa bits to fit 24: 1.0f is 0x3F800000 and travels as 0x3F8000.
// Values such as 2 / 480 arrive slightly rounded.
uint32_t FloatWord(uint32_t command, float f) { return Word(command, std::bit_cast<uint32_t>(f) >> 8); }

// Half-transparent texels of varied colour and alpha.
uint32_t TexelAt(int x, int y) {
    // Alpha runs from 64 to 191, so no texel is opaque or invisible. Texel (100, 100) is
    // 0x40C82CBC: 700 & 0xFF = 0xBC, 300 & 0xFF = 0x2C, 200 = 0xC8 and alpha 64.
    return uint32_t((x * 7) & 0xFF) | uint32_t((y * 3) & 0xFF) << 8 | uint32_t((x + y) & 0xFF) << 16 |
           uint32_t(64 + ((x ^ y) & 0x7F)) << 24;
}

// Fills the list area from both ends: words go up from kListOffset, vertex data goes down from
// 0x400000. A list's words and data together must stay under that 1 MiB. Each new writer starts at
// the same places and overwrites the list before it.
class ListWriter {
public:
    ListWriter() : m_at(reinterpret_cast<uint32_t*>(Vram(kListOffset))) {}
    void Put(uint32_t word) { *m_at++ = word; }
    // Data placed after the list's words; returns its device address.
    uint32_t Data(const void* data, size_t bytes) {
        // Rounding up to 16 keeps every block aligned, as the start is: the sprite's 20 bytes take
        // 32 and land at 0x3FFFE0.
        m_dataAt -= (bytes + 15) & ~size_t{15};
        std::memcpy(Vram(m_dataAt), data, bytes);
        return uint32_t(DeviceWindow::kVramBase) + m_dataAt;
    }
    void Address(uint32_t command, uint32_t address) {
        // An address is wider than a 24-bit argument, so its bits 24 to 27 go ahead in this word:
        // 0x04123450 gives 0x40000 here and 0x123450 in the next.
        Put(Word(0x10, (address >> 8) & 0xF0000));
        Put(Word(command, address));
    }
    // The texture is square with a side of 2^log texels: log 9 packs as 0x0909 for 512, log 6 as
    // 0x0606 for 64. bufferWidth is the row stride in texels.
    void Texture(uint32_t offset, int log, int bufferWidth) {
        const uint32_t address = uint32_t(DeviceWindow::kVramBase) + offset;
        Put(Word(0xA0, address)), Put(Word(0xA8, ((address >> 8) & 0xF0000) | uint32_t(bufferWidth)));
        Put(Word(0xB8, uint32_t(log | log << 8))), Put(Word(0xC2, 0)), Put(Word(0xC3, 3));
        Put(Word(0x1E, 1)), Put(Word(0xC9, 0x100)), Put(Word(0xC6, 0)), Put(Word(0xC7, 0x101));
    }
    void Target() {
        Put(Word(0xD2, 3)), Put(Word(0x9C, kFrameOffset)), Put(Word(0x9D, kStride));
        // Corners are inclusive and packed with y above bit 10: 479 | 271 << 10 = 0x43DDF.
        Put(Word(0xD4, 0)), Put(Word(0xD5, (kScreenWidth - 1) | (kScreenHeight - 1) << 10));
        Put(Word(0x15, 0)), Put(Word(0x16, (kScreenWidth - 1) | (kScreenHeight - 1) << 10));
        Put(Word(0x55, 0xFFFFFF)), Put(Word(0x58, 0xFF));
        Put(Word(0x21, 1)), Put(Word(0xDF, 0x32));  // source alpha, one minus source alpha
    }
private:
    uint32_t* m_at;
    uint32_t m_dataAt = 0x400000;
};

// One textured sprite over the whole screen, then the list's end.
void PutScreenSprite(ListWriter& list) {
    struct SpriteVertex {
        uint16_t u, v;
        int16_t x, y, z;
    };
    // Texture coordinates equal screen coordinates, one texel to a pixel. The far corner is
    // exclusive, unlike the inclusive corners in Target.
    const SpriteVertex sprite[2] = {{0, 0, 0, 0, 0}, {kScreenWidth, kScreenHeight, kScreenWidth, kScreenHeight, 0}};
    list.Put(Word(0x12, 0x800102));
    list.Address(0x01, list.Data(sprite, sizeof sprite));
    list.Put(Word(0x04, 6 << 16 | 2));
    list.Put(Word(0x0F, 0)), list.Put(Word(0x0C, 0));
}

void Prepare() {
    DeviceWindow::EnsureMapped();
    GeTrace::ResetEngine();
    GeTrace::SetEnabled(false);
    // The size must cover all 4 MiB, because vertex data lies just below 0x400000.
    qorGeEdramSetSize(4 * 1024 * 1024);
    std::memset(Vram(kFrameOffset), 0x40, size_t{kStride} * kScreenHeight * 4);
}

void BM_EngineSpriteOver(benchmark::State& state) {
    Prepare();
    auto* texels = reinterpret_cast<uint32_t*>(Vram(kTextureOffset));
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) texels[y * kStride + x] = TexelAt(x, y);
    ListWriter list;
    list.Target();
    list.Texture(kTextureOffset, 9, kStride);
    PutScreenSprite(list);
    auto* start = reinterpret_cast<uint32_t*>(Vram(kListOffset));
    for (auto _ : state) {
        // The list is queued unchanged in each pass, and waiting on the returned id puts the
        // drawing inside the timed pass. Nothing clears the frame between passes, so each sprite
        // blends over the result of the last, as in the pixman loop.
        qorGeListSync(qorGeListEnQueue(start, nullptr, -1, nullptr), kGeSyncWait);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kScreenWidth * kScreenHeight);
}

void BM_PixmanOver(benchmark::State& state) {
    std::vector<uint32_t> source(size_t{kStride} * kScreenHeight), target(size_t{kStride} * kScreenHeight, 0x40404040);
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) source[y * kStride + x] = TexelAt(x, y);
    // The stride here is in bytes, 2048. The images use the vectors' memory without owning it, so
    // they are released while the vectors still live.
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kScreenWidth, kScreenHeight, source.data(), kStride * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kScreenWidth, kScreenHeight, target.data(), kStride * 4);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kScreenWidth, kScreenHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(int64_t(state.iterations()) * kScreenWidth * kScreenHeight);
}

// The runner's frame at rest, as the widget system and the engine stand-in write it.
void BM_EngineFrameAtRest(benchmark::State& state) {
    Prepare();
    auto* texels = reinterpret_cast<uint32_t*>(Vram(kTextureOffset));
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) texels[y * kStride + x] = TexelAt(x, y) | 0xFF000000u;
    ListWriter list;
    list.Target();
    // Target switched blending on; the page is drawn without it.
    list.Put(Word(0x21, 0));
    struct ClearVertex {
        uint32_t colour;
        uint16_t x, y, z, pad;
    };
    const ClearVertex clear[2] = {{0x05000000, 0, 0, 0, 0}, {0x05000000, kScreenWidth, kScreenHeight, 0, 0}};
    // Clear mode must be left again after the two-vertex draw, or the page's sprite would be drawn
    // as a clear as well.
    list.Put(Word(0xD3, 0x301));  // colour and stencil
    list.Put(Word(0x12, 0x80011C));
    list.Address(0x01, list.Data(clear, sizeof clear));
    list.Put(Word(0x04, 6 << 16 | 2));
    list.Put(Word(0xD3, 0));
    list.Texture(kTextureOffset, 9, kStride);
    // Must follow Texture, which puts its own 0xC9 word and would override this one.
    list.Put(Word(0xC9, 0x103));  // replace, with the texture's alpha
    PutScreenSprite(list);
    auto* start = reinterpret_cast<uint32_t*>(Vram(kListOffset));
    for (auto _ : state) {
        qorGeListSync(qorGeListEnQueue(start, nullptr, -1, nullptr), kGeSyncWait);
        benchmark::ClobberMemory();
    }
    const auto* frame = reinterpret_cast<const uint32_t*>(Vram(kFrameOffset));
    // Opaque texels copied unblended must arrive bit for bit, here as 0xFFC82CBC. An untouched
    // frame would hold 0x40404040 and a merely cleared one 0x05000000.
    if (frame[kStride * 100 + 100] != (TexelAt(100, 100) | 0xFF000000u)) state.SkipWithError("the page was not drawn");
    state.SetItemsProcessed(int64_t(state.iterations()) * kScreenWidth * kScreenHeight);
}

void BM_PixmanFrameAtRest(benchmark::State& state) {
    std::vector<uint32_t> source(size_t{kStride} * kScreenHeight), target(size_t{kStride} * kScreenHeight, 0x40404040);
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) source[y * kStride + x] = TexelAt(x, y) | 0xFF000000u;
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kScreenWidth, kScreenHeight, source.data(), kStride * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kScreenWidth, kScreenHeight, target.data(), kStride * 4);
    for (auto _ : state) {
        // pixman_fill counts its stride in 32-bit words, so it takes 512 where the image calls
        // take 2048.
        pixman_fill(target.data(), kStride, 32, 0, 0, kScreenWidth, kScreenHeight, 0x05000000);
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kScreenWidth, kScreenHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(int64_t(state.iterations()) * kScreenWidth * kScreenHeight);
}

// 200 planes as the widgets draw them: a four-vertex strip of the plane vertex type, each with
// its own world matrix, under an orthographic projection of the screen.
void BM_EngineFrameOf200Planes(benchmark::State& state) {
    Prepare();
    auto* texels = reinterpret_cast<uint32_t*>(Vram(kSmallTextureOffset));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) texels[y * 64 + x] = TexelAt(x * 4, y * 4);
    ListWriter list;
    list.Target();
    list.Texture(kSmallTextureOffset, 6, 64);
    list.Put(FloatWord(0x48, 1)), list.Put(FloatWord(0x49, 1)), list.Put(FloatWord(0x4A, 0)), list.Put(FloatWord(0x4B, 0));
    // Undoes the projection: x = -208 becomes -0.867, times 240 is -208 again, plus 2048 is 1840,
    // and less the offset of 1808 is column 32. The negative height turns y upwards. The offsets
    // are shifted by 4 for their fraction bits.
    list.Put(FloatWord(0x42, kScreenWidth / 2)), list.Put(FloatWord(0x43, -kScreenHeight / 2));
    list.Put(FloatWord(0x45, 2048)), list.Put(FloatWord(0x46, 2048));
    list.Put(Word(0x4C, (2048 - kScreenWidth / 2) << 4)), list.Put(Word(0x4D, (2048 - kScreenHeight / 2) << 4));
    // Orthographic: x and y in pixels from the centre.
    const float projection[16] = {2.0f / kScreenWidth, 0, 0, 0, 0, 2.0f / kScreenHeight, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    list.Put(Word(0x3E, 0));
    for (float f : projection) list.Put(FloatWord(0x3F, f));
    list.Put(Word(0x3C, 0));
    for (float f : identity) list.Put(FloatWord(0x3D, f));
    struct PlaneVertex {
        float u, v, nx, ny, nz, x, y, z;
    };
    const PlaneVertex strip[4] = {{0, 0, 0, 0, 1, -0.5f, 0.5f, 0}, {0, 1, 0, 0, 1, -0.5f, -0.5f, 0},
                                  {1, 0, 0, 0, 1, 0.5f, 0.5f, 0}, {1, 1, 0, 0, 1, 0.5f, -0.5f, 0}};
    const uint32_t vertices = list.Data(strip, sizeof strip);
    list.Put(Word(0x12, 0x1E3));
    for (int i = 0; i < 200; ++i) {
        // Scales the unit square to 64 pixels and moves its centre: i = 10 gives (162, -82).
        // Centres stay within -208..207 and -104..103, so with 32 pixels either side every plane
        // lies wholly on screen, which the item count below relies on.
        const float world[12] = {64, 0, 0, 0, 64, 0, 0, 0, 1, float((i * 37) % 416 - 208), float((i * 23) % 208 - 104), 0};
        list.Put(Word(0x3A, 0));
        for (float f : world) list.Put(FloatWord(0x3B, f));
        // All planes share one strip; the address is put again so that each draw starts at its
        // first vertex.
        list.Address(0x01, vertices);
        list.Put(Word(0x04, 4 << 16 | 4));
    }
    list.Put(Word(0x0F, 0)), list.Put(Word(0x0C, 0));
    auto* start = reinterpret_cast<uint32_t*>(Vram(kListOffset));
    for (auto _ : state) {
        qorGeListSync(qorGeListEnQueue(start, nullptr, -1, nullptr), kGeSyncWait);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 200 * 64 * 64);
}

BENCHMARK(BM_EngineSpriteOver)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanOver)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineFrameAtRest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanFrameAtRest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineFrameOf200Planes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

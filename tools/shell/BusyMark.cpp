#include <atomic>
#include <cstdint>
#include <cstring>

#include "hux/Heap.h"
#include "huxhost/graphics/Ge.h"
#include "huxhost/kernel/DeviceWindow.h"
#include "huxhost/shell/TzoCommonGui.h"
#include "tools/shell/Shell.h"

namespace Shell {

namespace {

std::atomic<int> s_busyCount{0};
uint64_t s_busyFrames = 0;  // frames drawn with the mark since it last appeared; main thread only
void* s_list = nullptr;     // the mark's display list and vertices, in the device window

struct Vertex {
    uint32_t colour;  // R, G, B, A from the lowest byte
    int16_t x, y, z, pad;
};
static_assert(sizeof(Vertex) == 12);

constexpr uint32_t kListWords = 32;
constexpr int kSprites = 2 + kBusyDots;
constexpr size_t kListBytes = kListWords * 4 + 2 * kSprites * sizeof(Vertex);

uint32_t Word(uint32_t command, uint32_t argument) { return command << 24 | (argument & 0xFFFFFF); }

// 0xRRGGBB as the vertex holds it, opaque.
uint32_t VertexColour(uint32_t rgb) {
    return 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
}

void Sprite(Vertex* at, int x, int y, int width, int height, uint32_t rgb) {
    const uint32_t colour = VertexColour(rgb);
    at[0] = {colour, int16_t(x), int16_t(y), 0, 0};
    at[1] = {colour, int16_t(x + width), int16_t(y + height), 0, 0};
}

}  // namespace

void SetBusyCount(int count) { s_busyCount = count; }

bool BusyMarkWanted() {
    // Over a question the shell asks, the reader has to answer: no mark there.
    if (!TzoCommonGuiControl::OpenMessages().empty()) return false;
    return TzoCommonGuiControl::BusyShown() || s_busyCount.load() > 0;
}

int BusyDotLit(uint64_t frames) { return static_cast<int>(frames / kBusyDotFrames % kBusyDots); }

// Flat sprites over what the frame holds, drawn into its draw buffer before it is shown: the
// graphics engine keeps the frame buffer the frame's list set.
void DrawBusyMark() {
    if (s_list == nullptr) s_list = qorHuxMemalign(64, kListBytes);
    const auto list = reinterpret_cast<uintptr_t>(s_list);
    if (s_list == nullptr || !DeviceWindow::Contains(list, kListBytes)) return;
    auto* words = static_cast<uint32_t*>(s_list);
    auto* vertices = reinterpret_cast<Vertex*>(list + kListWords * 4);
    const BusyMarkPlace& mark = kBusyMark;
    Sprite(vertices, mark.x, mark.y, mark.width, mark.height, kBusyMarkEdge);
    Sprite(vertices + 2, mark.x + 1, mark.y + 1, mark.width - 2, mark.height - 2, kBusyMarkFill);
    const int lit = BusyDotLit(s_busyFrames++);
    for (int dot = 0; dot < kBusyDots; ++dot)
        Sprite(vertices + 4 + 2 * dot, BusyDotX(dot), BusyDotY(), kBusyDotSize, kBusyDotSize,
               dot == lit ? kBusyDotLit : kBusyDotDim);
    size_t n = 0;
    // Lighting, culling, fog, blending, alpha, depth and stencil tests, logic op and masks off.
    for (uint32_t off : {0x17u, 0x1Du, 0x1Fu, 0x21u, 0x22u, 0x23u, 0x24u, 0x27u, 0x28u}) words[n++] = Word(off, 0);
    words[n++] = Word(0x1E, 0);  // no texture
    // Through mode, 8888 vertex colours, 16-bit positions.
    words[n++] = Word(0x12, 0x800000 | 7u << 2 | 2u << 7);
    const auto vertexAddress = uint32_t(reinterpret_cast<uintptr_t>(vertices) & 0x0FFFFFFF);
    words[n++] = Word(0x10, (vertexAddress >> 8) & 0xF0000);
    words[n++] = Word(0x01, vertexAddress);
    words[n++] = Word(0x04, 6u << 16 | 2 * kSprites);  // sprites
    words[n++] = Word(0x0F, 0);
    words[n++] = Word(0x0C, 0);
    const int id = qorGeListEnQueue(words, nullptr, -1, nullptr);
    if (id >= 0) qorGeListSync(id, kGeSyncWait);
}

void FrameBusyMark() {
    if (BusyMarkWanted()) DrawBusyMark();
    else s_busyFrames = 0;
}

void EndBusyMark() {
    if (s_list != nullptr) qorHuxFree(s_list);
    s_list = nullptr;
    s_busyFrames = 0;
    s_busyCount = 0;
}

}  // namespace Shell

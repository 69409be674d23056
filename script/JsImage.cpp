// Reading and checking compiled script images.
#include "script/JsImage.h"

#include <cstring>

#include "hux/Heap.h"

namespace {

bool ReadHeader(const void* image, JsImageHeader* header) {
    std::memcpy(header, image, sizeof(*header));
    return std::memcmp(header->magic, kJsImageMagic, 4) == 0 && header->version < kJsImageVersionLimit;
}

// A pool [offset, offset + size) inside an image of `imageSize` bytes.
bool PoolFits(uint32_t offset, uint32_t size, size_t imageSize) {
    return static_cast<uint64_t>(offset) + size <= imageSize;
}

// Counts the texts of a pool, false when its last text runs past the end.
template <typename Unit>
bool CountTexts(const Unit* pool, uint32_t units, uint32_t* entries) {
    uint32_t count = 0;
    for (uint32_t pos = 0; pos < units; ++pos) {
        if (pool[pos] == 0) ++count;
    }
    // Every text ends with a zero, so the pool's last unit must be one.
    if (units > 0 && pool[units - 1] != 0) return false;
    *entries = count;
    return true;
}

bool Aligned(const void* p, size_t alignment) {
    return reinterpret_cast<uintptr_t>(p) % alignment == 0;
}

bool CheckInstruction(const JsInstruction& in, const JsImageLayout& layout) {
    if (in.opcode >= kOpcodeCount) return false;
    switch (kJsOpcodeInfo[in.opcode].operand) {
        case JsOperandKind::Literal:
            return in.w < layout.literalEntries;
        case JsOperandKind::Name:
            return in.w < layout.nameEntries;
        case JsOperandKind::Global:
            return in.w < layout.globalEntries;
        case JsOperandKind::Target:
        case JsOperandKind::Function:
            return in.w < layout.codeCount;
        // Any count makes a vector (below 3 two components, above 3 four); the instruction
        // takes that many values, which the run loop checks against the stack.
        case JsOperandKind::Component:
            return in.b1 <= 3;
        case JsOperandKind::NameComponent:
            return in.w < layout.nameEntries && in.b1 <= 3;
        default:
            return true;
    }
}

// The last instruction that can run, from instruction 0 and every jump, handler, finally and
// function target of one that can; -1 when one that can run is malformed or goes on past the
// end. Every instruction but a jump, return, end or throw goes on to the next one, so the run
// loop (and its look-ahead at the instructions after one that goes on) stays inside the code.
int64_t LastReachable(const JsImageLayout& layout) {
    const uint32_t count = layout.codeCount;
    auto* seen = static_cast<uint8_t*>(qorHuxMalloc(count));
    auto* pending = static_cast<uint32_t*>(qorHuxMalloc(static_cast<size_t>(count) * sizeof(uint32_t)));
    int64_t last = -1;
    if (seen && pending) {
        std::memset(seen, 0, count);
        uint32_t top = 0;
        seen[0] = 1;
        pending[top++] = 0;
        last = 0;
        auto reach = [&](uint32_t i) {
            if (seen[i]) return;
            seen[i] = 1;
            pending[top++] = i;
            if (i > last) last = i;
        };
        while (top > 0) {
            const uint32_t i = pending[--top];
            const JsInstruction& in = layout.code[i];
            if (!CheckInstruction(in, layout) || (!JsEndsFlow(in.opcode) && i + 1 >= count)) {
                last = -1;
                break;
            }
            if (!JsEndsFlow(in.opcode)) reach(i + 1);
            const JsOperandKind kind = kJsOpcodeInfo[in.opcode].operand;
            if (kind == JsOperandKind::Target || kind == JsOperandKind::Function) reach(in.w);
        }
    }
    if (seen) qorHuxFree(seen);
    if (pending) qorHuxFree(pending);
    return last;
}

}  // namespace

bool JsImageHasValidHeader(const void* image) {
    JsImageHeader header;
    return image && ReadHeader(image, &header);
}

void JsTrustedImageLayout(const void* image, JsImageLayout* layout) {
    JsImageHeader header;
    ReadHeader(image, &header);
    auto* base = static_cast<const uint8_t*>(image);
    *layout = JsImageLayout{};
    layout->code = reinterpret_cast<const JsInstruction*>(base + header.codeOffset);
    layout->literals = reinterpret_cast<const char16_t*>(base + header.literalOffset);
    layout->literalUnits = header.literalSize / 2;
    layout->names = reinterpret_cast<const char16_t*>(base + header.nameOffset);
    layout->nameUnits = header.nameSize / 2;
    layout->globals = reinterpret_cast<const char*>(base + header.globalOffset);
    layout->globalBytes = header.globalSize;
    layout->literalCount = header.literalCount;
    layout->nameCount = header.nameCount;
    layout->globalCount = header.globalCount;
}

bool JsVerifyImage(const void* image, size_t size, JsImageLayout* layout) {
    if (!image || size < sizeof(JsImageHeader)) return false;
    JsImageHeader header;
    if (!ReadHeader(image, &header)) return false;
    if (!PoolFits(header.literalOffset, header.literalSize, size) ||
        !PoolFits(header.nameOffset, header.nameSize, size) ||
        !PoolFits(header.globalOffset, header.globalSize, size) || header.codeOffset > size)
        return false;

    JsTrustedImageLayout(image, layout);
    if ((header.literalSize >= 2 && !Aligned(layout->literals, 2)) ||
        (header.nameSize >= 2 && !Aligned(layout->names, 2)) || !Aligned(layout->code, 4))
        return false;
    if (!CountTexts(layout->literals, layout->literalUnits, &layout->literalEntries) ||
        !CountTexts(layout->names, layout->nameUnits, &layout->nameEntries) ||
        !CountTexts(layout->globals, layout->globalBytes, &layout->globalEntries))
        return false;

    // The header gives no code size: the code runs to the first pool after it, or the end.
    uint64_t codeEnd = size;
    const uint32_t pools[3][2] = {{header.literalOffset, header.literalSize},
                                  {header.nameOffset, header.nameSize},
                                  {header.globalOffset, header.globalSize}};
    for (const auto& pool : pools)
        if (pool[1] > 0 && pool[0] >= header.codeOffset && pool[0] < codeEnd) codeEnd = pool[0];
    uint64_t count = (codeEnd - header.codeOffset) / sizeof(JsInstruction);
    if (count == 0 || count > 0x7FFFFFFF) return false;
    layout->codeCount = static_cast<uint32_t>(count);
    const int64_t end = LastReachable(*layout);
    if (end < 0) return false;
    // What follows the last instruction that can run is padding: it is cut off unread.
    layout->codeCount = static_cast<uint32_t>(end + 1);
    for (uint32_t i = 0; i < layout->codeCount; ++i)
        if (!CheckInstruction(layout->code[i], *layout)) return false;
    return true;
}

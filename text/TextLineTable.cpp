#include <algorithm>
#include <new>

#include "hux/Heap.h"
#include "text/PhTextPrim.h"
#include "text/TextLine.h"

namespace {
constexpr uint32_t kLinesPerBlock = 4;
}

TextLine& TextLineTable::Line(uint32_t i) const { return blocks[i / kLinesPerBlock][i % kLinesPerBlock]; }

bool TextLineTable::Resize(PhTextPrim* owner, uint32_t n) {
    const uint32_t needed = n / kLinesPerBlock + (n % kLinesPerBlock != 0 ? 1 : 0);
    if (needed > blockCount) {
        auto** grown = static_cast<TextLine**>(qorHuxMalloc(static_cast<size_t>(needed) * sizeof(TextLine*)));
        if (grown == nullptr) return false;
        std::copy_n(blocks, blockCount, grown);
        uint32_t made = blockCount;
        for (; made < needed; ++made) {
            grown[made] = new (std::nothrow) TextLine[kLinesPerBlock];
            if (grown[made] == nullptr) break;
            for (uint32_t i = 0; i < kLinesPerBlock; ++i) grown[made][i].owner = owner;
        }
        if (made < needed) {
            for (uint32_t b = blockCount; b < made; ++b) delete[] grown[b];
            qorHuxFree(grown);
            return false;
        }
        qorHuxFree(blocks);
        blocks = grown;
        blockCount = needed;
    }
    // The layout thread resizes too, so only the strips no draw reads go here: lines that leave
    // or rejoin the table keep the strips being drawn until the main thread applies the next
    // result, which drops them past the new count or replaces them.
    for (uint32_t i = std::min(n, count), end = std::max(n, count); i < end; ++i) {
        Line(i).DropStrips(1);
        Line(i).stage.store(0);
    }
    count = n;
    return true;
}

void TextLineTable::Destroy() {
    for (uint32_t b = 0; b < blockCount; ++b) delete[] blocks[b];
    qorHuxFree(blocks);
    blocks = nullptr;
    blockCount = 0;
    count = 0;
}

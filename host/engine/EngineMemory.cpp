#include "EngineMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace EngineMemory {

namespace {

// Under the smallest request malloc maps on its own, so that every piece comes from the heap.
constexpr size_t kPiece = 64 * 1024;
// Pieces carved one after another lie a chunk header apart.
constexpr uintptr_t kHeaderRoom = 64;
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // older headers; older kernels refuse it and fault as before
#endif

// Freed documents' memory, kept in the heap for the next.
std::atomic<size_t> s_given_back{0};

// Populates the whole pages of [begin, end).
void Populate(uintptr_t begin, uintptr_t end) {
    static const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    begin = (begin + page - 1) & ~(page - 1);
    end &= ~(page - 1);
    if (begin < end) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace

Reserve::Reserve(size_t bytes) {
    size_t kept = s_given_back.load();
    size_t used;
    do used = std::min(kept, bytes);
    while (!s_given_back.compare_exchange_weak(kept, kept - used));
    bytes -= used;
    std::vector<uintptr_t> pieces;
    pieces.reserve(bytes / kPiece + 1);
    for (size_t taken = 0; taken < bytes; taken += kPiece) {
        void* piece = std::malloc(kPiece);
        if (!piece) break;
        pieces.push_back(reinterpret_cast<uintptr_t>(piece));
    }
    if (pieces.empty()) return;
    m_fence = reinterpret_cast<void*>(pieces.back());
    pieces.pop_back();
    // One call for each run of adjacent pieces.
    std::vector<uintptr_t> sorted = pieces;
    std::sort(sorted.begin(), sorted.end());
    uintptr_t runBegin = 0, runEnd = 0;
    for (uintptr_t piece : sorted) {
        if (piece - runEnd > kHeaderRoom) {
            Populate(runBegin, runEnd);
            runBegin = piece;
        }
        runEnd = piece + kPiece;
    }
    Populate(runBegin, runEnd);
    for (uintptr_t piece : pieces) std::free(reinterpret_cast<void*>(piece));
}

Reserve::~Reserve() { std::free(m_fence); }

void Released(size_t bytes) { s_given_back += bytes; }

}  // namespace EngineMemory

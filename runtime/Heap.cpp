#include "runtime/Heap.h"

#include <sys/mman.h>

#include <bit>
#include <cstring>

#include "huxhost/kernel/DispatchLock.h"
#include "runtime/Allocation.h"

#if defined(HUX_ASAN)
#include <sanitizer/asan_interface.h>
// The allocator reads and writes chunk headers that stay poisoned for everybody else.
#define HEAP_CODE __attribute__((no_sanitize_address))
#else
#define HEAP_CODE
#endif

namespace {

// Chunk layout: [previous chunk's last word][size | previous-in-use][body...]. A free chunk
// keeps its forward and back links in its first two body words and its size in its last word.
constexpr uint32_t kHeaderBytes = 8;
constexpr uint32_t kMinChunk = 16;
constexpr uint32_t kAlignMask = 15;
constexpr uint32_t kPrevInUse = 1;
constexpr uint32_t kSizeMask = ~3u;
constexpr uint32_t kMaxRequest = 0xFFFFFFE0;
constexpr uint32_t kMinArea = 1024;
constexpr uint32_t kPageSize = 1024;
constexpr uint32_t kDefaultMaxFast = 80;
constexpr uint32_t kAnyFreed = 1;       // m_maxFast bit 0
constexpr uint32_t kFastChunks = 2;     // m_maxFast bit 1
constexpr uint32_t kMaxFastFlags = kAnyFreed | kFastChunks;
constexpr uint32_t kSmallLimit = 256;
constexpr uint32_t kLargestBinSize = 0x1000000;
constexpr uint32_t kUnsortedBin = 1;
constexpr uint32_t kLastBin = kHeapBinCount - 1;
constexpr uint32_t kCarveHighMin = 0x20000;
constexpr uint32_t kConsolidateThreshold = 0x20000;
constexpr uint32_t kDefaultThreshold = 0x40000;
constexpr uint32_t kContiguous = 1;

// Link values that are not area offsets: the end of a fast-bin list, and the bin headers
// (which live in the slot, outside the area). Area offsets stay below 0xFFFFFC00.
constexpr uint32_t kNullRef = 0xFFFFFFFF;
constexpr uint32_t kBinRefBase = 0xFFFFFF00;
constexpr uint32_t BinRef(uint32_t bin) { return kBinRefBase + bin; }
constexpr uint32_t kInitialTop = BinRef(kUnsortedBin);  // the empty top before the area is in

using Chunk = uint8_t*;
using Word = uint32_t __attribute__((may_alias));

Heap s_heaps[kHeapSlotCount];

// The area source: armed only while a heap is being created; hands out the whole area once.
uint8_t* s_areaCursor = nullptr;
uint32_t s_areaRemainder = 0;

inline void Poison([[maybe_unused]] const void* start, [[maybe_unused]] size_t length) {
#if defined(HUX_ASAN)
    ASAN_POISON_MEMORY_REGION(start, length);
#endif
}

inline void Unpoison([[maybe_unused]] const void* start, [[maybe_unused]] size_t length) {
#if defined(HUX_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(start, length);
#endif
}

HEAP_CODE inline Word& WordAt(Chunk chunk, uint32_t offset) {
    return *reinterpret_cast<Word*>(chunk + offset);
}
HEAP_CODE inline uint32_t PrevSize(Chunk c) { return WordAt(c, 0); }
HEAP_CODE inline uint32_t SizeOf(Chunk c) { return WordAt(c, 4) & kSizeMask; }
HEAP_CODE inline bool PrevInUse(Chunk c) { return (WordAt(c, 4) & kPrevInUse) != 0; }
HEAP_CODE inline Word& Fd(Chunk c) { return WordAt(c, 8); }
HEAP_CODE inline Word& Bk(Chunk c) { return WordAt(c, 12); }
HEAP_CODE inline void SetHead(Chunk c, uint32_t head) { WordAt(c, 4) = head; }
HEAP_CODE inline void SetSizeKeepFlag(Chunk c, uint32_t size) {
    WordAt(c, 4) = (WordAt(c, 4) & kPrevInUse) | size;
}
HEAP_CODE inline void SetFoot(Chunk c, uint32_t size) { WordAt(c + size, 0) = size; }
HEAP_CODE inline bool InUseAt(Chunk c, uint32_t offset) { return PrevInUse(c + offset); }
HEAP_CODE inline void SetInUseAt(Chunk c, uint32_t offset) { WordAt(c + offset, 4) |= kPrevInUse; }

// A bin header seen as a chunk whose links are the bin's two words.
inline Chunk BinChunk(Heap& h, uint32_t bin) {
    return reinterpret_cast<Chunk>(&h.m_bins[bin * 2]) - kHeaderBytes;
}
inline Chunk At(Heap& h, uint32_t ref) {
    return ref >= kBinRefBase ? BinChunk(h, ref - kBinRefBase) : h.m_base + ref;
}
inline uint32_t RefOf(const Heap& h, Chunk c) { return static_cast<uint32_t>(c - h.m_base); }

inline uint32_t Normalise(uint32_t request) {
    uint32_t size = (request + 19) & ~kAlignMask;
    return size < kMinChunk ? kMinChunk : size;
}

inline uint32_t FastIndex(uint32_t size) { return (size >> 3) - 2; }

inline uint32_t LargeIndex(uint32_t size) {
    if (size >= kLargestBinSize) return kLastBin;
    uint32_t m = static_cast<uint32_t>(std::bit_width(size >> 8)) - 1;
    return 32 + 4 * m + ((size >> (m + 6)) & 3);
}

inline uint32_t BinIndex(uint32_t size) { return size < kSmallLimit ? size >> 3 : LargeIndex(size); }

inline void MarkBin(Heap& h, uint32_t bin) { h.m_binMap[bin >> 5] |= 1u << (bin & 31); }
inline void UnmarkBin(Heap& h, uint32_t bin) { h.m_binMap[bin >> 5] &= ~(1u << (bin & 31)); }

HEAP_CODE inline uint32_t TopSize(Heap& h) { return h.m_top == kInitialTop ? 0 : SizeOf(At(h, h.m_top)); }

HEAP_CODE inline void Unlink(Heap& h, Chunk c) {
    uint32_t fd = Fd(c);
    uint32_t bk = Bk(c);
    Bk(At(h, fd)) = bk;
    Fd(At(h, bk)) = fd;
}

// Makes a chunk the one chunk of the unsorted bin.
HEAP_CODE inline void MakeOnlyUnsorted(Heap& h, Chunk c) {
    uint32_t ref = RefOf(h, c);
    Chunk unsorted = BinChunk(h, kUnsortedBin);
    Fd(unsorted) = ref;
    Bk(unsorted) = ref;
    Fd(c) = BinRef(kUnsortedBin);
    Bk(c) = BinRef(kUnsortedBin);
}

HEAP_CODE inline void PushUnsortedFront(Heap& h, Chunk c) {
    uint32_t ref = RefOf(h, c);
    Chunk unsorted = BinChunk(h, kUnsortedBin);
    uint32_t first = Fd(unsorted);
    Fd(c) = first;
    Bk(c) = BinRef(kUnsortedBin);
    Bk(At(h, first)) = ref;
    Fd(unsorted) = ref;
}

HEAP_CODE void Initialise(Heap& h) {
    for (uint32_t bin = 1; bin < kHeapBinCount; ++bin) {
        h.m_bins[bin * 2] = BinRef(bin);
        h.m_bins[bin * 2 + 1] = BinRef(bin);
    }
    for (uint32_t& head : h.m_fastBins) head = kNullRef;
    h.m_lastRemainder = kNullRef;
    h.m_maxFast = kDefaultMaxFast | (h.m_maxFast & kMaxFastFlags);
    h.m_pageSize = kPageSize;
    h.m_trimThreshold = kDefaultThreshold;
    h.m_topPad = 0;
    h.m_mapThreshold = kDefaultThreshold;
    h.m_mapMaximum = 0;
    h.m_areaProperties |= kContiguous;
    h.m_top = kInitialTop;
}

// Merges a free chunk with its free neighbours; the result joins the top or goes to the front
// of the unsorted bin. Returns the merged size.
HEAP_CODE uint32_t Coalesce(Heap& h, Chunk c, uint32_t size) {
    Chunk next = c + size;
    uint32_t nextSize = SizeOf(next);
    if (!PrevInUse(c)) {
        uint32_t prevSize = PrevSize(c);
        c -= prevSize;
        size += prevSize;
        Unlink(h, c);
    }
    if (RefOf(h, next) == h.m_top) {
        size += nextSize;
        SetHead(c, size | kPrevInUse);
        h.m_top = RefOf(h, c);
        return size;
    }
    bool nextInUse = InUseAt(next, nextSize);
    WordAt(next, 4) &= ~kPrevInUse;  // its predecessor is free now
    if (!nextInUse) {
        Unlink(h, next);
        size += nextSize;
    }
    PushUnsortedFront(h, c);
    SetHead(c, size | kPrevInUse);
    SetFoot(c, size);
    return size;
}

HEAP_CODE void Consolidate(Heap& h) {
    if (h.m_maxFast == 0) {
        Initialise(h);
        return;
    }
    h.m_maxFast &= ~kFastChunks;
    uint32_t lastFast = FastIndex(h.m_maxFast);
    // Chunk sizes are multiples of 16, so only the even fast bins ever hold chunks.
    for (uint32_t i = 0; i <= lastFast; i += 2) {
        uint32_t ref = h.m_fastBins[i];
        if (ref == kNullRef) continue;
        h.m_fastBins[i] = kNullRef;
        while (ref != kNullRef) {
            Chunk c = h.m_base + ref;
            ref = Fd(c);
            Coalesce(h, c, SizeOf(c));
        }
    }
}

// Kept out of line so that the fast-bin push stays small where it is inlined.
HEAP_CODE __attribute__((noinline)) void ReleaseMerging(Heap& h, Chunk c, uint32_t size) {
    h.m_maxFast |= kAnyFreed;
    size = Coalesce(h, c, size);
    if (size >= kConsolidateThreshold && (h.m_maxFast & kFastChunks)) Consolidate(h);
}

// Gives a chunk of the given size back: fast chunks wait in their bin, others merge at once.
HEAP_CODE inline void Release(Heap& h, Chunk c, uint32_t size) {
    Poison(c + kHeaderBytes, size - 4);
    if (size <= h.m_maxFast) {
        uint32_t index = FastIndex(size);
        Fd(c) = h.m_fastBins[index];
        h.m_fastBins[index] = RefOf(h, c);
        h.m_maxFast |= kAnyFreed | kFastChunks;
        return;
    }
    ReleaseMerging(h, c, size);
}

HEAP_CODE inline void Release(Heap& h, Chunk c) { Release(h, c, SizeOf(c)); }

HEAP_CODE void PlaceInBin(Heap& h, Chunk c, uint32_t size) {
    uint32_t bin = BinIndex(size);
    uint32_t bckRef = BinRef(bin);
    uint32_t fwdRef = Fd(BinChunk(h, bin));
    if (size >= kSmallLimit && fwdRef != bckRef) {
        // Large bins are sorted by decreasing size from the front.
        uint32_t lastRef = Bk(BinChunk(h, bin));
        if (size <= SizeOf(At(h, lastRef))) {
            fwdRef = bckRef;
            bckRef = lastRef;
        } else {
            while (size < SizeOf(At(h, fwdRef))) fwdRef = Fd(At(h, fwdRef));
            bckRef = Bk(At(h, fwdRef));
        }
    }
    MarkBin(h, bin);
    uint32_t ref = RefOf(h, c);
    Bk(c) = bckRef;
    Fd(c) = fwdRef;
    Bk(At(h, fwdRef)) = ref;
    Fd(At(h, bckRef)) = ref;
}

enum class Remainder { Plain, Last };

// Hands out nb bytes of a chunk just taken from a bin; a large enough rest stays free.
HEAP_CODE Chunk Finish(Heap& h, Chunk c, uint32_t size, uint32_t nb, Remainder remainder) {
    uint32_t restSize = size - nb;
    if (restSize < kMinChunk) {
        SetInUseAt(c, size);
        return c;
    }
    if (nb >= kCarveHighMin && h.m_carveHigh) {
        Chunk block = c + restSize;
        SetHead(c, restSize | kPrevInUse);
        SetFoot(c, restSize);
        MakeOnlyUnsorted(h, c);
        SetHead(block, nb);
        SetInUseAt(block, nb);
        return block;
    }
    Chunk rest = c + nb;
    MakeOnlyUnsorted(h, rest);
    if (remainder == Remainder::Last) h.m_lastRemainder = RefOf(h, rest);
    SetHead(c, nb | kPrevInUse);
    SetHead(rest, restSize | kPrevInUse);
    SetFoot(rest, restSize);
    return c;
}

// Steps 2 and 3 of an allocation: a chunk of exactly nb bytes from its fast or small bin.
HEAP_CODE inline Chunk FromExactBin(Heap& h, uint32_t nb) {
    if (nb <= h.m_maxFast) {
        uint32_t index = FastIndex(nb);
        uint32_t ref = h.m_fastBins[index];
        if (ref != kNullRef) {
            Chunk c = h.m_base + ref;
            h.m_fastBins[index] = Fd(c);
            return c;
        }
    }
    if (nb < kSmallLimit) {
        uint32_t bin = nb >> 3;
        Chunk header = BinChunk(h, bin);
        uint32_t lastRef = Bk(header);
        if (lastRef != BinRef(bin)) {
            Chunk c = h.m_base + lastRef;
            uint32_t bk = Bk(c);
            Bk(header) = bk;
            Fd(At(h, bk)) = BinRef(bin);
            SetInUseAt(c, nb);
            return c;
        }
    }
    return nullptr;
}

// Steps 3 to 6 after the exact bins had nothing: the unsorted bin, then the larger bins.
HEAP_CODE Chunk FromOtherBins(Heap& h, uint32_t nb) {
    uint32_t bin;
    if (nb < kSmallLimit) {
        bin = nb >> 3;
    } else {
        bin = LargeIndex(nb);
        if (h.m_maxFast & kFastChunks) Consolidate(h);
    }

    Chunk unsorted = BinChunk(h, kUnsortedBin);
    for (uint32_t ref = Bk(unsorted); ref != BinRef(kUnsortedBin); ref = Bk(unsorted)) {
        Chunk c = h.m_base + ref;
        uint32_t bk = Bk(c);
        uint32_t size = SizeOf(c);
        if (nb < kSmallLimit && bk == BinRef(kUnsortedBin) && ref == h.m_lastRemainder &&
            size > nb + kMinChunk) {
            Chunk rest = c + nb;
            uint32_t restSize = size - nb;
            MakeOnlyUnsorted(h, rest);
            h.m_lastRemainder = RefOf(h, rest);
            SetHead(c, nb | kPrevInUse);
            SetHead(rest, restSize | kPrevInUse);
            SetFoot(rest, restSize);
            return c;
        }
        Bk(unsorted) = bk;
        Fd(At(h, bk)) = BinRef(kUnsortedBin);
        if (size == nb) {
            SetInUseAt(c, size);
            return c;
        }
        PlaceInBin(h, c, size);
    }

    if (nb >= kSmallLimit) {
        // The smallest chunk of the request's own bin that fits.
        Chunk header = BinChunk(h, bin);
        for (uint32_t ref = Bk(header); ref != BinRef(bin);) {
            Chunk c = h.m_base + ref;
            uint32_t size = SizeOf(c);
            if (size >= nb) {
                Unlink(h, c);
                return Finish(h, c, size, nb, Remainder::Plain);
            }
            ref = Bk(c);
        }
    }

    // Any larger bin, through the bin map.
    for (uint32_t next = bin + 1;;) {
        uint32_t word = next >> 5;
        if (word >= 4) return nullptr;
        uint32_t bits = h.m_binMap[word] & (~0u << (next & 31));
        while (bits == 0) {
            if (++word >= 4) return nullptr;
            bits = h.m_binMap[word];
        }
        uint32_t found = word * 32 + static_cast<uint32_t>(std::countr_zero(bits));
        Chunk header = BinChunk(h, found);
        uint32_t ref = Bk(header);
        if (ref == BinRef(found)) {
            UnmarkBin(h, found);
            next = found + 1;
            continue;
        }
        Chunk c = h.m_base + ref;
        Unlink(h, c);
        return Finish(h, c, SizeOf(c), nb,
                      nb < kSmallLimit ? Remainder::Last : Remainder::Plain);
    }
}

HEAP_CODE Chunk FromTop(Heap& h, uint32_t nb) {
    uint32_t topSize = TopSize(h);
    if (uint64_t{topSize} < uint64_t{nb} + kMinChunk) return nullptr;
    Chunk c = At(h, h.m_top);
    h.m_top += nb;
    SetHead(c, nb | kPrevInUse);
    SetHead(c + nb, (topSize - nb) | kPrevInUse);
    return c;
}

// The stand-in for the system break: 0 gives the cursor, exactly the remainder gives it all.
uint8_t* AreaSource(uint64_t request) {
    if (request == 0) return s_areaCursor;
    if (s_areaRemainder == 0 || request != s_areaRemainder) return nullptr;
    uint8_t* start = s_areaCursor;
    s_areaCursor += s_areaRemainder;
    s_areaRemainder = 0;
    return start;
}

// Only the creation's first request can succeed: the area becomes the top chunk.
HEAP_CODE bool Grow(Heap& h, uint32_t nb) {
    uint32_t topSize = TopSize(h);
    uint64_t request = uint64_t{nb} + h.m_topPad + kMinChunk;
    if (h.m_areaProperties & kContiguous) request -= topSize;
    request = (request + h.m_pageSize - 1) & ~uint64_t{h.m_pageSize - 1};
    uint8_t* start = AreaSource(request);
    if (!start || h.m_top != kInitialTop) return false;
    uint8_t* end = start + request;
    // The block address (chunk + 8) must be 16-byte aligned; the correction for that and for
    // a page-rounded end is refused by the area source, so the area's end stands.
    uintptr_t misalign = (reinterpret_cast<uintptr_t>(start) + kHeaderBytes) & kAlignMask;
    Chunk top = start + (misalign ? kMinChunk - misalign : 0);
    // The two low bits of a size word are flags: an odd area end loses up to 3 bytes.
    uint32_t size = static_cast<uint32_t>(end - top) & kSizeMask;
    h.m_top = RefOf(h, top);
    SetHead(top, size | kPrevInUse);
    h.m_obtainedBytes += static_cast<uint32_t>(request);
    if (h.m_obtainedBytes > h.m_maxObtainedBytes) h.m_maxObtainedBytes = h.m_obtainedBytes;
    if (h.m_obtainedBytes + h.m_mappedBytes > h.m_maxTotalBytes)
        h.m_maxTotalBytes = h.m_obtainedBytes + h.m_mappedBytes;
    return true;
}

// Everything after the exact bins; starts over (exact bins included) after a consolidation.
HEAP_CODE __attribute__((noinline)) Chunk AllocateSlow(Heap& h, uint32_t nb) {
    for (;;) {
        if (h.m_maxFast & kAnyFreed) {
            if (Chunk c = FromOtherBins(h, nb)) return c;
        } else if (h.m_maxFast == 0) {
            Initialise(h);
        }
        if (Chunk c = FromTop(h, nb)) return c;
        if (!(h.m_maxFast & kFastChunks)) break;
        Consolidate(h);
        if (h.m_maxFast & kAnyFreed) {
            if (Chunk c = FromExactBin(h, nb)) return c;
        }
    }
    if (!Grow(h, nb)) return nullptr;
    return FromTop(h, nb);
}

HEAP_CODE inline Chunk Allocate(Heap& h, uint32_t nb) {
    if (h.m_maxFast & kAnyFreed) {
        if (Chunk c = FromExactBin(h, nb)) return c;
    }
    return AllocateSlow(h, nb);
}

HEAP_CODE void CopyBlock(uint8_t* to, const uint8_t* from, uint32_t length) {
    Unpoison(to, length);
    Unpoison(from, length);
    std::memcpy(to, from, length);
}

HEAP_CODE Chunk Resize(Heap& h, Chunk c, uint32_t nb) {
    uint32_t size = SizeOf(c);
    if (size < nb) {
        Chunk next = c + size;
        bool nextIsTop = RefOf(h, next) == h.m_top;
        uint32_t nextSize = SizeOf(next);
        if (nextIsTop && uint64_t{size} + nextSize >= uint64_t{nb} + kMinChunk) {
            SetSizeKeepFlag(c, nb);
            h.m_top = RefOf(h, c) + nb;
            SetHead(c + nb, (size + nextSize - nb) | kPrevInUse);
            return c;
        }
        if (!nextIsTop && !InUseAt(next, nextSize) && uint64_t{size} + nextSize >= nb) {
            Unlink(h, next);
            size += nextSize;
        } else {
            Chunk moved = Allocate(h, nb);
            if (!moved) return nullptr;
            if (moved != next) {
                CopyBlock(moved + kHeaderBytes, c + kHeaderBytes, size - 4);
                Release(h, c);
                return moved;
            }
            size += SizeOf(moved);  // the new chunk borders the old one: nothing moves
        }
    }
    if (size - nb >= kMinChunk) {
        SetSizeKeepFlag(c, nb);
        Chunk rest = c + nb;
        SetHead(rest, (size - nb) | kPrevInUse);
        SetInUseAt(rest, size - nb);
        Release(h, rest);
    } else {
        SetSizeKeepFlag(c, size);
        SetInUseAt(c, size);
    }
    return c;
}

HEAP_CODE Chunk Align(Heap& h, uint32_t alignment, uint32_t nb) {
    uint64_t request = uint64_t{nb} + alignment + kMinChunk;
    if (request >= kMaxRequest) return nullptr;
    Chunk c = Allocate(h, Normalise(static_cast<uint32_t>(request)));
    if (!c) return nullptr;
    uintptr_t block = reinterpret_cast<uintptr_t>(c) + kHeaderBytes;
    if ((block & (alignment - 1)) == 0) return c;
    uintptr_t alignedBlock = (block + alignment - 1) & ~uintptr_t{alignment - 1};
    Chunk aligned = reinterpret_cast<Chunk>(alignedBlock - kHeaderBytes);
    if (aligned - c < kMinChunk) aligned += alignment;
    uint32_t lead = static_cast<uint32_t>(aligned - c);
    uint32_t rest = SizeOf(c) - lead;
    SetHead(aligned, rest | kPrevInUse);
    SetInUseAt(aligned, rest);
    SetSizeKeepFlag(c, lead);
    Release(h, c);
    return aligned;
}

// Reports a fast bin's list, each run of list-neighbours that are also memory neighbours once.
HEAP_CODE bool WalkFastBin(Heap& h, uint32_t ref, HeapWalkCallback callback, void* user,
                           int& reported) {
    Chunk low = nullptr;
    Chunk high = nullptr;
    uint32_t count = 0;
    auto report = [&] {
        reported += static_cast<int>(count);
        return callback(low, static_cast<uint32_t>(high - low), count, user) != 0;
    };
    for (; ref != kNullRef;) {
        Chunk c = h.m_base + ref;
        uint32_t size = SizeOf(c);
        ref = Fd(c);
        if (count != 0 && c + size == low) {
            low = c;
        } else if (count != 0 && c == high) {
            high = c + size;
        } else {
            if (count != 0 && !report()) return false;
            low = c;
            high = c + size;
            count = 0;
        }
        ++count;
    }
    return count == 0 || report();
}

inline bool IsSlot(const Heap* heap) {
    // Below the table the offset wraps round to a huge value.
    uintptr_t offset = reinterpret_cast<uintptr_t>(heap) - reinterpret_cast<uintptr_t>(&s_heaps[0]);
    return offset < sizeof(s_heaps) && offset % sizeof(Heap) == 0;
}

// The live-block map: a block is the caller's from the call that hands it out until the one
// that takes it back. Only the map is consulted, never the bytes around the address, so a
// second free, an address inside a block and a foreign pointer are all left alone.
size_t LiveMapBytes(uint32_t areaSize) { return (size_t{areaSize} / kMinChunk / 64 + 1) * sizeof(uint64_t); }

// Mapped pages, apart from the process's allocator like the area itself (a copy of the library
// unloaded with live heaps leaves both behind); untouched pages stay zeros for free.
uint64_t* MapLiveBlocks(uint32_t areaSize) {
    void* map = ::mmap(nullptr, LiveMapBytes(areaSize), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return map == MAP_FAILED ? nullptr : static_cast<uint64_t*>(map);
}

void UnmapLiveBlocks(uint64_t* map, uint32_t areaSize) {
    if (map) ::munmap(map, LiveMapBytes(areaSize));
}

struct LiveBit {
    uint64_t* word;
    uint64_t mask;
};

// The map position of a block address, or a null word for one that is no block of this area.
inline LiveBit LiveBitOf(const Heap& h, const void* block) {
    // Below the first block the offset wraps round to a huge value.
    uintptr_t offset = reinterpret_cast<uintptr_t>(block) - h.m_firstBlock;
    if ((offset & kAlignMask) != 0 || offset >= h.m_areaSize) return {nullptr, 0};
    uintptr_t index = offset / kMinChunk;
    return {&h.m_liveBlocks[index / 64], uint64_t{1} << (index % 64)};
}

inline bool IsLive(const Heap& h, const void* block) {
    LiveBit bit = LiveBitOf(h, block);
    return bit.word && (*bit.word & bit.mask) != 0;
}

inline void MarkLive(const Heap& h, const void* block) {
    LiveBit bit = LiveBitOf(h, block);
    *bit.word |= bit.mask;
}

inline void ClearLive(const Heap& h, const void* block) {
    LiveBit bit = LiveBitOf(h, block);
    *bit.word &= ~bit.mask;
}

// Makes the first `size` bytes of a block the caller's; with zeroFrom set, clears the block
// from there to its usable end.
constexpr uint32_t kNoZero = 0xFFFFFFFF;

HEAP_CODE void* Expose(Chunk c, size_t size, uint32_t zeroFrom) {
    uint8_t* block = c + kHeaderBytes;
    uint32_t usable = SizeOf(c) - 4;
    Unpoison(block, usable);
    if (zeroFrom < usable) std::memset(block + zeroFrom, 0, usable - zeroFrom);
    Poison(block + size, usable - size);
    return block;
}

class DispatchSuspension {
public:
    // Inline: every heap call takes it, and the uncontended path is one atomic each way.
    DispatchSuspension() : m_state(DispatchLock::Suspend()) {}
    ~DispatchSuspension() { DispatchLock::Resume(m_state); }
    DispatchSuspension(const DispatchSuspension&) = delete;
    DispatchSuspension& operator=(const DispatchSuspension&) = delete;

private:
    int m_state;
};

}  // namespace

namespace HeapCall {

HEAP_CODE void* Malloc(Heap* heap, uint32_t flags, size_t size) {
    if (size >= kMaxRequest || !IsSlot(heap)) return nullptr;
    DispatchSuspension suspension;
    if (!heap->m_inUse) return nullptr;
    Chunk c = Allocate(*heap, Normalise(static_cast<uint32_t>(size)));
    if (!c) return nullptr;
    MarkLive(*heap, c + kHeaderBytes);
    return Expose(c, size, (flags & kHeapZeroFill) ? 0 : kNoZero);
}

HEAP_CODE void* Realloc(Heap* heap, uint32_t flags, void* block, size_t size) {
    if (size >= kMaxRequest) return nullptr;
    if (!block) return Malloc(heap, flags, size);
    if (!IsSlot(heap)) return nullptr;
    DispatchSuspension suspension;
    if (!heap->m_inUse || !IsLive(*heap, block)) return nullptr;
    Chunk c = static_cast<Chunk>(block) - kHeaderBytes;
    // Zero filling keeps what the caller has: only bytes beyond the old block are cleared.
    uint32_t zeroFrom = (flags & kHeapZeroFill) ? SizeOf(c) - 4 : kNoZero;
    Chunk resized = Resize(*heap, c, Normalise(static_cast<uint32_t>(size)));
    if (!resized) return nullptr;
    if (resized != c) {
        ClearLive(*heap, block);
        MarkLive(*heap, resized + kHeaderBytes);
    }
    return Expose(resized, size, zeroFrom);
}

HEAP_CODE void Free(Heap* heap, void* block) {
    if (!block || !IsSlot(heap)) return;
    DispatchSuspension suspension;
    if (!heap->m_inUse) return;
    LiveBit bit = LiveBitOf(*heap, block);
    if (!bit.word || (*bit.word & bit.mask) == 0) return;
    *bit.word &= ~bit.mask;
    Release(*heap, static_cast<Chunk>(block) - kHeaderBytes);
}

HEAP_CODE void* Memalign(Heap* heap, uint32_t flags, size_t alignment, size_t size) {
    if (alignment <= kMinChunk) return Malloc(heap, flags, size);
    // Larger alignments cannot be rounded to a power of two that fits the size field.
    if (alignment > 0x80000000u || size >= kMaxRequest || !IsSlot(heap)) return nullptr;
    uint32_t rounded = 32;
    while (rounded < alignment) rounded <<= 1;
    DispatchSuspension suspension;
    if (!heap->m_inUse) return nullptr;
    Chunk c = Align(*heap, rounded, Normalise(static_cast<uint32_t>(size)));
    if (!c) return nullptr;
    MarkLive(*heap, c + kHeaderBytes);
    return Expose(c, size, (flags & kHeapZeroFill) ? 0 : kNoZero);
}

HEAP_CODE void Consolidate(Heap* heap) {
    if (!IsSlot(heap)) return;
    DispatchSuspension suspension;
    if (heap->m_inUse) ::Consolidate(*heap);
}

HEAP_CODE int Walk(Heap* heap, HeapWalkCallback callback, void* user) {
    if (!IsSlot(heap) || !callback) return 0;
    DispatchSuspension suspension;
    Heap& h = *heap;
    if (!h.m_inUse) return 0;
    if (h.m_maxFast == 0) Initialise(h);
    int reported = 1;
    if (callback(At(h, h.m_top), TopSize(h), 1, user) == 0) return reported;
    for (uint32_t ref : h.m_fastBins)
        if (!WalkFastBin(h, ref, callback, user, reported)) return reported;
    for (uint32_t bin = 1; bin < kHeapBinCount; ++bin) {
        Chunk header = BinChunk(h, bin);
        for (uint32_t ref = Bk(header); ref != BinRef(bin);) {
            Chunk c = h.m_base + ref;
            ++reported;
            if (callback(c, SizeOf(c), 1, user) == 0) return reported;
            ref = Bk(c);
        }
    }
    return reported;
}

}  // namespace HeapCall

extern "C" {

HUX_EXPORT HEAP_CODE Heap* qorHuxCreateHeap(uint32_t, size_t size, void* base) {
    // The size must fit the heap's 32-bit size field and the area the address space.
    if (size < kMinArea || size > 0xFFFFFFFFu || !base ||
        reinterpret_cast<uintptr_t>(base) > UINTPTR_MAX - size)
        return nullptr;
    uint32_t rounded = static_cast<uint32_t>(size) & ~(kPageSize - 1);
    uint64_t* liveBlocks = MapLiveBlocks(rounded);
    if (!liveBlocks) return nullptr;
    DispatchSuspension suspension;
    Heap* heap = nullptr;
    for (Heap& slot : s_heaps) {
        if (!slot.m_inUse) {
            heap = &slot;
            break;
        }
    }
    if (!heap) {
        UnmapLiveBlocks(liveBlocks, rounded);
        return nullptr;
    }
    *heap = Heap{};
    heap->m_inUse = 1;
    heap->m_base = static_cast<uint8_t*>(base);
    heap->m_areaSize = rounded;
    heap->m_liveBlocks = liveBlocks;
    heap->m_firstBlock = (reinterpret_cast<uintptr_t>(base) + kHeaderBytes + kAlignMask) & ~uintptr_t{kAlignMask};
    Poison(base, rounded);
    s_areaCursor = heap->m_base;
    s_areaRemainder = rounded;
    // Taking the whole area in as the top; the block itself fits only on some alignments.
    if (Chunk c = Allocate(*heap, Normalise(rounded - 20))) Release(*heap, c);
    s_areaCursor = nullptr;
    s_areaRemainder = 0;
    return heap;
}

HUX_EXPORT int qorHuxDeleteHeap(Heap* heap) {
    if (!IsSlot(heap)) return 1;
    uint64_t* liveBlocks = nullptr;
    uint32_t areaSize = 0;
    {
        // A call still inside this heap on another thread must not find its map gone.
        DispatchSuspension suspension;
        if (!heap->m_inUse) return 1;
        heap->m_inUse = 0;
        liveBlocks = heap->m_liveBlocks;
        heap->m_liveBlocks = nullptr;
        areaSize = heap->m_areaSize;
        // The area goes back to its owner as plain memory.
        Unpoison(heap->m_base, heap->m_areaSize);
    }
    UnmapLiveBlocks(liveBlocks, areaSize);
    return 1;
}

HUX_EXPORT void* qorHuxMallocHeap(Heap* heap, uint32_t flags, size_t size) {
    if (!heap && !(heap = Allocation::MainHeap())) return nullptr;
    return HeapCall::Malloc(heap, flags, size);
}

HUX_EXPORT void* qorHuxReallocHeap(Heap* heap, uint32_t flags, void* block, size_t size) {
    if (!heap && !(heap = Allocation::MainHeap())) return nullptr;
    return HeapCall::Realloc(heap, flags, block, size);
}

HUX_EXPORT int qorHuxFreeHeap(Heap* heap, uint32_t, void* block) {
    if (!heap) return qorHuxFree(block);
    HeapCall::Free(heap, block);
    return 0;
}

HUX_EXPORT void* qorHuxMemalignHeap(Heap* heap, uint32_t flags, size_t alignment, size_t size) {
    if (!heap && !(heap = Allocation::MainHeap())) return nullptr;
    return HeapCall::Memalign(heap, flags, alignment, size);
}

int qorHuxConsolidateHeap(Heap* heap) {
    if (!heap) return qorHuxConsolidateMainHeap();
    HeapCall::Consolidate(heap);
    return 0;
}

HUX_EXPORT HEAP_CODE int qorHuxGetHeapInfo(Heap* heap, uint32_t* info) {
    uint32_t total = 0;
    uint32_t count = 0;
    if (IsSlot(heap)) {
        DispatchSuspension suspension;
        Heap& h = *heap;
        if (h.m_inUse) {
            if (h.m_maxFast == 0) Initialise(h);
            total = TopSize(h);
            count = 1;
            for (uint32_t ref : h.m_fastBins) {
                for (; ref != kNullRef; ref = Fd(h.m_base + ref)) {
                    total += SizeOf(h.m_base + ref);
                    ++count;
                }
            }
            for (uint32_t bin = 1; bin < kHeapBinCount; ++bin) {
                for (uint32_t ref = Bk(BinChunk(h, bin)); ref != BinRef(bin); ref = Bk(h.m_base + ref)) {
                    total += SizeOf(h.m_base + ref);
                    ++count;
                }
            }
        }
    }
    if (info) {
        info[0] = total;
        info[1] = count;
    }
    return 1;
}

HUX_EXPORT int qorHuxWalkHeap(Heap* heap, HeapWalkCallback callback, void* user) {
    return heap ? HeapCall::Walk(heap, callback, user) : 0;
}

HUX_EXPORT int qorHuxHeapNop() {
    DispatchSuspension suspension;
    return 0;
}

}  // extern "C"

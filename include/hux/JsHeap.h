// The script heap: one arena shared by every script context of the process. Everything the
// script engine and the framework's script glue allocate lives here, apart from the main heap.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hux/Export.h"

struct Heap;

// Walk callback of the heap functions: (chunk, size in bytes, chunk count, user word) -> 0 stops.
using JsHeapWalkCallback = int (*)(void* chunk, uint32_t size, uint32_t count, void* user);

class JsHeap {
public:
    static constexpr uint32_t kDefaultArenaSize = 0x80000;
    static constexpr uint32_t kReserveSize = 0x2800;

    // Takes one use; the first use creates the default arena (from the main heap) and the heap.
    HUX_EXPORT static void Init();
    // Takes one use; the first use creates the heap over the caller's arena.
    HUX_EXPORT static void InitWithArena(uint32_t ignored, void* base, uint32_t size);
    // Drops one use; the last one destroys the heap (and frees an arena Init took).
    HUX_EXPORT static void Term();

    // Null when the heap is exhausted; the first failure gives up the reserve (memory empty).
    HUX_EXPORT static void* Alloc(size_t size);
    HUX_EXPORT static void Free(void* block);

    // The engine's own (not exported). Set once the reserve is spent; the interpreter stops
    // every run while it is set. Inline where the engine reads it (script/JsHeapState.h).
    static inline bool IsMemoryEmpty();
    static int GetArena(void** base, uint32_t* size);
    static int Walk(JsHeapWalkCallback callback, void* user);
};

// The script heap's handle (null while no heap exists).
extern "C" HUX_EXPORT Heap* qorHuxJsHeap;

HUX_EXPORT void* JsMalloc(size_t size);
HUX_EXPORT void JsFree(void* block);

// Arrays of `count` elements preceded by a count word; both through JsMalloc / JsFree.
HUX_EXPORT void* JsMallocArray(size_t count, size_t elementSize);
HUX_EXPORT void JsFreeArray(void* array);
// Placement form for records built inside storage that someone else owns.
HUX_EXPORT void* JsPlacementNew(size_t size, void* where);

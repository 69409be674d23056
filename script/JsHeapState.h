// The script heap's state the engine reads on its hot paths.
#pragma once
#include <atomic>

#include "hux/JsHeap.h"

// Set once the reserve is spent; only the heap's own code writes it.
extern std::atomic<bool> s_jsHeapMemoryEmpty;

// The interpreter asks before every instruction: kept inline.
inline bool JsHeap::IsMemoryEmpty() { return s_jsHeapMemoryEmpty.load(std::memory_order_relaxed); }

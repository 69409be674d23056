// What the media queues share: permits, slot memory and sizes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hux/Heap.h"

namespace MiconQueue {

constexpr int kSlots = 4;
constexpr int kPutPermits = 3;  // the fourth slot is the one on display or playing
constexpr int kMaxPermits = 255;
constexpr int kNoQueue = 255;
constexpr size_t kSlotAlignment = 64;
// Frames of the largest movie picture with room to spare; anything larger is no movie.
constexpr uint64_t kMaxSlotSize = 16u << 20;

// Four slots of `slotSize` bytes, 64-byte aligned, from the framework heap.
inline uint8_t* AllocateSlots(size_t slotSize) {
    return static_cast<uint8_t*>(qorHuxMemalign(kSlotAlignment, slotSize * kSlots));
}

// Bytes of one 32-bit frame, or 0 when the size is no picture.
inline size_t FrameSlotSize(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    uint64_t size = uint64_t(width) * uint64_t(height) * 4;
    return size > kMaxSlotSize ? 0 : static_cast<size_t>(size);
}

}  // namespace MiconQueue

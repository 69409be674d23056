// Cuts decoded audio of any length into the audio queue's fixed blocks; what does not fill a
// block waits in a staging buffer for the next call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr size_t kMiconAudioBlockBytes = 8192;  // 2,048 stereo 16-bit frames

// Hands on every whole block of staged bytes followed by `data` (getSlot waits for a free
// block; commit hands it on) and returns the new staged count, always below one block. When
// getSlot gives null the consumer is going away: the new data is dropped, the staged bytes are
// kept, and nothing is written past the block the staging buffer holds.
template <class GetSlot, class Commit>
size_t MiconReblock(uint8_t* staging, size_t staged, const uint8_t* data, size_t bytes, GetSlot getSlot,
                    Commit commit) {
    while (staged + bytes >= kMiconAudioBlockBytes) {
        auto* slot = static_cast<uint8_t*>(getSlot());
        if (!slot) return staged;
        const size_t taken = kMiconAudioBlockBytes - staged;
        std::memcpy(slot, staging, staged);
        std::memcpy(slot + staged, data, taken);
        commit();
        data += taken;
        bytes -= taken;
        staged = 0;
    }
    if (bytes > 0) std::memcpy(staging + staged, data, bytes);  // data may be null when empty
    return staged + bytes;
}

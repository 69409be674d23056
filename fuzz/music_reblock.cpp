// Decoded music cut into the audio queue's blocks: pieces of any length from the input, and a
// consumer that may go away at any block. Every block handed on must hold the input's bytes
// in order, and the staging buffer (one block less one byte) is never written past.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/MiconReblock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // Byte 0: free blocks before the consumer goes away (255: never). Then pieces: a length
    // byte pair (little-endian, in units of 4 bytes plus the low bits) and that many bytes.
    const int freeBlocks = data[0] == 255 ? -1 : data[0];
    size_t at = 1;
    std::vector<uint8_t> staging(kMiconAudioBlockBytes - 1);
    size_t staged = 0;
    std::vector<uint8_t> heard;       // every committed block, in order
    std::vector<uint8_t> expected;    // every byte offered
    int handed = 0;
    bool gone = false;
    std::vector<uint8_t> slot;
    while (at + 2 <= size && !gone) {
        const size_t length = (size_t{data[at]} | size_t{data[at + 1]} << 8) % 40000;
        at += 2;
        // A piece is the input's next bytes, repeated to its length, in a buffer of exactly
        // that size.
        std::vector<uint8_t> piece(length);
        for (size_t i = 0; i < length; ++i) piece[i] = at < size ? data[at + i % (size - at)] : uint8_t(i);
        at += std::min(length, size - at);
        bool committedAll = true;
        staged = MiconReblock(
            staging.data(), staged, piece.data(), piece.size(),
            [&]() -> void* {
                if (freeBlocks >= 0 && handed >= freeBlocks) {
                    committedAll = false;
                    return nullptr;
                }
                slot.assign(kMiconAudioBlockBytes, 0xEE);
                return slot.data();
            },
            [&] {
                heard.insert(heard.end(), slot.begin(), slot.end());
                ++handed;
            });
        if (staged >= kMiconAudioBlockBytes) std::abort();
        expected.insert(expected.end(), piece.begin(), piece.end());
        if (!committedAll) {
            gone = true;
        } else {
            // What was not handed on waits at the start of the staging buffer.
            if (heard.size() + staged != expected.size()) std::abort();
            if (staged > 0 && std::memcmp(staging.data(), expected.data() + heard.size(), staged) != 0) std::abort();
        }
    }
    if (heard.size() % kMiconAudioBlockBytes != 0 || heard.size() > expected.size()) std::abort();
    if (!heard.empty() && std::memcmp(heard.data(), expected.data(), heard.size()) != 0) std::abort();
    return 0;
}

// Encodes music fixtures with libFLAC's encoder: interleaved samples of any depth and rate, in
// frames of a chosen length, so a test knows how much each decode call hands out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace FlacWriter {

struct Format {
    unsigned channels = 2;
    unsigned bitsPerSample = 16;
    unsigned sampleRate = 44100;
    unsigned blockSize = 4096;  // frames per FLAC frame
};

// Empty when the encoder refused.
std::vector<uint8_t> Encode(const std::vector<int32_t>& interleaved, const Format& format);

// Interleaved stereo 16-bit test music: every frame different on both sides.
std::vector<int32_t> Pattern(size_t frames);

}  // namespace FlacWriter

// Voice data through the wave mixer's steps: up to eight voices bound to pieces of the input
// with fuzzed flags, volumes and sizes (each piece in a buffer of exactly its size, so a read
// past it is caught), mixed slice by slice with stops, pauses and restarts in between.
//
// Input: byte 0 the voice count (low 3 bits, plus one); per voice 4 bytes (flags, left and
// right volume, the piece's length in 16-byte units); then 0-255 event bytes up to a 0xFF; the
// rest is the data the pieces are cut from, repeated as needed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/Wave.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    const int voices = (in.Byte() & 7) + 1;
    struct Setup {
        uint32_t flags;
        int left, right;
        size_t length;
    } setups[kWaveVoiceCount];
    for (int i = 0; i < voices; ++i) {
        const uint8_t flags = in.Byte();
        // Modes 0-2 and 3 (unknown), PCM, stereo and no-data as the caller may set them.
        setups[i].flags = (flags & 3) | (flags & 4 ? kWavePcm : 0) | (flags & 8 ? kWaveStereo : 0) |
                          (flags & 16 ? kWaveNoData : 0);
        setups[i].left = in.Byte() * 16;
        setups[i].right = in.Byte() * 16;
        // Any length, odd ones included: 1-4096 bytes.
        setups[i].length = (size_t{in.Byte()} * 16 + (flags >> 5)) % 4096 + 1;
    }
    std::vector<uint8_t> events;
    while (in.at < in.size && events.size() < 255) {
        const uint8_t e = in.Byte();
        if (e == 0xFF) break;
        events.push_back(e);
    }
    const uint8_t* rest = data + in.at;
    const size_t restSize = size - in.at;

    WaveBank bank{};
    std::vector<std::vector<uint8_t>> pieces(kWaveVoiceCount);
    for (int i = 0; i < voices; ++i) {
        std::vector<uint8_t>& piece = pieces[i];
        piece.resize(setups[i].length);
        for (size_t b = 0; b < piece.size(); ++b)
            piece[b] = restSize ? rest[(b + size_t(i) * 977) % restSize] : uint8_t(b * 31 + i);
        WaveVoice& v = bank.voices[i];
        v = WaveVoice{};
        v.data = setups[i].flags & kWaveNoData ? nullptr : piece.data();
        v.size = static_cast<int32_t>(piece.size());
        v.flags = setups[i].flags;
        v.leftVolume = setups[i].left;
        v.rightVolume = setups[i].right;
        v.fadeLength = kWaveFadeLength;
        v.playing = 1;
    }
    int16_t slice[kWaveSliceFrames * 2];
    // Each event: low 3 bits the voice, next 2 the call made as the library makes it (play,
    // stop, pause, resume), the top 3 how many slices to mix first.
    for (uint8_t e : events) {
        for (int s = 0; s <= (e >> 5); ++s) WaveMixSlice(bank, slice);
        WaveVoice& v = bank.voices[e & 7];
        WaveVoice& p = bank.pending[e & 7];
        switch ((e >> 3) & 3) {
        case 0:  // play
            if (!v.data && !(v.flags & kWaveNoData)) break;
            if (!v.playing) {
                v.playing = 1;
                v.position = 0;
                v.history[0] = v.history[1] = 0;
            } else {
                p.playing = 1;
                p.position = 0;
                p.history[0] = p.history[1] = 0;
                p.leftVolume = v.leftVolume;
                p.rightVolume = v.rightVolume;
                v.flags |= kWavePendingRestart | kWaveFading;
            }
            break;
        case 1:  // stop
            if (v.playing) {
                p.playing = 0;
                p.position = 0;
                p.history[0] = p.history[1] = 0;
                v.flags |= kWavePendingStop | kWaveFading;
            } else {
                v.position = 0;
                v.history[0] = v.history[1] = 0;
            }
            break;
        case 2:  // pause
            if (v.playing) {
                p.playing = 0;
                v.flags |= kWavePendingPause | kWaveFading;
            }
            break;
        default:  // resume
            v.playing = 1;
            break;
        }
    }
    for (int s = 0; s < 64; ++s) WaveMixSlice(bank, slice);
    return 0;
}

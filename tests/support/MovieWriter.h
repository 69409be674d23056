// Writes tiny ZKMV movies for tests: frames drawn here, encoded with libavcodec's MPEG-2 video
// encoder (by default no B-frames and the low-delay flag; or as the encoder writes by default,
// with B-frames if asked for), PCM audio units of 2,048 stereo frames, multiplexed into
// 2,048-byte MPEG-2 program-stream packs (one PES a pack, each unit starting a pack), with an
// entry point at every intra frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace MovieWriter {

constexpr uint32_t kPacketSize = 2048;
constexpr int kAudioUnitFrames = 2048;

struct Recipe {
    int width = 64;
    int height = 48;
    int frames = 12;
    uint32_t frameTicks = 9000;  // 10 frames a second
    int gop = 10;                // an intra frame (and entry point) every gop frames
    int audioUnits = 0;
    uint32_t firstPts = 90000;
    std::string version = "0014";
    bool lowDelay = true;  // the sequence's low-delay flag: the decoder holds no picture back
    int bFrames = 0;       // B-frames between reference frames (needs lowDelay false)
};

struct Movie {
    std::vector<uint8_t> file;
    uint32_t headerSize = 0;
    uint32_t packets = 0;
    std::vector<std::vector<uint8_t>> frames;  // the encoder's input, RGBA
    std::vector<int16_t> pcm;                  // every unit, interleaved stereo
    std::vector<uint32_t> framePacket;         // by display index: the pack the frame starts in
    std::vector<uint32_t> framePts;
};

// Fails the calling test (and returns an empty movie) when the encoder is missing.
Movie Make(const Recipe& recipe);

// The test picture of frame `index`: smooth, and far from its neighbours.
std::vector<uint8_t> Picture(int width, int height, int index);
// Peak signal-to-noise ratio over red, green and blue of two RGBA pictures, in dB.
double Psnr(const uint8_t* a, const uint8_t* b, size_t pixels);

}  // namespace MovieWriter

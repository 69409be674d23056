// The MPEG decoder stand-in over arbitrary packets: the pack reader on the bytes as given,
// then the same bytes as a stream of 2,048-byte packets through the ring, the demultiplexer,
// the unit cutter and the video decoder.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "huxhost/media/Mpeg.h"

namespace {

struct Source {
    const uint8_t* data;
    size_t size;
    size_t at;
};

// Copies up to the asked number of packets and returns how many it wrote, 0 once the input is used
// up. The position lives in Source, so each call goes on where the last one stopped. A short last
// packet is padded with zeros: 5,000 bytes make three packets, the third holding 904 bytes of
// input and 1,144 zeros.
int Fill(void* destination, int packets, void* argument) {
    auto* source = static_cast<Source*>(argument);
    int copied = 0;
    for (; copied < packets && source->at < source->size; ++copied) {
        auto* to = static_cast<uint8_t*>(destination) + size_t(copied) * kMpegPacketSize;
        size_t n = source->size - source->at < kMpegPacketSize ? source->size - source->at : kMpegPacketSize;
        std::memset(to, 0, kMpegPacketSize);
        std::memcpy(to, source->data + source->at, n);
        source->at += n;
    }
    return copied;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MpegPack::Read(data, size, nullptr, nullptr);

    constexpr int kPackets = 64;
    // The static buffers are allocated once and reused for later inputs; the ring and the decoder
    // are set up in them afresh each time.
    static std::vector<uint8_t> ringMemory(kPackets * kMpegPacketSize);
    alignas(16) static uint8_t ringBlock[kMpegRingBlockSize];
    static std::vector<uint8_t> work(static_cast<size_t>(qorMpegQueryMemSize(0)));
    static std::vector<uint8_t> videoBuffer(kMpegVideoBufferSize);
    static std::vector<uint8_t> audioBuffer(kMpegAudioUnitBytes);
    static std::vector<uint8_t> picture(64 * 48 * 4);
    // The ring is given this object's address for Fill, so it has to stay in scope until the ring
    // is destructed.
    Source source{data, size, 0};
    if (qorMpegRingbufferConstruct(ringBlock, kPackets, ringMemory.data(), int(ringMemory.size()), Fill, &source) != 0)
        return 0;
    MpegHandle handle = nullptr;
    if (qorMpegCreate(&handle, work.data(), int(work.size()), ringBlock, 64, 0, 0) == 0) {
        MpegStream* video = qorMpegRegisterStream(&handle, kMpegStreamVideo, 0);
        MpegStream* audio = qorMpegRegisterStream(&handle, kMpegStreamAudio, 0);
        MpegAccessUnit videoUnit, audioUnit;
        qorMpegInitUnit(&handle, videoBuffer.data(), videoBuffer.size(), &videoUnit);
        qorMpegInitUnit(&handle, audioBuffer.data(), audioBuffer.size(), &audioUnit);
        void* slot = picture.data();
        // Eight passes ask for 32 packets each, half the ring, and decode at most 16 video units
        // per pass, which bounds the video work at 128 units for one input.
        for (int pass = 0; pass < 8; ++pass) {
            qorMpegRingbufferPut(ringBlock, 32, qorMpegRingbufferAvailableSize(ringBlock));
            for (int i = 0; i < 16 && qorMpegGetVideoUnit(&handle, video, &videoUnit, nullptr) == 0; ++i) {
                int result = 0;
                qorMpegDecodeVideo(&handle, &videoUnit, 64, &slot, picture.size(), &result);
            }
            while (qorMpegGetAudioUnit(&handle, audio, &audioUnit, nullptr) == 0)
                qorMpegDecodeAudio(&handle, &audioUnit, audioBuffer.data(), audioBuffer.size(), 0);
        }
        qorMpegDelete(&handle);
    }
    // Reached also when creating the decoder failed; otherwise the decoder, which was created on
    // this ring, is deleted first.
    qorMpegRingbufferDestruct(ringBlock);
    return 0;
}

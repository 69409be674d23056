// The movie path and the music decoder beside the libraries they stand on, driven directly.
//
// Movie: a 480 x 272 MPEG-2 program stream of 2,048-byte packs, played four times over as a
// looping icon plays it, decoded to 32-bit RGBA rows of the movie's width, every picture. Ours runs the player's calls (ring buffer topped up by 32
// packets, demultiplexing, cutting video units, decoding into a slot); libavcodec is handed the
// same packs through a plain loop that strips the pack and PES headers, its MPEG video parser
// and decoder, and the same swscale conversion. Both sides create and free their decoder in
// every iteration.
//
// Music: a stereo 16-bit FLAC file decoded whole into one buffer of interleaved frames, ours
// through the music decoder's calls, libFLAC's stream decoder over the same memory.
#include <FLAC/stream_decoder.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "huxhost/media/Mpeg.h"
#include "huxhost/media/Vennic3plus.h"
#include "support/FlacWriter.h"
#include "support/MovieWriter.h"

namespace {

// Both benchmark pairs follow one pattern: the input is built once in a function-local static,
// each decoder runs once on it, and timing starts only if the two results match exactly. MovieRun
// and MusicRun then call their decoder through a function pointer, one whole decode per iteration.
// The movie decoders share Output, which counts pictures and keeps the newest one; the music
// decoders fill a sample buffer and return whether the frame count was right.
constexpr int kWidth = 480;
constexpr int kHeight = 272;
constexpr int kMovieFrames = 60;
constexpr int kPasses = 4;
// 60 pictures times 4 passes is 240. Both movie decoders must deliver exactly this many for the
// comparison to pass.
constexpr int kFrames = kMovieFrames * kPasses;
constexpr int kRingPackets = 611;  // the player's largest ring
constexpr int kPutPackets = 32;
// 480 x 272 x 4 = 522,240 bytes, with no padding between rows.
constexpr size_t kPictureBytes = size_t(kWidth) * kHeight * 4;

// Built on the first call and kept for the life of the process, so pointers taken into the file by
// StreamData stay valid.
const MovieWriter::Movie& Movie() {
    static const MovieWriter::Movie movie = [] {
        MovieWriter::Recipe recipe;
        recipe.width = kWidth;
        recipe.height = kHeight;
        recipe.frames = kMovieFrames;
        recipe.frameTicks = 3003;
        recipe.gop = 15;
        return MovieWriter::Make(recipe);
    }();
    return movie;
}

// Skips the file's own header, so pack p starts at p * kMpegPacketSize from here.
const uint8_t* StreamData() { return Movie().file.data() + Movie().headerSize; }

// What a decode run gives: the pictures counted and the last one.
struct Output {
    // The decoders add to this and do not reset it, so the caller must zero it before a run.
    // DecodeHux would otherwise see kFrames already reached and decode nothing.
    int pictures = 0;
    // Allocated at full size up front because both decoders write straight into it. Each picture
    // overwrites the one before.
    std::vector<uint8_t> last = std::vector<uint8_t>(kPictureBytes);
};

// The read position of the ring's fill callback: next is the pack within the current pass, and
// pass runs from 0 to kPasses - 1.
struct Feed {
    const uint8_t* data;
    uint32_t packets;
    uint32_t next = 0;
    int pass = 0;
};

// Copies up to wanted packs and returns how many it copied. A short count, down to 0, means the
// last pass has been used up.
int FillRing(void* destination, int wanted, void* argument) {
    auto* feed = static_cast<Feed*>(argument);
    int copied = 0;
    auto* out = static_cast<uint8_t*>(destination);
    while (copied < wanted) {
        if (feed->next == feed->packets) {
            // Tested before pass is raised: passes 0, 1 and 2 wrap around to the first pack, and
            // pass 3 ends the feed, which makes four in all.
            if (feed->pass + 1 >= kPasses) break;
            ++feed->pass;
            feed->next = 0;  // the player's fill callback loops the same way
        }
        std::memcpy(out + size_t(copied) * kMpegPacketSize, feed->data + size_t(feed->next) * kMpegPacketSize,
                    kMpegPacketSize);
        ++feed->next;
        ++copied;
    }
    return copied;
}

bool DecodeHux(Output& out) {
    Feed feed{StreamData(), Movie().packets};
    // A movie shorter than the largest ring gets a ring of its own length. The memory below is
    // sized for kRingPackets, the upper bound of this count.
    const int packets = std::min<int>(kRingPackets, static_cast<int>(feed.packets));
    // The player's memory comes from its pool, which hands the same blocks out again: the
    // ring and the work memory are kept between runs, as libavcodec's allocations are by malloc.
    static const int ringBytes = qorMpegRingbufferQueryMemSize(kRingPackets);
    static const std::unique_ptr<uint8_t[]> ringMemory(new uint8_t[static_cast<size_t>(ringBytes)]);
    static const int workBytes = qorMpegQueryMemSize(0);
    static const std::unique_ptr<uint8_t[]> work(new uint8_t[static_cast<size_t>(workBytes)]);
    alignas(16) uint8_t ring[kMpegRingBlockSize];
    // The ring keeps calling FillRing with this feed, so feed has to outlive the ring; both are
    // locals of this function.
    if (qorMpegRingbufferConstruct(ring, packets, ringMemory.get(), ringBytes, FillRing, &feed) != 0) return false;
    MpegHandle handle = nullptr;
    bool ok = qorMpegCreate(&handle, work.get(), workBytes, ring, kWidth, 0, 0) == 0;
    if (ok) {
        MpegStream* video = qorMpegRegisterStream(&handle, kMpegStreamVideo, 0);
        MpegStream* audio = qorMpegRegisterStream(&handle, kMpegStreamAudio, 0);
        void* buffer = qorMpegMallocVideoBuffer(&handle);
        MpegAccessUnit unit;
        qorMpegInitUnit(&handle, buffer, kMpegVideoBufferSize, &unit);
        // The decoder writes through this pointer, so pictures land directly in out.last without a
        // copy.
        void* slot = out.last.data();
        // Counts rounds that neither added a packet nor found a unit, and goes back to 0 when a
        // unit turns up. Two such rounds end the loop, so a stream giving fewer than kFrames
        // pictures cannot keep it running forever.
        int idle = 0;
        while (out.pictures < kFrames && idle < 2) {
            const int free = qorMpegRingbufferAvailableSize(ring);
            // A full ring is not topped up. That round counts as idle only if no unit can be cut
            // from it either.
            const int put = free > 0 ? qorMpegRingbufferPut(ring, kPutPackets, free) : 0;
            if (qorMpegGetVideoUnit(&handle, video, &unit, nullptr) == 0) {
                int result = 0;
                qorMpegDecodeVideo(&handle, &unit, kWidth, &slot, kPictureBytes, &result);
                // Adds what the decoder reports instead of 1, because a unit need not deliver a
                // picture.
                out.pictures += result;
                idle = 0;
            } else if (put <= 0) {
                ++idle;
            }
        }
        // Taken down in reverse: the buffer and streams belong to the handle, and the handle was
        // created on the ring, so the ring goes last, also when creation failed.
        qorMpegFreeVideoBuffer(&handle, buffer);
        qorMpegUnregisterStream(&handle, video);
        qorMpegUnregisterStream(&handle, audio);
        qorMpegDelete(&handle);
    }
    qorMpegRingbufferDestruct(ring);
    return ok;
}

// The video payloads of one pack, in order.
template <class Visit>
void VideoPayloads(const uint8_t* pack, Visit visit) {
    // An MPEG-2 pack header is 14 bytes plus the stuffing counted in the low three bits of its
    // last byte: 0xF8 gives 14, 0xFA gives 16.
    size_t at = 14 + (pack[13] & 7);
    while (at + 6 <= kMpegPacketSize) {
        const uint8_t id = pack[at + 3];
        // Stops where no 00 00 01 start code follows, or at the program end code 0xB9, which has
        // no length field to step over.
        if (pack[at] != 0 || pack[at + 1] != 0 || pack[at + 2] != 1 || id == 0xB9) return;
        // The big-endian length counts the bytes after itself. With at = 14 and the bytes 07 EC
        // (2,028), end is 14 + 6 + 2028 = 2048, the end of the pack.
        const size_t end = at + 6 + (size_t(pack[at + 4]) << 8 | pack[at + 5]);
        if (id == 0xE0) {
            // Byte 8 of the PES header tells how many optional header bytes follow the 9 fixed
            // ones. With at = 14 and 5 such bytes, the payload starts at 28.
            const size_t payload = at + 9 + pack[at + 8];
            visit(pack + payload, end - payload);
        }
        at = end;
    }
}

bool DecodeLibav(Output& out) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    // The benchmark library by default counts CPU time of the calling thread, so work done on
    // decoder threads would not show there.
    context->thread_count = 1;
    if (avcodec_open2(context, codec, nullptr) != 0) return false;
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scaler = nullptr;
    auto receive = [&] {
        // Pictures come out in display order, so one packet may release none or several.
        // Everything ready is drained before the next packet is sent.
        while (avcodec_receive_frame(context, frame) == 0) {
            // The context is created on the first picture and reused while size and format stay
            // the same. Source and target sizes are equal, so this only converts colours.
            scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                          static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                          AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t* rows[4] = {out.last.data(), nullptr, nullptr, nullptr};
            int strides[4] = {kWidth * 4, 0, 0, 0};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, rows, strides);
            ++out.pictures;
        }
    };
    auto parse = [&](const uint8_t* data, size_t size) {
        // The body runs at least once, so that a call with size 0 still reaches the parser and
        // flushes it.
        do {
            uint8_t* unit = nullptr;
            int unitSize = 0;
            // Pictures do not line up with packs: the parser gathers payloads and reports a unit
            // only when one is complete, leaving unitSize at 0 until then.
            const int used = av_parser_parse2(parser, context, &unit, &unitSize, data, static_cast<int>(size),
                                              AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            data += used;
            size -= static_cast<size_t>(used);
            if (unitSize > 0) {
                // The packet only borrows the bytes, so it has to be sent before the next parser
                // call can reuse them.
                packet->data = unit;
                packet->size = unitSize;
                avcodec_send_packet(context, packet);
                receive();
            }
        } while (size > 0);
    };
    for (int pass = 0; pass < kPasses; ++pass)
        for (uint32_t p = 0; p < Movie().packets; ++p) VideoPayloads(StreamData() + size_t(p) * kMpegPacketSize, parse);
    // The parser holds the last picture until told that the input has ended, and the decoder holds
    // back reordered ones. The empty parse and the null packet release both; without them the
    // count could fall short of 240.
    parse(nullptr, 0);
    avcodec_send_packet(context, nullptr);
    receive();
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    av_parser_close(parser);
    avcodec_free_context(&context);
    return true;
}

// The static keeps the verdict, so the two extra decodes happen once, whichever movie benchmark
// runs first.
bool SameMovieOutput() {
    static const bool same = [] {
        Output a, b;
        return DecodeHux(a) && DecodeLibav(b) && a.pictures == kFrames && b.pictures == kFrames && a.last == b.last;
    }();
    return same;
}

void MovieRun(benchmark::State& state, bool (*decode)(Output&)) {
    // The packet count is tested first because FillRing expects at least one pack: with none it
    // would wrap to pack 0 and copy data that is not there.
    if (Movie().packets == 0 || !SameMovieOutput()) {
        state.SkipWithError("the two decoders disagree");
        return;
    }
    Output out;
    for (auto _ : state) {
        out.pictures = 0;
        decode(out);
        benchmark::DoNotOptimize(out.last.data());
    }
    // The library multiplies the value by the iterations and divides by the time: 240 pictures in
    // 60 ms show as 4,000 frames/s.
    state.counters["frames/s"] = benchmark::Counter(double(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}

// Three minutes of music would be more than a benchmark needs: 20 seconds.
constexpr size_t kMusicFrames = 20 * 44100;

const std::vector<uint8_t>& Music() {
    static const std::vector<uint8_t> file = FlacWriter::Encode(FlacWriter::Pattern(kMusicFrames), {});
    return file;
}

bool DecodeMusicHux(std::vector<int16_t>& pcm) {
    const int id = qorVennic3plusSetDataAndGetID(Music().data(), static_cast<uint32_t>(Music().size()));
    if (id < 0) return false;
    // A repeat would push the count past kMusicFrames and fail the test at the end.
    qorVennic3plusSetLoopNum(id, 0);
    size_t at = 0;
    int32_t end = 0;
    // Each call writes at most 4,096 frames straight into the output.
    while (!end && at + kVennic3plusMaxFramesPerCall <= kMusicFrames + kVennic3plusMaxFramesPerCall) {
        // The loop allows a call while at is no more than 882,000, so pcm needs room for
        // kVennic3plusMaxFramesPerCall frames beyond the music. A frame is two samples, hence at *
        // 2.
        const int got = qorVennic3plusDecode(id, pcm.data() + at * 2, nullptr, &end, nullptr);
        if (got < 0) break;
        at += static_cast<size_t>(got);
    }
    qorVennic3plusReleaseID(id);
    return at == kMusicFrames;
}

// The state libFLAC hands back to the callbacks: position counts bytes read from the file, frames
// counts stereo frames written to out.
struct LibflacClient {
    const std::vector<uint8_t>* file;
    size_t position = 0;
    int16_t* out;
    size_t frames = 0;
};

bool DecodeMusicLibflac(std::vector<int16_t>& pcm) {
    LibflacClient client{&Music(), 0, pcm.data()};
    auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
        auto* c = static_cast<LibflacClient*>(data);
        // Never reads past the file. Once nothing is left the count is 0, which is reported as the
        // end of the stream.
        const size_t count = std::min(*bytes, c->file->size() - c->position);
        std::memcpy(buffer, c->file->data() + c->position, count);
        c->position += count;
        *bytes = count;
        return count ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    };
    auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                    void* data) {
        auto* c = static_cast<LibflacClient*>(data);
        int16_t* out = c->out + c->frames * 2;
        // libFLAC delivers one 32-bit array per channel, so the samples are interleaved here.
        // Narrowing loses nothing for a 16-bit source, and reading buffer[1] requires a stereo
        // file.
        for (unsigned i = 0; i < frame->header.blocksize; ++i) {
            out[i * 2] = static_cast<int16_t>(buffer[0][i]);
            out[i * 2 + 1] = static_cast<int16_t>(buffer[1][i]);
        }
        c->frames += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    // libFLAC refuses to start without an error callback. This one does nothing, so decoding
    // trouble has to show in the frame count or the comparison.
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    FLAC__stream_decoder_init_stream(decoder, read, nullptr, nullptr, nullptr, nullptr, write, nullptr, error,
                                     &client);
    FLAC__stream_decoder_process_until_end_of_stream(decoder);
    FLAC__stream_decoder_delete(decoder);
    return client.frames == kMusicFrames;
}

bool SameMusicOutput() {
    static const bool same = [] {
        // Both buffers start zeroed and equally long, so the spare room behind the music compares
        // equal unless a decoder wrote there.
        std::vector<int16_t> a((kMusicFrames + kVennic3plusMaxFramesPerCall) * 2), b(a.size());
        return DecodeMusicHux(a) && DecodeMusicLibflac(b) && a == b;
    }();
    return same;
}

void MusicRun(benchmark::State& state, bool (*decode)(std::vector<int16_t>&)) {
    if (Music().empty() || !SameMusicOutput()) {
        state.SkipWithError("the two decoders disagree");
        return;
    }
    std::vector<int16_t> pcm((kMusicFrames + kVennic3plusMaxFramesPerCall) * 2);
    for (auto _ : state) {
        decode(pcm);
        benchmark::DoNotOptimize(pcm.data());
    }
    // Counts decoded PCM, not FLAC bytes: 882,000 frames of 4 bytes are 3,528,000 bytes per
    // iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMusicFrames * 4));
}

}  // namespace

BENCHMARK_CAPTURE(MovieRun, hux, DecodeHux)->Name("movie/hux")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MovieRun, libavcodec, DecodeLibav)->Name("movie/libavcodec")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MusicRun, hux, DecodeMusicHux)->Name("music/hux")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MusicRun, libflac, DecodeMusicLibflac)->Name("music/libFLAC")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

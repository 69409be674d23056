/*
 * Makes a whole movie file in memory, together with the pictures, samples, stamps and pack
 * positions a test can compare against. Make encodes generated pictures to MPEG-2 with libavcodec,
 * interleaves the coded units with generated PCM as fixed-size packs, and then puts a ZKMV header
 * in front. The encoder may return pictures in a different order from the one they are shown in,
 * so each unit carries its display index until its stamp is worked out. Psnr measures how close a
 * decoded picture is to its source.
 */
#include "support/MovieWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/PackWriter.h"
#include "support/ZkmvWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace MovieWriter {

namespace {

constexpr size_t kPackHeader = 14;
constexpr size_t kPesRoom = kPacketSize - kPackHeader;
constexpr uint8_t kVideoId = PackWriter::kVideoId;
constexpr uint8_t kAudioId = PackWriter::kAudioId;
constexpr int kAudioUnitBytes = kAudioUnitFrames * 4;

// Bytes of `size` payload that fit one pack after the PES header, leaving room for padding.
size_t ChunkFor(size_t size, size_t overhead) {
    size_t chunk = std::min(size, kPesRoom - overhead);
    size_t left = kPesRoom - overhead - chunk;
    // Moves bytes to the next pack when the gap is too small: a gap of 2 shortens the chunk by 4,
    // leaving exactly 6.
    if (left > 0 && left < 6) chunk -= 6 - left;  // a padding packet needs 6 bytes
    return chunk;
}

// Packs of one unit; the first carries the stamp.
void Multiplex(std::vector<std::vector<uint8_t>>& packs, uint8_t id, const std::vector<uint8_t>& data, uint32_t pts) {
    size_t at = 0;
    bool first = true;
    while (at < data.size()) {
        // The PES header takes 9 bytes, a stamp adds 5 and audio packs need one more. These sums
        // must match what PackWriter::Pack writes, or the pack will not have its fixed size.
        size_t overhead = 9 + (first ? 5 : 0) + (id == kAudioId ? 1 : 0);
        size_t chunk = ChunkFor(data.size() - at, overhead);
        packs.push_back(PackWriter::Pack(id, 0, data.data() + at, chunk, first, pts));
        at += chunk;
        first = false;
    }
}

}  // namespace

// Smooth waves keep each colour channel between 48 and 208, and the index shifts their phase so
// that successive pictures differ. The result depends only on the arguments.
std::vector<uint8_t> Picture(int width, int height, int index) {
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    const double tau = 6.283185307179586;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(128 + 80 * std::sin(tau * (x / 64.0 + index * 0.23)));
            p[1] = static_cast<uint8_t>(128 + 80 * std::sin(tau * (y / 48.0 + index * 0.31)));
            p[2] = static_cast<uint8_t>(128 + 80 * std::cos(tau * ((x + y) / 96.0 + index * 0.17)));
            p[3] = 255;
        }
    }
    return rgba;
}

// Compares RGB and skips alpha. Identical pictures would divide by zero, so they score 99; an
// error of 1 in every channel gives about 48.1 dB.
double Psnr(const uint8_t* a, const uint8_t* b, size_t pixels) {
    double sum = 0;
    for (size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c) {
            double d = double(a[i * 4 + c]) - double(b[i * 4 + c]);
            sum += d * d;
        }
    }
    if (sum == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(pixels * 3)));
}

// If the encoder is absent or cannot be opened, this records a test failure and returns an empty
// Movie, so callers should check before using its frames.
Movie Make(const Recipe& recipe) {
    Movie movie;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!codec) {
        ADD_FAILURE() << "no MPEG-2 video encoder";
        return movie;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = recipe.width;
    ctx->height = recipe.height;
    ctx->time_base = {1, 25};
    ctx->framerate = {25, 1};
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->gop_size = recipe.gop;
    ctx->max_b_frames = recipe.bFrames;
    ctx->thread_count = 1;
    // Selects a fixed quantiser, 2 in global_quality below, instead of leaving quality to rate
    // control.
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    if (recipe.lowDelay) ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    ctx->global_quality = FF_QP2LAMBDA * 2;
    ctx->bit_rate = 4000000;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        ADD_FAILURE() << "MPEG-2 encoder refused the settings";
        avcodec_free_context(&ctx);
        return movie;
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = ctx->pix_fmt;
    frame->width = recipe.width;
    frame->height = recipe.height;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    SwsContext* sws = sws_getContext(recipe.width, recipe.height, AV_PIX_FMT_RGBA, recipe.width, recipe.height,
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    std::vector<std::vector<uint8_t>> units;  // in decoding order
    std::vector<int> shownAs;                 // each unit's display index
    // Takes every packet that is ready. With B-frames one sent picture may yield none and a later
    // one several; the packet's pts returns the picture index set on the frame.
    auto receive = [&] {
        while (avcodec_receive_packet(ctx, packet) == 0) {
            units.emplace_back(packet->data, packet->data + packet->size);
            shownAs.push_back(static_cast<int>(packet->pts));
            av_packet_unref(packet);
        }
    };
    for (int i = 0; i < recipe.frames; ++i) {
        movie.frames.push_back(Picture(recipe.width, recipe.height, i));
        // The encoder may still hold a reference to the previous picture's buffer, so writing into
        // it directly could change a picture waiting to be coded.
        av_frame_make_writable(frame);
        const uint8_t* rows[1] = {movie.frames.back().data()};
        const int strides[1] = {recipe.width * 4};
        sws_scale(sws, rows, strides, 0, recipe.height, frame->data, frame->linesize);
        frame->pts = i;
        avcodec_send_frame(ctx, frame);
        receive();
    }
    // A null frame starts draining, which releases the pictures held back for reordering.
    avcodec_send_frame(ctx, nullptr);
    receive();
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    EXPECT_EQ(units.size(), size_t(recipe.frames));
    if (!units.empty()) {
        const uint8_t end[4] = {0, 0, 1, 0xB7};  // sequence end: the last picture is whole
        units.back().insert(units.back().end(), end, end + 4);
    }

    // Units in decoding order, interleaved with audio by decoding time, video first on a tie;
    // every unit starts a pack and carries its display stamp.
    std::vector<std::vector<uint8_t>> packs;
    // Both lists are indexed by display order, although they are filled in decoding order.
    movie.framePacket.assign(units.size(), 0);
    movie.framePts.assign(units.size(), 0);
    int v = 0, a = 0;
    auto audioPts = [&](int k) {
        // Computed from the total sample count, so rounding does not build up over units; 44100
        // frames make exactly 90000 ticks. The 64-bit product avoids overflow in long movies.
        return recipe.firstPts + static_cast<uint32_t>(uint64_t(k) * kAudioUnitFrames * 90000 / 44100);
    };
    while (v < int(units.size()) || a < recipe.audioUnits) {
        // This time follows the decoding position and only decides the interleaving; the stamp
        // below follows the display index. If units come out as pictures 0, 2, 1, the second is
        // placed at one frame time but stamped with two.
        const uint32_t vp = recipe.firstPts + uint32_t(v) * recipe.frameTicks;
        if (v < int(units.size()) && (a >= recipe.audioUnits || vp <= audioPts(a))) {
            const size_t shown = static_cast<size_t>(shownAs[size_t(v)]);
            const uint32_t pts = recipe.firstPts + uint32_t(shown) * recipe.frameTicks;
            // Must be read before Multiplex appends, so that it names the pack where this unit
            // begins.
            movie.framePacket.at(shown) = uint32_t(packs.size());
            movie.framePts.at(shown) = pts;
            Multiplex(packs, kVideoId, units[v], pts);
            ++v;
        } else {
            std::vector<uint8_t> bytes(kAudioUnitBytes);
            for (int i = 0; i < kAudioUnitFrames; ++i) {
                // Counts frames across units, so the waveform continues over unit boundaries. The
                // left sample stays within -15000 to 14999, and the right one includes the unit
                // number.
                const int n = a * kAudioUnitFrames + i;
                const int16_t left = static_cast<int16_t>((n * 7) % 30000 - 15000);
                const int16_t right = static_cast<int16_t>(-left / 2 + a);
                movie.pcm.push_back(left);
                movie.pcm.push_back(right);
                std::memcpy(&bytes[i * 4], &left, 2);
                std::memcpy(&bytes[i * 4 + 2], &right, 2);
            }
            Multiplex(packs, kAudioId, bytes, audioPts(a));
            ++a;
        }
    }

    ZkmvWriter::File f;
    f.version = recipe.version;
    f.streamSize = static_cast<uint32_t>(packs.size() * kPacketSize);
    f.first = recipe.firstPts;
    // The end time is one frame after the last picture's stamp.
    f.last = recipe.firstPts + uint32_t(recipe.frames) * recipe.frameTicks;
    // The packs are appended below, so the writer produces only the header, while streamSize still
    // states their total.
    f.withStreamData = false;
    ZkmvWriter::Stream video;
    video.id = kVideoId;
    // Sizes are stored in units of 16 pixels, so a width of 480 becomes 30 and only multiples of
    // 16 are kept exactly.
    video.width16 = static_cast<uint8_t>(recipe.width / 16);
    video.height16 = static_cast<uint8_t>(recipe.height / 16);
    // Adds one entry per gop-sized step in display order, each with that picture's stamp and first
    // pack.
    for (int i = 0; i < recipe.frames; i += recipe.gop)
        video.entries.push_back({1, 1, movie.framePts[size_t(i)], movie.framePacket[size_t(i)]});
    f.streams.push_back(video);
    if (recipe.audioUnits > 0) {
        ZkmvWriter::Stream audio;
        audio.id = kAudioId;
        audio.subId = 0;
        audio.channels = 2;
        f.streams.push_back(audio);
    }
    movie.file = ZkmvWriter::Write(f);
    // Taken before the packs are added, so a picture's pack starts at headerSize plus framePacket
    // times kPacketSize.
    movie.headerSize = static_cast<uint32_t>(movie.file.size());
    movie.packets = static_cast<uint32_t>(packs.size());
    for (const auto& p : packs) movie.file.insert(movie.file.end(), p.begin(), p.end());
    return movie;
}

}  // namespace MovieWriter

/*
 * Encodes samples to a FLAC file in memory with libFLAC and makes a test signal to feed it. Encode
 * hands the encoder three callbacks that treat an Output as a seekable file, and Pattern supplies
 * two-channel samples in the 16-bit range.
 */
#include "support/FlacWriter.h"

#include <FLAC/stream_encoder.h>

#include <cstring>

namespace FlacWriter {

namespace {

struct Output {
    std::vector<uint8_t> bytes;
    uint64_t position = 0;
};

FLAC__StreamEncoderWriteStatus Write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t,
                                     uint32_t, void* client) {
    auto* out = static_cast<Output*>(client);
    // Grows the file but never shortens it: after a seek back, the bytes are replaced in place and
    // what follows stays. With 100 bytes held, 34 bytes written at position 8 leave the size at
    // 100.
    if (out->bytes.size() < out->position + bytes) out->bytes.resize(out->position + bytes);
    std::memcpy(out->bytes.data() + out->position, buffer, bytes);
    out->position += bytes;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// Seeking lets the encoder write the sample count into the header at the end.
FLAC__StreamEncoderSeekStatus Seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
    static_cast<Output*>(client)->position = offset;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus Tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
    *offset = static_cast<Output*>(client)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

}  // namespace

std::vector<uint8_t> Encode(const std::vector<int32_t>& interleaved, const Format& format) {
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    if (!encoder) return {};
    // A frame is one sample for each channel, and an incomplete last one is dropped: 7 values in 2
    // channels give 3 frames.
    const auto frames = static_cast<uint32_t>(interleaved.size() / format.channels);
    FLAC__stream_encoder_set_channels(encoder, format.channels);
    FLAC__stream_encoder_set_bits_per_sample(encoder, format.bitsPerSample);
    FLAC__stream_encoder_set_sample_rate(encoder, format.sampleRate);
    FLAC__stream_encoder_set_blocksize(encoder, format.blockSize);
    // With the subset rule on, libFLAC refuses to start with settings outside it, such as very
    // large blocks.
    FLAC__stream_encoder_set_streamable_subset(encoder, false);
    FLAC__stream_encoder_set_total_samples_estimate(encoder, frames);
    Output out;
    // Finishing writes the last, possibly short block and goes back to complete the header, so out
    // must live until then. A failed step skips the later ones, and the caller gets an empty
    // vector.
    bool ok = FLAC__stream_encoder_init_stream(encoder, Write, Seek, Tell, nullptr, &out) ==
                  FLAC__STREAM_ENCODER_INIT_STATUS_OK &&
              FLAC__stream_encoder_process_interleaved(encoder, interleaved.data(), frames) &&
              FLAC__stream_encoder_finish(encoder);
    FLAC__stream_encoder_delete(encoder);
    return ok ? out.bytes : std::vector<uint8_t>{};
}

std::vector<int32_t> Pattern(size_t frames) {
    std::vector<int32_t> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        // The cast wraps: frame 885 gives 32756 and frame 886 gives 32793, stored as -32743. The
        // right channel falls from -7 in steps of 53, so swapped channels show.
        samples[2 * i] = static_cast<int16_t>(i * 37 + 11);
        samples[2 * i + 1] = static_cast<int16_t>(-static_cast<int32_t>(i * 53) - 7);
    }
    return samples;
}

}  // namespace FlacWriter

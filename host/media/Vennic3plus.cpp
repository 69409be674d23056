// The music decoder stand-in over libFLAC: one stream decoder per id, reading the caller's
// memory, with the decoded frames held until calls take them.
#include "huxhost/media/Vennic3plus.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace {

using Vennic3plusControl::Call;
using Vennic3plusControl::Refusal;

// Bounds the call log: once 4096 records are held, the next one pushes out the oldest, so a log
// nobody takes stays finite.
constexpr size_t kCallLogSize = 4096;
constexpr int kMaxDecoders = 8;
constexpr unsigned kBitsPerSample = 16;
constexpr unsigned kSampleRate = 44100;
constexpr unsigned kMaxChannels = 2;
// Compared with the first four bytes before libFLAC sees the data, so a stream must begin directly
// with this marker.
constexpr uint8_t kFlacMagic[4] = {'f', 'L', 'a', 'C'};

// Interleaved stereo samples, grown without clearing what is about to be written.
struct PcmBuffer {
    std::unique_ptr<int16_t[]> samples;
    size_t used = 0;
    size_t capacity = 0;

    const int16_t* data() const { return samples.get(); }
    size_t size() const { return used; }
    void clear() { used = 0; }
    // Room for `count` more samples, counted as held.
    int16_t* Grow(size_t count) {
        // Growth at least doubles, so repeated appends stay cheap. With capacity 8192 full and 100
        // more wanted, max(16384, 8292) gives 16384. Plain new[] leaves the samples unset, so the
        // caller must write all `count` of them, and before the next Grow, which may move the
        // storage.
        if (used + count > capacity) {
            const size_t grown = std::max(capacity * 2, used + count);
            std::unique_ptr<int16_t[]> larger(new int16_t[grown]);
            if (used > 0) std::memcpy(larger.get(), samples.get(), used * sizeof(int16_t));
            samples = std::move(larger);
            capacity = grown;
        }
        int16_t* at = samples.get() + used;
        used += count;
        return at;
    }
};

// State of one open stream. It must keep its address, because libFLAC holds a pointer to it as the
// callbacks' client. Once it is in the service map, its changing fields are touched only under
// `lock`.
struct Decoder {
    std::mutex lock;
    FLAC__StreamDecoder* flac = nullptr;
    // Borrowed, not copied: the caller's memory must stay valid until the decoder is gone.
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;
    bool haveInfo = false;
    unsigned channels = 0;
    unsigned bits = 0;
    unsigned rate = 0;
    uint64_t totalFrames = 0;  // 0: not given by the stream
    PcmBuffer pending;  // interleaved stereo
    size_t pendingAt = 0;          // frames already handed out of `pending`
    uint64_t handedOut = 0;        // frames of the current repeat handed out
    bool repeatGaveFrames = false;
    // Repeats still to come after the current one: 2 plays the stream three times, 0 ends it at
    // the next end of stream, and a negative value is not counted down.
    int loops = kVennic3plusLoopEndless;
    bool ended = false;
    // Set by the callbacks or by Fill and not cleared again. Frames decoded before the failure are
    // still handed out first.
    bool failed = false;
    // While a call decodes with nothing pending, a frame that fits goes straight to its caller.
    int16_t* direct = nullptr;
    // Frames Write has put at `direct`. Nonzero also stops Fill, just as pending frames do.
    size_t directFrames = 0;

    ~Decoder() {
        if (flac) FLAC__stream_decoder_delete(flac);
    }
    // `pending` counts samples, two per frame, while `pendingAt` counts frames: 8192 samples with
    // 1000 frames handed out leave 3096. The subtraction is unsigned, so `pendingAt` has to be
    // reset whenever `pending` is cleared.
    size_t PendingFrames() const { return pending.size() / 2 - pendingAt; }
};

// State shared by all calls. Decode takes this lock through Record while holding a decoder's lock,
// so a decoder's lock must not be taken while this one is held.
struct Service {
    std::mutex lock;
    std::map<int, std::shared_ptr<Decoder>> decoders;
    int nextId = 0;
    std::deque<Vennic3plusControl::CallRecord> calls;
    // Indexed by the numeric value of Call, which must therefore stay below 4.
    int failCounts[4] = {};
    Refusal lastRefusal = Refusal::kNone;
};

Service& S() {
    static Service service;
    return service;
}

// Logs a finished call and passes its result through, so that callers can log and return in one
// statement. It takes the service lock, which is not recursive, so it must be called without that
// lock.
int Record(Call call, int id, int value, int result) {
    Service& s = S();
    std::lock_guard guard(s.lock);
    s.calls.push_back({call, id, value, result});
    if (s.calls.size() > kCallLogSize) s.calls.pop_front();
    return result;
}

// True when an injected failure is due for this call.
bool Injected(Call call) {
    Service& s = S();
    std::lock_guard guard(s.lock);
    int& count = s.failCounts[static_cast<int>(call)];
    if (count == 0) return false;
    --count;
    return true;
}

// The returned pointer shares ownership, so a decoder released by another thread in the middle of
// a call lives until that call is done with it.
std::shared_ptr<Decoder> Find(int id) {
    Service& s = S();
    std::lock_guard guard(s.lock);
    auto it = s.decoders.find(id);
    return it == s.decoders.end() ? nullptr : it->second;
}

// libFLAC callbacks over the caller's memory.
FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client) {
    auto* d = static_cast<Decoder*>(client);
    const uint64_t left = d->size - d->position;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(*bytes, left));
    // libFLAC takes zero bytes as valid only together with the end-of-stream status.
    if (count == 0) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    std::memcpy(buffer, d->data + d->position, count);
    d->position += count;
    *bytes = count;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus Seek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client) {
    auto* d = static_cast<Decoder*>(client);
    // An offset equal to the size is allowed and leaves the next read at end of stream.
    if (offset > d->size) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    d->position = offset;
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus Tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
    *offset = static_cast<Decoder*>(client)->position;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus Length(const FLAC__StreamDecoder*, FLAC__uint64* length, void* client) {
    *length = static_cast<Decoder*>(client)->size;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool Eof(const FLAC__StreamDecoder*, void* client) {
    auto* d = static_cast<Decoder*>(client);
    return d->position >= d->size;
}

FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                     const FLAC__int32* const buffer[], void* client) {
    auto* d = static_cast<Decoder*>(client);
    // A frame that contradicts the stream's header is no data we play.
    if (!d->haveInfo || frame->header.bits_per_sample != kBitsPerSample || frame->header.channels != d->channels) {
        d->failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const unsigned right = d->channels == 2 ? 1 : 0;  // mono plays on both sides
    const size_t frames = frame->header.blocksize;
    int16_t* out;
    // The second condition keeps another frame of the same Fill from overwriting the first; it
    // goes to `pending` and is handed out by the next call. Blocks too large for one call also go
    // there and are given out in pieces.
    if (d->direct != nullptr && d->directFrames == 0 && d->PendingFrames() == 0 &&
        frames <= size_t(kVennic3plusMaxFramesPerCall)) {
        out = d->direct;
        d->directFrames = frames;
    } else {
        out = d->pending.Grow(frames * 2);
    }
    const FLAC__int32* left = buffer[0];
    const FLAC__int32* second = buffer[right];
    for (unsigned i = 0; i < frame->header.blocksize; ++i) {
        // The narrowing loses nothing, since frames that are not 16 bits per sample were turned
        // away above.
        out[i * 2] = static_cast<int16_t>(left[i]);
        out[i * 2 + 1] = static_cast<int16_t>(second[i]);
    }
    d->repeatGaveFrames = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client) {
    auto* d = static_cast<Decoder*>(client);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
    d->haveInfo = true;
    d->channels = metadata->data.stream_info.channels;
    d->bits = metadata->data.stream_info.bits_per_sample;
    d->rate = metadata->data.stream_info.sample_rate;
    d->totalFrames = metadata->data.stream_info.total_samples;
}

void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
    static_cast<Decoder*>(client)->failed = true;
}

// Back to the first sample for the next repeat.
bool Rewind(Decoder& d) {
    // Both fields are reset before the seek because a successful seek delivers the target frame
    // through Write, which sets `repeatGaveFrames` again.
    d.handedOut = 0;
    d.repeatGaveFrames = false;
    if (FLAC__stream_decoder_seek_absolute(d.flac, 0)) return true;
    // A stream without a sample count cannot seek: start it over instead.
    d.pending.clear();
    d.pendingAt = 0;
    // Whatever the failed seek may have written is dropped here too, so the restarted stream can
    // again use the caller's buffer from its beginning.
    d.directFrames = 0;
    if (!FLAC__stream_decoder_reset(d.flac)) return false;
    d.position = 0;
    return FLAC__stream_decoder_process_until_end_of_metadata(d.flac) != 0;
}

// Decodes until frames are pending, the data has ended or decoding failed.
void Fill(Decoder& d) {
    // One step may yield only metadata or reach the end without a frame, hence the loop. It also
    // carries on across a repeat boundary, so a caller sees no gap there.
    while (d.PendingFrames() == 0 && d.directFrames == 0 && !d.ended && !d.failed) {
        d.pending.clear();
        d.pendingAt = 0;
        // Tested before decoding because process_single reports success at end of stream without
        // giving a frame, which would keep this loop spinning.
        if (FLAC__stream_decoder_get_state(d.flac) == FLAC__STREAM_DECODER_END_OF_STREAM) {
            // A repeat that gave nothing would repeat forever.
            if (d.loops == 0 || !d.repeatGaveFrames) {
                d.ended = true;
            } else {
                if (d.loops > 0) --d.loops;
                if (!Rewind(d)) d.failed = true;
            }
        } else if (!FLAC__stream_decoder_process_single(d.flac)) {
            d.failed = true;
        }
    }
}

Refusal Open(Decoder& d, const void* data, uint32_t size) {
    if (!data || size < sizeof kFlacMagic) return Refusal::kNoData;
    if (std::memcmp(data, kFlacMagic, sizeof kFlacMagic) != 0) return Refusal::kNotFlac;
    d.data = static_cast<const uint8_t*>(data);
    d.size = size;
    d.flac = FLAC__stream_decoder_new();
    if (!d.flac) return Refusal::kNoRoom;
    // Reading up to the end of the metadata runs the Metadata callback, which fills in the format
    // fields checked below. On any refusal the Decoder's destructor frees `flac`.
    if (FLAC__stream_decoder_init_stream(d.flac, Read, Seek, Tell, Length, Eof, Write, Metadata, Error, &d) !=
            FLAC__STREAM_DECODER_INIT_STATUS_OK ||
        !FLAC__stream_decoder_process_until_end_of_metadata(d.flac) || d.failed || !d.haveInfo)
        return Refusal::kNotFlac;
    if (d.bits != kBitsPerSample) return Refusal::kBitsPerSample;
    if (d.rate != kSampleRate) return Refusal::kSampleRate;
    if (d.channels == 0 || d.channels > kMaxChannels) return Refusal::kChannels;
    return Refusal::kNone;
}

}  // namespace

extern "C" {

int qorVennic3plusSetDataAndGetID(const void* data, uint32_t size) {
    auto decoder = std::make_shared<Decoder>();
    // Opening happens before the service lock is taken, so parsing a header does not hold up calls
    // on other decoders. An injected failure skips it altogether.
    Refusal refusal = Injected(Call::kSetData) ? Refusal::kInjected : Open(*decoder, data, size);
    Service& s = S();
    int result;
    {
        std::lock_guard guard(s.lock);
        // Checked under the same lock as the insertion, so two threads cannot both take the last
        // place.
        if (refusal == Refusal::kNone && s.decoders.size() >= kMaxDecoders) refusal = Refusal::kNoRoom;
        s.lastRefusal = refusal;
        switch (refusal) {
            case Refusal::kNone:
                result = s.nextId;
                s.nextId = (s.nextId + 1) & 0x7fffffff;
                s.decoders[result] = decoder;
                break;
            case Refusal::kNoData: result = HostError::kBadArgument; break;
            case Refusal::kNoRoom: result = HostError::kNoMemory; break;
            case Refusal::kInjected: result = HostError::kIoError; break;
            // The format refusals share one result code; LastRefusal tells them apart.
            default: result = HostError::kUnsupported; break;
        }
    }
    return Record(Call::kSetData, -1, 0, result);
}

int qorVennic3plusSetLoopNum(int id, int count) {
    if (Injected(Call::kSetLoop)) return Record(Call::kSetLoop, id, count, HostError::kIoError);
    auto d = Find(id);
    if (!d) return Record(Call::kSetLoop, id, count, HostError::kNotFound);
    if (count < kVennic3plusLoopEndless) return Record(Call::kSetLoop, id, count, HostError::kBadArgument);
    {
        std::lock_guard guard(d->lock);
        // Replaces the repeats left instead of adding to them, and takes effect the next time Fill
        // meets the end of the stream.
        d->loops = count;
    }
    return Record(Call::kSetLoop, id, count, 0);
}

// Hands out at most kVennic3plusMaxFramesPerCall frames, and `destination` must have room for that
// many stereo frames since its size is not passed. `samples` receives frames, not single samples.
// When an error is returned, `end` and `remainingFrames` are left untouched.
int qorVennic3plusDecode(int id, void* destination, uint32_t* samples, int32_t* end, uint32_t* remainingFrames) {
    if (samples) *samples = 0;
    if (Injected(Call::kDecode)) return Record(Call::kDecode, id, 0, HostError::kIoError);
    auto d = Find(id);
    if (!d) return Record(Call::kDecode, id, 0, HostError::kNotFound);
    if (!destination) return Record(Call::kDecode, id, 0, HostError::kBadArgument);
    std::lock_guard guard(d->lock);
    if (d->PendingFrames() == 0) d->direct = static_cast<int16_t*>(destination);
    Fill(*d);
    // Cleared before the look-ahead below, which would otherwise decode over the frames just
    // delivered.
    d->direct = nullptr;
    size_t frames = std::exchange(d->directFrames, 0);
    if (frames == 0) {
        frames = std::min<size_t>(d->PendingFrames(), kVennic3plusMaxFramesPerCall);
        if (frames == 0 && d->failed) return Record(Call::kDecode, id, 0, HostError::kIoError);
        // With nothing ever decoded the pending buffer has no storage to copy from.
        if (frames > 0)
            std::memcpy(destination, d->pending.data() + d->pendingAt * 2, frames * kVennic3plusBytesPerFrame);
        d->pendingAt += frames;
    }
    d->handedOut += frames;
    if (remainingFrames)
        *remainingFrames = static_cast<uint32_t>(d->totalFrames > d->handedOut ? d->totalFrames - d->handedOut : 0);
    // Looking ahead tells whether these were the last frames; while the stream's own length
    // says the repeat has more, there is nothing to look for.
    const bool moreToCome = d->totalFrames > d->handedOut;
    // At a repeat's end this either rewinds and leaves the next repeat's first frames in
    // `pending`, or sets `ended`, so the end is reported along with the last frames.
    if (!moreToCome) Fill(*d);
    if (samples) *samples = static_cast<uint32_t>(frames);
    if (end) *end = !moreToCome && d->PendingFrames() == 0 && d->ended ? 1 : 0;
    return Record(Call::kDecode, id, static_cast<int>(frames), static_cast<int>(frames));
}

int qorVennic3plusReleaseID(int id) {
    if (Injected(Call::kRelease)) return Record(Call::kRelease, id, 0, HostError::kIoError);
    std::shared_ptr<Decoder> released;  // freed outside the service lock
    {
        Service& s = S();
        std::lock_guard guard(s.lock);
        auto it = s.decoders.find(id);
        if (it != s.decoders.end()) {
            // Moved out before the erase, which would otherwise drop the map's reference while the
            // lock is held.
            released = std::move(it->second);
            s.decoders.erase(it);
        }
    }
    return Record(Call::kRelease, id, 0, released ? 0 : HostError::kNotFound);
}

}  // extern "C"

namespace Vennic3plusControl {

// Copying and clearing under one lock means no record is lost or returned twice.
std::vector<CallRecord> TakeCalls() {
    Service& s = S();
    std::lock_guard guard(s.lock);
    std::vector<CallRecord> calls(s.calls.begin(), s.calls.end());
    s.calls.clear();
    return calls;
}

void FailNext(Call call, int count) {
    Service& s = S();
    std::lock_guard guard(s.lock);
    // Replaces any count still left. After a count of 2, the next two calls of that kind fail,
    // even with a bad id, and the third runs normally.
    s.failCounts[static_cast<int>(call)] = std::max(count, 0);
}

Refusal LastRefusal() {
    Service& s = S();
    std::lock_guard guard(s.lock);
    // Reflects the latest open attempt, so a successful one sets it back to kNone.
    return s.lastRefusal;
}

int OpenDecoders() {
    Service& s = S();
    std::lock_guard guard(s.lock);
    return static_cast<int>(s.decoders.size());
}

}  // namespace Vennic3plusControl

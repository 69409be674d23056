// The MPEG decoder stand-in: packets from a ring buffer, demultiplexed into per-stream
// elementary queues, cut into access units, video decoded with libavcodec.
#include "huxhost/media/Mpeg.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
#include <libswscale/version.h>
#include <libavcodec/version.h>
#include <libavutil/version.h>
#include <libavutil/macros.h>
}

namespace {

using MpegControl::Call;

// The decoding libraries are opened with the first decoder rather than linked: they bring some
// eighty libraries with them, which every process of the host would otherwise map at start.
struct AvLibrary {
    decltype(&::avcodec_find_decoder) avcodec_find_decoder;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
    decltype(&::avcodec_open2) avcodec_open2;
    decltype(&::avcodec_free_context) avcodec_free_context;
    decltype(&::avcodec_send_packet) avcodec_send_packet;
    decltype(&::avcodec_receive_frame) avcodec_receive_frame;
    decltype(&::avcodec_flush_buffers) avcodec_flush_buffers;
    decltype(&::av_packet_alloc) av_packet_alloc;
    decltype(&::av_packet_free) av_packet_free;
    decltype(&::av_packet_unref) av_packet_unref;
    decltype(&::av_frame_alloc) av_frame_alloc;
    decltype(&::av_frame_free) av_frame_free;
    decltype(&::av_log_set_level) av_log_set_level;
    decltype(&::sws_getCachedContext) sws_getCachedContext;
    decltype(&::sws_scale) sws_scale;
    decltype(&::sws_freeContext) sws_freeContext;
};

template <class Fn>
bool Resolve(void* library, const char* name, Fn* out) {
    *out = library ? reinterpret_cast<Fn>(dlsym(library, name)) : nullptr;
    return *out != nullptr;
}

const AvLibrary* OpenAv() {
    static const AvLibrary* const loaded = []() -> const AvLibrary* {
        static AvLibrary av;
        void* avcodec = dlopen("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        void* avutil = dlopen("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        void* swscale = dlopen("libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        bool ok = true;
    ok = Resolve(avcodec, "avcodec_find_decoder", &av.avcodec_find_decoder) && ok;
    ok = Resolve(avcodec, "avcodec_alloc_context3", &av.avcodec_alloc_context3) && ok;
    ok = Resolve(avcodec, "avcodec_open2", &av.avcodec_open2) && ok;
    ok = Resolve(avcodec, "avcodec_free_context", &av.avcodec_free_context) && ok;
    ok = Resolve(avcodec, "avcodec_send_packet", &av.avcodec_send_packet) && ok;
    ok = Resolve(avcodec, "avcodec_receive_frame", &av.avcodec_receive_frame) && ok;
    ok = Resolve(avcodec, "avcodec_flush_buffers", &av.avcodec_flush_buffers) && ok;
    ok = Resolve(avcodec, "av_packet_alloc", &av.av_packet_alloc) && ok;
    ok = Resolve(avcodec, "av_packet_free", &av.av_packet_free) && ok;
    ok = Resolve(avcodec, "av_packet_unref", &av.av_packet_unref) && ok;
    ok = Resolve(avutil, "av_frame_alloc", &av.av_frame_alloc) && ok;
    ok = Resolve(avutil, "av_frame_free", &av.av_frame_free) && ok;
    ok = Resolve(avutil, "av_log_set_level", &av.av_log_set_level) && ok;
    ok = Resolve(swscale, "sws_getCachedContext", &av.sws_getCachedContext) && ok;
    ok = Resolve(swscale, "sws_scale", &av.sws_scale) && ok;
    ok = Resolve(swscale, "sws_freeContext", &av.sws_freeContext) && ok;
        return ok ? &av : nullptr;
    }();
    return loaded;
}

// Only reached once a decoder exists, so the libraries are open.
const AvLibrary& Av() { return *OpenAv(); }

constexpr uint32_t kRingMagic = 0x52494E47;     // "RING"
constexpr uint32_t kDecoderMagic = 0x4D504547;  // "MPEG"
constexpr int kMaxRingPackets = 1 << 16;
// An elementary queue that holds this much without giving a unit is garbage: it is dropped.
constexpr size_t kMaxQueueBytes = 4 * kMpegVideoBufferSize;
// Decoded pictures waiting to be written; a unit gives at most one and the sequence end one
// more, so more than this only comes from damaged data, whose newest pictures are dropped.
constexpr size_t kMaxReadyPictures = 4;
constexpr size_t kMaxRecords = 4096;
constexpr uint8_t kVideoStreamBase = 0xE0;
constexpr uint8_t kPrivateStream1 = 0xBD;

// Start codes of the video elementary stream.
constexpr uint8_t kPictureCode = 0x00;
constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kSequenceEndCode = 0xB7;
constexpr uint8_t kGroupCode = 0xB8;

struct Control {
    std::mutex lock;
    std::deque<MpegControl::CallRecord> records;
    int failures[static_cast<int>(Call::kCount)] = {};
    std::atomic<int> liveDecoders{0};
    std::atomic<int> liveRings{0};
};

Control& TheControl() {
    static Control& control = *new Control;  // threads may still call in while the process exits
    return control;
}

// Records the call; true when it is to fail.
bool Enter(Call call, int64_t value) {
    Control& c = TheControl();
    std::lock_guard guard(c.lock);
    if (c.records.size() >= kMaxRecords) c.records.pop_front();
    c.records.push_back({call, value});
    int& fail = c.failures[static_cast<int>(call)];
    if (fail == 0) return false;
    if (fail > 0) --fail;
    return true;
}

struct Ring {
    uint32_t magic;
    int packets;
    int read;
    int write;
    int count;
    uint8_t* memory;
    MpegRingCallback callback;
    void* argument;
};
static_assert(sizeof(Ring) <= kMpegRingBlockSize);

Ring* AsRing(void* block) {
    auto* ring = static_cast<Ring*>(block);
    return ring && ring->magic == kRingMagic ? ring : nullptr;
}

// Bytes after a start (in order) and the time stamps of the PES packets they came in. Taken
// bytes are skipped, and the storage moved down only once they are the larger part, so taking
// from the front costs nothing per byte.
struct EsQueue {
    struct Mark {
        uint64_t start, end;
        uint32_t pts;
        bool used;
    };
    std::vector<uint8_t> storage;
    size_t head = 0;    // storage[head] is the first byte held
    uint64_t base = 0;  // stream offset of the first byte held
    std::deque<Mark> marks;
    // Where the video cutter stands: 0 looking for a unit's start, 1 for its picture, 2 for its
    // end; `resume` is the first offset it has not searched yet, `picture` the picture's offset.
    int cutStage = 0;
    size_t resume = 0;
    size_t picture = 0;

    const uint8_t* Data() const { return storage.data() + head; }
    size_t Size() const { return storage.size() - head; }
    void Append(const MpegPack::Pes& pes) {
        uint64_t start = base + Size();
        if (pes.hasPts) marks.push_back({start, start + pes.size, pes.pts, false});
        if (head > 0 && head >= Size()) {
            storage.erase(storage.begin(), storage.begin() + static_cast<std::ptrdiff_t>(head));
            head = 0;
        }
        storage.insert(storage.end(), pes.payload, pes.payload + pes.size);
    }
    void Consume(size_t n) {
        head += n;
        base += n;
        if (head == storage.size()) {
            storage.clear();
            head = 0;
        }
    }
    // A PES packet's stamp belongs to the first unit that starts inside it.
    uint32_t TakePts(uint64_t unitStart) {
        while (!marks.empty() && marks.front().end <= unitStart) marks.pop_front();
        if (marks.empty() || marks.front().start > unitStart || marks.front().used) return kMpegNoTimestamp;
        marks.front().used = true;
        return marks.front().pts;
    }
    void Clear() {
        Consume(Size());
        marks.clear();
        cutStage = 0;
        resume = 0;
    }
};

}  // namespace

struct MpegStream {
    int kind = -1;  // -1: not registered
    int number = 0;
};

struct MpegDecoder {
    uint32_t magic = kDecoderMagic;
    Ring* ring = nullptr;
    int frameWidth = 0;
    MpegStream streams[2];  // video, audio
    EsQueue queues[2];
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    std::vector<uint8_t> packetBytes;
    int videoBuffers = 0;
    // Pictures the codec gave out and no decode call has written yet, oldest first. While
    // there are some, the video stream hands out one empty unit to fetch the next.
    std::deque<AVFrame*> ready;
    bool emptyUnitOut = false;
    // The stamp of the last unit that began a sequence; one not above it means the stream
    // looped or jumped back.
    uint32_t sequencePts = kMpegNoTimestamp;

    ~MpegDecoder() {
        for (AVFrame* f : ready) Av().av_frame_free(&f);
        Av().sws_freeContext(scaler);
        Av().av_packet_free(&packet);
        Av().avcodec_free_context(&codec);
    }
};

namespace {

// The decoder's record lives in the caller's work memory.
constexpr int kWorkSize = static_cast<int>(sizeof(MpegDecoder) + alignof(MpegDecoder));

MpegDecoder* AsDecoder(MpegHandle* handle) {
    if (!handle || !*handle || (*handle)->magic != kDecoderMagic) return nullptr;
    return *handle;
}

int StreamIndex(const MpegDecoder* d, const MpegStream* s) {
    for (int i = 0; i < 2; ++i)
        if (s == &d->streams[i] && s->kind >= 0) return i;
    return -1;
}

// The first start code (00 00 01 and its code byte) at or after `from`.
size_t FindStartCode(const uint8_t* b, size_t size, size_t from) {
    size_t j = from + 2;  // where its 01 would be
    while (j + 1 < size) {
        const void* one = std::memchr(b + j, 1, size - 1 - j);
        if (!one) return SIZE_MAX;
        j = static_cast<size_t>(static_cast<const uint8_t*>(one) - b);
        if (b[j - 1] == 0 && b[j - 2] == 0) return j - 2;
        j += 1;
    }
    return SIZE_MAX;
}

bool StartsUnit(uint8_t code) { return code == kPictureCode || code == kSequenceHeaderCode || code == kGroupCode; }

void Route(const MpegPack::Pes& pes, void* argument) {
    auto* d = static_cast<MpegDecoder*>(argument);
    const MpegStream& video = d->streams[kMpegStreamVideo];
    const MpegStream& audio = d->streams[kMpegStreamAudio];
    if (video.kind >= 0 && pes.streamId == kVideoStreamBase + video.number) {
        d->queues[kMpegStreamVideo].Append(pes);
    } else if (audio.kind >= 0 && pes.streamId == kPrivateStream1 && pes.subId == audio.number) {
        d->queues[kMpegStreamAudio].Append(pes);
    }
}

// Demultiplexes the oldest packet of the ring; false when the ring is empty.
bool ReadPacket(MpegDecoder* d) {
    Ring* ring = d->ring;
    if (ring->count == 0) return false;
    MpegPack::Read(ring->memory + size_t(ring->read) * kMpegPacketSize, kMpegPacketSize, Route, d);
    ring->read = (ring->read + 1) % ring->packets;
    --ring->count;
    return true;
}

// The next video unit: headers before a picture, the picture and its slices, up to the next
// unit's start, or with the sequence end code that follows it (the decoder then gives out the
// pictures it holds). Bytes before the first unit are dropped. A search that finds nothing
// resumes where it stopped when more bytes arrive.
bool CutVideoUnit(EsQueue& q, size_t* unitSize, size_t* skip) {
    // Offsets from here on have been searched once the search fails: a start code needs its
    // code byte, so the last three bytes are searched again.
    auto searched = [&q] { return std::max(q.resume, q.Size() > 3 ? q.Size() - 3 : 0); };
    if (q.cutStage == 0) {
        size_t s = FindStartCode(q.Data(), q.Size(), q.resume);
        while (s != SIZE_MAX && !StartsUnit(q.Data()[s + 3])) s = FindStartCode(q.Data(), q.Size(), s + 3);
        if (s == SIZE_MAX) {
            if (q.Size() > 3) q.Consume(q.Size() - 3);
            q.resume = 0;
            return false;
        }
        q.Consume(s);
        q.cutStage = 1;
        q.resume = 0;
    }
    if (q.cutStage == 1) {
        size_t p = q.resume;
        // The unit's own start code is where the first search begins.
        if (p != 0 || q.Data()[3] != kPictureCode) {
            p = FindStartCode(q.Data(), q.Size(), p == 0 ? 3 : p);
            while (p != SIZE_MAX && q.Data()[p + 3] != kPictureCode) p = FindStartCode(q.Data(), q.Size(), p + 3);
        }
        if (p == SIZE_MAX) {
            q.resume = searched();
            return false;
        }
        q.cutStage = 2;
        q.picture = p;
        q.resume = p + 4;
    }
    for (size_t e = FindStartCode(q.Data(), q.Size(), q.resume); e != SIZE_MAX;
         e = FindStartCode(q.Data(), q.Size(), e + 3)) {
        uint8_t code = q.Data()[e + 3];
        if (StartsUnit(code) || code == kSequenceEndCode) {
            *unitSize = code == kSequenceEndCode ? e + 4 : e;
            *skip = 0;
            q.cutStage = 0;
            q.resume = 0;
            return true;
        }
    }
    q.resume = searched();
    return false;
}

bool CutAudioUnit(EsQueue& q, size_t* unitSize, size_t* skip) {
    if (q.Size() < size_t(kMpegAudioUnitBytes)) return false;
    *unitSize = kMpegAudioUnitBytes;
    *skip = 0;
    return true;
}

int GetUnit(MpegHandle* handle, MpegStream* stream, MpegAccessUnit* unit, int* attribute, int kind, Call call) {
    MpegDecoder* d = AsDecoder(handle);
    bool fail = Enter(call, 0);
    if (!d || !unit || StreamIndex(d, stream) != kind) return HostError::kBadArgument;
    if (fail) return HostError::kNotAvailable;
    if (kind == kMpegStreamVideo && !d->ready.empty() && !d->emptyUnitOut) {
        // Decoding it writes the next picture the decoder holds.
        d->emptyUnitOut = true;
        unit->kind = static_cast<uint32_t>(kind);
        unit->size = 0;
        unit->pts = kMpegNoTimestamp;
        if (attribute) *attribute = 0;
        return 0;
    }
    EsQueue& q = d->queues[kind];
    auto cut = kind == kMpegStreamVideo ? CutVideoUnit : CutAudioUnit;
    size_t size = 0, skip = 0;
    while (!cut(q, &size, &skip)) {
        if (q.Size() > kMaxQueueBytes) q.Clear();
        if (d->queues[1 - kind].Size() > kMaxQueueBytes || !ReadPacket(d)) return HostError::kNotAvailable;
    }
    uint32_t pts = q.TakePts(q.base);
    bool fits = unit->buffer && size <= unit->capacity;
    if (fits) std::memcpy(unit->buffer, q.Data(), size);
    q.Consume(size + skip);
    if (!fits) return HostError::kNoMemory;  // the unit is dropped
    unit->kind = static_cast<uint32_t>(kind);
    unit->size = static_cast<uint32_t>(size);
    unit->pts = pts;
    if (attribute) *attribute = 0;
    return 0;
}

uint32_t ReadBig32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool HasCodeAt(const uint8_t* bytes, size_t size, size_t at, uint8_t code) {
    return at + 4 <= size && ReadBig32(bytes + at) == (0x100u | code);
}

// Takes every picture the codec has ready.
void ReceivePictures(MpegDecoder* d) {
    while (true) {
        AVFrame* f = Av().av_frame_alloc();
        if (!f) return;
        if (Av().avcodec_receive_frame(d->codec, f) < 0) {
            Av().av_frame_free(&f);
            return;
        }
        if (d->ready.size() >= kMaxReadyPictures) {
            Av().av_frame_free(&f);
            continue;
        }
        d->ready.push_back(f);
    }
}

// Ends the codec's stream: it gives out the pictures it holds back for reordering, then starts
// afresh for whatever comes next.
void FlushPictures(MpegDecoder* d) {
    if (Av().avcodec_send_packet(d->codec, nullptr) == 0) ReceivePictures(d);
    Av().avcodec_flush_buffers(d->codec);
}

// Writes the picture into rows of lineWidth pixels; an error when it does not fit or cannot
// be converted.
int WritePicture(MpegDecoder* d, AVFrame* f, int lineWidth, void* picture, size_t pictureBytes) {
    if (f->width > lineWidth || uint64_t(f->height) * uint64_t(lineWidth) * 4 > pictureBytes)
        return HostError::kBadArgument;  // a picture larger than the destination is not written
    d->scaler = Av().sws_getCachedContext(d->scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                          f->width, f->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr,
                                          nullptr);
    if (!d->scaler) return HostError::kIoError;
    uint8_t* rows[4] = {static_cast<uint8_t*>(picture), nullptr, nullptr, nullptr};
    int strides[4] = {lineWidth * 4, 0, 0, 0};
    Av().sws_scale(d->scaler, f->data, f->linesize, 0, f->height, rows, strides);
    return 0;
}

// The stream file's header: magic, version, then header size and stream size, big-endian.
bool HeaderWord(const void* header, size_t size, size_t at, uint32_t* value) {
    if (!header || !value || size < 16) return false;
    *value = ReadBig32(static_cast<const uint8_t*>(header) + at);
    return *value % kMpegPacketSize == 0;
}

}  // namespace

namespace MpegPack {

int Read(const uint8_t* packet, size_t size, Visit visit, void* argument) {
    constexpr size_t kPackHeader = 14;
    if (!packet || size < kPackHeader || ReadBig32(packet) != 0x000001BA || (packet[4] & 0xC0) != 0x40)
        return HostError::kBadArgument;
    size_t at = kPackHeader + (packet[13] & 7);
    int visited = 0;
    while (at + 4 <= size) {
        uint32_t code = ReadBig32(packet + at);
        if (code == 0x000001B9) break;  // program end
        if ((code >> 8) != 1 || (code & 0xFF) < 0xBB || at + 6 > size) return HostError::kBadArgument;
        uint8_t id = static_cast<uint8_t>(code);
        size_t length = size_t(packet[at + 4]) << 8 | packet[at + 5];
        size_t end = at + 6 + length;
        if (end > size) return HostError::kBadArgument;
        bool media = (id & 0xF0) == kVideoStreamBase || id == kPrivateStream1;
        if (media) {
            // MPEG-2 PES header: marker bits, flags, header length, then the stamp.
            if (length < 3 || (packet[at + 6] & 0xC0) != 0x80) return HostError::kBadArgument;
            size_t payload = at + 9 + packet[at + 8];
            if (payload > end) return HostError::kBadArgument;
            Pes pes{id, 0, false, 0, nullptr, 0};
            if (packet[at + 7] & 0x80) {
                if (packet[at + 8] < 5) return HostError::kBadArgument;
                const uint8_t* p = packet + at + 9;
                uint64_t pts = uint64_t(p[0] >> 1 & 7) << 30 | uint64_t(p[1]) << 22 | uint64_t(p[2] >> 1) << 15 |
                               uint64_t(p[3]) << 7 | uint64_t(p[4] >> 1);
                pes.hasPts = true;
                pes.pts = static_cast<uint32_t>(pts);
            }
            if (id == kPrivateStream1) {
                if (payload >= end) return HostError::kBadArgument;
                pes.subId = packet[payload++];
            }
            pes.payload = packet + payload;
            pes.size = end - payload;
            if (visit) visit(pes, argument);
            ++visited;
        }
        at = end;
    }
    return visited;
}

}  // namespace MpegPack

extern "C" {

int qorMpegQueryStreamSize(const void* header, size_t size, uint32_t* streamSize) {
    Enter(Call::kQueryStreamSize, 0);
    return HeaderWord(header, size, 12, streamSize) ? 0 : HostError::kBadArgument;
}

int qorMpegRingbufferQueryMemSize(int packets) {
    if (Enter(Call::kRingMemSize, packets)) return HostError::kNoMemory;
    if (packets <= 0 || packets > kMaxRingPackets) return HostError::kBadArgument;
    return packets * static_cast<int>(kMpegPacketSize);
}

int qorMpegRingbufferConstruct(void* ring, int packets, void* memory, int memorySize, MpegRingCallback callback,
                               void* argument) {
    if (Enter(Call::kRingConstruct, packets)) return HostError::kNoMemory;
    if (!ring || !memory || !callback || packets <= 0 || packets > kMaxRingPackets ||
        int64_t(memorySize) < int64_t(packets) * kMpegPacketSize)
        return HostError::kBadArgument;
    auto* r = static_cast<Ring*>(ring);
    *r = Ring{kRingMagic, packets, 0, 0, 0, static_cast<uint8_t*>(memory), callback, argument};
    TheControl().liveRings.fetch_add(1);
    return 0;
}

int qorMpegRingbufferDestruct(void* ring) {
    Enter(Call::kRingDestruct, 0);
    Ring* r = AsRing(ring);
    if (!r) return HostError::kBadArgument;
    r->magic = 0;
    TheControl().liveRings.fetch_sub(1);
    return 0;
}

int qorMpegRingbufferAvailableSize(void* ring) {
    Ring* r = AsRing(ring);
    Enter(Call::kRingAvailable, r ? r->packets - r->count : 0);
    return r ? r->packets - r->count : HostError::kBadArgument;
}

int qorMpegRingbufferPut(void* ring, int packets, int available) {
    Ring* r = AsRing(ring);
    if (!r) return HostError::kBadArgument;
    int wanted = std::min({packets, available, r->packets - r->count});
    int put = 0;
    while (put < wanted) {
        int contiguous = std::min(wanted - put, r->packets - r->write);
        int got = r->callback(r->memory + size_t(r->write) * kMpegPacketSize, contiguous, r->argument);
        if (got <= 0) break;
        got = std::min(got, contiguous);  // never more than it was given room for
        r->write = (r->write + got) % r->packets;
        r->count += got;
        put += got;
        if (got < contiguous) break;
    }
    Enter(Call::kRingPut, put);
    return put;
}

int qorMpegQueryMemSize(int /*mode*/) {
    if (Enter(Call::kQueryMemSize, 0)) return HostError::kNoMemory;
    return kWorkSize;
}

int qorMpegCreate(MpegHandle* handle, void* work, int workSize, void* ring, int frameWidth, int, int) {
    if (Enter(Call::kCreate, frameWidth)) return HostError::kNoMemory;
    Ring* r = AsRing(ring);
    if (!handle || !work || !r || frameWidth <= 0 || workSize < kWorkSize) return HostError::kBadArgument;
    void* at = work;
    size_t space = static_cast<size_t>(workSize);
    if (!std::align(alignof(MpegDecoder), sizeof(MpegDecoder), at, space)) return HostError::kBadArgument;
    // Damaged data is answered through return values; the library's own messages stay quiet.
    if (OpenAv() == nullptr) return HostError::kNoMemory;
    static std::once_flag quiet;
    std::call_once(quiet, [] { Av().av_log_set_level(AV_LOG_QUIET); });
    auto* d = new (at) MpegDecoder;
    d->ring = r;
    d->frameWidth = frameWidth;
    const AVCodec* codec = Av().avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    d->codec = codec ? Av().avcodec_alloc_context3(codec) : nullptr;
    d->packet = Av().av_packet_alloc();
    bool opened = false;
    if (d->codec && d->packet) {
        d->codec->thread_count = 1;  // the decoder runs on its caller's thread alone
        opened = Av().avcodec_open2(d->codec, codec, nullptr) == 0;
    }
    if (!opened) {
        d->~MpegDecoder();
        return HostError::kNoMemory;
    }
    *handle = d;
    TheControl().liveDecoders.fetch_add(1);
    return 0;
}

int qorMpegDelete(MpegHandle* handle) {
    Enter(Call::kDelete, 0);
    MpegDecoder* d = AsDecoder(handle);
    if (!d) return HostError::kBadArgument;
    d->magic = 0;
    d->~MpegDecoder();
    *handle = nullptr;
    TheControl().liveDecoders.fetch_sub(1);
    return 0;
}

int qorMpegQueryStreamOffset(MpegHandle* handle, const void* header, size_t size, uint32_t* offset) {
    if (Enter(Call::kQueryStreamOffset, 0)) return HostError::kNotAvailable;
    if (!AsDecoder(handle)) return HostError::kBadArgument;
    return HeaderWord(header, size, 8, offset) && *offset != 0 ? 0 : HostError::kBadArgument;
}

MpegStream* qorMpegRegisterStream(MpegHandle* handle, int kind, int number) {
    if (Enter(Call::kRegisterStream, kind)) return nullptr;
    MpegDecoder* d = AsDecoder(handle);
    if (!d || (kind != kMpegStreamVideo && kind != kMpegStreamAudio) || number < 0 || number > 15) return nullptr;
    MpegStream& s = d->streams[kind];
    s.kind = kind;
    s.number = number;
    d->queues[kind].Clear();
    return &s;
}

void qorMpegUnregisterStream(MpegHandle* handle, MpegStream* stream) {
    Enter(Call::kUnregisterStream, 0);
    MpegDecoder* d = AsDecoder(handle);
    if (!d) return;
    int index = StreamIndex(d, stream);
    if (index < 0) return;
    d->streams[index].kind = -1;
    d->queues[index].Clear();
}

void* qorMpegMallocVideoBuffer(MpegHandle* handle) {
    if (Enter(Call::kMallocVideoBuffer, 0)) return nullptr;
    MpegDecoder* d = AsDecoder(handle);
    if (!d) return nullptr;
    void* buffer = ::operator new(kMpegVideoBufferSize, std::nothrow);
    if (buffer) ++d->videoBuffers;
    return buffer;
}

void qorMpegFreeVideoBuffer(MpegHandle* handle, void* buffer) {
    Enter(Call::kFreeVideoBuffer, 0);
    MpegDecoder* d = AsDecoder(handle);
    if (!d || !buffer) return;
    --d->videoBuffers;
    ::operator delete(buffer);
}

int qorMpegInitUnit(MpegHandle* handle, void* buffer, size_t capacity, MpegAccessUnit* unit) {
    Enter(Call::kInitUnit, static_cast<int64_t>(capacity));
    if (!AsDecoder(handle) || !unit) return HostError::kBadArgument;
    *unit = MpegAccessUnit{0, kMpegNoTimestamp, 0, static_cast<uint32_t>(std::min<size_t>(capacity, UINT32_MAX)),
                           buffer};
    return 0;
}

int qorMpegQueryAudioSizes(MpegHandle* handle, int* esSize, int* outSize) {
    if (Enter(Call::kQueryAudioSizes, 0)) return HostError::kNotAvailable;
    if (!AsDecoder(handle) || !esSize || !outSize) return HostError::kBadArgument;
    *esSize = kMpegAudioUnitBytes;
    *outSize = kMpegAudioUnitBytes;
    return 0;
}

int qorMpegGetVideoUnit(MpegHandle* handle, MpegStream* stream, MpegAccessUnit* unit, int* attribute) {
    return GetUnit(handle, stream, unit, attribute, kMpegStreamVideo, Call::kGetVideoUnit);
}

int qorMpegGetAudioUnit(MpegHandle* handle, MpegStream* stream, MpegAccessUnit* unit, int* attribute) {
    return GetUnit(handle, stream, unit, attribute, kMpegStreamAudio, Call::kGetAudioUnit);
}

int qorMpegDecodeVideo(MpegHandle* handle, MpegAccessUnit* unit, int lineWidth, void* const* picture,
                       size_t pictureBytes, int* result) {
    MpegDecoder* d = AsDecoder(handle);
    bool fail = Enter(Call::kDecodeVideo, unit ? unit->pts : 0);
    if (result) *result = 0;
    if (!d || !unit || !unit->buffer || unit->size > unit->capacity || !picture || !*picture || lineWidth <= 0)
        return HostError::kBadArgument;
    if (fail) return HostError::kIoError;
    const auto* bytes = static_cast<const uint8_t*>(unit->buffer);
    const size_t size = unit->size;
    int status = 0;
    if (size > 0) {
        if (HasCodeAt(bytes, size, 0, kSequenceHeaderCode) && unit->pts != kMpegNoTimestamp) {
            // Pictures held from before a loop or a jump back come out first, in their order.
            if (d->sequencePts != kMpegNoTimestamp && unit->pts <= d->sequencePts) FlushPictures(d);
            d->sequencePts = unit->pts;
        }
        // The decoder reads a little past the end of its input: the padding is cleared in the
        // unit's own buffer when it has room, else the unit is copied into a padded one.
        uint8_t* input = static_cast<uint8_t*>(unit->buffer);
        if (unit->capacity - size < AV_INPUT_BUFFER_PADDING_SIZE) {
            if (d->packetBytes.size() < size + AV_INPUT_BUFFER_PADDING_SIZE)
                d->packetBytes.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
            std::memcpy(d->packetBytes.data(), bytes, size);
            input = d->packetBytes.data();
        }
        std::memset(input + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        d->packet->data = input;
        d->packet->size = static_cast<int>(size);
        const int sent = Av().avcodec_send_packet(d->codec, d->packet);
        Av().av_packet_unref(d->packet);
        if (sent < 0) status = HostError::kIoError;
        ReceivePictures(d);
        if (size >= 4 && HasCodeAt(bytes, size, size - 4, kSequenceEndCode)) {
            FlushPictures(d);
            d->sequencePts = kMpegNoTimestamp;
        }
    } else if (d->ready.empty()) {
        // An empty unit that finds nothing ready ends the stream.
        FlushPictures(d);
    }
    d->emptyUnitOut = false;
    if (d->ready.empty()) return status;
    AVFrame* f = d->ready.front();
    d->ready.pop_front();
    status = WritePicture(d, f, lineWidth, *picture, pictureBytes);
    if (status == 0 && result) *result = 1;
    Av().av_frame_free(&f);
    return status;
}

int qorMpegDecodeAudio(MpegHandle* handle, MpegAccessUnit* unit, void* destination, size_t bytes, int first) {
    bool fail = Enter(Call::kDecodeAudio, first);
    if (!AsDecoder(handle) || !unit || !unit->buffer || !destination || unit->size > unit->capacity)
        return HostError::kBadArgument;
    if (fail) return HostError::kIoError;
    size_t n = std::min<size_t>(unit->size, bytes);
    std::memcpy(destination, unit->buffer, n);
    return static_cast<int>(n);
}

}  // extern "C"

namespace MpegControl {

std::vector<CallRecord> TakeCalls() {
    Control& c = TheControl();
    std::lock_guard guard(c.lock);
    std::vector<CallRecord> out(c.records.begin(), c.records.end());
    c.records.clear();
    return out;
}

void Fail(Call call, int count) {
    Control& c = TheControl();
    std::lock_guard guard(c.lock);
    c.failures[static_cast<int>(call)] = count;
}

void ResetFailures() {
    Control& c = TheControl();
    std::lock_guard guard(c.lock);
    std::fill(std::begin(c.failures), std::end(c.failures), 0);
}

int LiveDecoders() { return TheControl().liveDecoders.load(); }
int LiveRings() { return TheControl().liveRings.load(); }

}  // namespace MpegControl

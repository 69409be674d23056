// host/media stands in for the media services: the MPEG decoder (libavcodec), the music decoder
// (libFLAC) and the audio output, which mixes its channels into a capture.
// The audio service stand-in: channels, their blocking hand-over and the mix.
#include "huxhost/media/Audio.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

using AudioControl::kChannelCount;
using AudioControl::Pacing;

constexpr size_t kCallLogSize = 4096;
constexpr size_t kCaptureLimit = size_t{AudioControl::kSampleRate} * 2 * 60;  // samples
constexpr auto kPacerPeriod = std::chrono::milliseconds(5);

struct Channel {
    bool reserved = false;
    int samples = 0;
    int format = kAudioFormatStereo;
    int left = kAudioVolumeMax;
    int right = kAudioVolumeMax;
    std::vector<int16_t> data;  // the buffer playing
    size_t frames = 0;
    size_t played = 0;
    // A blocking writer waiting for the channel to run dry, with the buffer it hands over.
    bool writerWaiting = false;
    const int16_t* writerBuffer = nullptr;
    int writerLeft = 0;
    int writerRight = 0;
    uint64_t handOvers = 0;
    uint64_t reservation = 0;  // counts releases, so a waiter sees its channel go away

    size_t Width() const { return format == kAudioFormatMono ? 1 : 2; }
    size_t Remaining() const { return frames - played; }
};

struct Service {
    std::mutex lock;
    std::condition_variable changed;
    Channel channels[kChannelCount];
    Pacing pacing = Pacing::kRealTime;
    bool capturing = false;
    std::vector<int16_t> capture;
    std::deque<AudioControl::OutputCall> calls;
    int failReservations = 0;
    std::thread pacer;
    // The pacer's clock: frames due since it started, of which `pacerDone` have played. While
    // nothing plays it sleeps (`pacerIdle`), and the time it slept counts as silence.
    std::chrono::steady_clock::time_point pacerStart;
    uint64_t pacerDone = 0;
    bool pacerIdle = false;
};

// Never destroyed: threads of the framework (an audio queue fading out after its player) and
// the pacer may still call in while the process exits.
Service& S() {
    static Service* service = new Service;
    return *service;
}

bool ValidSamples(int samples) {
    return samples >= kAudioSampleMin && samples <= kAudioSampleMax && samples % 64 == 0;
}
bool ValidFormat(int format) { return format == kAudioFormatStereo || format == kAudioFormatMono; }
bool ValidVolume(int v) { return v >= 0 && v <= kAudioVolumeMax; }

Channel* Reserved(Service& s, int channel) {
    if (channel < 0 || channel >= kChannelCount || !s.channels[channel].reserved) return nullptr;
    return &s.channels[channel];
}

void Copy(Channel& c, const int16_t* buffer, int left, int right) {
    size_t count = static_cast<size_t>(c.samples) * c.Width();
    c.data.assign(buffer, buffer + count);
    c.frames = static_cast<size_t>(c.samples);
    c.played = 0;
    c.left = left;
    c.right = right;
}

int16_t Saturate(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// Drops the oldest samples that `count` more would push out of the capture.
void MakeRoom(Service& s, size_t count) {
    if (s.capture.size() + count > kCaptureLimit) {
        size_t drop = std::min(s.capture.size(), s.capture.size() + count - kCaptureLimit);
        s.capture.erase(s.capture.begin(), s.capture.begin() + static_cast<ptrdiff_t>(drop));
    }
}

void Capture(Service& s, const int16_t* frames, size_t count) {
    if (!s.capturing) return;
    MakeRoom(s, count);
    s.capture.insert(s.capture.end(), frames, frames + count);
}

// Takes the waiting writer's buffer once the channel has played the last one.
void TakeWriter(Channel& c) {
    if (c.Remaining() != 0 || !c.writerWaiting || !c.writerBuffer) return;
    Copy(c, c.writerBuffer, c.writerLeft, c.writerRight);
    c.writerWaiting = false;
    c.writerBuffer = nullptr;
    ++c.handOvers;
}

// Plays `frames` frames of every channel into `out` (interleaved stereo). Caller holds the lock.
void Play(Service& s, size_t frames, int16_t* out) {
    for (size_t f = 0; f < frames; ++f) {
        int32_t left = 0;
        int32_t right = 0;
        for (Channel& c : s.channels) {
            if (!c.reserved) continue;
            TakeWriter(c);
            if (c.Remaining() == 0) continue;
            const int16_t* sample = c.data.data() + c.played * c.Width();
            int32_t l = sample[0];
            int32_t r = c.Width() == 2 ? sample[1] : sample[0];
            left += l * c.left / kAudioVolumeMax;
            right += r * c.right / kAudioVolumeMax;
            ++c.played;
            TakeWriter(c);  // a channel that runs dry takes the waiting buffer at once
        }
        out[2 * f] = Saturate(left);
        out[2 * f + 1] = Saturate(right);
    }
    s.changed.notify_all();
}

// Everything queued counts as played: buffers and waiting writers' buffers go to the capture.
void FlushAll(Service& s) {
    size_t total = 0;
    for (const Channel& c : s.channels) {
        if (!c.reserved) continue;
        size_t waiting = c.writerWaiting && c.writerBuffer ? static_cast<size_t>(c.samples) : 0;
        total = std::max(total, c.Remaining() + waiting);
    }
    std::vector<int16_t> mixed(total * 2);
    Play(s, total, mixed.data());
    Capture(s, mixed.data(), mixed.size());
}

// Whether a channel has something to play (a buffer, or a writer waiting to hand one over).
bool Playing(const Service& s) {
    return std::any_of(std::begin(s.channels), std::end(s.channels),
                       [](const Channel& c) { return c.reserved && (c.Remaining() != 0 || c.writerWaiting); });
}

// Frames due on the pacer's clock now. Caller holds the lock.
uint64_t PacerDue(const Service& s) {
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                         s.pacerStart);
    return static_cast<uint64_t>(elapsed.count()) * AudioControl::kSampleRate / 1000000;
}

// The frames the sleeping pacer owes, up to now, as the silence they were. Caller holds the lock.
void CatchUpSilence(Service& s) {
    if (!s.pacerIdle) return;
    const uint64_t due = PacerDue(s);
    const uint64_t frames = due - s.pacerDone;
    s.pacerDone = due;
    if (!s.capturing || frames == 0) return;
    // The capture keeps only its last stretch anyway.
    const auto samples = static_cast<size_t>(std::min<uint64_t>(frames * 2, kCaptureLimit));
    MakeRoom(s, samples);
    s.capture.insert(s.capture.end(), samples, int16_t{0});
}

// Plays the channels at the sample rate in steps of the pacer's period while something plays;
// sleeps while nothing does, until a buffer is queued or the pacing changes.
void PacerLoop() {
    Service& s = S();
    std::vector<int16_t> mixed;
    std::unique_lock guard(s.lock);
    s.pacerStart = std::chrono::steady_clock::now();
    s.pacerDone = 0;
    while (s.pacing == Pacing::kRealTime) {
        if (!Playing(s)) {
            s.pacerIdle = true;
            s.changed.wait(guard, [&] { return s.pacing != Pacing::kRealTime || Playing(s); });
            CatchUpSilence(s);
            s.pacerIdle = false;
            continue;
        }
        s.changed.wait_for(guard, kPacerPeriod);
        const uint64_t due = PacerDue(s);
        size_t frames = static_cast<size_t>(std::min<uint64_t>(due - s.pacerDone, AudioControl::kSampleRate));
        s.pacerDone = due;
        if (frames == 0) continue;
        mixed.resize(frames * 2);
        Play(s, frames, mixed.data());
        Capture(s, mixed.data(), mixed.size());
    }
    s.pacerIdle = false;
}

// Starts the pacer when real-time pacing needs one. Caller holds the lock.
void EnsurePacer(Service& s) {
    if (s.pacing != Pacing::kRealTime || s.pacer.joinable()) return;
    s.pacer = std::thread(PacerLoop);
}

void Record(Service& s, int channel, int left, int right, bool blocking, const void* buffer,
            bool volumeOnly = false) {
    s.calls.push_back({channel, left, right, blocking, buffer == nullptr, volumeOnly});
    if (s.calls.size() > kCallLogSize) s.calls.pop_front();
}

int Output(int channel, int left, int right, const void* buffer, bool blocking) {
    Service& s = S();
    std::unique_lock guard(s.lock);
    Channel* c = Reserved(s, channel);
    if (!c) return HostError::kNotFound;
    if (!ValidVolume(left) || !ValidVolume(right)) return HostError::kBadArgument;
    Record(s, channel, left, right, blocking, buffer);
    const auto* samples = static_cast<const int16_t*>(buffer);
    if (s.pacing == Pacing::kFreeRun) {
        if (samples) {
            Copy(*c, samples, left, right);
            FlushAll(s);
        }
        return 0;
    }
    if (c->Remaining() == 0) {
        if (samples) {
            Copy(*c, samples, left, right);
            s.changed.notify_all();  // a sleeping pacer has something to play
        }
        return 0;
    }
    if (!blocking) return HostError::kNotAvailable;
    if (c->writerWaiting) return HostError::kNotAvailable;
    uint64_t reservation = c->reservation;
    uint64_t handOvers = c->handOvers;
    c->writerWaiting = true;
    c->writerBuffer = samples;
    c->writerLeft = left;
    c->writerRight = right;
    s.changed.notify_all();
    s.changed.wait(guard, [&] {
        return c->reservation != reservation || c->handOvers != handOvers || c->Remaining() == 0;
    });
    if (c->reservation != reservation) return HostError::kCancelled;
    if (c->handOvers == handOvers) {
        // A null buffer only waited for the channel to run dry.
        c->writerWaiting = false;
        c->writerBuffer = nullptr;
        if (samples) {
            Copy(*c, samples, left, right);
            s.changed.notify_all();
        }
    }
    return 0;
}

}  // namespace

extern "C" {

int qorAudioChReserve(int channel, int samples, int format) {
    if (channel < -1 || channel >= kChannelCount || !ValidSamples(samples) || !ValidFormat(format))
        return HostError::kBadArgument;
    Service& s = S();
    std::lock_guard guard(s.lock);
    if (s.failReservations > 0) {
        --s.failReservations;
        return HostError::kNoMemory;
    }
    if (channel == -1) {
        for (int i = 0; i < kChannelCount && channel == -1; ++i)
            if (!s.channels[i].reserved) channel = i;
        if (channel == -1) return HostError::kNoMemory;
    } else if (s.channels[channel].reserved) {
        return HostError::kNotAvailable;
    }
    Channel& c = s.channels[channel];
    uint64_t reservation = c.reservation;
    c = Channel{};
    c.reservation = reservation;
    c.reserved = true;
    c.samples = samples;
    c.format = format;
    EnsurePacer(s);
    return channel;
}

int qorAudioChRelease(int channel) {
    Service& s = S();
    std::lock_guard guard(s.lock);
    Channel* c = Reserved(s, channel);
    if (!c) return HostError::kNotFound;
    c->reserved = false;
    c->frames = c->played = 0;
    c->data.clear();
    c->writerWaiting = false;
    c->writerBuffer = nullptr;
    ++c->reservation;
    s.changed.notify_all();
    return 0;
}

int qorAudioSetChannelDataLen(int channel, int samples) {
    Service& s = S();
    std::lock_guard guard(s.lock);
    Channel* c = Reserved(s, channel);
    if (!c) return HostError::kNotFound;
    if (!ValidSamples(samples)) return HostError::kBadArgument;
    if (c->writerWaiting) return HostError::kNotAvailable;  // its buffer has the old length
    c->samples = samples;
    return 0;
}

int qorAudioChangeChannelConfig(int channel, int format) {
    Service& s = S();
    std::lock_guard guard(s.lock);
    Channel* c = Reserved(s, channel);
    if (!c) return HostError::kNotFound;
    if (!ValidFormat(format)) return HostError::kBadArgument;
    if (c->Remaining() > 0 || c->writerWaiting) return HostError::kNotAvailable;
    c->format = format;
    return 0;
}

int qorAudioChangeChannelVolume(int channel, int left, int right) {
    Service& s = S();
    std::lock_guard guard(s.lock);
    Channel* c = Reserved(s, channel);
    if (!c) return HostError::kNotFound;
    if (!ValidVolume(left) || !ValidVolume(right)) return HostError::kBadArgument;
    Record(s, channel, left, right, false, nullptr, true);
    c->left = left;
    c->right = right;
    return 0;
}

int qorAudioOutput(int channel, int left, int right, const void* buffer) {
    return Output(channel, left, right, buffer, false);
}

int qorAudioOutputBlocking(int channel, int left, int right, const void* buffer) {
    return Output(channel, left, right, buffer, true);
}

int qorAudioGetChannelRestLength(int channel) {
    Service& s = S();
    std::lock_guard guard(s.lock);
    Channel* c = Reserved(s, channel);
    if (!c) return HostError::kNotFound;
    return static_cast<int>(c->Remaining());
}

}  // extern "C"

namespace AudioControl {

void SetPacing(Pacing pacing) {
    Service& s = S();
    std::thread stopped;
    {
        std::lock_guard guard(s.lock);
        if (s.pacing == pacing) return;
        s.pacing = pacing;
        if (pacing == Pacing::kFreeRun) FlushAll(s);
        if (pacing != Pacing::kRealTime) stopped = std::move(s.pacer);
        EnsurePacer(s);
        s.changed.notify_all();
    }
    if (stopped.joinable()) stopped.join();
}

std::vector<int16_t> Pull(int frames) {
    Service& s = S();
    std::lock_guard guard(s.lock);
    std::vector<int16_t> mixed(static_cast<size_t>(std::max(frames, 0)) * 2);
    Play(s, static_cast<size_t>(std::max(frames, 0)), mixed.data());
    return mixed;
}

bool WaitWriter(int channel, uint32_t timeoutMicroseconds) {
    Service& s = S();
    std::unique_lock guard(s.lock);
    if (channel < 0 || channel >= kChannelCount) return false;
    return s.changed.wait_for(guard, std::chrono::microseconds(timeoutMicroseconds),
                              [&] { return s.channels[channel].writerWaiting; });
}

void SetCapture(bool on) {
    Service& s = S();
    std::lock_guard guard(s.lock);
    CatchUpSilence(s);
    s.capturing = on;
}

std::vector<int16_t> TakeCapture() {
    Service& s = S();
    std::lock_guard guard(s.lock);
    CatchUpSilence(s);
    return std::exchange(s.capture, {});
}

std::vector<OutputCall> TakeOutputCalls() {
    Service& s = S();
    std::lock_guard guard(s.lock);
    std::vector<OutputCall> calls(s.calls.begin(), s.calls.end());
    s.calls.clear();
    return calls;
}

void FailReservations(int count) {
    Service& s = S();
    std::lock_guard guard(s.lock);
    s.failReservations = count;
}

int ReservedChannels() {
    Service& s = S();
    std::lock_guard guard(s.lock);
    return static_cast<int>(std::count_if(std::begin(s.channels), std::end(s.channels),
                                          [](const Channel& c) { return c.reserved; }));
}

}  // namespace AudioControl

// Picture animation: sequences, channels and their run-coded data, and the time step.
#include "graphics/GimPictureInternal.h"
#include "runtime/ByteReader.h"

using namespace gim;

namespace {

namespace Channel {
// Plays picture animation. Selecting a sequence copies its range, rate and loop setting into the
// picture and applies its initial values. Each time step then advances the picture's time, finds
// every channel's value in its run-coded data and stores it in the picture's state. With no
// sequence selected, the time itself serves as the frame number. Sequence data is read through a
// ByteReader bounded by the sequence's size, so a truncated table ends the reading early.
constexpr int kPlane = 1;
constexpr int kImageFrame = 3;
constexpr int kPaletteFrame = 11;
constexpr int kUvOffsetU = 16;
constexpr int kUvOffsetV = 17;
constexpr int kUvScaleU = 18;
constexpr int kUvScaleV = 19;
constexpr int kBlendMode = 32;
constexpr int kTexFunc = 34;
constexpr int kTexFuncComponent = 35;
constexpr int kFilterFirst = 36;
constexpr int kFilterSecond = 37;
constexpr int kWrapU = 38;
constexpr int kWrapV = 39;
}  // namespace Channel

// The mode's low four bits choose the interpolation, and only 1 blends; other values hold. The
// frame-pair bit is separate, so 0x81 asks for both.
constexpr uint16_t kInterpolationMask = 0x0F;
constexpr uint16_t kInterpolationLinear = 1;
constexpr uint16_t kFramePairOutput = 0x80;

ByteReader SequenceBytes(const GimSequence* sequence) { return ByteReader(sequence, SequenceSize(sequence)); }

// Where a channel's runs put time x: the values around it and how far it is between them.
struct RunSample {
    float a = 0.0f;
    float b = 0.0f;
    float fraction = 0.0f;
};

// The first value of the run at pos, or fallback when the data ends there.
float FirstValue(const ByteReader& bytes, uint64_t pos, float fallback) {
    int16_t v;
    // Both kinds of run put their first value right after the 16-bit count, hence the 2.
    return bytes.S16At(pos + 2, &v) ? static_cast<float>(v) : fallback;
}

// A run starts with a signed count n. Above 0, it spans n frames from its one value towards the
// next run's first; below 0, it lists -n values, one a frame; 0 holds its value for good. With
// runs (10, 0) and (0, 100), time 5 gives a = 0, b = 100 and fraction 0.5, and time 12 gives 100.
RunSample SampleRuns(const ByteReader& bytes, uint64_t pos, float t) {
    RunSample s;
    // Times before 0 read as the first frame.
    float x = t < 0.0f ? 0.0f : t;
    // Every run takes at least four bytes, so the walk ends at the data's end at the latest.
    for (;;) {
        int16_t n;
        int16_t v;
        if (!bytes.S16At(pos, &n) || !bytes.S16At(pos + 2, &v)) {
            // With the data at its end, the last value read is held; if nothing was read it is 0.
            s.b = s.a;
            s.fraction = 0.0f;
            return s;
        }
        s.a = static_cast<float>(v);
        if (n == 0) {
            s.b = s.a;
            s.fraction = 0.0f;
            return s;
        }
        if (n > 0) {
            float length = static_cast<float>(n);
            if (x < length) {
                s.b = FirstValue(bytes, pos + 4, s.a);
                s.fraction = x / length;
                return s;
            }
            x -= length;
            pos += 4;
            continue;
        }
        // Widened before negating, so a count of -32768 gives 32768.
        uint32_t count = static_cast<uint32_t>(-static_cast<int32_t>(n));
        uint64_t next = pos + 2 + 2ull * count;
        if (x < static_cast<float>(count)) {
            // For values 4, 6, 9 and x = 1.5, k is 1: a is 6, b is 9 and the fraction 0.5.
            uint32_t k = static_cast<uint32_t>(x);
            int16_t key;
            if (!bytes.S16At(pos + 2 + 2ull * k, &key)) return s;
            s.a = static_cast<float>(key);
            if (k + 1 < count) {
                int16_t following;
                s.b = bytes.S16At(pos + 4 + 2ull * k, &following) ? static_cast<float>(following) : s.a;
            } else {
                // The last value of the list blends towards the start of the next run, so there is
                // no jump between runs.
                s.b = FirstValue(bytes, next, s.a);
            }
            s.fraction = x - static_cast<float>(k);
            return s;
        }
        x -= static_cast<float>(count);
        pos = next;
    }
}

// Any channel but the image one lands in the palette pair, so callers pass only these two.
void SetFramePair(GimPicture* picture, int channel, int32_t frame, int32_t next) {
    if (channel == Channel::kImageFrame) {
        picture->imageFrame = frame;
        picture->imageNextFrame = next;
    } else {
        picture->paletteFrame = frame;
        picture->paletteNextFrame = next;
    }
}

void EvaluateChannel(GimPicture* picture, const ByteReader& bytes, uint64_t entry, float t) {
    uint16_t channel = 0;
    uint16_t mode = 0;
    uint32_t runs = 0;
    // An entry takes 8 bytes: channel, mode, then the offset of its runs from the start of the
    // sequence.
    if (!bytes.U16At(entry, &channel) || !bytes.U16At(entry + 2, &mode) || !bytes.U32At(entry + 4, &runs)) return;
    RunSample s = SampleRuns(bytes, runs, t);
    bool linear = (mode & kInterpolationMask) == kInterpolationLinear;
    if ((mode & kFramePairOutput) && (channel == Channel::kImageFrame || channel == Channel::kPaletteFrame)) {
        if (linear && s.a != s.b) {
            // The blended value is itself a frame number, and its fraction becomes the blend. From
            // 4 to 8 at 0.375 it is 5.5: frames 5 and 6, blend 0.5.
            float f = s.a + (s.b - s.a) * s.fraction;
            int32_t d = FloorToInt(f);
            if (s.a < s.b) {
                SetFramePair(picture, channel, d, d + 1);
                picture->blendFraction = f - static_cast<float>(d);
            } else {
                // When frames count down, the higher one is current and the blend runs towards the
                // lower: 6.25 gives frames 7 and 6 with blend 0.75.
                SetFramePair(picture, channel, d + 1, d);
                picture->blendFraction = static_cast<float>(d) + 1.0f - f;
            }
        } else {
            // Here the two values are the frames to mix, however far apart they are, and the run's
            // fraction is the blend.
            SetFramePair(picture, channel, FloorToInt(s.a), FloorToInt(s.b));
            picture->blendFraction = s.fraction;
        }
        return;
    }
    float value = linear ? s.a + (s.b - s.a) * s.fraction : s.a;
    qorGimPictureSetChannel(picture, channel, value);
}

}  // namespace

int qorGimPictureGetSequenceCount(GimPicture* picture) { return picture != nullptr ? picture->sequenceCount : 0; }

GimSequence* qorGimPictureGetSequence(GimPicture* picture, int index) {
    if (picture == nullptr || index < 0 || index >= picture->sequenceCount) return nullptr;
    return picture->sequences[index];
}

int qorGimPictureGetSequenceIndex(GimPicture* picture) { return picture != nullptr ? picture->currentSequence : 0; }

void qorGimPictureSetSequence(GimPicture* picture, int index) {
    if (picture == nullptr) return;
    // An index with no sequence is stored all the same; qorGimPictureAnimate then steps by frame
    // number, while the range and rate stay as they were.
    picture->currentSequence = index;
    picture->time = 0.0f;
    GimSequence* sequence = qorGimPictureGetSequence(picture, index);
    if (sequence == nullptr) return;
    picture->frameRange[0] = static_cast<float>(sequence->frameStart);
    picture->frameRange[1] = static_cast<float>(sequence->frameEnd);
    picture->frameRate = static_cast<float>(sequence->frameRate);
    qorGimPictureSetFrameLoop(picture, sequence->loop);
    ByteReader bytes = SequenceBytes(sequence);
    for (uint32_t i = 0; i < sequence->initialCount; ++i) {
        uint16_t channel;
        int16_t value;
        uint64_t at = sequence->initialOffset + 4ull * i;
        // A table cut short ends here, and the values already applied stay.
        if (!bytes.U16At(at, &channel) || !bytes.S16At(at + 2, &value)) break;
        qorGimPictureSetChannel(picture, channel, static_cast<float>(value));
    }
}

void qorGimPictureSetChannel(GimPicture* picture, int channel, float value) {
    if (picture == nullptr) return;
    if (channel >= Channel::kUvOffsetU && channel <= Channel::kUvScaleV) {
        const GimBlock* image = picture->image;
        if (image == nullptr) return;
        bool horizontal = channel == Channel::kUvOffsetU || channel == Channel::kUvScaleU;
        float extent = static_cast<float>(Pow2AtLeast(horizontal ? image->width : image->height));
        // Values are in pixels and the window in fractions of the power-of-two size: 120 across an
        // image 480 wide gives 120 / 512 = 0.234375. Channels 16 to 19 match the window's order.
        picture->uvWindow[channel - Channel::kUvOffsetU] = value / extent;
        picture->flags |= GimFlag::kUvWindow;
        return;
    }
    int32_t v = FloorToInt(value);
    switch (channel) {
        case Channel::kPlane: {
            // A plane index the image does not have is sequence data gone wrong: ignore it.
            int count = qorGimPictureGetPlaneCount(picture);
            // An image without a plane mask has a count of 0, so the check does not apply and the
            // index is just stored.
            if (count > 0 && (v < 0 || v >= count)) return;
            qorGimPictureSetPlane(picture, v);
            return;
        }
        case Channel::kImageFrame:
        case Channel::kPaletteFrame:
            // Adding 1 to the largest int would be undefined. The blend fraction is left alone
            // here.
            SetFramePair(picture, channel, v, v == INT32_MAX ? v : v + 1);
            return;
        case Channel::kBlendMode: qorGimPictureSetBlendMode(picture, v); return;
        case Channel::kTexFunc: picture->texFunc[0] = static_cast<uint32_t>(v); return;
        case Channel::kTexFuncComponent: picture->texFunc[1] = static_cast<uint32_t>(v); return;
        case Channel::kFilterFirst: picture->texFilter[0] = static_cast<uint32_t>(v); return;
        case Channel::kFilterSecond: picture->texFilter[1] = static_cast<uint32_t>(v); return;
        case Channel::kWrapU: picture->texWrap[0] = static_cast<uint32_t>(v); return;
        case Channel::kWrapV: picture->texWrap[1] = static_cast<uint32_t>(v); return;
        default: return;
    }
}

void qorGimPictureAnimate(GimPicture* picture, float step) {
    // A picture not marked animated does not even advance its time, so refresh it after changing
    // its contents.
    if (picture == nullptr || !(picture->flags & GimFlag::kAnimated)) return;
    float start = picture->frameRange[0];
    float end = picture->frameRange[1];
    bool clamp = (picture->flags & GimFlag::kClamp) != 0;
    float time = picture->time;
    float t = time + picture->frameRate * step;
    if (end <= t && time < end) {
        // Looping lands on the limit itself and drops the overshoot: range 0 to 30, time 29, rate
        // 12 and step 0.25 give 32, which becomes 0.
        t = clamp ? end : start;
    } else if (t < start && start <= time) {
        t = clamp ? start : end;
    }
    picture->time = t;
    GimSequence* sequence = qorGimPictureGetSequence(picture, picture->currentSequence);
    if (sequence != nullptr) {
        ByteReader bytes = SequenceBytes(sequence);
        for (uint32_t i = 0; i < sequence->channelCount; ++i) {
            EvaluateChannel(picture, bytes, sequence->channelOffset + 8ull * i, t);
        }
        return;
    }
    // Image and palette share the one frame number: time 3.25 gives frames 3 and 4 with blend
    // 0.25.
    int32_t f = FloorToInt(t);
    picture->imageFrame = f;
    picture->paletteFrame = f;
    picture->imageNextFrame = f == INT32_MAX ? f : f + 1;
    picture->paletteNextFrame = picture->imageNextFrame;
    picture->blendFraction = t - static_cast<float>(f);
}

#include "hux/AnimValue.h"

#include <algorithm>
#include <cmath>

#include "hux/Math.h"

namespace {

struct FrameTiming {
    float frameDuration = 1.0f / 60.0f;
    float framesPerSecond = 60.0f;
    float step = 1.0f / 60.0f;
    float timeScale = 1.0f;
};
FrameTiming s_timing;

// Makes a duration of n frames end exactly at the n-th advance despite inexact float sums.
constexpr float kDurationShrink = 0.999999f;
constexpr float kDampedGrowth = 1.0001f;
constexpr float kPi = 3.14159265358979f;
// Whole frames of a duration are counted in single precision, like every other time here (a
// double product lands a hair under k for durations of k frames and ends them a frame early),
// and capped: huge and infinite durations become the longest animation rather than an
// overflow, NaN none at all.
constexpr float kFramesCap = 2147483648.0f;  // 2^31
constexpr int64_t kMaxFrames = 0x7FFFFFFF;

// Damping per advance of easing 4 for durations of 1..14 frames.
constexpr float kDampingTable[14] = {
    1.0f / 1.005f, 1.0f / 1.105f, 1.0f / 1.265f, 1.0f / 1.455f, 1.0f / 1.655f,
    1.0f / 1.86f,  1.0f / 2.065f, 1.0f / 2.275f, 1.0f / 2.49f,  1.0f / 2.7f,
    1.0f / 2.915f, 1.0f / 3.13f,  1.0f / 3.345f, 1.0f / 3.56f,
};

float DampingFor(int64_t frames) {
    if (frames <= 0) return 1.0f;
    if (frames <= 14) return kDampingTable[frames - 1];
    return 1.0f / (3.775f + 0.217f * static_cast<float>(frames - 15));
}

int64_t WholeFrames(float seconds) {
    const float frames = seconds * s_timing.framesPerSecond;
    if (!(frames > 0.0f)) return 0;  // negative, zero and NaN
    return frames >= kFramesCap ? kMaxFrames : static_cast<int64_t>(frames);
}

float Ease(uint32_t easing, float t) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    switch (easing) {
    case AnimType::kSquareRoot:
        return qorHuxSqrtf(t);
    case AnimType::kSquare:
        return t * t;
    case AnimType::kSine:
        return (qorHuxSinf((t - 0.5f) * kPi) + 1.0f) * 0.5f;
    default:
        return t;
    }
}

}  // namespace

void AnimValue::Init(uint32_t typeWord, float durationMs, float delayMs) {
    const float seconds = durationMs * 0.001f;
    m_delay = std::isnan(delayMs) ? 0.0f : delayMs * 0.001f;
    m_position = 0.0f;
    if (m_delay < s_timing.frameDuration) m_state = AnimState::kRunning;
    m_type = typeWord;
    m_value = 0.0f;
    m_dampingCarry = 0.0f;
    const int64_t frames = WholeFrames(seconds);
    m_duration = static_cast<float>(frames) * s_timing.frameDuration * kDurationShrink;
    if (m_duration < s_timing.frameDuration) m_duration = s_timing.frameDuration;
    m_rate = 1.0f / m_duration;
    if ((typeWord & AnimType::kEasingMask) == AnimType::kDamped) m_damping = DampingFor(frames);
}

void AnimValue::Step(int flag) {
    if (flag != 0) Advance(1.0f);
}

float AnimValue::Advance(float x) {
    x *= s_timing.timeScale;
    const uint32_t mode = m_type & AnimType::kModeMask;
    if (m_state == AnimState::kDone) {
        if (mode == AnimType::kLoop || mode == AnimType::kForward) {
            m_state = AnimState::kRunning;
            m_position = 0.0f;
        } else if (mode == AnimType::kBackward) {
            m_state = AnimState::kRunning;
            m_position = m_duration;
        }
    }
    if (mode == AnimType::kBackward) {
        m_position -= s_timing.step * x;
    } else {
        m_position += s_timing.step * x;
    }
    switch (m_state) {
    case AnimState::kDelay:
        if (m_position >= m_delay) {
            m_state = AnimState::kRunning;
            m_position = 0.0f;
        }
        return m_value;
    case AnimState::kRunning:
        break;
    case AnimState::kDone:
        m_position = m_duration;
        return m_value;
    default:
        return m_value;
    }
    const uint32_t easing = m_type & AnimType::kEasingMask;
    if (easing == AnimType::kDamped) {
        // Whole iterations per advance; a scale below 1 carries its fraction to the next
        // advance instead of freezing the value.
        m_dampingCarry += x;
        const float whole = std::floor(m_dampingCarry);
        m_dampingCarry -= whole;
        for (int64_t i = 0; i < static_cast<int64_t>(whole) && m_value < 1.0f; ++i) {
            m_value = (m_value + (1.0f - m_value) * m_damping) * kDampedGrowth;
        }
    } else {
        m_value = Ease(easing, m_position * m_rate);
    }
    if (mode == AnimType::kBackward) {
        if (m_value <= 0.0f) {
            m_value = 0.0f;
            m_state = AnimState::kDone;
            m_type = (m_type & ~AnimType::kModeMask) | AnimType::kForward;
        }
    } else if (m_value >= 1.0f) {
        m_value = 1.0f;
        m_state = AnimState::kDone;
        if (mode == AnimType::kForward) m_type = (m_type & ~AnimType::kModeMask) | AnimType::kBackward;
    }
    return m_value;
}

float qorHuxAnimSetFrameRate(float millisecondsPerFrame) {
    s_timing.frameDuration = millisecondsPerFrame * 0.001f;
    s_timing.step = s_timing.frameDuration;
    s_timing.framesPerSecond = 1.0f / s_timing.frameDuration;
    return s_timing.framesPerSecond;
}

void qorHuxAnimSetFrameStep(float seconds) { s_timing.step = seconds; }
float qorHuxAnimGetFrameDuration() { return s_timing.frameDuration; }
void qorHuxAnimSetTimeScale(float scale) { s_timing.timeScale = scale; }
float qorHuxAnimGetTimeScale() { return s_timing.timeScale; }

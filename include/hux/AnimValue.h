// The interpolator behind every animation, timer and timed fade: whole frames of a global frame
// timing turned into a value that runs from 0 to 1 along one of five easing curves, after an
// optional delay, once, in a loop or back and forth. Handlers hold them by value in their
// animation records and hand them to the animation callbacks.
#pragma once
#include <cstdint>

namespace AnimType {
constexpr uint32_t kEasingMask = 0xFF;
constexpr uint32_t kModeMask = 0xFF00;
constexpr uint32_t kLinear = 0;
constexpr uint32_t kSquareRoot = 1;
constexpr uint32_t kSquare = 2;
constexpr uint32_t kSine = 3;
constexpr uint32_t kDamped = 4;
constexpr uint32_t kOnce = 0x000;
constexpr uint32_t kLoop = 0x100;
constexpr uint32_t kForward = 0x400;   // back and forth, forward half
constexpr uint32_t kBackward = 0xC00;  // back and forth, backward half
}  // namespace AnimType

namespace AnimState {
constexpr int32_t kDelay = 0;
constexpr int32_t kRunning = 1;
constexpr int32_t kDone = 2;
}  // namespace AnimState

class AnimValue {
public:
    // One advance when flag is non-zero.
    void Step(int flag);
    // The caller sets the state first; Init only starts the running phase when there is no
    // delay to wait. Durations and delays in milliseconds.
    void Init(uint32_t typeWord, float durationMs, float delayMs);
    // Advances by x steps (scaled by the time scale); returns the value.
    float Advance(float x);

    float m_duration = 0.0f;  // seconds: whole frames x 0.999999, at least one frame
    float m_rate = 0.0f;      // 1 / duration
    float m_position = 0.0f;  // seconds since the running phase began (or since the start)
    float m_value = 0.0f;
    float m_damping = 1.0f;   // easing 4 only
    float m_delay = 0.0f;     // seconds
    int32_t m_state = AnimState::kDelay;
    uint32_t m_type = 0;
    // Easing 4 iterates once per whole step of time scale; the fraction waits here.
    float m_dampingCarry = 0.0f;
};

// The global frame timing every interpolator counts in (60 frames per second by default).
float qorHuxAnimSetFrameRate(float millisecondsPerFrame);  // frames per second
void qorHuxAnimSetFrameStep(float seconds);
float qorHuxAnimGetFrameDuration();
void qorHuxAnimSetTimeScale(float scale);
float qorHuxAnimGetTimeScale();

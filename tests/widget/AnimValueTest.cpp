// The interpolator: frame counts and values of each easing, mode and time scale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hux/AnimValue.h"

namespace {

// Returns a value ready to advance: still in kDelay if the delay spans at least one frame,
// otherwise already in kRunning.
AnimValue Started(uint32_t type, float durationMs, float delayMs = 0.0f) {
    AnimValue value;
    value.m_state = AnimState::kDelay;
    value.Init(type, durationMs, delayMs);
    return value;
}

// The time scale is global. TearDown also runs after a failed assertion, so a changed scale cannot
// leak into the next test.
class AnimValueTest : public ::testing::Test {
protected:
    void TearDown() override { qorHuxAnimSetTimeScale(1.0f); }
};

}  // namespace

TEST_F(AnimValueTest, LinearHalfSecondEndsExactlyAtTheThirtiethAdvance) {
    AnimValue value = Started(AnimType::kLinear, 500.0f);
    EXPECT_EQ(value.m_state, AnimState::kRunning);
    for (int k = 1; k < 30; ++k) {
        // 500 ms at 60 frames a second are 30 frames, so each advance adds 1/30: after 15 the
        // value is 0.5.
        EXPECT_NEAR(value.Advance(1.0f), k / 30.0f, 1e-4f) << k;
        EXPECT_EQ(value.m_state, AnimState::kRunning) << k;
    }
    // Compared exactly, unlike the steps before: the last advance must land on 1 and not on a sum
    // of rounded steps.
    EXPECT_EQ(value.Advance(1.0f), 1.0f);
    EXPECT_EQ(value.m_state, AnimState::kDone);
    // A one-shot stays done.
    EXPECT_EQ(value.Advance(1.0f), 1.0f);
    EXPECT_EQ(value.m_state, AnimState::kDone);
}

// Advances until done; the number of advances, or -1 after limit.
static int AdvancesToDone(AnimValue& value, int limit = 100000) {
    for (int k = 1; k <= limit; ++k) {
        // Advances before it looks at the state, so a repeating value that has just finished is
        // carried into its next cycle and that cycle is counted.
        value.Advance(1.0f);
        if (value.m_state == AnimState::kDone) return k;
    }
    return -1;
}

TEST_F(AnimValueTest, DurationsEndAtTheirWholeFrameCount) {
    struct Case {
        float durationMs;
        float timeScale;
        int advances;
    } cases[] = {
        {0.0f, 1.0f, 1},        // at least one frame
        {-40.0f, 1.0f, 1},      // negative behaves like 0
        {16.0f, 1.0f, 1},       // below one frame
        {200.0f, 1.0f, 12},
        {500.0f, 1.0f, 30},
        {500.0f, 2.0f, 15},
        {1000.0f, 1.0f, 60},
        {11000.0f, 1.0f, 660},
    };
    for (const Case& c : cases) {
        // The scale divides the number of advances: 500 ms are 30 frames, and at scale 2 they take
        // 15.
        qorHuxAnimSetTimeScale(c.timeScale);
        AnimValue value = Started(AnimType::kLinear, c.durationMs);
        EXPECT_EQ(AdvancesToDone(value), c.advances) << c.durationMs << " ms at scale " << c.timeScale;
        EXPECT_EQ(value.m_value, 1.0f);
    }
}

// Durations of k x 16.666666 ms (a ticker pass over k units): the whole frames are counted in
// single precision, where most of these products round up to k and a few stay below it.
TEST_F(AnimValueTest, FrameCountsOfMillisecondDurationsAreSinglePrecision) {
    struct Case {
        int k;
        int advances;
    } cases[] = {
        {1, 1}, {17, 17}, {19, 19}, {23, 23}, {30, 30}, {31, 31},  // a double product ends these early
        {51, 50}, {65, 64}, {468, 467},                            // below k in float too
        {479, 479}, {480, 480},
    };
    // For k = 51 the single-precision product ends just under 51, and dropping the fraction leaves
    // 50 frames.
    for (const Case& c : cases) {
        AnimValue value = Started(AnimType::kLinear, static_cast<float>(c.k) * 16.666666f);
        EXPECT_EQ(c.advances, AdvancesToDone(value)) << c.k << " x 16.666666 ms";
    }
    for (int k = 1; k <= 480; ++k) {
        AnimValue value = Started(AnimType::kLinear, static_cast<float>(k) * 16.666666f);
        const int advances = AdvancesToDone(value);
        // Rounding may cost one frame at most and must never add one.
        EXPECT_TRUE(advances == k || advances == k - 1) << k << ": " << advances;
    }
}

TEST_F(AnimValueTest, HugeInfiniteAndNanDurationsStayBounded) {
    const float inf = std::numeric_limits<float>::infinity();
    for (float duration : {1e30f, inf, std::numeric_limits<float>::quiet_NaN()}) {
        AnimValue value = Started(AnimType::kDamped, duration);
        // The lower bound is one frame in seconds. A NaN duration would fail both halves of the
        // check.
        EXPECT_TRUE(std::isfinite(value.m_duration) && value.m_duration >= 1.0f / 60.0f) << duration;
        EXPECT_TRUE(std::isfinite(value.m_rate)) << duration;
        // With a factor of 0 the damped value would stay at 0 and never finish.
        EXPECT_GT(value.m_damping, 0.0f);
        value.Advance(1.0f);
        EXPECT_TRUE(std::isfinite(value.m_value));
    }
    // NaN is no duration at all: one frame.
    AnimValue nan = Started(AnimType::kLinear, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(AdvancesToDone(nan), 1);
}

TEST_F(AnimValueTest, EasingCurvesAtKnownPoints) {
    // At t = 0.25 the root gives 0.5, and the sine curve (1 - cos(pi t)) / 2 gives (1 - 0.7071) /
    // 2 = 0.1464.
    struct Case {
        uint32_t easing;
        int advances;  // of 60 frames: t = advances / 60
        float value;
    } cases[] = {
        {AnimType::kLinear, 15, 0.25f},   {AnimType::kSquareRoot, 15, 0.5f},
        {AnimType::kSquare, 30, 0.25f},   {AnimType::kSine, 30, 0.5f},
        {AnimType::kSine, 15, 0.14644661f}, {7, 15, 0.25f},  // unknown types are linear
    };
    for (const Case& c : cases) {
        AnimValue value = Started(c.easing, 1000.0f);
        float v = 0.0f;
        for (int k = 0; k < c.advances; ++k) v = value.Advance(1.0f);
        EXPECT_NEAR(v, c.value, 1e-4f) << "easing " << c.easing;
    }
}

TEST_F(AnimValueTest, DampingFactorsFollowTheFrameCount) {
    // The factor shrinks as the frame count grows. 250 ms are 15 frames with a divisor of 3.775,
    // and each further frame adds 0.217: 500 ms are 15 more, so 3.775 + 3.255 = 7.03.
    struct Case {
        float durationMs;
        float factor;
    } cases[] = {
        {0.0f, 1.0f}, {16.67f, 1.0f / 1.005f}, {100.0f, 1.0f / 1.86f},
        {233.34f, 1.0f / 3.56f}, {250.0f, 1.0f / 3.775f}, {500.0f, 1.0f / (3.775f + 0.217f * 15)},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(Started(AnimType::kDamped, c.durationMs).m_damping, c.factor) << c.durationMs;
    }
}

TEST_F(AnimValueTest, DampedApproachIgnoresTheDurationAndIteratesPerWholeScale) {
    AnimValue value = Started(AnimType::kDamped, 500.0f);
    const float f = value.m_damping;
    float expected = 0.0f;
    int k = 0;
    while (value.m_state != AnimState::kDone && k < 1000) {
        // Each step covers the fraction f of the remaining distance and is then stretched by
        // 1.0001. Without the stretch the value would only creep towards 1; with it the sequence
        // passes 1 after a finite number of steps.
        expected = (expected + (1.0f - expected) * f) * 1.0001f;
        ++k;
        const float v = value.Advance(1.0f);
        // The finishing advance sets the value to exactly 1, which the formula does not give, so
        // only the steps before it are compared.
        if (value.m_state != AnimState::kDone) {
            EXPECT_FLOAT_EQ(v, expected) << k;
        }
    }
    EXPECT_GT(k, 30);  // the duration does not bound it
    EXPECT_LT(k, 1000);
    EXPECT_EQ(value.m_value, 1.0f);

    // Scale 2: two iterations an advance.
    qorHuxAnimSetTimeScale(2.0f);
    AnimValue twice = Started(AnimType::kDamped, 500.0f);
    twice.Advance(1.0f);
    // The first iteration from 0 gives f * 1.0001, and the second applies the same formula to that
    // result.
    EXPECT_FLOAT_EQ(twice.m_value, ((f * 1.0001f) + (1.0f - f * 1.0001f) * f) * 1.0001f);

    // Scale 0.5: the fraction carries, one iteration every second advance instead of none.
    qorHuxAnimSetTimeScale(0.5f);
    AnimValue half = Started(AnimType::kDamped, 500.0f);
    // Half an iteration is saved up and the value does not move; the next advance makes it whole.
    EXPECT_EQ(half.Advance(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(half.Advance(1.0f), f * 1.0001f);
    EXPECT_GT(AdvancesToDone(half), 0);
}

TEST_F(AnimValueTest, LoopAndBackAndForthCycleWithOneDoneAdvanceEach) {
    AnimValue loop = Started(AnimType::kLinear | AnimType::kLoop, 200.0f);
    EXPECT_EQ(AdvancesToDone(loop), 12);
    loop.Advance(1.0f);  // restarts
    EXPECT_EQ(loop.m_state, AnimState::kRunning);
    // The restarting advance already counts as the first of the 12 frames, so no advance is lost
    // between cycles.
    EXPECT_NEAR(loop.m_value, 1.0f / 12.0f, 1e-4f);

    AnimValue swing = Started(AnimType::kLinear | AnimType::kForward, 200.0f);
    for (int cycle = 0; cycle < 3; ++cycle) {
        // Each direction takes the full 12 advances, the turn included. The mode flips on the
        // advance that finishes, while the value still shows the end just reached: 1 going
        // forward, 0 going back.
        EXPECT_EQ(AdvancesToDone(swing), 12) << cycle;
        EXPECT_EQ(swing.m_value, 1.0f);
        // The mask strips the easing bits, which share m_type with the mode.
        EXPECT_EQ(swing.m_type & AnimType::kModeMask, AnimType::kBackward);
        EXPECT_EQ(AdvancesToDone(swing), 12) << cycle;
        EXPECT_EQ(swing.m_value, 0.0f);
        EXPECT_EQ(swing.m_type & AnimType::kModeMask, AnimType::kForward);
    }
}

TEST_F(AnimValueTest, DelayHoldsZeroUntilItHasPassed) {
    AnimValue value = Started(AnimType::kLinear, 100.0f, 100.0f);
    EXPECT_EQ(value.m_state, AnimState::kDelay);
    int delayed = 0;
    // 100 ms are 6 frames. The advance that ends the delay also returns 0 and leaves the position
    // at 0, so the run keeps its own full 6 advances, 12 in total.
    while (value.m_state == AnimState::kDelay) {
        EXPECT_EQ(value.Advance(1.0f), 0.0f);
        ++delayed;
    }
    EXPECT_EQ(delayed, 6);
    EXPECT_EQ(value.m_position, 0.0f);
    EXPECT_EQ(AdvancesToDone(value), 6);
    // A delay below one frame starts at once.
    EXPECT_EQ(Started(AnimType::kLinear, 100.0f, 10.0f).m_state, AnimState::kRunning);
}

// The interpolator: frame counts and values of each easing, mode and time scale.
#include <gtest/gtest.h>

#include "hux/AnimValue.h"

namespace {

AnimValue Started(uint32_t type, float durationMs, float delayMs = 0.0f) {
    AnimValue value;
    value.m_state = AnimState::kDelay;
    value.Init(type, durationMs, delayMs);
    return value;
}

class AnimValueTest : public ::testing::Test {
protected:
    void TearDown() override { qorHuxAnimSetTimeScale(1.0f); }
};

}  // namespace

TEST_F(AnimValueTest, LinearHalfSecondEndsExactlyAtTheThirtiethAdvance) {
    AnimValue value = Started(AnimType::kLinear, 500.0f);
    EXPECT_EQ(value.m_state, AnimState::kRunning);
    for (int k = 1; k < 30; ++k) {
        EXPECT_NEAR(value.Advance(1.0f), k / 30.0f, 1e-4f) << k;
        EXPECT_EQ(value.m_state, AnimState::kRunning) << k;
    }
    EXPECT_EQ(value.Advance(1.0f), 1.0f);
    EXPECT_EQ(value.m_state, AnimState::kDone);
    // A one-shot stays done.
    EXPECT_EQ(value.Advance(1.0f), 1.0f);
    EXPECT_EQ(value.m_state, AnimState::kDone);
}

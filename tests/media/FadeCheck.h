// What an audio queue's output thread does when it stops: volumes 0x8000, 0x7800, ... 0x800,
// then 0, and one last blocking output of no buffer at volume 0.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "huxhost/media/Audio.h"

inline void ExpectFadeOut(const std::vector<AudioControl::OutputCall>& calls, int channel) {
    std::vector<int> volumes;
    for (const auto& call : calls) {
        EXPECT_EQ(call.channel, channel);
        if (call.volumeOnly) volumes.push_back(call.left);
    }
    std::vector<int> expected;
    for (int v = 0x8000; v > 0; v -= 2048) expected.push_back(v);
    expected.push_back(0);
    EXPECT_EQ(volumes, expected);
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(calls.back().null && calls.back().blocking && !calls.back().volumeOnly);
    EXPECT_EQ(calls.back().left, 0);
    EXPECT_EQ(calls.back().right, 0);
}

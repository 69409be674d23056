/*
 * Sets the clock by hand to a known instant and checks that the tick, UTC, shifted and local calls
 * agree on it. It then advances the clock, makes it fail, and returns to the host's clock.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "huxhost/kernel/HostControl.h"
#include "huxhost/kernel/Rtc.h"

TEST(Rtc, ManualClockGivesDateTimeRecords) {
    struct tm date{};
    // Years in struct tm count from 1900 and months from 0, while the records checked below use
    // plain numbers.
    date.tm_year = 2004 - 1900;
    date.tm_mon = 1;  // February
    date.tm_mday = 29;
    date.tm_hour = 23;
    date.tm_min = 34;
    date.tm_sec = 56;
    time_t seconds = timegm(&date);
    uint64_t micros = static_cast<uint64_t>(seconds) * 1000000 + 789012;
    HostControl::UseManualClock(micros);

    uint64_t tick = 0;
    EXPECT_EQ(qorRtcGetCurrentTick(&tick), 0);
    EXPECT_EQ(tick, micros);
    QorDateTime utc{};
    ASSERT_EQ(qorRtcGetCurrentClock(&utc, 0), 0);
    EXPECT_EQ(utc.year, 2004);
    EXPECT_EQ(utc.month, 2);
    EXPECT_EQ(utc.day, 29);
    EXPECT_EQ(utc.hour, 23);
    EXPECT_EQ(utc.minute, 34);
    EXPECT_EQ(utc.second, 56);
    EXPECT_EQ(utc.microsecond, 789012u);
    QorDateTime shifted{};
    ASSERT_EQ(qorRtcGetCurrentClock(&shifted, 60), 0);  // one hour east: the next day
    // 2004 is a leap year, so 23:34 on February 29 plus 60 minutes is 00:34 on March 1.
    EXPECT_EQ(shifted.month, 3);
    EXPECT_EQ(shifted.day, 1);
    EXPECT_EQ(shifted.hour, 0);

    QorDateTime local{};
    ASSERT_EQ(qorRtcGetCurrentClockLocalTime(&local), 0);
    struct tm expected{};
    // Computed on the same machine, so the comparison holds in any time zone.
    localtime_r(&seconds, &expected);
    EXPECT_EQ(local.hour, expected.tm_hour);
    EXPECT_EQ(local.day, expected.tm_mday);
    EXPECT_EQ(local.microsecond, 789012u);

    HostControl::AdvanceClock(1000000);
    ASSERT_EQ(qorRtcGetCurrentClock(&utc, 0), 0);
    EXPECT_EQ(utc.second, 57);

    HostControl::FailClock(true);
    EXPECT_LT(qorRtcGetCurrentTick(&tick), 0);
    EXPECT_LT(qorRtcGetCurrentClock(&utc, 0), 0);
    EXPECT_LT(qorRtcGetCurrentClockLocalTime(&local), 0);
    // Both settings would outlast this test, so they are undone here.
    HostControl::FailClock(false);
    HostControl::UseHostClock();
    EXPECT_EQ(qorRtcGetCurrentTick(&tick), 0);
    EXPECT_GT(tick, micros);  // the host clock is later than 2004
}

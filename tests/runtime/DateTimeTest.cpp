/*
 * Tests formatting of DateTime records into UTF-16 buffers and the functions that read the clock.
 * Format wraps the formatter for the tests that compare whole strings, while the capacity test
 * calls it directly to inspect the buffer around the result. The settable patterns and the clock
 * source are shared by the whole process, so the fixture resets them after each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "hux/FileUtil.h"
#include "huxhost/kernel/HostControl.h"

namespace {

// The formatter returns the number of units before the terminator. The capacity must be from 1 to
// 128: with 0 no terminator is written, and the local buffer holds 128 units.
std::u16string Format(const DateTime& record, const char16_t* pattern, int capacity = 64) {
    char16_t buffer[128];
    const int written = qorHuxFormatDateTime(&record, buffer, capacity, pattern);
    EXPECT_EQ(buffer[written], 0);
    return std::u16string(buffer, static_cast<size_t>(written));
}

class DateTimeTest : public testing::Test {
protected:
    void TearDown() override {
        qorHuxSetDateFormat(nullptr);
        qorHuxSetTimeFormat(nullptr);
        qorHuxSetDateTimeFormat(nullptr);
        HostControl::FailClock(false);
        HostControl::UseHostClock();
    }
};

TEST_F(DateTimeTest, Conversions) {
    const DateTime record = {2004, 1, 5, 7, 3, 9, 0};
    const DateTime midnight = {2009, 12, 31, 0, 0, 0, 0};
    const DateTime afternoon = {1999, 6, 30, 13, 45, 0, 0};
    struct Case {
        const DateTime& record;
        const char16_t* pattern;
        const char16_t* expected;
    } cases[] = {
        {record, u"%Y/%m/%d %H:%M:%S %p", u"2004/1/5 7:03:09 AM"},
        {midnight, u"%I %p", u"12 AM"},
        {afternoon, u"%I:%M %p", u"1:45 PM"},
        {midnight, u"%y", u"09"},
        {afternoon, u"%y-%m-%d", u"99-6-30"},
        {record, u"100%%", u"100%"},
        {record, u"a%qb%", u"ab"},  // unknown conversions and a lone '%' are dropped
        {record, u"%x|%X|%c", u"||"},  // empty until set
        {record, u"", u""},
    };
    // Minutes, seconds and the two-digit year are padded to two digits, but months, days and hours
    // are not. On the 12-hour clock, hour 0 shows as 12 AM and 13 as 1 PM.
    for (const Case& c : cases) {
        EXPECT_EQ(Format(c.record, c.pattern), c.expected);
    }
}

TEST_F(DateTimeTest, SettablePatterns) {
    const DateTime record = {2004, 1, 5, 7, 3, 9, 0};
    qorHuxSetDateFormat(u"%Y-%m-%d");
    qorHuxSetTimeFormat(u"%H:%M");
    qorHuxSetDateTimeFormat(u"%x %X");
    EXPECT_EQ(Format(record, u"[%x] [%X] [%c]"), u"[2004-1-5] [7:03] [2004-1-5 7:03]");

    // Patterns that name themselves or each other stop expanding after a few levels.
    qorHuxSetDateFormat(u"<%x>");
    qorHuxSetDateTimeFormat(u"%c%c");
    // Three levels are expanded, each adding one pair of brackets, and the fourth %x gives
    // nothing.
    EXPECT_EQ(Format(record, u"%x"), u"<<<>>>");
    // Each level doubles the number of %c without adding any text, so the result is empty once the
    // depth limit stops it.
    EXPECT_EQ(Format(record, u"%c", 128).size(), 0u);
}

TEST_F(DateTimeTest, NeverWritesPastTheCapacity) {
    const DateTime record = {2004, 11, 25, 17, 3, 9, 0};
    qorHuxSetDateFormat(u"%d.%m.%Y");
    const char16_t* pattern = u"%Y-%m-%d %H:%M:%S %p %x %% %I";
    const std::u16string full = Format(record, pattern, 128);
    EXPECT_EQ(full, u"2004-11-25 17:03:09 PM 25.11.2004 % 5");
    // The full text has 37 units, so the capacities run from 0 to 39. A capacity of 38 is the
    // first to hold it all with its terminator; 5 gives just "2004".
    for (int capacity = 0; capacity <= static_cast<int>(full.size()) + 2; ++capacity) {
        char16_t buffer[64];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        const int written = qorHuxFormatDateTime(&record, buffer, capacity, pattern);
        const int expected = capacity == 0 ? 0 : std::min<int>(capacity - 1, static_cast<int>(full.size()));
        ASSERT_EQ(written, expected) << capacity;
        EXPECT_EQ(std::u16string(buffer, static_cast<size_t>(written)), full.substr(0, static_cast<size_t>(written)));
        if (capacity > 0) {
            EXPECT_EQ(buffer[written], 0);
        }
        // Everything from the capacity onwards must still hold the fill character. At capacity 0
        // that covers the whole buffer, so not even a terminator may be written.
        for (int i = capacity; i < 64; ++i) ASSERT_EQ(buffer[i], u'#') << "capacity " << capacity << " unit " << i;
    }
    EXPECT_EQ(Format(record, u"%Y-%m", 6), u"2004-");
}

TEST_F(DateTimeTest, ClockReaders) {
    // With the zone set to UTC, the local reader must give the same hour as the plain one.
    setenv("TZ", "UTC", 1);
    tzset();
    // 2021-03-04 05:06:07.000089 UTC.
    HostControl::UseManualClock(1614834367ull * 1000000 + 89);
    DateTime now{};
    EXPECT_EQ(qorHuxGetCurrentDateTime(&now), &now);
    EXPECT_EQ(now.year, 2021);
    EXPECT_EQ(now.month, 3);
    EXPECT_EQ(now.day, 4);
    EXPECT_EQ(now.hour, 5);
    EXPECT_EQ(now.minute, 6);
    EXPECT_EQ(now.second, 7);
    EXPECT_EQ(now.microsecond, 89u);
    DateTime local{};
    EXPECT_EQ(qorHuxGetCurrentLocalDateTime(&local), &local);
    EXPECT_EQ(local.hour, 5);

    // With the clock failing, both readers fill in the start of 2004 instead of leaving the record
    // as it was.
    HostControl::FailClock(true);
    qorHuxGetCurrentDateTime(&now);
    EXPECT_EQ(Format(now, u"%Y-%m-%d %H:%M:%S"), u"2004-1-1 0:00:00");
    EXPECT_EQ(now.microsecond, 0u);
    qorHuxGetCurrentLocalDateTime(&local);
    EXPECT_EQ(local.year, 2004);
    EXPECT_EQ(qorHuxGetCurrentDateTime(nullptr), nullptr);
}

}  // namespace

// qorRtc over the host's real-time clock, or over the manual clock, whose time then counts
// microseconds since 1970-01-01 00:00:00 UTC.
#include "huxhost/kernel/Rtc.h"

#include <atomic>
#include <ctime>

#include "kernel/HostClock.h"
#include "huxhost/kernel/HostControl.h"

namespace {

constexpr int64_t kMicrosecondsPerSecond = 1000000;
// A day either way, 1440 minutes, with both ends accepted.
constexpr int64_t kMaxTimeZoneMinutes = 24 * 60;

// Checked by all three clock calls after their argument checks, so a bad argument is still
// reported as such while the clock is failing. Atomic because it can be switched while other
// threads read the clock.
std::atomic<bool> s_fail{false};

// The manual clock, when it supplies a time, replaces the host's entirely.
int64_t NowMicroseconds() {
    uint64_t manual = 0;
    if (HostClock::ManualMicroseconds(&manual)) return static_cast<int64_t>(manual);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Nanoseconds are cut, not rounded: 5 s and 1999 ns give 5000001.
    return static_cast<int64_t>(now.tv_sec) * kMicrosecondsPerSecond + now.tv_nsec / 1000;
}

void Fill(QorDateTime* out, const struct tm& time, int64_t microseconds) {
    // struct tm counts years from 1900 and months from 0.
    out->year = static_cast<uint16_t>(time.tm_year + 1900);
    out->month = static_cast<uint16_t>(time.tm_mon + 1);
    out->day = static_cast<uint16_t>(time.tm_mday);
    out->hour = static_cast<uint16_t>(time.tm_hour);
    out->minute = static_cast<uint16_t>(time.tm_min);
    out->second = static_cast<uint16_t>(time.tm_sec);
    out->microsecond = static_cast<uint32_t>(microseconds);
}

// Splits into whole seconds and the microseconds past them, rounding towards the past.
void Split(int64_t microseconds, time_t* seconds, int64_t* rest) {
    int64_t whole = microseconds / kMicrosecondsPerSecond;
    int64_t part = microseconds % kMicrosecondsPerSecond;
    // Division truncates towards zero, so -1 gives whole 0 and part -1; the adjustment makes that
    // second -1 and 999999 microseconds, keeping the part in 0 to 999999.
    if (part < 0) {
        part += kMicrosecondsPerSecond;
        --whole;
    }
    *seconds = static_cast<time_t>(whole);
    *rest = part;
}

}  // namespace

extern "C" int qorRtcGetCurrentTick(uint64_t* tick) {
    if (!tick) return HostError::kBadArgument;
    if (s_fail) return HostError::kIoError;
    *tick = static_cast<uint64_t>(NowMicroseconds());
    return 0;
}

extern "C" int qorRtcGetCurrentClock(QorDateTime* time, int timeZoneMinutes) {
    if (!time || timeZoneMinutes < -kMaxTimeZoneMinutes || timeZoneMinutes > kMaxTimeZoneMinutes)
        return HostError::kBadArgument;
    if (s_fail) return HostError::kIoError;
    time_t seconds;
    int64_t rest;
    // The offset is added before the split, so the UTC conversion below yields the zone's wall
    // clock: 90 minutes adds 5400000000 microseconds.
    Split(NowMicroseconds() + int64_t{timeZoneMinutes} * 60 * kMicrosecondsPerSecond, &seconds, &rest);
    struct tm fields{};
    // Null means the year does not fit; the caller's time is then left unwritten.
    if (!::gmtime_r(&seconds, &fields)) return HostError::kIoError;
    Fill(time, fields, rest);
    return 0;
}

extern "C" int qorRtcGetCurrentClockLocalTime(QorDateTime* time) {
    if (!time) return HostError::kBadArgument;
    if (s_fail) return HostError::kIoError;
    time_t seconds;
    int64_t rest;
    Split(NowMicroseconds(), &seconds, &rest);
    struct tm fields{};
    // Uses the process's time zone, where the call above takes an explicit offset.
    if (!::localtime_r(&seconds, &fields)) return HostError::kIoError;
    Fill(time, fields, rest);
    return 0;
}

namespace HostControl {
// Holds until called with false, and fails the manual clock too.
void FailClock(bool fail) { s_fail = fail; }
}  // namespace HostControl

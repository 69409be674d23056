// The UTF-16 date and time formatter and the clock readers.
#include "hux/FileUtil.h"
#include "hux/Format.h"
#include "huxhost/kernel/Rtc.h"

namespace {

// The expansions of %x, %X and %c: empty until set.
String16 s_dateFormat;
String16 s_timeFormat;
String16 s_dateTimeFormat;

// %x, %X and %c may name each other (or themselves): expansions nest at most this deep.
constexpr int kMaxPatternDepth = 3;

// Given to callers when the clock cannot be read, so that the record still holds a valid date.
constexpr DateTime kClockFailedDate = {2004, 1, 1, 0, 0, 0, 0};

// Returns the units written without the terminator. Output that does not fit is cut, and the
// result is terminated whenever capacity is positive.
int Format(const DateTime& record, char16_t* destination, int capacity, const char16_t* pattern, int depth) {
    if (capacity <= 0) return 0;
    if (pattern == nullptr || capacity == 1) {
        destination[0] = 0;
        return 0;
    }
    // One unit stays reserved for the terminator. Since written never exceeds room, the final
    // store is always in bounds.
    const int room = capacity - 1;
    int written = 0;
    // Adds what qorHuxSwprintf wrote, never more than the room left.
    auto number = [&](const char16_t* format, int value) {
        const int length = qorHuxSwprintf(destination + written, capacity - written, format, value);
        // The returned length may exceed what fits: with room 3 and 2 units written, a length of 4
        // adds only 1.
        written += length < room - written ? length : room - written;
    };
    auto text = [&](const char16_t* units) {
        for (; *units != 0 && written < room; ++units) destination[written++] = *units;
    };
    auto nested = [&](const String16& format) {
        // The outer call has depth 0, so a date format that names %x expands three times and then
        // adds nothing. The terminator a nested call writes is overwritten by whatever follows.
        if (depth < kMaxPatternDepth) {
            written += Format(record, destination + written, capacity - written, format.Data(), depth + 1);
        }
    };

    for (const char16_t* p = pattern; *p != 0 && written < room; ++p) {
        if (*p != u'%') {
            destination[written++] = *p;
            continue;
        }
        const char16_t conversion = *++p;
        // A lone % at the end is dropped; leaving here keeps the loop's ++p from stepping past the
        // terminator.
        if (conversion == 0) break;
        switch (conversion) {
            case u'H': number(u"%d", record.hour); break;
            // Maps 0 to 23 onto 12, 1 to 11: hour 0 gives 11 % 12 + 1 = 12, and hour 13 gives 24 %
            // 12 + 1 = 1.
            case u'I': number(u"%d", (record.hour + 11) % 12 + 1); break;
            case u'M': number(u"%02d", record.minute); break;
            case u'S': number(u"%02d", record.second); break;
            case u'Y': number(u"%d", record.year); break;
            case u'y': number(u"%02d", record.year % 100); break;
            case u'd': number(u"%d", record.day); break;
            case u'm': number(u"%d", record.month); break;
            case u'p': text(record.hour < 12 ? u"AM" : u"PM"); break;
            case u'x': nested(s_dateFormat); break;
            case u'X': nested(s_timeFormat); break;
            case u'c': nested(s_dateTimeFormat); break;
            // Needs no check of its own, as the loop condition has already ensured room for one
            // unit.
            case u'%': destination[written++] = u'%'; break;
            // An unknown conversion disappears together with its % sign.
            default: break;
        }
    }
    destination[written] = 0;
    return written;
}

DateTime* ReadClock(DateTime* record, bool local) {
    if (record == nullptr) return nullptr;
    uint64_t tick;
    QorDateTime now;
    // Both calls must succeed; the tick serves only as a first check and its value is not used.
    const bool read = qorRtcGetCurrentTick(&tick) >= 0 &&
                      (local ? qorRtcGetCurrentClockLocalTime(&now) : qorRtcGetCurrentClock(&now, 0)) >= 0;
    if (!read) {
        *record = kClockFailedDate;
        // Failure still returns the record, so null only ever means that the caller passed null.
        return record;
    }
    *record = {now.year, now.month, now.day, now.hour, now.minute, now.second, now.microsecond};
    return record;
}

}  // namespace

extern "C" {

HUX_EXPORT int qorHuxFormatDateTime(const DateTime* record, char16_t* destination, int capacity,
                                    const char16_t* pattern) {
    if (destination == nullptr || capacity <= 0) return 0;
    // A missing record yields an empty string rather than leaving the destination unset.
    if (record == nullptr) {
        destination[0] = 0;
        return 0;
    }
    return Format(*record, destination, capacity, pattern, 0);
}

HUX_EXPORT DateTime* qorHuxGetCurrentDateTime(DateTime* record) { return ReadClock(record, false); }

HUX_EXPORT DateTime* qorHuxGetCurrentLocalDateTime(DateTime* record) { return ReadClock(record, true); }

// The pattern is stored as text and interpreted at each later %x, so a change affects only later
// formatting.
HUX_EXPORT void qorHuxSetDateFormat(const char16_t* pattern) { s_dateFormat.Assign(pattern); }

HUX_EXPORT void qorHuxSetTimeFormat(const char16_t* pattern) { s_timeFormat.Assign(pattern); }

// This pattern may itself use %x and %X: "%x %X" puts those expansions at depth 2, within the
// limit.
HUX_EXPORT void qorHuxSetDateTimeFormat(const char16_t* pattern) { s_dateTimeFormat.Assign(pattern); }

}  // extern "C"

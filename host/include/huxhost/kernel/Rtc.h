// qorRtc: the real-time clock. Tests can pin it (HostControl.h).
#pragma once
#include <cstdint>

#include "huxhost/HostApi.h"

extern "C" {

struct QorDateTime {
    uint16_t year, month, day, hour, minute, second;
    uint32_t microsecond;
};

HOST_API int qorRtcGetCurrentTick(uint64_t* tick);  // microseconds
HOST_API int qorRtcGetCurrentClock(QorDateTime* time, int timeZoneMinutes);
HOST_API int qorRtcGetCurrentClockLocalTime(QorDateTime* time);
}

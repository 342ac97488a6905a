// Calendar conversion between broken-down dates and unsigned 32-bit seconds
// since 1970-01-01 00:00:00, Gregorian, without time zones or daylight
// saving; the range is 1970-01-01 to 2106-02-07 06:28:15.
#pragma once
#include <cstdint>

struct BrokenDownTime {
    int32_t sec;    // 0 to 59
    int32_t min;    // 0 to 59
    int32_t hour;   // 0 to 23
    int32_t mday;   // 1 to 31
    int32_t mon;    // 0 = January to 11
    int32_t year;   // years since 1900
    int32_t wday;   // 0 = Sunday to 6
    int32_t yday;   // 0 to 365
    int32_t isdst;  // always 0
};

// Reads sec, min, hour, mday, mon and year; out-of-range fields carry over.
uint32_t tm_to_seconds(const BrokenDownTime& time);
// Fills and returns one static record, overwritten by every call.
BrokenDownTime& seconds_to_tm(const uint32_t& seconds);

// Date arithmetic by day counts: leap days are counted from the year before
// the month's year for January and February, so that February 29 falls into
// the right year; the reverse walks whole years, then months.
#include "foundation/Calendar.h"

namespace {

constexpr int32_t kMonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool IsLeap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

BrokenDownTime result;

}  // namespace

uint32_t tm_to_seconds(const BrokenDownTime& t) {
    int32_t y = t.year + 1900 + t.mon / 12;
    int32_t m = t.mon % 12;
    if (m < 0) {
        m += 12;
        y -= 1;
    }
    int32_t l = m < 2 ? y - 1 : y;
    int64_t days = static_cast<int64_t>(y - 1970) * 365 + kMonthStart[m] + (t.mday - 1) + (l - 1968) / 4 -
                   (l - 1900) / 100 + (l - 1600) / 400;
    uint32_t seconds = static_cast<uint32_t>(days);
    seconds = seconds * 24u + static_cast<uint32_t>(t.hour);
    seconds = seconds * 60u + static_cast<uint32_t>(t.min);
    seconds = seconds * 60u + static_cast<uint32_t>(t.sec);
    return seconds;
}

BrokenDownTime& seconds_to_tm(const uint32_t& seconds) {
    uint32_t s = seconds;
    result.sec = static_cast<int32_t>(s % 60);
    s /= 60;
    result.min = static_cast<int32_t>(s % 60);
    s /= 60;
    result.hour = static_cast<int32_t>(s % 24);
    uint32_t d = s / 24;
    result.wday = static_cast<int32_t>((d + 4) % 7);
    int32_t year = 1970;
    for (;;) {
        uint32_t length = IsLeap(year) ? 366 : 365;
        if (d < length)
            break;
        d -= length;
        ++year;
    }
    result.year = year - 1900;
    result.yday = static_cast<int32_t>(d);
    int32_t leap = IsLeap(year) ? 1 : 0;
    int32_t mon = 11;
    while (mon > 0 && static_cast<int32_t>(d) < kMonthStart[mon] + (mon >= 2 ? leap : 0))
        --mon;
    result.mon = mon;
    result.mday = static_cast<int32_t>(d) - kMonthStart[mon] - (mon >= 2 ? leap : 0) + 1;
    result.isdst = 0;
    return result;
}

// The random generator against std::mt19937 put into the same state, the
// single-precision rounding of draws, and the calendar against timegm and
// gmtime_r on every day from 1970 to 2106.
#include <gtest/gtest.h>

#include <ctime>
#include <random>

#include "foundation/Calendar.h"
#include "foundation/Random.h"
#include "support/ReferenceMt19937.h"

// The generator is one process-wide sequence and the reference a separate object, so each loop
// draws from both in step. One extra draw on either side would shift every later pair.
TEST(Random, OutputsAreThoseOfMt19937InTheSameState) {
    // Never seeded: the sequence of seed 4357 (this must run first in the
    // process, before any other test seeds the generator).
    std::mt19937 unseeded = ReferenceMt19937(4357);
    // The literal values pin the reference as well as the generator, so a mistake common to both
    // would still show.
    for (uint32_t want : {3510405877u, 4290933890u, 2191955339u}) {
        EXPECT_EQ(unseeded(), want);
        EXPECT_EQ(random_next(), want);
    }

    for (uint32_t seed : {1u, 6u, 123456789u, 0xFFFFFFFFu}) {
        random_seed(seed);
        std::mt19937 ref = ReferenceMt19937(seed);
        // The generator's state holds 624 words, so 10000 draws make it renew the whole state many
        // times, not just use the first block.
        for (int i = 0; i < 10000; ++i)
            ASSERT_EQ(random_next(), ref()) << "seed " << seed << " draw " << i;
    }
    // Seeds 2n and 2n + 1 and repeated seedings give the same sequence.
    random_seed(6);
    // The two declarators are evaluated left to right, so a is the first draw and b the second.
    uint32_t a = random_next(), b = random_next();
    random_seed(7);
    EXPECT_EQ(random_next(), a);
    EXPECT_EQ(random_next(), b);
    // Seed 0 pairs with seed 1 (n = 0), so its draws are compared with the reference for 1.
    random_seed(0);
    std::mt19937 one = ReferenceMt19937(1);
    EXPECT_EQ(random_next(), one());
}

TEST(Random, DrawsRoundToSinglePrecision) {
    EXPECT_EQ(random_output_to_unit(0), 0.0f);
    EXPECT_EQ(random_output_to_unit(4294967295u), 1.0f);
    // Floats just below 1 are 2^-24 apart, which is 256 in units of the raw output. 4294967168 is
    // 2^32 - 128, exactly halfway, and the tie goes to the even neighbour 1.0; one less rounds
    // down to 0.99999994. A unit draw can therefore be exactly 1, and callers cannot treat the
    // range as half open.
    EXPECT_EQ(random_output_to_unit(4294967168u), 1.0f);
    EXPECT_LT(random_output_to_unit(4294967167u), 1.0f);
    EXPECT_EQ(random_output_to_unit(4294967167u), 0.99999994f);
    EXPECT_EQ(random_output_to_unit(1u << 31), 0.5f);
    random_seed(99);
    std::mt19937 ref = ReferenceMt19937(99);
    for (int i = 0; i < 1000; ++i) {
        // The division by 2^32 is exact in double, so the cast to float is the only rounding.
        float want = static_cast<float>(static_cast<double>(ref()) / 4294967296.0);
        float got = random_unit();
        ASSERT_EQ(got, want);
        ASSERT_GE(got, 0.0f);
        ASSERT_LE(got, 1.0f);
    }
}

TEST(Calendar, AgreesWithTimegmAndGmtimeOnEveryDay) {
    BrokenDownTime t{};
    t.mday = 1;
    t.year = 99;
    // Months outside 0 to 11 carry into the year: month 12 of 1999 is January 2000, and month -1
    // of 2000 is December 1999.
    t.mon = 12;
    EXPECT_EQ(tm_to_seconds(t), 946684800u);  // 2000-01-01
    t.year = 100;
    t.mon = -1;
    EXPECT_EQ(tm_to_seconds(t), 944006400u);  // 1999-12-01
    t = BrokenDownTime{0, 0, 0, 1, 2, 100, 0, 0, 0};
    EXPECT_EQ(tm_to_seconds(t), 951868800u);
    BrokenDownTime& leap = seconds_to_tm(951782400u);
    EXPECT_EQ(leap.mon, 1);
    EXPECT_EQ(leap.mday, 29);
    // yday counts from 0: 31 days of January plus 28 of February give 59.
    EXPECT_EQ(leap.yday, 59);
    EXPECT_EQ(leap.wday, 2);
    uint32_t zero = 0;
    BrokenDownTime& epoch = seconds_to_tm(zero);
    // Each call overwrites the previous result, so the fields of leap had to be checked before
    // this one.
    EXPECT_EQ(&epoch, &leap);  // one static record
    EXPECT_EQ(epoch.year, 70);
    EXPECT_EQ(epoch.wday, 4);
    uint32_t last = 0xFFFFFFFFu;
    BrokenDownTime& end = seconds_to_tm(last);
    EXPECT_EQ(end.year, 206);
    EXPECT_EQ(end.mon, 1);
    EXPECT_EQ(end.mday, 7);
    EXPECT_EQ(end.hour, 6);
    EXPECT_EQ(end.min, 28);
    EXPECT_EQ(end.sec, 15);

    // The loop runs from day 0 to day 49710, the last that starts within 32 bits.
    for (int64_t day = 0; day * 86400 <= 0xFFFFFFFFLL; ++day) {
        // A different time of day every day, within the 32-bit range.
        int64_t s64 = day * 86400 + (day * 7919) % 86400;
        if (s64 > 0xFFFFFFFFLL)
            s64 = 0xFFFFFFFFLL;
        time_t now = static_cast<time_t>(s64);
        struct tm ref;
        ASSERT_NE(gmtime_r(&now, &ref), nullptr);
        uint32_t s = static_cast<uint32_t>(s64);
        BrokenDownTime& got = seconds_to_tm(s);
        ASSERT_EQ(got.sec, ref.tm_sec) << s;
        ASSERT_EQ(got.min, ref.tm_min) << s;
        ASSERT_EQ(got.hour, ref.tm_hour) << s;
        ASSERT_EQ(got.mday, ref.tm_mday) << s;
        ASSERT_EQ(got.mon, ref.tm_mon) << s;
        ASSERT_EQ(got.year, ref.tm_year) << s;
        ASSERT_EQ(got.wday, ref.tm_wday) << s;
        ASSERT_EQ(got.yday, ref.tm_yday) << s;
        ASSERT_EQ(got.isdst, 0);
        // Weekday, day of the year and isdst are left 0, so the seconds must come from the date
        // and time fields alone.
        BrokenDownTime back{ref.tm_sec, ref.tm_min, ref.tm_hour, ref.tm_mday, ref.tm_mon, ref.tm_year, 0, 0, 0};
        ASSERT_EQ(tm_to_seconds(back), s);
        ASSERT_EQ(static_cast<int64_t>(timegm(&ref)), s64);
    }
}

TEST(Random, SmallHelpers) {
    int32_t a = 3, b = 3, c = 4;
    EXPECT_FALSE(ints_differ(a, b));
    EXPECT_TRUE(ints_differ(a, c));
    EXPECT_EQ(point_distance(0, 0, 3, 4), 5.0);
}

/*
 * Unit tests for the datetime functions: fixed timestamps converted both ways, a round trip
 * stepping across the whole 32-bit range, leap years and month lengths, validation bounds,
 * carrying of out-of-range fields, and the fatal checks on misuse. make takes the date year first
 * and reorders it into DateTime's field order, and the small wrappers take values so temporaries
 * can be passed by address.
 */
#include "datetime/datetime.h"

#include <gtest/gtest.h>

#include "zova_hal/debug/zova_hal_debug.h"

namespace {

// hour, minute, second, day, month, year, weekday
DateTime make(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second, uint8_t weekday) {
    // The braces fill fields in declaration order, hour first, so the arguments follow that order
    // rather than the parameters' order.
    return DateTime{hour, minute, second, day, month, year, weekday};
}

uint32_t timestamp_of(DateTime dt) {
    return datetime_datetime_to_timestamp(&dt);
}

bool valid(DateTime dt) {
    return datetime_validate_datetime(&dt);
}

void expect_same(const DateTime& a, const DateTime& b, uint32_t timestamp) {
    EXPECT_EQ(a.year, b.year) << timestamp;
    EXPECT_EQ(a.month, b.month) << timestamp;
    EXPECT_EQ(a.day, b.day) << timestamp;
    EXPECT_EQ(a.hour, b.hour) << timestamp;
    EXPECT_EQ(a.minute, b.minute) << timestamp;
    EXPECT_EQ(a.second, b.second) << timestamp;
    EXPECT_EQ(a.weekday, b.weekday) << timestamp;
}

TEST(DatetimeTest, KnownTimestampsBothWays) {
    struct Case {
        uint32_t timestamp;
        DateTime datetime;
    };
    // The cases pin the edges: the epoch on a Thursday (weekday 4), 2000-02-29 from the 400-year
    // rule, 2100 going from February 28 to March 1 because it is not a leap year, and 4294967295,
    // the last 32-bit second, on 2106-02-07 06:28:15.
    const Case cases[] = {
        {0, make(1970, 1, 1, 0, 0, 0, 4)},
        {86399, make(1970, 1, 1, 23, 59, 59, 4)},
        {951782400, make(2000, 2, 29, 0, 0, 0, 2)},
        {951868800, make(2000, 3, 1, 0, 0, 0, 3)},
        {946684799, make(1999, 12, 31, 23, 59, 59, 5)},
        {1709164800, make(2024, 2, 29, 0, 0, 0, 4)},
        {1735689599, make(2024, 12, 31, 23, 59, 59, 2)},
        {4107542399u, make(2100, 2, 28, 23, 59, 59, 7)},
        {4107542400u, make(2100, 3, 1, 0, 0, 0, 1)},
        {4294967295u, make(2106, 2, 7, 6, 28, 15, 7)},
    };
    for(const auto& c : cases) {
        DateTime dt{};
        datetime_timestamp_to_datetime(c.timestamp, &dt);
        expect_same(dt, c.datetime, c.timestamp);
        // Each expected DateTime must also convert back to its timestamp, with its weekday
        // ignored.
        EXPECT_EQ(datetime_datetime_to_timestamp(&c.datetime), c.timestamp);
    }
}

// t is 64-bit so it can pass UINT32_MAX and end the loop; each step is 3 days plus 3607 seconds,
// so the time of day moves by 1 h 0 min 7 s each time.
TEST(DatetimeTest, RoundTripAcrossTheRange) {
    // A step that is prime in seconds, so every time of day and day of month turns up.
    for(uint64_t t = 0; t <= UINT32_MAX; t += 86400 * 3 + 3607) {
        DateTime dt{};
        datetime_timestamp_to_datetime(static_cast<uint32_t>(t), &dt);
        // ASSERT stops at the first mismatch rather than repeating it across thousands of steps.
        ASSERT_EQ(datetime_datetime_to_timestamp(&dt), t);
        ASSERT_GE(dt.day, 1);
        ASSERT_LE(dt.day, datetime_get_days_per_month(datetime_is_leap_year(dt.year), dt.month));
    }
}

TEST(DatetimeTest, LeapYearsAndMonthLengths) {
    // 1900 and 2100 are divisible by 100 but not by 400, so they are common years; 2000 is
    // divisible by 400.
    EXPECT_FALSE(datetime_is_leap_year(1900));
    EXPECT_TRUE(datetime_is_leap_year(2000));
    EXPECT_TRUE(datetime_is_leap_year(2024));
    EXPECT_FALSE(datetime_is_leap_year(2023));
    EXPECT_FALSE(datetime_is_leap_year(2100));
    EXPECT_EQ(datetime_get_days_per_year(1900), 365);
    EXPECT_EQ(datetime_get_days_per_year(2000), 366);
    EXPECT_EQ(datetime_get_days_per_year(2100), 365);

    const uint8_t common[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int total[2] = {0, 0};
    // Only February differs between the two rows, and each row must total its year length.
    for(uint8_t month = 1; month <= 12; month++) {
        EXPECT_EQ(datetime_get_days_per_month(false, month), common[month - 1]);
        EXPECT_EQ(datetime_get_days_per_month(true, month), common[month - 1] + (month == 2 ? 1 : 0));
        total[0] += datetime_get_days_per_month(false, month);
        total[1] += datetime_get_days_per_month(true, month);
    }
    EXPECT_EQ(total[0], 365);
    EXPECT_EQ(total[1], 366);
}

TEST(DatetimeTest, Validate) {
    // February 29 of a leap year and both ends of the year range are the in-range extremes.
    const DateTime good = make(2024, 2, 29, 23, 59, 59, 4);
    EXPECT_TRUE(datetime_validate_datetime(&good));
    EXPECT_TRUE(valid(make(2000, 1, 1, 0, 0, 0, 1)));
    EXPECT_TRUE(valid(make(2099, 12, 31, 0, 0, 0, 7)));

    // Each entry breaks exactly one field and names it for the failure message.
    const struct {
        const char* name;
        DateTime dt;
    } bad[] = {
        {"hour", make(2024, 2, 29, 24, 0, 0, 4)},
        {"minute", make(2024, 2, 29, 0, 60, 0, 4)},
        {"second", make(2024, 2, 29, 0, 0, 60, 4)},
        {"year before", make(1999, 12, 31, 0, 0, 0, 5)},
        {"year after", make(2100, 1, 1, 0, 0, 0, 5)},
        {"month 0", make(2024, 0, 1, 0, 0, 0, 1)},
        {"month 13", make(2024, 13, 1, 0, 0, 0, 1)},
        {"day 0", make(2024, 1, 0, 0, 0, 0, 1)},
        {"day 32", make(2024, 1, 32, 0, 0, 0, 1)},
        {"February 29 of a common year", make(2023, 2, 29, 0, 0, 0, 3)},
        {"February 30", make(2024, 2, 30, 0, 0, 0, 5)},
        {"April 31", make(2024, 4, 31, 0, 0, 0, 3)},
        {"weekday 0", make(2024, 1, 1, 0, 0, 0, 0)},
        {"weekday 8", make(2024, 1, 1, 0, 0, 0, 8)},
    };
    for(const auto& b : bad) EXPECT_FALSE(datetime_validate_datetime(&b.dt)) << b.name;
}

// Month 255 of 2000 is 254 months after January 2000, which is 21 years and 2 months, so it lands
// on March 2021.
TEST(DatetimeTest, OutOfRangeFieldsCarryOverWithoutCrashing) {
    // Month 13 is January of the next year; day 0 the last day of the month before.
    EXPECT_EQ(timestamp_of(make(2023, 13, 1, 0, 0, 0, 0)),
              timestamp_of(make(2024, 1, 1, 0, 0, 0, 0)));
    // 2024 is a leap year, so March 0 is February 29 and February 30 is March 1.
    EXPECT_EQ(timestamp_of(make(2024, 3, 0, 0, 0, 0, 0)),
              timestamp_of(make(2024, 2, 29, 0, 0, 0, 0)));
    EXPECT_EQ(timestamp_of(make(2024, 2, 30, 0, 0, 0, 0)),
              timestamp_of(make(2024, 3, 1, 0, 0, 0, 0)));
    // 255 months run 21 years on (and the weekday is ignored).
    EXPECT_EQ(timestamp_of(make(2000, 255, 1, 0, 0, 0, 99)),
              timestamp_of(make(2021, 3, 1, 0, 0, 0, 1)));
}

TEST(DatetimeDeathTest, MisuseIsFatal) {
    // A failed zova_check exits with ZOVA_HAL_CRASH_EXIT_STATUS after printing zova_check failed;
    // EXPECT_EXIT runs each call in a child process.
    const auto crash = testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS);
    // Months 0 and 13 lie just outside 1-12.
    EXPECT_EXIT(datetime_get_days_per_month(false, 0), crash, "zova_check failed");
    EXPECT_EXIT(datetime_get_days_per_month(true, 13), crash, "zova_check failed");
    EXPECT_EXIT(datetime_validate_datetime(nullptr), crash, "zova_check failed");
    EXPECT_EXIT(datetime_datetime_to_timestamp(nullptr), crash, "zova_check failed");
    EXPECT_EXIT(datetime_timestamp_to_datetime(0, nullptr), crash, "zova_check failed");
}

} // namespace

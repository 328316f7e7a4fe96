/*
 * Converts between calendar fields and seconds since 1970 by counting whole days: year lengths
 * come from the leap rule, and month lengths from a two-row table chosen by the leap flag. The
 * forward conversion carries out-of-range months and days over, while the reverse one peels whole
 * years, then whole months, off the day count. Validation checks every field against the clock's
 * ranges and uses the same table for the day's upper bound.
 */
#include "datetime/datetime.h"

#include "zova/core/check.h"

namespace {

constexpr uint32_t DATETIME_SECONDS_PER_DAY = 24 * 60 * 60;
constexpr uint16_t DATETIME_EPOCH_YEAR = 1970;
// 1970-01-01 was a Thursday (weekday 4).
constexpr uint32_t DATETIME_EPOCH_WEEKDAY_SHIFT = 3;

// Row 0 holds common-year lengths and row 1 leap-year lengths; columns are month minus one.
constexpr uint8_t datetime_days_per_month[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

} // namespace

bool datetime_validate_datetime(const DateTime* datetime) {
    zova_check(datetime);
    const DateTime& dt = *datetime;
    // The month checks come before the day check, so && stops a bad month before it reaches the
    // fatal check in datetime_get_days_per_month; the day limit depends on year too, so 2023-02-29
    // fails while 2024-02-29 passes.
    return dt.hour < 24 && dt.minute < 60 && dt.second < 60 && dt.year >= 2000 && dt.year <= 2099 &&
           dt.month >= 1 && dt.month <= 12 && dt.day >= 1 &&
           dt.day <= datetime_get_days_per_month(datetime_is_leap_year(dt.year), dt.month) &&
           dt.weekday >= 1 && dt.weekday <= 7;
}

bool datetime_is_leap_year(uint16_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint16_t datetime_get_days_per_year(uint16_t year) {
    return datetime_is_leap_year(year) ? 366 : 365;
}

uint8_t datetime_get_days_per_month(bool leap_year, uint8_t month) {
    zova_check(month >= 1 && month <= 12);
    return datetime_days_per_month[leap_year ? 1 : 0][month - 1];
}

uint32_t datetime_datetime_to_timestamp(const DateTime* datetime) {
    zova_check(datetime);
    const DateTime& dt = *datetime;

    int64_t days = 0;
    uint16_t year = DATETIME_EPOCH_YEAR;
    for(; year < dt.year; year++) days += datetime_get_days_per_year(year);
    // Months past December run on into the following years.
    for(uint8_t month = 1; month < dt.month; month++) {
        // Example 2023-14-01: months 1 to 12 add 2023's 365 days, then month 13 has index 0, so
        // year becomes 2024 and January's 31 days are added, landing on 2024-02-01.
        int index = (month - 1) % 12;
        if(month > 1 && index == 0) year++;
        days += datetime_days_per_month[datetime_is_leap_year(year) ? 1 : 0][index];
    }
    // Day 0 subtracts one day; int64_t keeps a negative total until the final cast.
    days += static_cast<int64_t>(dt.day) - 1;

    int64_t seconds = days * DATETIME_SECONDS_PER_DAY + dt.hour * 3600 + dt.minute * 60 + dt.second;
    return static_cast<uint32_t>(seconds);
}

void datetime_timestamp_to_datetime(uint32_t timestamp, DateTime* datetime) {
    zova_check(datetime);
    uint32_t days = timestamp / DATETIME_SECONDS_PER_DAY;
    const uint32_t seconds = timestamp % DATETIME_SECONDS_PER_DAY;

    // Day 0 of the count was a Thursday: (0 + 3) % 7 + 1 = 4.
    datetime->weekday = static_cast<uint8_t>((days + DATETIME_EPOCH_WEEKDAY_SHIFT) % 7 + 1);
    datetime->hour = static_cast<uint8_t>(seconds / 3600);
    datetime->minute = static_cast<uint8_t>(seconds / 60 % 60);
    datetime->second = static_cast<uint8_t>(seconds % 60);

    uint16_t year = DATETIME_EPOCH_YEAR;
    // Once whole years are removed, days is the zero-based day of the year, which the month loop
    // then reduces to the zero-based day of the month.
    while(days >= datetime_get_days_per_year(year)) {
        days -= datetime_get_days_per_year(year);
        year++;
    }
    const bool leap = datetime_is_leap_year(year);
    uint8_t month = 1;
    while(days >= datetime_get_days_per_month(leap, month)) {
        days -= datetime_get_days_per_month(leap, month);
        month++;
    }
    datetime->year = year;
    datetime->month = month;
    datetime->day = static_cast<uint8_t>(days + 1);
}

// Calendar date and time of day, as the real-time clock keeps it, and conversions to and
// from seconds since 1970-01-01 00:00:00 UTC.
#pragma once

#include <cstdint>

typedef struct {
    uint8_t hour;     // 0-23
    uint8_t minute;   // 0-59
    uint8_t second;   // 0-59
    uint8_t day;      // 1-31
    uint8_t month;    // 1-12
    uint16_t year;    // 2000-2099
    uint8_t weekday;  // 1 = Monday ... 7 = Sunday
} DateTime;

// True when every field is in range for the clock: time of day, year 2000-2099, month
// 1-12, a day that exists in that month and weekday 1-7.
bool datetime_validate_datetime(const DateTime* datetime);

// Gregorian leap year: divisible by 4, and not by 100 unless by 400.
bool datetime_is_leap_year(uint16_t year);

// 365 or 366.
uint16_t datetime_get_days_per_year(uint16_t year);

// Days of `month` (1-12; anything else is fatal) in a leap or common year.
uint8_t datetime_get_days_per_month(bool leap_year, uint8_t month);

// Seconds since 1970-01-01 00:00:00 (the weekday is ignored). Fields out of range are
// carried over like a calendar would (month 13 is January of the next year, day 0 the last
// day of the month before); the result wraps at 32 bits.
uint32_t datetime_datetime_to_timestamp(const DateTime* datetime);

// The date, time and weekday of `timestamp` seconds since 1970-01-01 00:00:00.
void datetime_timestamp_to_datetime(uint32_t timestamp, DateTime* datetime);

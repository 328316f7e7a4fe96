// Calendar date and time of day, as the real-time clock keeps it.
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

// Real-time clock. On the host it runs as an offset from the host's clock, kept in the file
// "rtc.bin" of the state folder, so a time set once survives resets. With the stepped kernel
// clock it advances with the kernel tick from the host time at start, so stepped runs stay
// reproducible.
#pragma once

#include <cstdint>

#include "datetime/datetime.h"

// Loads the offset. Part of zova_hal_init_early(); needs an initialised kernel.
void zova_hal_rtc_init(void);

// Current date and time.
void zova_hal_rtc_get_datetime(DateTime* datetime);

// Sets the clock. The fields must form a valid date and time of 2000-2099 (weekday is
// recomputed from the date); anything else is fatal.
void zova_hal_rtc_set_datetime(const DateTime* datetime);

// Seconds since 1970-01-01 00:00:00 UTC.
uint32_t zova_hal_rtc_get_timestamp(void);

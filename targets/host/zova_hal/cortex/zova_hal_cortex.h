// Processor core: busy-wait timers and delays on a monotonic microsecond counter (the host's
// monotonic clock here). They never give the CPU up.
#pragma once

#include <cstdint>

typedef struct {
    uint32_t start;  // counter value at the start, microseconds
    uint32_t value;  // length, microseconds
} ZovaHalCortexTimer;

// The microsecond counter (wraps at 32 bits).
uint32_t zova_hal_cortex_get_us(void);

// A timer that expires `timeout_us` microseconds from now.
ZovaHalCortexTimer zova_hal_cortex_timer_get(uint32_t timeout_us);

// Whether the timer's time has passed (wrap-safe for lengths below 2^31 µs).
bool zova_hal_cortex_timer_is_expired(ZovaHalCortexTimer timer);

// Spins until the timer has expired.
void zova_hal_cortex_timer_wait(ZovaHalCortexTimer timer);

// Spins for `microseconds`.
void zova_hal_cortex_delay_us(uint32_t microseconds);

/*
 * Implements the busy-wait timers on the host's steady clock. Its microsecond count is cut to 32
 * bits, and expiry is judged on unsigned elapsed time.
 */
#include "zova_hal/cortex/zova_hal_cortex.h"

#include <chrono>

uint32_t zova_hal_cortex_get_us(void) {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

ZovaHalCortexTimer zova_hal_cortex_timer_get(uint32_t timeout_us) {
    return ZovaHalCortexTimer{zova_hal_cortex_get_us(), timeout_us};
}

bool zova_hal_cortex_timer_is_expired(ZovaHalCortexTimer timer) {
    // Unsigned subtraction wraps. For example, start 4294967290 and now 10 give an elapsed 16, so
    // a 10 µs timer reads as expired.
    return zova_hal_cortex_get_us() - timer.start >= timer.value;
}

void zova_hal_cortex_timer_wait(ZovaHalCortexTimer timer) {
    while(!zova_hal_cortex_timer_is_expired(timer)) {
    }
}

void zova_hal_cortex_delay_us(uint32_t microseconds) {
    zova_hal_cortex_timer_wait(zova_hal_cortex_timer_get(microseconds));
}

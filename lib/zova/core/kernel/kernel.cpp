/*
 * Maps the kernel utilities onto the host kernel. Context queries and the tick come straight from
 * it, and a tick is fixed at one millisecond. Delays either block through the kernel or spin on
 * the host's steady clock.
 */
#include "zova/core/kernel/kernel.h"

#include <chrono>

#include "kernel/kernel.h"
#include "zova/core/check.h"

bool zova_kernel_is_irq_or_masked(void) {
    // Masked interrupts count only after the scheduler has started.
    return kernel_in_isr() || (kernel_is_started() && kernel_interrupts_masked());
}

bool zova_kernel_is_running(void) {
    return kernel_is_started();
}

uint32_t zova_kernel_get_tick_frequency(void) {
    return 1000u;
}

uint32_t zova_ms_to_ticks(uint32_t milliseconds) {
    return milliseconds;
}

uint32_t zova_get_tick(void) {
    return kernel_tick_get();
}

void zova_delay_tick(uint32_t ticks) {
    zova_check(!zova_kernel_is_irq_or_masked());
    KernelTask* current = kernel_task_get_current();
    zova_check(current != nullptr);
    zova_check(current != kernel_task_get_idle());
    // Zero ticks yields instead of delaying, so tasks of equal priority still get to run.
    if(ticks == 0) {
        kernel_task_yield();
    } else {
        kernel_task_delay(ticks);
    }
}

void zova_delay_ms(uint32_t milliseconds) {
    const bool in_thread = !zova_kernel_is_irq_or_masked() && zova_kernel_is_running() &&
                           kernel_task_get_current() != nullptr;
    if(in_thread) {
        // One extra tick: the current tick is already partly over, so `ms` ticks alone could
        // end up to a millisecond early.
        if(milliseconds > 0 && milliseconds <= 4294967293u) {
            zova_delay_tick(zova_ms_to_ticks(milliseconds) + 1u);
        } else {
            zova_delay_tick(zova_ms_to_ticks(milliseconds));
        }
    } else {
        // Spins one millisecond at a time, so the total adds up to ms times 1000 microseconds
        // without a product that could overflow.
        for(uint32_t i = 0; i < milliseconds; i++) {
            zova_delay_us(1000u);
        }
    }
}

void zova_delay_us(uint32_t microseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
    // Busy wait: the loop gives nothing up until the steady clock passes the end point.
    while(std::chrono::steady_clock::now() < end) {
    }
}

// Kernel utilities: context queries, the tick and delays.
//
// One tick is one millisecond. Blocking delays give the CPU up to other threads; outside a
// running thread (before the scheduler starts, in an interrupt, with interrupts masked) the
// millisecond and microsecond delays spin instead.
#pragma once

#include <cstdint>

// True in an interrupt, or when the scheduler has started and interrupts are masked.
bool zova_kernel_is_irq_or_masked(void);

// True once the scheduler has been started.
bool zova_kernel_is_running(void);

// Ticks per second: 1000.
uint32_t zova_kernel_get_tick_frequency(void);

// Milliseconds to ticks (one tick is one millisecond).
uint32_t zova_ms_to_ticks(uint32_t milliseconds);

// Tick counter since start; safe from every context.
uint32_t zova_get_tick(void);

// Blocks the calling thread for `ticks`; 0 yields. Crashes in an interrupt or on the idle task.
void zova_delay_tick(uint32_t ticks);

// In a thread with the scheduler running and interrupts enabled: sleeps ms + 1 ticks for
// 1 <= ms <= 4294967293 (so at least `ms` whole milliseconds pass), else ms ticks. Elsewhere
// spins ms * 1000 microseconds.
void zova_delay_ms(uint32_t milliseconds);

// Spins for `microseconds` on the board's monotonic clock; never gives the CPU up.
void zova_delay_us(uint32_t microseconds);

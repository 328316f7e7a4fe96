// Small helpers shared by the synchronisation tests.
#pragma once

#include <functional>

#include "kernel/kernel.h"

// Interrupt context for the scope, entered from the test body (outside the CPU).
class IsrScope {
public:
    IsrScope() { kernel_isr_enter(7); }
    ~IsrScope() { kernel_isr_exit(false); }
    IsrScope(const IsrScope&) = delete;
    IsrScope& operator=(const IsrScope&) = delete;
};

// Ticks that `call` took on the kernel clock; for use on a task.
inline KernelTick ticks_taken(const std::function<void()>& call) {
    const KernelTick start = kernel_tick_get();
    call();
    return kernel_tick_get() - start;
}

#define ZOVA_CHECK_FAILED "zova_check failed"

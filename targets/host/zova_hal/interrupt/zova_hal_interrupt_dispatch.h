// Running a device model's interrupt handler in interrupt context.
//
// A model raises an interrupt from wherever its event happens: an outside host thread (host
// I/O) enters the kernel's interrupt context; a simulated task (a model's own timing task, or
// the firmware writing a pin that another party watches) masks interrupts for the handler, so
// the core runtime's interrupt rules hold inside it either way (no blocking, *_from_isr paths).
#pragma once

#include <cstdint>

#include "kernel/kernel.h"

template <typename Handler>
inline void zova_hal_interrupt_dispatch(uint32_t interrupt_id, Handler&& handler) {
    if(kernel_in_isr() || !kernel_is_started()) {
        handler();
    } else if(kernel_task_get_current() != nullptr) {
        kernel_critical_enter();
        handler();
        kernel_critical_exit();
    } else {
        kernel_isr_enter(interrupt_id);
        handler();
        kernel_isr_exit(true);
    }
}

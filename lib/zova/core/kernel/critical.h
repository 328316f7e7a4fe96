// Critical sections: short sections that interrupts and other threads cannot enter, used
// around the event loop's lists and links and around event flag updates.
#pragma once

#include <cstdint>

typedef struct {
    uint32_t isrm;        // saved interrupt mask (entered from an interrupt or with it masked)
    bool from_isr;        // entered in interrupt context
    bool kernel_running;  // entered from a thread with the scheduler running
} __ZovaCriticalInfo;

// From an interrupt or with interrupts already masked: raise the mask and keep the previous
// one; else with the scheduler running: a kernel critical section; else disable interrupts.
__ZovaCriticalInfo __zova_critical_enter(void);
// Undoes exactly what the matching enter did.
void __zova_critical_exit(__ZovaCriticalInfo info);

#define ZOVA_CRITICAL_ENTER() __ZovaCriticalInfo __zova_critical_info = __zova_critical_enter();
#define ZOVA_CRITICAL_EXIT() __zova_critical_exit(__zova_critical_info);

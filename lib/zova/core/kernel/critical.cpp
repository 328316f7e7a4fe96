#include "zova/core/kernel/critical.h"

#include "kernel/kernel.h"

// The host kernel masks interrupts with one lock that serves tasks and interrupt context
// alike, so all three cases of the device reduce to the same nesting section here; the
// record still says which case was entered.
__ZovaCriticalInfo __zova_critical_enter(void) {
    __ZovaCriticalInfo info = {};
    info.from_isr = kernel_in_isr();
    info.isrm = (info.from_isr || kernel_interrupts_masked()) ? 1u : 0u;
    info.kernel_running = !info.isrm && kernel_is_started();
    kernel_critical_enter();
    return info;
}

void __zova_critical_exit(__ZovaCriticalInfo info) {
    (void)info;
    kernel_critical_exit();
}

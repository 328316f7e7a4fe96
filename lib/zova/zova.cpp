/*
 * Brings up the core runtime in a fixed order (logging, records, threads, memory-library hooks),
 * only from thread context before the kernel starts, then starts the kernel and separately reaps
 * finished threads.
 */
#include "zova/zova.h"

#include "kernel/kernel.h"
#include "zova/core/check.h"
#include "zova/core/log/log.h"
#include "zova/core/memmgr/memmgr.h"
#include "zova/core/record/record.h"
#include "zova/core/thread/thread.h"
#include "zova_hal/power/zova_hal_power.h"

void zova_init(void) {
    zova_check(!kernel_in_isr() && !kernel_interrupts_masked());
    zova_check(!kernel_is_started());
    zova_log_init();
    zova_record_init();
    zova_thread_init();
    memmgr_install_library_hooks();
}

void zova_run(void) {
    kernel_start();
    zova_hal_power_host_wait();
}

void zova_background(void) {
    zova_thread_scrub();
}

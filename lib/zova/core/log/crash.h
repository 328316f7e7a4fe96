// Entries into the crash routine (see zova/core/check.h) for the host program and the kernel.
#pragma once

// Makes abort() (and every SIGABRT) enter the crash routine with "AbortHandler". Called by the
// program's entry point; tests may call it too.
void zova_crash_install_abort_handler(void);

// The kernel's assert hook (KernelConfig.assert_hook): logs the kernel's message and crashes
// with "FreeRTOS Assert". Never returns.
[[noreturn]] void zova_crash_kernel_assert(const char* message);

// Board debug interface and the halt at the end of the crash routine.
#pragma once

// Exit status of the host process after a crash report.
#define ZOVA_HAL_CRASH_EXIT_STATUS 86

// Enables / disables the hardware debug interface (on the host a flag).
void zova_hal_debug_enable(void);
void zova_hal_debug_disable(void);
bool zova_hal_debug_is_enabled(void);

// Whether a debugger is attached (on the host: a tracer on this process).
bool zova_hal_debug_is_attached(void);

// Stops the system for good. On the host: ends the process at once with
// ZOVA_HAL_CRASH_EXIT_STATUS, without running exit handlers.
[[noreturn]] void zova_hal_halt(void);

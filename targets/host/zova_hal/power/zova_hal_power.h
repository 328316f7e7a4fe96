// System power: reset and the insomnia votes that forbid deep sleep.
//
// On the host a reset starts the program again with the same command line (the state folder,
// and so the non-volatile area, survives it). The main host thread carries resets and quits
// out once the kernel runs: zova_hal_power_host_wait() is its last call.
#pragma once

#include <cstdint>

// Resets the system at once; does not return. Before the kernel runs the program restarts on
// the spot; afterwards the caller stops here while the main thread restarts the program.
[[noreturn]] void zova_hal_power_reset(void);

// One more / one fewer vote against deep sleep. At most 255 nested votes; a 256th, or giving
// back a vote nobody holds, is fatal.
void zova_hal_power_insomnia_enter(void);
void zova_hal_power_insomnia_exit(void);
// Number of votes held.
uint8_t zova_hal_power_insomnia_get(void);

// ---- Host process life cycle ---------------------------------------------------------------

// Asks the main thread to restart the program (as a reset) and returns. Any host thread.
void zova_hal_power_host_request_reset(void);

// Asks the main thread to end the program with `status` and returns. Any host thread.
void zova_hal_power_host_request_exit(int status);

// Main thread only, once the kernel runs: waits for a reset or exit request and carries it
// out. Never returns.
[[noreturn]] void zova_hal_power_host_wait(void);

// Any other host thread: waits until the main thread has started the kernel and entered
// zova_hal_power_host_wait().
void zova_hal_power_host_wait_running(void);

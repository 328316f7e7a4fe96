// Board start-up.
#pragma once

// Before any thread exists: the state folder, the real-time clock, the non-volatile area and
// the device identity; then the debug interface and the log level from the debug flag (and the
// simulator's log level option, when given).
void zova_hal_init_early(void);

// On the Init thread: every other peripheral.
void zova_hal_init(void);

// Internals shared by the logger and the crash routine.
#pragma once

#include <cstddef>
#include <cstdint>

// Terminal output for the crash routine: every handler is called without the log lock (the
// crash has masked interrupts and never returns). With no handler at all the bytes go to the
// host's standard error, so a report is never lost.
void zova_log_crash_tx(const uint8_t* data, size_t size);

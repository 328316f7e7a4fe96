// Start-up of the core runtime.
#pragma once

// Initialises the core runtime before the scheduler runs: logging, the record registry and the
// thread bookkeeping. Crashes when called from an interrupt, with interrupts masked or once
// the scheduler has started.
void zova_init(void);

// Starts the scheduler; never returns. On the host the calling (main) thread then carries out
// the simulator's reset and quit requests.
[[noreturn]] void zova_run(void);

// The last job of the Init thread: reaps finished threads for ever.
[[noreturn]] void zova_background(void);

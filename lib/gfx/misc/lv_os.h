// The renderer's global lock. The thread that runs lv_timer_handler holds it while it does;
// every other thread takes it around its changes to objects. Not recursive. The lock is a
// kernel mutex made on first use, so it is for kernel threads only.
#pragma once

#include <cstdint>

// Takes the lock, waiting as long as it takes.
void lv_lock(void);
// Takes the lock, waiting at most `timeout_ms`; false when it stayed taken.
bool lv_lock_timeout(uint32_t timeout_ms);
// Gives the lock back; giving a lock the thread does not hold is fatal.
void lv_unlock(void);

// The boot-time update stage: run by the entry point instead of the kernel when the boot
// mode is Update.
#pragma once

// Looks for an update to install and starts its stage program; returns only when none was
// started (the entry point then resets the board).
void platform_boot_to_update(void);

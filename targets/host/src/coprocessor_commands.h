// Control channel commands that work the device's controls through the simulated
// coprocessor: each becomes the coprocessor's report on the intercom, as on the device.
#pragma once

// Registers "key", "encoder" and "switch". Once, before the control channel serves.
void coprocessor_commands_register(void);

// The wireless coprocessor's reset.
#pragma once

// Resets the coprocessor: holds its reset line low for 20 ms; with `to_dfu` its boot-select
// line is held low during the reset and 150 ms after, so that it starts its boot loader.
// Then both lines are released. Blocks the calling thread for the whole sequence.
void zova_hal_power_reset_917(bool to_dfu);

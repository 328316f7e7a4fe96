// Control channel command that saves what a display shows as a PNG file:
//   snapshot front|back [path]  ->  OK <path>
// Front frames become 72 x 16 RGB images, back frames 160 x 80 grey images. Without a path
// the file is "snapshot-front.png" or "snapshot-back.png" in the state folder.
#pragma once

#include <cstdint>
#include <string>

#include "services/gui/gui.h"

// Registers "snapshot". Once, before the control channel serves.
void snapshot_commands_register(void);

// Encodes one frame of `display` (the GUI's frame buffer layout) as PNG bytes.
bool snapshot_png_encode(GuiDisplayId display, const uint8_t* frame, std::string* png);

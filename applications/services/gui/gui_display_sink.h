// Where the GUI hands each flushed frame: the seam to the display services.
//
// The GUI calls the sink's draw operation on its own thread, with the GUI lock held, with the
// display's whole frame buffer; the sink takes what it needs (or a copy) before it returns.
// Until the display services take this place, the default sink records frames: it keeps the
// newest frame and a count of frames for each display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/gui/gui.h"

typedef struct {
    void (*draw)(GuiDisplayId display, const uint8_t* frame, size_t size, void* context);
    void* context;
} GuiDisplaySink;

// Sets the sink used by every later flush; null brings back the recording sink. Call before
// the GUI starts (the row is copied).
void gui_display_sink_set(const GuiDisplaySink* sink);

// Hands one frame to the current sink (the GUI's flush).
void gui_display_sink_draw(GuiDisplayId display, const uint8_t* frame, size_t size);

// The recording sink: frames it received for `display` and a copy of the newest one (empty
// before the first). Any thread.
uint32_t gui_display_sink_recorded_count(GuiDisplayId display);
std::vector<uint8_t> gui_display_sink_recorded_frame(GuiDisplayId display);
// Forgets what was recorded.
void gui_display_sink_recorded_reset(void);

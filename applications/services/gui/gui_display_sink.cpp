/*
 * Hands each flushed frame to a replaceable sink. The default sink records, for each display, a
 * count of frames and a copy of the newest frame under its own mutex. The accessors and reset read
 * and clear that record from any thread.
 */
#include "services/gui/gui_display_sink.h"

#include <array>
#include <mutex>

#include "zova/core/check.h"

namespace {

struct Recording {
    std::mutex mutex;
    std::array<uint32_t, GuiDisplayIdMax> count{};
    std::array<std::vector<uint8_t>, GuiDisplayIdMax> frame;
};

// Built on first use, so recording works whichever call comes first.
Recording& recording() {
    static Recording r;
    return r;
}

void recording_draw(GuiDisplayId display, const uint8_t* frame, size_t size, void* context) {
    (void)context;
    Recording& r = recording();
    std::lock_guard lock(r.mutex);
    r.count[display]++;
    r.frame[display].assign(frame, frame + size);
}

const GuiDisplaySink recording_sink = {recording_draw, nullptr};

std::mutex sink_mutex;
GuiDisplaySink current_sink = recording_sink;

}  // namespace

void gui_display_sink_set(const GuiDisplaySink* sink) {
    zova_check(sink == nullptr || sink->draw != nullptr);
    std::lock_guard lock(sink_mutex);
    current_sink = sink ? *sink : recording_sink;
}

void gui_display_sink_draw(GuiDisplayId display, const uint8_t* frame, size_t size) {
    zova_check(display < GuiDisplayIdMax && frame != nullptr);
    GuiDisplaySink sink;
    {
        std::lock_guard lock(sink_mutex);
        // The pair is copied under the lock and draw runs after the lock is released, so a sink
        // set meanwhile takes effect from the next frame.
        sink = current_sink;
    }
    sink.draw(display, frame, size, sink.context);
}

uint32_t gui_display_sink_recorded_count(GuiDisplayId display) {
    zova_check(display < GuiDisplayIdMax);
    Recording& r = recording();
    std::lock_guard lock(r.mutex);
    return r.count[display];
}

std::vector<uint8_t> gui_display_sink_recorded_frame(GuiDisplayId display) {
    zova_check(display < GuiDisplayIdMax);
    Recording& r = recording();
    std::lock_guard lock(r.mutex);
    return r.frame[display];
}

void gui_display_sink_recorded_reset(void) {
    Recording& r = recording();
    std::lock_guard lock(r.mutex);
    r.count = {};
    for(auto& frame : r.frame) frame.clear();
}

// Test fixture: the GUI service on its own thread over a fresh card, fed through a stand-in
// "input_events" channel, on the stepped clock.
#pragma once

#include "toolbox/stream/toolbox_storage_fixture.h"
#include "services/gui/gui.h"
#include "services/gui/gui_display_sink.h"
#include "services/gui/gui_i.h"
#include "zova/core/kernel/kernel.h"
#include "zova/core/record/pubsub.h"
#include "zova/core/record/record.h"
#include "zova/core/thread/thread.h"

class GuiTest : public ToolboxStorageTest {
protected:
    void SetUp() override {
        ToolboxStorageTest::SetUp();
        gui_display_sink_recorded_reset();
        run([this] {
            input_events_ = zova_pubsub_alloc();
            zova_record_create(RECORD_INPUT_EVENTS, input_events_);
            ZovaThread* thread = zova_thread_alloc_service("Gui", 8192, gui_srv, nullptr);
            zova_thread_set_appid(thread, "gui");
            zova_thread_start(thread);
            gui_ = static_cast<Gui*>(zova_record_open(RECORD_GUI));
            zova_delay_ms(50);  // the first frames
        });
    }

    // Publishes `event` as the input service would and gives the GUI time to route it.
    void press(InputKey key, InputType type = InputTypeShort) {
        InputEvent event = {key, type, 0, 1};
        zova_pubsub_publish(input_events_, &event);
        zova_delay_ms(GUI_TICK_MS);
    }

    Gui* gui_ = nullptr;
    ZovaPubSub* input_events_ = nullptr;
};

// The GUI service's records.
#pragma once

#include "gfx/core/lv_display.h"
#include "services/gui/gui.h"
#include "services/storage/storage.h"
#include "zova/core/event_loop/event_loop.h"
#include "zova/core/record/pubsub.h"
#include "zova/core/sync/message_queue.h"

#define GUI_INPUT_QUEUE_LENGTH 16u
#define GUI_TICK_MS 8u

typedef struct GuiInputItem {
    GuiInputCallback callback;
    void* context;
    struct GuiInputItem* next;
} GuiInputItem;

struct GuiLayer {
    GuiInputItem* input_list;  // newest first
    lv_obj_t* root_objs[GuiDisplayIdMax];
};

typedef struct {
    lv_display_t* lv_display;
    uint8_t* draw_buffer;
    size_t draw_buffer_size;
    ZovaPubSub* refresh_pubsub;
} GuiDisplay;

struct Gui {
    // The "power" record is held here once the power service exists.
    void* power;
    Storage* storage;
    ZovaEventLoop* event_loop;
    ZovaMessageQueue* input_queue;
    ZovaPubSub* input_events;
    ZovaPubSubSubscription* input_subscription;
    GuiDisplay displays[GuiDisplayIdMax];
    GuiLayer layers[GuiLayerIdMax];
};

// Builds the service's state on the calling thread (which then runs the loop): the renderer,
// both displays, the layers and the input subscription. Does not create the record.
Gui* gui_alloc(void);

// Routes one event through the layers (the GUI lock held).
void gui_input_route(Gui* gui, const InputEvent* event);

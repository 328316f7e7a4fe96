// The GUI service: owns both displays and the renderer that draws them.
//
// Every client builds its screens under the root objects of four layers, on each display;
// key events from "input_events" are offered to the layers System, Top, Main, Bottom in that
// order: first to the widgets that are direct children of the layer's roots (front display,
// then back), then to the layer's input callbacks (newest first). The first layer that consumes
// an event ends its road. The renderer's timers, rendering and flushing run on the GUI thread.
//
// Every change to widgets or renderer objects happens with the GUI lock held. Input callbacks
// and widget input handlers run on the GUI thread with the lock held: they must not take it
// again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/font/lv_font.h"
#include "services/input/input.h"
#include "zova/core/record/pubsub.h"

#define RECORD_GUI "gui"

#define GUI_FRONT_WIDTH 72
#define GUI_FRONT_HEIGHT 16
#define GUI_BACK_WIDTH 160
#define GUI_BACK_HEIGHT 80
#define GUI_STATUS_BAR_WIDTH 12  // the back display's right-hand column, left to the status bar

typedef enum : uint8_t {
    GuiDisplayIdFront = 0,  // 72 x 16, RGB888 (bytes blue, green, red per pixel)
    GuiDisplayIdBack = 1,   // 160 x 80, L8 (one byte of grey per pixel)
    GuiDisplayIdMax = 2,
} GuiDisplayId;

typedef enum : uint8_t {
    GuiLayerIdSystem = 0,
    GuiLayerIdTop = 1,
    GuiLayerIdMain = 2,
    GuiLayerIdBottom = 3,
    GuiLayerIdMax = 4,
} GuiLayerId;

typedef enum : uint8_t {
    GuiFontArkNumeralsCondensed10 = 0,
    GuiFontArkNumeralsRegular10 = 1,
    GuiFontArkNumeralsSmall10 = 2,
    GuiFontArkRegular10 = 3,
    GuiFontArkRegular20 = 4,
    GuiFontBf4x5 = 5,
    GuiFontBf5x7CondensedNumerals = 6,
    GuiFontBf5x7 = 7,
    GuiFontBf7x10 = 8,
    GuiFontCubic12 = 9,
    GuiFontSomybmp7 = 10,
    GuiFontTiny6 = 11,
    GuiFontTiny5_8 = 12,
    GuiFontMax = 13,
} GuiFont;

typedef struct Gui Gui;
typedef struct GuiLayer GuiLayer;
typedef struct Widget Widget;

// An input callback: true when it consumed the event.
typedef bool (*GuiInputCallback)(const InputEvent* event, void* context);

// What a refresh-ready subscriber receives after each flushed frame (on the GUI thread, with
// the GUI lock held): the display and its whole frame buffer.
typedef struct {
    GuiDisplayId display;
    const uint8_t* frame;
    size_t size;
} GuiRefreshEvent;

// The service thread: starts the renderer and both displays, creates "gui", runs for ever.
int32_t gui_srv(void* p);

// Take and give the renderer's global lock. Not recursive.
void gui_lock(Gui* gui);
void gui_unlock(Gui* gui);
// Take the lock, waiting at most `timeout_ms`; false (lock not taken) when it stayed busy.
bool gui_try_lock(Gui* gui, uint32_t timeout_ms);

// A layer; an id of GuiLayerIdMax or more is fatal.
GuiLayer* gui_get_layer(Gui* gui, GuiLayerId layer_id);

// The layer's root on `display` (the parent for new widgets); a bad display id is fatal.
Widget* gui_layer_get_root_widget(GuiLayer* layer, GuiDisplayId display);

// Pushes `callback` at the head of the layer's list (called first). A null callback, or one
// already in the list, is fatal.
void gui_layer_add_input_callback(GuiLayer* layer, GuiInputCallback callback, void* context);

// Removes the first item with `callback`; nothing happens when there is none. Null is fatal.
// A callback may remove itself while it runs.
void gui_layer_remove_input_callback(GuiLayer* layer, GuiInputCallback callback);

// The display's frame buffer: front 72 x 16 x 3 bytes (B, G, R), back 160 x 80 bytes of grey,
// rows top to bottom, no padding. Read it with the GUI lock held.
const uint8_t* gui_display_get_frame_buffer(Gui* gui, GuiDisplayId display);
size_t gui_display_get_frame_size(GuiDisplayId display);

// The display's refresh-ready channel: one GuiRefreshEvent after every flushed frame.
ZovaPubSub* gui_display_get_refresh_pubsub(Gui* gui, GuiDisplayId display);

// The built-in font for `font`; GuiFontMax or more is fatal.
const lv_font_t* gui_font_to_lvgl(GuiFont font);

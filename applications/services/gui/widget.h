// The widget base: every screen element is a renderer object of the class "widget" (or a class
// derived from it) with an optional key handler of its own. Call everything with the GUI lock
// held; a null widget is fatal.
#pragma once

#include <cstdint>

#include "services/gui/gui.h"
#include "services/input/input.h"

typedef enum : uint8_t {
    WidgetScrollBarModeOff = 0,
    WidgetScrollBarModeOn = 1,
    WidgetScrollBarModeActive = 2,
    WidgetScrollBarModeAuto = 3,
    WidgetScrollBarModeCount = 4,
} WidgetScrollBarMode;

// A widget's own key handler: true when it consumed the event.
typedef bool (*WidgetInputFeedCallback)(Widget* widget, const InputEvent* event);

// A plain widget under `parent` (null is fatal), as wide and high as the parent, scrollbar off.
Widget* widget_alloc(Widget* parent);
// Deletes the widget and all its children.
void widget_free(Widget* widget);

// Shows or hides the widget; a hidden widget is not drawn and gets no input.
void widget_set_visible(Widget* widget, bool visible);
bool widget_is_visible(const Widget* widget);

// A mode above WidgetScrollBarModeAuto is fatal. With any mode but Off, Up and Down scroll the
// widget (see widget_input).
void widget_set_scrollbar_mode(Widget* widget, WidgetScrollBarMode mode);

// The widget's own key handler (null: none).
void widget_set_input_feed_callback(Widget* widget, WidgetInputFeedCallback callback);

// Feeds one key event: a hidden widget takes nothing; else its own handler first (true ends
// it), then every direct child that is a widget, in child order; when none consumed it and the
// scrollbar is not off, a short Up or Down scrolls by an eighth of the display's height
// (bounded by the content) and counts as consumed.
bool widget_input(Widget* widget, const InputEvent* event);

// True when `obj` is a widget (its class is the widget class or derives from it).
bool widget_is_widget(const struct lv_obj_t* obj);

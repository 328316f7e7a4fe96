// The widget record and class, for widget modules deriving from the base.
#pragma once

#include "gfx/core/lv_obj.h"
#include "services/gui/widget.h"

struct Widget {
    lv_obj_t obj;  // first: a Widget* is its renderer object
    WidgetInputFeedCallback input_feed_callback;
};

// The class "widget": base the plain object, 100 % x 100 % of the parent, scrollbar off.
extern const lv_obj_class_t widget_class;

inline lv_obj_t* widget_get_obj(Widget* widget) { return &widget->obj; }
// The object as a widget; an object that is not a widget is fatal.
Widget* widget_from_obj(lv_obj_t* obj);

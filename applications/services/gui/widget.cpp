/*
 * Defines the renderer class "widget" and routes key events through trees of such objects. A
 * Widget's first member is its renderer object, so the code casts between Widget* and lv_obj_t*
 * directly; widget_from_obj checks the class first. widget_input works depth-first over visible
 * widgets: the widget's own handler first, then each widget child, then the default scrolling when
 * nothing consumed the event.
 */
#include "services/gui/widget.h"

#include "gfx/core/lv_display.h"
#include "services/gui/widget_i.h"
#include "zova/core/check.h"

namespace {

// Runs for each new widget during object init, which leaves key scrolling off until
// widget_set_scrollbar_mode turns it on.
void widget_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    lv_obj_set_scrollbar_mode(obj, LV_SCROLLBAR_MODE_OFF);
}

bool widget_default_input(Widget* widget, const InputEvent* event) {
    lv_obj_t* obj = widget_get_obj(widget);
    // The scrollbar mode doubles as the switch for key scrolling: Off means Up and Down pass
    // through.
    if(lv_obj_get_scrollbar_mode(obj) == LV_SCROLLBAR_MODE_OFF) return false;
    if(event->type != InputTypeShort) return false;
    if(event->key != InputKeyUp && event->key != InputKeyDown) return false;
    // On an 80-row display the step is 10. Up passes -step, and because scroll_by moves the
    // content, a negative dy raises the scroll position.
    int32_t step = lv_display_get_vertical_resolution(lv_obj_get_display(obj)) / 8;
    lv_obj_scroll_by_bounded(obj, 0, event->key == InputKeyUp ? -step : step, LV_ANIM_OFF);
    return true;
}

}  // namespace

const lv_obj_class_t widget_class = {
    &lv_obj_class, widget_constructor, nullptr, nullptr, LV_PCT(100), LV_PCT(100), sizeof(Widget), "widget",
    nullptr,
};

Widget* widget_from_obj(lv_obj_t* obj) {
    zova_check(widget_is_widget(obj));
    return reinterpret_cast<Widget*>(obj);
}

bool widget_is_widget(const lv_obj_t* obj) { return obj != nullptr && lv_obj_has_class(obj, &widget_class); }

Widget* widget_alloc(Widget* parent) {
    zova_check(parent);
    // Creating the object does not construct it: init runs the class constructors,
    // widget_constructor among them.
    lv_obj_t* obj = lv_obj_class_create_obj(&widget_class, &parent->obj);
    lv_obj_class_init_obj(obj);
    return reinterpret_cast<Widget*>(obj);
}

void widget_free(Widget* widget) {
    zova_check(widget);
    lv_obj_delete(widget_get_obj(widget));
}

void widget_set_visible(Widget* widget, bool visible) {
    zova_check(widget);
    lv_obj_set_flag(widget_get_obj(widget), LV_OBJ_FLAG_HIDDEN, !visible);
}

bool widget_is_visible(const Widget* widget) {
    zova_check(widget);
    return !lv_obj_has_flag(&widget->obj, LV_OBJ_FLAG_HIDDEN);
}

void widget_set_scrollbar_mode(Widget* widget, WidgetScrollBarMode mode) {
    zova_check(widget);
    zova_check(mode < WidgetScrollBarModeCount);
    lv_obj_set_scrollbar_mode(widget_get_obj(widget), static_cast<lv_scrollbar_mode_t>(mode));
}

void widget_set_input_feed_callback(Widget* widget, WidgetInputFeedCallback callback) {
    zova_check(widget);
    widget->input_feed_callback = callback;
}

bool widget_input(Widget* widget, const InputEvent* event) {
    zova_check(widget && event);
    lv_obj_t* obj = widget_get_obj(widget);
    // A hidden widget blocks its whole subtree: its own handler, its children and the scrolling.
    if(lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN)) return false;
    // A handler that consumes the event ends it here, so the children are never asked.
    if(widget->input_feed_callback && widget->input_feed_callback(widget, event)) return true;

    bool consumed = false;
    // By index: a handler may delete objects under this one.
    for(uint32_t i = 0; i < lv_obj_get_child_count(obj); i++) {
        lv_obj_t* child = lv_obj_get_child(obj, static_cast<int32_t>(i));
        // Children that are not widgets are skipped together with their subtrees; the |= lets
        // every later child still see the event after one has consumed it.
        if(widget_is_widget(child)) consumed |= widget_input(reinterpret_cast<Widget*>(child), event);
    }
    if(consumed) return true;
    // Scrolling is tried only when no widget in the subtree consumed the event.
    return widget_default_input(widget, event);
}

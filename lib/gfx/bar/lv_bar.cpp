/*
 * Implements the bar widget as an object class whose instances are lv_bar_t records. Setters clamp
 * the requested value into min..max and store it in value, then either set shown at once or start
 * an animation whose callback moves shown there. Every change to shown invalidates the object. On
 * each draw-main event the indicator is painted from the left edge of the padded content area, to
 * a width proportional to shown.
 */
#include "gfx/bar/lv_bar.h"

#include <algorithm>

#include "gfx/draw/lv_draw.h"
#include "gfx/misc/lv_anim.h"
#include "zova/core/check.h"

namespace {

// Fatal unless obj is a bar; const_cast lets the const getters share it.
lv_bar_t* as_bar(const lv_obj_t* obj) {
    zova_check(obj != nullptr && lv_obj_has_class(obj, &lv_bar_class));
    return reinterpret_cast<lv_bar_t*>(const_cast<lv_obj_t*>(obj));
}

// Used both as the animation callback and for immediate updates, so every change to shown triggers
// a redraw.
void shown_exec(void* var, int32_t v) {
    auto* bar = static_cast<lv_bar_t*>(var);
    bar->shown = v;
    lv_obj_invalidate(&bar->obj);
}

// Sets only max; the bar is made neither clickable nor scrollable.
void bar_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    auto* bar = reinterpret_cast<lv_bar_t*>(obj);
    bar->max = 100;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE);
}

void bar_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    lv_obj_event_base(class_p, e);
    // Only the main draw adds the indicator, on top of what the base handler drew.
    if(e->code != LV_EVENT_DRAW_MAIN) return;
    lv_obj_t* obj = lv_event_get_current_target(e);
    auto* bar = reinterpret_cast<lv_bar_t*>(obj);
    lv_area_t a = {obj->coords.x1 + lv_obj_get_style_pad_left(obj, LV_PART_MAIN),
                   obj->coords.y1 + lv_obj_get_style_pad_top(obj, LV_PART_MAIN),
                   obj->coords.x2 - lv_obj_get_style_pad_right(obj, LV_PART_MAIN),
                   obj->coords.y2 - lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN)};
    int32_t w = lv_area_get_width(&a);
    // The product is taken in 64 bits; example: range 0..100, shown 40 and content width 60 give
    // 40 * 60 / 100 = 24 pixels.
    int32_t fill = static_cast<int32_t>(static_cast<int64_t>(bar->shown - bar->min) * w / (bar->max - bar->min));
    // Nothing is drawn for a zero or negative fill or for a content area with no height.
    if(fill <= 0 || lv_area_get_height(&a) <= 0) return;
    // x2 is inclusive, so a 24-pixel fill ends at x1 + 23.
    a.x2 = a.x1 + fill - 1;
    lv_draw_rect_dsc_t dsc;
    lv_obj_init_draw_rect_dsc(obj, LV_PART_INDICATOR, &dsc);
    lv_draw_rect(lv_event_get_layer(e), &dsc, &a);
}

}  // namespace

const lv_obj_class_t lv_bar_class = {
    &lv_obj_class, bar_constructor, nullptr, bar_event, LV_PCT(100), 10, sizeof(lv_bar_t), "lv_bar", nullptr,
};

lv_obj_t* lv_bar_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_bar_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

void lv_bar_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t anim) {
    lv_bar_t* bar = as_bar(obj);
    value = std::clamp(value, bar->min, bar->max);
    bar->value = value;
    // Deleting any running animation first keeps it from overwriting shown afterwards.
    if(anim == LV_ANIM_OFF || bar->shown == value) {
        lv_anim_delete(bar, shown_exec);
        shown_exec(bar, value);
        return;
    }
    uint32_t duration = lv_obj_get_style_anim_duration(obj, LV_PART_MAIN);
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, bar);
    lv_anim_set_exec_cb(&a, shown_exec);
    lv_anim_set_values(&a, bar->shown, value);
    lv_anim_set_duration(&a, duration > 0 ? duration : 200);
    lv_anim_start(&a);
}

void lv_bar_set_range(lv_obj_t* obj, int32_t min, int32_t max) {
    lv_bar_t* bar = as_bar(obj);
    zova_check(max > min);
    bar->min = min;
    bar->max = max;
    // Re-applies the stored value without animation to clamp it into the new range: value 100 with
    // range 10..20 becomes 20.
    lv_bar_set_value(obj, bar->value, LV_ANIM_OFF);
}

int32_t lv_bar_get_value(const lv_obj_t* obj) { return as_bar(obj)->value; }
int32_t lv_bar_get_min_value(const lv_obj_t* obj) { return as_bar(obj)->min; }
int32_t lv_bar_get_max_value(const lv_obj_t* obj) { return as_bar(obj)->max; }

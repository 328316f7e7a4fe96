// Bar: a value in a range shown as an indicator filling the bar's content box from the left.
// The main part draws the track, LV_PART_INDICATOR the fill (background, gradient, radius).
#pragma once

#include <cstdint>

#include "gfx/core/lv_obj.h"

struct lv_bar_t {
    lv_obj_t obj;
    int32_t min;
    int32_t max;
    int32_t value;
    int32_t shown;  // the value drawn (differs from value while animating)
};

extern const lv_obj_class_t lv_bar_class;

// A bar 100 % wide and 10 pixels high, range 0..100, value 0.
lv_obj_t* lv_bar_create(lv_obj_t* parent);
// Clamped to the range. With LV_ANIM_ON the fill moves there over the main part's
// anim_duration (200 ms when unset).
void lv_bar_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t anim);
// `max` must be above `min` (fatal otherwise); the value is clamped into the new range.
void lv_bar_set_range(lv_obj_t* obj, int32_t min, int32_t max);
int32_t lv_bar_get_value(const lv_obj_t* obj);
int32_t lv_bar_get_min_value(const lv_obj_t* obj);
int32_t lv_bar_get_max_value(const lv_obj_t* obj);

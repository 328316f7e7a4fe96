// Labels: a text drawn with the object's text styles (font, colour, opacity, letter and line
// spacing, alignment), sized by its content unless a size is set. Long texts wrap, end in
// "...", scroll back and forth, scroll round in a circle or are clipped. With recolouring on,
// "#RRGGBB text#" colours a run of text.
#pragma once

#include <cstdint>

#include "gfx/core/lv_obj.h"

enum lv_label_long_mode_t : uint8_t {
    LV_LABEL_LONG_WRAP = 0,             // break lines at the width; the height follows
    LV_LABEL_LONG_DOT = 1,              // like wrap; the last visible line ends in "..."
    LV_LABEL_LONG_SCROLL = 2,           // one line moving to its end and back
    LV_LABEL_LONG_SCROLL_CIRCULAR = 3,  // one line moving round, its start following its end
    LV_LABEL_LONG_CLIP = 4,             // like wrap, cut at the label's edges
};

// Pause at each end of a back-and-forth scroll, and the speed when no duration is set.
inline constexpr uint32_t LV_LABEL_SCROLL_DELAY = 300;
inline constexpr uint32_t LV_LABEL_DEF_SCROLL_SPEED = 25;  // pixels per second

struct lv_label_t {
    lv_obj_t obj;
    char* text;
    lv_label_long_mode_t long_mode;
    bool recolor;
    int32_t offset_x;         // scroll position of the text
    int32_t scroll_text_w;    // what the running scroll was made for
    int32_t scroll_box_w;
    uint32_t scroll_duration;
    bool scroll_pending;      // styles changed: measure again at the next draw
};

extern const lv_obj_class_t lv_label_class;

lv_obj_t* lv_label_create(lv_obj_t* parent);
// Copies the text (null: keeps the text and measures it again).
void lv_label_set_text(lv_obj_t* obj, const char* text);
void lv_label_set_text_fmt(lv_obj_t* obj, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
const char* lv_label_get_text(const lv_obj_t* obj);
void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t mode);
lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t* obj);
void lv_label_set_recolor(lv_obj_t* obj, bool en);
// The current horizontal scroll offset of the text (0 or negative).
int32_t lv_label_get_scroll_offset(const lv_obj_t* obj);
// True while a scroll animation runs.
bool lv_label_is_scrolling(const lv_obj_t* obj);

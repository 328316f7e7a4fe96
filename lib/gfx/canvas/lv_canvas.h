// Canvas: an image object showing a caller's pixel buffer (RGB888, L8 or ARGB8888, rows
// without padding). Pixels are written straight into the buffer; writes do not ask for a
// redraw (call lv_obj_invalidate, or draw through a layer, whose finish does).
#pragma once

#include <cstdint>

#include "gfx/core/lv_obj.h"
#include "gfx/draw/lv_draw.h"
#include "gfx/image/lv_image.h"

struct lv_canvas_t {
    lv_image_t img;
    lv_image_dsc_t dsc;
};

extern const lv_obj_class_t lv_canvas_class;

lv_obj_t* lv_canvas_create(lv_obj_t* parent);
// Shows `buf` (w x h pixels of `cf`, kept by the caller); the canvas takes its size.
void lv_canvas_set_buffer(lv_obj_t* obj, void* buf, int32_t w, int32_t h, lv_color_format_t cf);
// Marks ARGB8888 pixels as already multiplied by their alpha.
void lv_canvas_set_premultiplied(lv_obj_t* obj, bool premultiplied);
// Writes one pixel; outside the buffer nothing happens. ARGB8888 stores `opa` as alpha; other
// formats mix the colour over the old pixel by `opa`.
void lv_canvas_set_px(lv_obj_t* obj, int32_t x, int32_t y, lv_color_t color, lv_opa_t opa);
lv_color32_t lv_canvas_get_px(lv_obj_t* obj, int32_t x, int32_t y);
// Every pixel as lv_canvas_set_px would write it over black.
void lv_canvas_fill_bg(lv_obj_t* obj, lv_color_t color, lv_opa_t opa);
lv_image_dsc_t* lv_canvas_get_image(lv_obj_t* obj);
const void* lv_canvas_get_buf(lv_obj_t* obj);
// A drawing layer over the whole buffer; finishing it asks for a redraw.
void lv_canvas_init_layer(lv_obj_t* obj, lv_layer_t* layer);
void lv_canvas_finish_layer(lv_obj_t* obj, lv_layer_t* layer);

// Software drawing into a pixel buffer (RGB888, L8 or ARGB8888): rectangles with radius,
// gradient and border, images with recolouring, opacity and nearest-neighbour scaling, text
// and lines. Every primitive is clipped to the layer's clip area, scaled by the layer's
// opacity and blended with the layer's blend mode unless its own mode is not normal.
#pragma once

#include <cstdint>

#include "gfx/core/lv_types.h"
#include "gfx/image/lv_image_dsc.h"
#include "gfx/text/lv_text.h"

struct lv_font_t;

// A pixel buffer.
struct lv_draw_buf_t {
    uint8_t* data;
    lv_color_format_t cf;  // RGB888, L8, ARGB8888 or XRGB8888
    int32_t w;
    int32_t h;
    uint32_t stride;  // bytes per row
    bool premultiplied;
};

// Where drawing goes: a buffer, the coordinates of its top-left pixel, the clip area (both in
// the same coordinates as the shapes drawn) and the opacity and blend mode that apply to
// everything drawn on it.
struct lv_layer_t {
    lv_draw_buf_t buf;
    lv_area_t buf_area;
    lv_area_t clip_area;
    lv_opa_t opa;
    lv_blend_mode_t blend_mode;
};

// A layer covering the whole buffer at (0, 0), full opacity, normal blending.
void lv_layer_init_for_buf(lv_layer_t* layer, const lv_draw_buf_t* buf);
// Bytes per pixel of a colour format the renderer draws into or reads (0: unknown; I1: 0).
uint32_t lv_color_format_get_size(lv_color_format_t cf);

struct lv_draw_rect_dsc_t {
    int32_t radius;
    lv_color_t bg_color;
    lv_opa_t bg_opa;
    lv_color_t bg_grad_color;
    lv_grad_dir_t bg_grad_dir;
    lv_color_t border_color;
    lv_opa_t border_opa;
    int32_t border_width;
    lv_blend_mode_t blend_mode;
};
// Opaque black background, no border, no radius.
void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t* dsc);
void lv_draw_rect(lv_layer_t* layer, const lv_draw_rect_dsc_t* dsc, const lv_area_t* coords);
// Fills an area with one colour (no radius).
void lv_draw_fill(lv_layer_t* layer, const lv_area_t* area, lv_color_t color, lv_opa_t opa);

struct lv_draw_image_dsc_t {
    lv_image_header_t header;
    const uint8_t* data;   // palette (I1) then rows of header.stride bytes
    bool premultiplied;    // ARGB8888 colours already multiplied by alpha
    int32_t scale_x;       // 256 = 1:1
    int32_t scale_y;
    lv_opa_t opa;
    lv_color_t recolor;
    lv_opa_t recolor_opa;
    lv_blend_mode_t blend_mode;
};
// Full opacity, scale 1:1, no recolouring.
void lv_draw_image_dsc_init(lv_draw_image_dsc_t* dsc);
// Draws the image with its top-left corner at coords->x1, y1, clipped to `coords` too.
void lv_draw_image(lv_layer_t* layer, const lv_draw_image_dsc_t* dsc, const lv_area_t* coords);

struct lv_draw_label_dsc_t {
    const char* text;
    const lv_font_t* font;
    lv_color_t color;
    lv_opa_t opa;
    int32_t letter_space;
    int32_t line_space;
    lv_text_align_t align;
    lv_text_flag_t flag;   // LV_TEXT_FLAG_EXPAND: no wrapping; LV_TEXT_FLAG_RECOLOR
    int32_t ofs_x;         // shifts the text inside `coords` (scrolling)
    int32_t ofs_y;
    lv_blend_mode_t blend_mode;
};
void lv_draw_label_dsc_init(lv_draw_label_dsc_t* dsc);
// Draws the text broken into lines at the width of `coords`, clipped to `coords`.
void lv_draw_label(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, const lv_area_t* coords);
// Draws `length` bytes of text as one line with its top-left at (x, y); returns the pen x
// after the last glyph. `rc` carries the recolouring state across calls (may be null).
int32_t lv_draw_text_line(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, int32_t x, int32_t y,
                          const char* txt, uint32_t length, const lv_area_t* clip, lv_text_recolor_t* rc);

struct lv_draw_line_dsc_t {
    lv_point_t p1;
    lv_point_t p2;
    lv_color_t color;
    int32_t width;
    lv_opa_t opa;
    lv_blend_mode_t blend_mode;
};
void lv_draw_line_dsc_init(lv_draw_line_dsc_t* dsc);
// A straight line from p1 to p2 inclusive, `width` pixels thick (square ends).
void lv_draw_line(lv_layer_t* layer, const lv_draw_line_dsc_t* dsc);

// Blends one pixel of `color` at `opa` (layer coordinates), clipped.
void lv_draw_pixel(lv_layer_t* layer, int32_t x, int32_t y, lv_color_t color, lv_opa_t opa);

// Reads one pixel of an image (x < w, y < h) as colour and straight alpha.
lv_color32_t lv_image_get_pixel(const lv_image_header_t* header, const uint8_t* data, bool premultiplied,
                                int32_t x, int32_t y);

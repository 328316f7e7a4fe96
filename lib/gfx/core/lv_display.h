// Displays: a resolution, a colour format, one frame buffer in direct mode and a flush
// callback. Each display has an active screen and three layers drawn in the order bottom,
// screen, top, sys. A refresh timer (every LV_DEF_REFR_PERIOD ms) redraws the whole frame when
// anything on the display changed and hands the whole buffer to the flush callback, which
// reports completion with lv_display_flush_ready.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/core/lv_obj.h"
#include "gfx/image/lv_image_dsc.h"

struct lv_timer_t;
struct lv_font_t;

typedef void (*lv_display_flush_cb_t)(lv_display_t* disp, const lv_area_t* area, uint8_t* px_map);

enum lv_display_render_mode_t : uint8_t {
    LV_DISPLAY_RENDER_MODE_PARTIAL = 0,
    LV_DISPLAY_RENDER_MODE_DIRECT = 1,
    LV_DISPLAY_RENDER_MODE_FULL = 2,
};

// A theme adds styles to every new object of its display by the object's class.
struct lv_theme_t {
    void (*apply_cb)(lv_theme_t* theme, lv_obj_t* obj);
    lv_theme_t* parent;  // applied first
    void* user_data;
    lv_display_t* disp;
    const lv_font_t* font_small;
    const lv_font_t* font_normal;
    const lv_font_t* font_large;
};

struct lv_display_t {
    int32_t hor_res;
    int32_t ver_res;
    lv_color_format_t cf;
    uint8_t* buf;
    uint32_t buf_size;
    lv_display_render_mode_t render_mode;
    lv_display_flush_cb_t flush_cb;
    void* user_data;
    void* driver_data;
    lv_obj_t* bottom_layer;
    lv_obj_t* act_scr;
    lv_obj_t* top_layer;
    lv_obj_t* sys_layer;
    std::vector<lv_obj_t*> screens;
    lv_theme_t* theme;
    lv_timer_t* refr_timer;
    lv_color_t bg_color;  // under the bottom layer
    bool invalid;         // needs a redraw
    bool layout_dirty;    // needs a new layout
    bool flushing;        // a flush was handed out and not reported ready
    bool rendering;
};

// Starts the renderer: timers, animations, no displays. lv_deinit deletes everything.
void lv_init(void);
void lv_deinit(void);
bool lv_is_initialized(void);
// The font used where no style or theme names one (null until set).
void lv_font_set_default(const lv_font_t* font);
const lv_font_t* lv_font_get_default(void);

// A display of the given size with an empty active screen and its layers; the first display
// created becomes the default one. No buffer yet: set one with lv_display_set_buffers.
lv_display_t* lv_display_create(int32_t hor_res, int32_t ver_res);
void lv_display_delete(lv_display_t* disp);
void lv_display_set_default(lv_display_t* disp);
lv_display_t* lv_display_get_default(void);
void lv_display_set_flush_cb(lv_display_t* disp, lv_display_flush_cb_t flush_cb);
// RGB888 (bytes blue, green, red), L8 or ARGB8888.
void lv_display_set_color_format(lv_display_t* disp, lv_color_format_t cf);
lv_color_format_t lv_display_get_color_format(lv_display_t* disp);
// The frame buffer: `buf_size` must hold the whole frame (width x height x pixel size); only
// one buffer and the direct or full mode are supported (fatal otherwise).
void lv_display_set_buffers(lv_display_t* disp, void* buf1, void* buf2, uint32_t buf_size,
                            lv_display_render_mode_t render_mode);
uint8_t* lv_display_get_buf_active(lv_display_t* disp);
int32_t lv_display_get_horizontal_resolution(const lv_display_t* disp);
int32_t lv_display_get_vertical_resolution(const lv_display_t* disp);
void lv_display_set_user_data(lv_display_t* disp, void* user_data);
void* lv_display_get_user_data(lv_display_t* disp);
void lv_display_set_driver_data(lv_display_t* disp, void* driver_data);
void* lv_display_get_driver_data(lv_display_t* disp);
// Attaches a theme: it styles the display's roots now and the objects created afterwards.
void lv_display_set_theme(lv_display_t* disp, lv_theme_t* theme);
lv_theme_t* lv_display_get_theme(lv_display_t* disp);
// Reports the flush as complete.
void lv_display_flush_ready(lv_display_t* disp);
lv_timer_t* lv_display_get_refr_timer(lv_display_t* disp);
// True when the display waits for a redraw.
bool lv_display_is_invalidated(const lv_display_t* disp);

lv_obj_t* lv_display_get_screen_active(lv_display_t* disp);
lv_obj_t* lv_display_get_layer_top(lv_display_t* disp);
lv_obj_t* lv_display_get_layer_sys(lv_display_t* disp);
lv_obj_t* lv_display_get_layer_bottom(lv_display_t* disp);
// The same for the default display.
lv_obj_t* lv_screen_active(void);
lv_obj_t* lv_layer_top(void);
lv_obj_t* lv_layer_sys(void);
lv_obj_t* lv_layer_bottom(void);
// Makes `scr` (a screen, made with lv_obj_create(NULL)) the active screen of its display.
void lv_screen_load(lv_obj_t* scr);

// Redraws `disp` (null: every display) now if it changed, and flushes it.
void lv_refr_now(lv_display_t* disp);
// Renders `disp` into its buffer now, changed or not, without flushing.
void lv_display_render(lv_display_t* disp);

// Theme helpers.
lv_theme_t* lv_theme_get_from_obj(const lv_obj_t* obj);
const lv_font_t* lv_theme_get_font_small(const lv_obj_t* obj);
const lv_font_t* lv_theme_get_font_normal(const lv_obj_t* obj);
const lv_font_t* lv_theme_get_font_large(const lv_obj_t* obj);
// Runs the display's theme on `obj` (parent theme first).
void lv_theme_apply(lv_obj_t* obj);

// Internal: a change on `disp`; `layout` also asks for a new layout.
void lv_display_mark_dirty(lv_display_t* disp, bool layout);
// Internal: brings the layout of every tree of the display up to date.
void lv_display_update_layout(lv_display_t* disp);
// Internal: every display, in creation order.
std::vector<lv_display_t*>& lv_display_list(void);

/*
 * Holds the global renderer state (init flag, default display, default font) and the list of
 * displays. It implements display lifetime, the root objects, layout, rendering and refresh. Each
 * display gets a bottom, top and sys root plus an active screen, and a timer that calls
 * lv_refr_now. lv_refr_now lays out, renders when the display is invalid and has a buffer with no
 * flush pending, then passes the whole frame to the flush callback, which must call
 * lv_display_flush_ready before the next one. Changes arrive through lv_display_mark_dirty. Theme
 * lookups go through the object's display, falling back to the default display.
 */
#include "gfx/core/lv_display.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "gfx/draw/lv_draw.h"
#include "gfx/misc/lv_anim.h"
#include "gfx/misc/lv_timer.h"
#include "zova/core/check.h"

namespace {

bool g_initialized = false;
// Used by the lv_screen_active family and for screens made with lv_obj_create(nullptr).
lv_display_t* g_default = nullptr;
const lv_font_t* g_default_font = nullptr;

void refr_timer_cb(lv_timer_t* t) {
    auto* disp = static_cast<lv_display_t*>(lv_timer_get_user_data(t));
    lv_refr_now(disp);
}

// Sized to the whole display; coords are inclusive, so a 72 x 16 display gives 0..71 by 0..15.
lv_obj_t* make_root(lv_display_t* disp) {
    lv_obj_t* root = lv_obj_create_root(disp, &lv_obj_class);
    lv_obj_class_init_obj(root);
    root->w = disp->hor_res;
    root->h = disp->ver_res;
    root->coords = {0, 0, disp->hor_res - 1, disp->ver_res - 1};
    return root;
}

// Depth-first snapshot of every object's width and height, for comparison after layout.
void collect_sizes(lv_obj_t* obj, std::vector<std::tuple<lv_obj_t*, int32_t, int32_t>>* out) {
    out->emplace_back(obj, obj->w, obj->h);
    for(lv_obj_t* c : obj->children) collect_sizes(c, out);
}

// Includes every screen, not just the active one, so layout, theming and deletion reach inactive
// screens too. Null layers are skipped.
std::vector<lv_obj_t*> roots_of(lv_display_t* disp) {
    std::vector<lv_obj_t*> roots;
    if(disp->bottom_layer != nullptr) roots.push_back(disp->bottom_layer);
    for(lv_obj_t* s : disp->screens) roots.push_back(s);
    if(disp->top_layer != nullptr) roots.push_back(disp->top_layer);
    if(disp->sys_layer != nullptr) roots.push_back(disp->sys_layer);
    return roots;
}

}  // namespace

std::vector<lv_display_t*>& lv_display_list(void) {
    static std::vector<lv_display_t*> list;
    return list;
}

// Calling it again is a no-op until lv_deinit.
void lv_init(void) {
    if(g_initialized) return;
    lv_timer_core_init();
    lv_anim_core_init();
    g_initialized = true;
}

void lv_deinit(void) {
    if(!g_initialized) return;
    while(!lv_display_list().empty()) lv_display_delete(lv_display_list().back());
    lv_anim_core_deinit();
    lv_timer_core_deinit();
    g_default_font = nullptr;
    g_initialized = false;
}

bool lv_is_initialized(void) { return g_initialized; }
void lv_font_set_default(const lv_font_t* font) { g_default_font = font; }
const lv_font_t* lv_font_get_default(void) { return g_default_font; }

lv_display_t* lv_display_create(int32_t hor_res, int32_t ver_res) {
    zova_check(g_initialized && hor_res > 0 && ver_res > 0);
    auto* disp = new lv_display_t();
    disp->hor_res = hor_res;
    disp->ver_res = ver_res;
    disp->cf = LV_COLOR_FORMAT_RGB888;
    disp->render_mode = LV_DISPLAY_RENDER_MODE_DIRECT;
    disp->bg_color = lv_color_black();
    lv_display_list().push_back(disp);
    // The first display created becomes the default.
    if(g_default == nullptr) g_default = disp;
    disp->bottom_layer = make_root(disp);
    // The active screen comes from lv_obj_create(nullptr), which uses the default display, so this
    // display is made the default just for that call and the previous default is then restored.
    lv_display_t* prev_default = g_default;
    g_default = disp;
    disp->act_scr = lv_obj_create(nullptr);
    g_default = prev_default;
    disp->top_layer = make_root(disp);
    disp->sys_layer = make_root(disp);
    // The three layers are neither clickable nor scrollable; the active screen keeps its flags.
    for(lv_obj_t* layer : {disp->top_layer, disp->sys_layer, disp->bottom_layer}) {
        lv_obj_remove_flag(layer, LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE);
    }
    // The display is the timer's user data, which refr_timer_cb reads back.
    disp->refr_timer = lv_timer_create(refr_timer_cb, LV_DEF_REFR_PERIOD, disp);
    // A new display needs a full layout and frame on its first refresh.
    disp->invalid = true;
    disp->layout_dirty = true;
    return disp;
}

void lv_display_delete(lv_display_t* disp) {
    zova_check(disp != nullptr);
    for(lv_obj_t* root : roots_of(disp)) lv_obj_delete(root);
    if(disp->refr_timer != nullptr) lv_timer_delete(disp->refr_timer);
    auto& list = lv_display_list();
    list.erase(std::remove(list.begin(), list.end(), disp), list.end());
    // If the default display is deleted, the first remaining display takes over, or null when none
    // remain.
    if(g_default == disp) g_default = list.empty() ? nullptr : list.front();
    delete disp;
}

void lv_display_set_default(lv_display_t* disp) { g_default = disp; }
lv_display_t* lv_display_get_default(void) { return g_default; }
void lv_display_set_flush_cb(lv_display_t* disp, lv_display_flush_cb_t flush_cb) { disp->flush_cb = flush_cb; }

void lv_display_set_color_format(lv_display_t* disp, lv_color_format_t cf) {
    zova_check(cf == LV_COLOR_FORMAT_RGB888 || cf == LV_COLOR_FORMAT_L8 || cf == LV_COLOR_FORMAT_ARGB8888);
    disp->cf = cf;
    // A new format changes the pixels, not the layout, so only a redraw is requested.
    lv_display_mark_dirty(disp, false);
}

lv_color_format_t lv_display_get_color_format(lv_display_t* disp) { return disp->cf; }

void lv_display_set_buffers(lv_display_t* disp, void* buf1, void* buf2, uint32_t buf_size,
                            lv_display_render_mode_t render_mode) {
    zova_check(disp != nullptr && buf1 != nullptr && buf2 == nullptr);
    zova_check(render_mode == LV_DISPLAY_RENDER_MODE_DIRECT || render_mode == LV_DISPLAY_RENDER_MODE_FULL);
    // E.g. 72 x 16 RGB888 needs 3456 bytes. The size uses the current format, so set the format
    // before the buffer. A second buffer is fatal.
    uint32_t need = static_cast<uint32_t>(disp->hor_res * disp->ver_res) * lv_color_format_get_size(disp->cf);
    zova_check(buf_size >= need);
    disp->buf = static_cast<uint8_t*>(buf1);
    disp->buf_size = buf_size;
    disp->render_mode = render_mode;
    lv_display_mark_dirty(disp, false);
}

uint8_t* lv_display_get_buf_active(lv_display_t* disp) { return disp->buf; }
int32_t lv_display_get_horizontal_resolution(const lv_display_t* disp) { return disp->hor_res; }
int32_t lv_display_get_vertical_resolution(const lv_display_t* disp) { return disp->ver_res; }
void lv_display_set_user_data(lv_display_t* disp, void* user_data) { disp->user_data = user_data; }
void* lv_display_get_user_data(lv_display_t* disp) { return disp->user_data; }
void lv_display_set_driver_data(lv_display_t* disp, void* driver_data) { disp->driver_data = driver_data; }
void* lv_display_get_driver_data(lv_display_t* disp) { return disp->driver_data; }

// Null detaches the theme without touching any objects. Otherwise the theme is told its display
// and runs on each root object.
void lv_display_set_theme(lv_display_t* disp, lv_theme_t* theme) {
    disp->theme = theme;
    if(theme == nullptr) return;
    theme->disp = disp;
    for(lv_obj_t* root : roots_of(disp)) lv_theme_apply(root);
}

lv_theme_t* lv_display_get_theme(lv_display_t* disp) { return disp->theme; }
void lv_display_flush_ready(lv_display_t* disp) { disp->flushing = false; }
lv_timer_t* lv_display_get_refr_timer(lv_display_t* disp) { return disp->refr_timer; }
bool lv_display_is_invalidated(const lv_display_t* disp) { return disp->invalid; }

lv_obj_t* lv_display_get_screen_active(lv_display_t* disp) { return disp->act_scr; }
lv_obj_t* lv_display_get_layer_top(lv_display_t* disp) { return disp->top_layer; }
lv_obj_t* lv_display_get_layer_sys(lv_display_t* disp) { return disp->sys_layer; }
lv_obj_t* lv_display_get_layer_bottom(lv_display_t* disp) { return disp->bottom_layer; }

lv_obj_t* lv_screen_active(void) { return g_default != nullptr ? g_default->act_scr : nullptr; }
lv_obj_t* lv_layer_top(void) { return g_default != nullptr ? g_default->top_layer : nullptr; }
lv_obj_t* lv_layer_sys(void) { return g_default != nullptr ? g_default->sys_layer : nullptr; }
lv_obj_t* lv_layer_bottom(void) { return g_default != nullptr ? g_default->bottom_layer : nullptr; }

void lv_screen_load(lv_obj_t* scr) {
    // Only parent-less objects already listed among the display's screens can be loaded. Both a
    // layout and a redraw are requested.
    zova_check(scr != nullptr && scr->parent == nullptr);
    lv_display_t* disp = scr->disp;
    zova_check(std::find(disp->screens.begin(), disp->screens.end(), scr) != disp->screens.end());
    disp->act_scr = scr;
    lv_display_mark_dirty(disp, true);
}

void lv_display_mark_dirty(lv_display_t* disp, bool layout) {
    disp->invalid = true;
    if(layout) disp->layout_dirty = true;
}

// Each round clears layout_dirty before laying out, so a size-change handler that marks the
// display dirty causes one more round. Anything still dirty after four rounds waits for the next
// refresh. SIZE_CHANGED only goes to objects that existed in the snapshot and whose width or
// height differs afterwards.
void lv_display_update_layout(lv_display_t* disp) {
    // Size-change handlers may change the tree again; a few rounds settle it.
    for(int round = 0; round < 4 && disp->layout_dirty; round++) {
        disp->layout_dirty = false;
        std::vector<std::tuple<lv_obj_t*, int32_t, int32_t>> before;
        std::vector<lv_obj_t*> roots = roots_of(disp);
        for(lv_obj_t* r : roots) collect_sizes(r, &before);
        for(lv_obj_t* r : roots) lv_obj_layout_root(r, disp->hor_res, disp->ver_res);
        for(auto& [obj, w, h] : before) {
            if(obj->w != w || obj->h != h) lv_obj_send_event(obj, LV_EVENT_SIZE_CHANGED, nullptr);
        }
    }
}

// Always draws the whole frame, with stride equal to width x pixel size and no padding. The
// background is filled opaque, then the active screen (not other screens) is drawn between the
// bottom and the top and sys layers. It clears invalid but never flushes.
void lv_display_render(lv_display_t* disp) {
    zova_check(disp != nullptr && disp->buf != nullptr);
    disp->rendering = true;
    lv_display_update_layout(disp);
    lv_draw_buf_t buf{disp->buf, disp->cf, disp->hor_res, disp->ver_res,
                      static_cast<uint32_t>(disp->hor_res) * lv_color_format_get_size(disp->cf), false};
    lv_layer_t layer;
    lv_layer_init_for_buf(&layer, &buf);
    lv_draw_fill(&layer, &layer.buf_area, disp->bg_color, LV_OPA_COVER);
    for(lv_obj_t* root : {disp->bottom_layer, disp->act_scr, disp->top_layer, disp->sys_layer}) {
        if(root != nullptr) lv_obj_draw_tree(root, &layer);
    }
    disp->invalid = false;
    disp->rendering = false;
}

void lv_refr_now(lv_display_t* disp) {
    if(disp == nullptr) {
        // Walks a copy of the display list rather than the list itself.
        for(lv_display_t* d : std::vector<lv_display_t*>(lv_display_list())) lv_refr_now(d);
        return;
    }
    // Layout is brought up to date even when no redraw or flush follows.
    if(disp->layout_dirty) lv_display_update_layout(disp);
    if(!disp->invalid || disp->buf == nullptr || disp->flushing) return;
    lv_display_render(disp);
    if(disp->flush_cb != nullptr) {
        lv_area_t area = {0, 0, disp->hor_res - 1, disp->ver_res - 1};
        // flushing is set before the callback, so a callback that calls lv_display_flush_ready
        // from inside clears it again at once. Until it is cleared, later refreshes return early.
        disp->flushing = true;
        disp->flush_cb(disp, &area, disp->buf);
    }
}

// ---- Themes -----------------------------------------------------------------------------------

lv_theme_t* lv_theme_get_from_obj(const lv_obj_t* obj) {
    // The object's display, otherwise the default display; null when neither exists.
    lv_display_t* disp = obj != nullptr && obj->disp != nullptr ? obj->disp : g_default;
    return disp != nullptr ? disp->theme : nullptr;
}

const lv_font_t* lv_theme_get_font_small(const lv_obj_t* obj) {
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    return th != nullptr ? th->font_small : g_default_font;
}
const lv_font_t* lv_theme_get_font_normal(const lv_obj_t* obj) {
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    // font_normal falls back to the default font when the theme leaves it null; small and large
    // return the theme's value as it is.
    return th != nullptr && th->font_normal != nullptr ? th->font_normal : g_default_font;
}
const lv_font_t* lv_theme_get_font_large(const lv_obj_t* obj) {
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    return th != nullptr ? th->font_large : g_default_font;
}

namespace {
// Recurses up the parent chain first, so each child theme's apply_cb runs after its parent's and
// can override it.
void apply_theme(lv_theme_t* th, lv_obj_t* obj) {
    if(th == nullptr) return;
    apply_theme(th->parent, obj);
    if(th->apply_cb != nullptr) th->apply_cb(th, obj);
}
}  // namespace

void lv_theme_apply(lv_obj_t* obj) { apply_theme(lv_theme_get_from_obj(obj), obj); }

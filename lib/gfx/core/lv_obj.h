// Objects: the tree every screen is built from. An object belongs to a class (a table with a
// base class, constructor, destructor, event handler, default size and instance size), has a
// parent and ordered children (later children are drawn on top), flags, states, styles per
// part and state, a geometry computed by layout, a scroll position and user data.
//
// Subclasses put lv_obj_t first in their own record and name their record size in the class;
// lv_obj_class_create_obj allocates it zeroed, and lv_obj_delete runs the destructors from the
// most derived class down and frees it together with every child.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/core/lv_style.h"
#include "gfx/core/lv_types.h"

struct lv_obj_t;
struct lv_obj_class_t;
struct lv_display_t;
struct lv_group_t;
struct lv_layer_t;
struct lv_theme_t;

// ---- Events -----------------------------------------------------------------------------

enum lv_event_code_t : uint8_t {
    LV_EVENT_ALL = 0,
    LV_EVENT_KEY,
    LV_EVENT_FOCUSED,
    LV_EVENT_DEFOCUSED,
    LV_EVENT_VALUE_CHANGED,
    LV_EVENT_READY,
    LV_EVENT_CREATE,
    LV_EVENT_DELETE,
    LV_EVENT_CHILD_CHANGED,
    LV_EVENT_SIZE_CHANGED,
    LV_EVENT_STYLE_CHANGED,
    LV_EVENT_GET_SELF_SIZE,  // param: lv_point_t* to fill with the content's own size
    LV_EVENT_DRAW_MAIN,      // param: lv_layer_t* to draw the object on
    LV_EVENT_DRAW_POST,      // param: lv_layer_t*, after the children
    LV_EVENT_SCROLL_BEGIN,   // param: lv_anim_t* of the scroll (null when not animated)
    LV_EVENT_SCROLL_END,
    LV_EVENT_SCROLL,
    LV_EVENT_LAST,
};

struct lv_event_t;
typedef void (*lv_event_cb_t)(lv_event_t* e);

struct lv_event_t {
    lv_obj_t* current_target;
    lv_obj_t* original_target;
    lv_event_code_t code;
    void* user_data;
    void* param;
    bool stop_processing;
};

inline lv_obj_t* lv_event_get_target(lv_event_t* e) { return e->original_target; }
inline lv_obj_t* lv_event_get_current_target(lv_event_t* e) { return e->current_target; }
inline lv_event_code_t lv_event_get_code(lv_event_t* e) { return e->code; }
inline void* lv_event_get_user_data(lv_event_t* e) { return e->user_data; }
inline void* lv_event_get_param(lv_event_t* e) { return e->param; }
inline lv_layer_t* lv_event_get_layer(lv_event_t* e) { return static_cast<lv_layer_t*>(e->param); }

// Adds a callback for `filter` (LV_EVENT_ALL: every event) run after the class handler.
void lv_obj_add_event_cb(lv_obj_t* obj, lv_event_cb_t cb, lv_event_code_t filter, void* user_data);
// Removes the first callback equal to `cb`; false when there is none.
bool lv_obj_remove_event_cb(lv_obj_t* obj, lv_event_cb_t cb);
// Sends an event: first the class chain (most derived handler that exists), then the
// object's callbacks in the order added.
lv_result_t lv_obj_send_event(lv_obj_t* obj, lv_event_code_t code, void* param);
// Calls the event handler of the base of `class_p` (for use inside a class's event handler).
lv_result_t lv_obj_event_base(const lv_obj_class_t* class_p, lv_event_t* e);

// ---- Classes ----------------------------------------------------------------------------

struct lv_obj_class_t {
    const lv_obj_class_t* base_class;
    void (*constructor_cb)(const lv_obj_class_t* class_p, lv_obj_t* obj);
    void (*destructor_cb)(const lv_obj_class_t* class_p, lv_obj_t* obj);
    void (*event_cb)(const lv_obj_class_t* class_p, lv_event_t* e);
    int32_t width_def;
    int32_t height_def;
    uint32_t instance_size;
    const char* name;
    void* user_data;
};

// The plain object class (base of every class).
extern const lv_obj_class_t lv_obj_class;

// Allocates an object of `class_p` under `parent` (null: a new screen of the default display)
// without initialising it; lv_obj_class_init_obj then runs the constructors (base first), the
// display's theme and the CREATE event.
lv_obj_t* lv_obj_class_create_obj(const lv_obj_class_t* class_p, lv_obj_t* parent);
void lv_obj_class_init_obj(lv_obj_t* obj);

// ---- Flags ------------------------------------------------------------------------------

typedef uint32_t lv_obj_flag_t;
enum : uint32_t {
    LV_OBJ_FLAG_HIDDEN = 1u << 0,
    LV_OBJ_FLAG_CLICKABLE = 1u << 1,
    LV_OBJ_FLAG_CLICK_FOCUSABLE = 1u << 2,
    LV_OBJ_FLAG_CHECKABLE = 1u << 3,
    LV_OBJ_FLAG_SCROLLABLE = 1u << 4,
    LV_OBJ_FLAG_SCROLL_ELASTIC = 1u << 5,
    LV_OBJ_FLAG_SCROLL_MOMENTUM = 1u << 6,
    LV_OBJ_FLAG_SCROLL_ONE = 1u << 7,
    LV_OBJ_FLAG_SCROLL_CHAIN_HOR = 1u << 8,
    LV_OBJ_FLAG_SCROLL_CHAIN_VER = 1u << 9,
    LV_OBJ_FLAG_SCROLL_CHAIN = (1u << 8) | (1u << 9),
    LV_OBJ_FLAG_SCROLL_ON_FOCUS = 1u << 10,
    LV_OBJ_FLAG_SCROLL_WITH_ARROW = 1u << 11,
    LV_OBJ_FLAG_SNAPPABLE = 1u << 12,
    LV_OBJ_FLAG_PRESS_LOCK = 1u << 13,
    LV_OBJ_FLAG_EVENT_BUBBLE = 1u << 14,
    LV_OBJ_FLAG_GESTURE_BUBBLE = 1u << 15,
    LV_OBJ_FLAG_ADV_HITTEST = 1u << 16,
    LV_OBJ_FLAG_IGNORE_LAYOUT = 1u << 17,
    LV_OBJ_FLAG_FLOATING = 1u << 18,
    LV_OBJ_FLAG_SEND_DRAW_TASK_EVENTS = 1u << 19,
    LV_OBJ_FLAG_OVERFLOW_VISIBLE = 1u << 20,
    LV_OBJ_FLAG_FLEX_IN_NEW_TRACK = 1u << 21,
    LV_OBJ_FLAG_USER_1 = 1u << 27,
    LV_OBJ_FLAG_USER_2 = 1u << 28,
    LV_OBJ_FLAG_USER_3 = 1u << 29,
    LV_OBJ_FLAG_USER_4 = 1u << 30,
};

enum lv_scrollbar_mode_t : uint8_t {
    LV_SCROLLBAR_MODE_OFF = 0,
    LV_SCROLLBAR_MODE_ON = 1,
    LV_SCROLLBAR_MODE_ACTIVE = 2,
    LV_SCROLLBAR_MODE_AUTO = 3,
};

enum lv_scroll_snap_t : uint8_t {
    LV_SCROLL_SNAP_NONE = 0,
    LV_SCROLL_SNAP_START = 1,
    LV_SCROLL_SNAP_END = 2,
    LV_SCROLL_SNAP_CENTER = 3,
};

// ---- The object record ------------------------------------------------------------------

struct lv_obj_style_t {
    const lv_style_t* style;
    lv_style_selector_t selector;
    bool is_local;  // owned by the object (set through lv_obj_set_style_*)
};

struct lv_obj_event_dsc_t {
    lv_event_cb_t cb;
    lv_event_code_t filter;
    void* user_data;
};

struct lv_obj_t {
    const lv_obj_class_t* class_p;
    lv_obj_t* parent;
    lv_display_t* disp;
    void* user_data;
    std::vector<lv_obj_t*> children;
    std::vector<lv_obj_style_t> styles;
    std::vector<lv_obj_event_dsc_t> events;
    lv_area_t coords;     // on the display, after layout
    int32_t w;            // layout results: size and position relative to the parent's box
    int32_t h;
    int32_t rel_x;
    int32_t rel_y;
    int32_t scroll_x;     // how far the content is scrolled (content moved left / up)
    int32_t scroll_y;
    lv_obj_flag_t flags;
    lv_state_t state;
    lv_group_t* group;
    lv_scrollbar_mode_t scrollbar_mode;
    lv_scroll_snap_t scroll_snap_x;
    lv_scroll_snap_t scroll_snap_y;
    bool scrolling;       // a scroll animation runs
    bool being_deleted;
};

// ---- Tree -------------------------------------------------------------------------------

// A plain object under `parent` (null: a new screen of the default display).
lv_obj_t* lv_obj_create(lv_obj_t* parent);
// Deletes the object, its children and their animations; the DELETE event reaches each.
void lv_obj_delete(lv_obj_t* obj);
// Deletes every child.
void lv_obj_clean(lv_obj_t* obj);
void lv_obj_set_parent(lv_obj_t* obj, lv_obj_t* parent);
lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj);
// The top of the object's tree: its screen or display layer.
lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj);
lv_display_t* lv_obj_get_display(const lv_obj_t* obj);
// Child `idx` in drawing order; negative counts from the last (-1). Null when out of range.
lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t idx);
uint32_t lv_obj_get_child_count(const lv_obj_t* obj);
// Position among the parent's children, -1 for a root.
int32_t lv_obj_get_index(const lv_obj_t* obj);
// Moves to `index` among its siblings (negative: from the end).
void lv_obj_move_to_index(lv_obj_t* obj, int32_t index);
// Draws the object above (last child) or below (first child) its siblings.
void lv_obj_move_foreground(lv_obj_t* obj);
void lv_obj_move_background(lv_obj_t* obj);
bool lv_obj_is_valid(const lv_obj_t* obj);

// ---- Classes, user data -----------------------------------------------------------------

const lv_obj_class_t* lv_obj_get_class(const lv_obj_t* obj);
// Exactly of this class.
bool lv_obj_check_type(const lv_obj_t* obj, const lv_obj_class_t* class_p);
// Of this class or a class derived from it.
bool lv_obj_has_class(const lv_obj_t* obj, const lv_obj_class_t* class_p);
inline void lv_obj_set_user_data(lv_obj_t* obj, void* user_data) { obj->user_data = user_data; }
inline void* lv_obj_get_user_data(const lv_obj_t* obj) { return obj->user_data; }

// ---- Flags and states -------------------------------------------------------------------

void lv_obj_add_flag(lv_obj_t* obj, lv_obj_flag_t f);
void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t f);
void lv_obj_set_flag(lv_obj_t* obj, lv_obj_flag_t f, bool v);
bool lv_obj_has_flag(const lv_obj_t* obj, lv_obj_flag_t f);      // all of f
bool lv_obj_has_flag_any(const lv_obj_t* obj, lv_obj_flag_t f);  // any of f
void lv_obj_add_state(lv_obj_t* obj, lv_state_t state);
void lv_obj_remove_state(lv_obj_t* obj, lv_state_t state);
void lv_obj_set_state(lv_obj_t* obj, lv_state_t state, bool v);
bool lv_obj_has_state(const lv_obj_t* obj, lv_state_t state);
lv_state_t lv_obj_get_state(const lv_obj_t* obj);

// ---- Styles -----------------------------------------------------------------------------

// Adds a shared style for `selector`; later styles win over earlier ones for the same state.
void lv_obj_add_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector);
// Removes `style` (null: every shared style) for `selector` (LV_PART_ANY | LV_STATE_ANY: any).
void lv_obj_remove_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector);
void lv_obj_remove_style_all(lv_obj_t* obj);
// Sets one local property for `selector`.
void lv_obj_set_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t value, lv_style_selector_t selector);
bool lv_obj_remove_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_selector_t selector);
// The value for `part` in the object's current state (inherited or default when unset).
lv_style_value_t lv_obj_get_style_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop);
// Tells the object its styles changed (relayout and redraw).
void lv_obj_report_style_change(lv_obj_t* obj);

// lv_obj_set_style_<name>(obj, value, selector) and lv_obj_get_style_<name>(obj, part).
#define LV_OBJ_STYLE_ACCESS_DECL(name, ID, type, member)                                          \
    inline void lv_obj_set_style_##name(lv_obj_t* obj, type value, lv_style_selector_t selector) { \
        lv_obj_set_local_style_prop(obj, LV_STYLE_##ID, lv_style_value_make(value), selector);    \
    }                                                                                              \
    inline type lv_obj_get_style_##name(const lv_obj_t* obj, lv_part_t part) {                    \
        return lv_style_value_get<type>(lv_obj_get_style_prop(obj, part, LV_STYLE_##ID));        \
    }
LV_STYLE_PROPS(LV_OBJ_STYLE_ACCESS_DECL)
#undef LV_OBJ_STYLE_ACCESS_DECL

inline void lv_obj_set_style_pad_all(lv_obj_t* o, int32_t v, lv_style_selector_t s) {
    lv_obj_set_style_pad_left(o, v, s);
    lv_obj_set_style_pad_right(o, v, s);
    lv_obj_set_style_pad_top(o, v, s);
    lv_obj_set_style_pad_bottom(o, v, s);
}
inline void lv_obj_set_style_pad_hor(lv_obj_t* o, int32_t v, lv_style_selector_t s) {
    lv_obj_set_style_pad_left(o, v, s);
    lv_obj_set_style_pad_right(o, v, s);
}
inline void lv_obj_set_style_pad_ver(lv_obj_t* o, int32_t v, lv_style_selector_t s) {
    lv_obj_set_style_pad_top(o, v, s);
    lv_obj_set_style_pad_bottom(o, v, s);
}
inline void lv_obj_set_style_pad_gap(lv_obj_t* o, int32_t v, lv_style_selector_t s) {
    lv_obj_set_style_pad_row(o, v, s);
    lv_obj_set_style_pad_column(o, v, s);
}
inline void lv_obj_set_style_margin_all(lv_obj_t* o, int32_t v, lv_style_selector_t s) {
    lv_obj_set_style_margin_left(o, v, s);
    lv_obj_set_style_margin_right(o, v, s);
    lv_obj_set_style_margin_top(o, v, s);
    lv_obj_set_style_margin_bottom(o, v, s);
}
inline void lv_obj_set_style_size(lv_obj_t* o, int32_t w, int32_t h, lv_style_selector_t s) {
    lv_obj_set_style_width(o, w, s);
    lv_obj_set_style_height(o, h, s);
}

// ---- Geometry and layout ----------------------------------------------------------------

void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y);
void lv_obj_set_x(lv_obj_t* obj, int32_t x);
void lv_obj_set_y(lv_obj_t* obj, int32_t y);
// Sizes in pixels, LV_PCT(n) of the parent's content box, or LV_SIZE_CONTENT.
void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h);
void lv_obj_set_width(lv_obj_t* obj, int32_t w);
void lv_obj_set_height(lv_obj_t* obj, int32_t h);
void lv_obj_set_align(lv_obj_t* obj, lv_align_t align);
// Alignment within the parent plus an offset.
void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs);
inline void lv_obj_center(lv_obj_t* obj) { lv_obj_align(obj, LV_ALIGN_CENTER, 0, 0); }
// Places the object once against `base` (its parent or a sibling; null: the parent).
void lv_obj_align_to(lv_obj_t* obj, const lv_obj_t* base, lv_align_t align, int32_t x_ofs, int32_t y_ofs);
void lv_obj_set_layout(lv_obj_t* obj, lv_layout_t layout);
void lv_obj_set_flex_flow(lv_obj_t* obj, lv_flex_flow_t flow);
void lv_obj_set_flex_align(lv_obj_t* obj, lv_flex_align_t main_place, lv_flex_align_t cross_place,
                           lv_flex_align_t track_place);
void lv_obj_set_flex_grow(lv_obj_t* obj, uint8_t grow);

// Computes the geometry of the object's whole tree now if anything changed.
void lv_obj_update_layout(const lv_obj_t* obj);
// Getters bring the layout up to date first. x and y are relative to the parent.
int32_t lv_obj_get_x(const lv_obj_t* obj);
int32_t lv_obj_get_y(const lv_obj_t* obj);
int32_t lv_obj_get_width(const lv_obj_t* obj);
int32_t lv_obj_get_height(const lv_obj_t* obj);
int32_t lv_obj_get_content_width(const lv_obj_t* obj);
int32_t lv_obj_get_content_height(const lv_obj_t* obj);
void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords);
// The content's own size from the class (labels: the text, images: the picture).
void lv_obj_get_self_size(lv_obj_t* obj, lv_point_t* size);
// Asks for a redraw of the object's display.
void lv_obj_invalidate(const lv_obj_t* obj);
// Marks the object's tree for a new layout (and redraw).
void lv_obj_mark_layout_as_dirty(lv_obj_t* obj);

// ---- Scrolling --------------------------------------------------------------------------

void lv_obj_set_scrollbar_mode(lv_obj_t* obj, lv_scrollbar_mode_t mode);
lv_scrollbar_mode_t lv_obj_get_scrollbar_mode(const lv_obj_t* obj);
void lv_obj_set_scroll_snap_x(lv_obj_t* obj, lv_scroll_snap_t snap);
void lv_obj_set_scroll_snap_y(lv_obj_t* obj, lv_scroll_snap_t snap);
int32_t lv_obj_get_scroll_x(const lv_obj_t* obj);
int32_t lv_obj_get_scroll_y(const lv_obj_t* obj);
// How far the content reaches beyond the top / bottom (left / right) of the object.
int32_t lv_obj_get_scroll_top(lv_obj_t* obj);
int32_t lv_obj_get_scroll_bottom(lv_obj_t* obj);
int32_t lv_obj_get_scroll_left(lv_obj_t* obj);
int32_t lv_obj_get_scroll_right(lv_obj_t* obj);
// Moves the content by (dx, dy): positive dy moves it down, showing what lies above.
void lv_obj_scroll_by(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en);
// The same, limited so that the content never moves beyond its ends.
void lv_obj_scroll_by_bounded(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en);
// Scrolls so that content point (x, y) is at the top-left of the object.
void lv_obj_scroll_to(lv_obj_t* obj, int32_t x, int32_t y, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_y(lv_obj_t* obj, int32_t y, lv_anim_enable_t anim_en);
// Scrolls the parent (bounded, honouring its snap setting) to show the object; the recursive
// form does it for every scrollable ancestor.
void lv_obj_scroll_to_view(lv_obj_t* obj, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_view_recursive(lv_obj_t* obj, lv_anim_enable_t anim_en);

// ---- Internal (renderer modules) --------------------------------------------------------

// Lays out one root (screen or display layer) and its tree.
void lv_obj_layout_root(lv_obj_t* root, int32_t w, int32_t h);
// Draws the object's tree on `layer` (used by the display refresh).
void lv_obj_draw_tree(lv_obj_t* obj, lv_layer_t* layer);
// Creates a root object for a display (screen or layer), not yet initialised.
lv_obj_t* lv_obj_create_root(lv_display_t* disp, const lv_obj_class_t* class_p);

struct lv_draw_rect_dsc_t;
// Fills a rectangle description from the object's styles for `part`.
void lv_obj_init_draw_rect_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_rect_dsc_t* dsc);

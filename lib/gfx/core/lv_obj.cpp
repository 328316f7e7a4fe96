/*
 * Implements the object tree: two-step creation, deletion, reparenting and sibling order, flags
 * and states, per-object style lists with lookup and inheritance, event dispatch and recursive
 * drawing. Creation allocates a zeroed record sized by the class chain; lv_obj_class_init_obj then
 * runs the constructors base first, applies the theme and sends CREATE. Most changes call mark to
 * flag the object's display dirty, and state or style changes go through
 * lv_obj_report_style_change. Events reach the most derived class handler that exists, then the
 * object's own callbacks. Deletion works depth first and detaches the object from its parent,
 * group and display.
 */
#include "gfx/core/lv_obj.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "gfx/core/lv_display.h"
#include "gfx/core/lv_group.h"
#include "gfx/draw/lv_draw.h"
#include "gfx/misc/lv_anim.h"
#include "zova/core/check.h"
#include "zova/core/memmgr/memmgr.h"

namespace {

void obj_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    // Every plain object starts clickable, focusable on click, scrollable and scrolled into view
    // when focused; HIDDEN and CHECKABLE start off.
    obj->flags = LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_CLICK_FOCUSABLE | LV_OBJ_FLAG_SCROLLABLE |
                 LV_OBJ_FLAG_SCROLL_ELASTIC | LV_OBJ_FLAG_SCROLL_MOMENTUM | LV_OBJ_FLAG_SCROLL_ON_FOCUS |
                 LV_OBJ_FLAG_SCROLL_CHAIN | LV_OBJ_FLAG_SCROLL_WITH_ARROW | LV_OBJ_FLAG_SNAPPABLE |
                 LV_OBJ_FLAG_PRESS_LOCK;
    obj->scrollbar_mode = LV_SCROLLBAR_MODE_AUTO;
}

// Draws a vertical scroll bar at the right edge when the content is taller than the object.
void draw_scrollbar(lv_obj_t* obj, lv_layer_t* layer) {
    if(obj->scrollbar_mode == LV_SCROLLBAR_MODE_OFF) return;
    // ACTIVE mode draws the bar only while a scroll animation runs.
    if(obj->scrollbar_mode == LV_SCROLLBAR_MODE_ACTIVE && !obj->scrolling) return;
    int32_t top = lv_obj_get_scroll_top(obj);
    int32_t bottom = lv_obj_get_scroll_bottom(obj);
    // Top and bottom are how far the content reaches past each edge, clamped at 0. Example: h =
    // 100, top = 50, bottom = 150 gives content = 300.
    int32_t content = obj->h + std::max(0, top) + std::max(0, bottom);
    // AUTO hides the bar when everything fits; ON draws it anyway.
    if(content <= obj->h && obj->scrollbar_mode != LV_SCROLLBAR_MODE_ON) return;
    int32_t width = lv_obj_get_style_width(obj, LV_PART_SCROLLBAR);
    if(width <= 0 || obj->h <= 0) return;
    // The bar length follows the visible fraction, with at least 2 pixels and at most h. In the
    // example, 100 * 100 / 300 = 33.
    int32_t len = std::max<int32_t>(2, obj->h * obj->h / std::max(content, 1));
    len = std::min(len, obj->h);
    int32_t range = top + bottom;
    // The bar moves over the free track in proportion to the content hidden above. In the example,
    // range = 200 and pos = (100 - 33) * 50 / 200 = 16.
    int32_t pos = range > 0 ? (obj->h - len) * std::max(0, top) / range : 0;
    // A strip `width` pixels wide at the right edge of the object, running from y1 + pos to y1 +
    // pos + len - 1.
    lv_area_t a = {obj->coords.x2 - width + 1, obj->coords.y1 + pos, obj->coords.x2, obj->coords.y1 + pos + len - 1};
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    dsc.bg_color = lv_obj_get_style_bg_color(obj, LV_PART_SCROLLBAR);
    dsc.bg_opa = lv_obj_get_style_bg_opa(obj, LV_PART_SCROLLBAR);
    dsc.radius = lv_obj_get_style_radius(obj, LV_PART_SCROLLBAR);
    lv_draw_rect(layer, &dsc, &a);
}

void obj_event(const lv_obj_class_t*, lv_event_t* e) {
    lv_obj_t* obj = lv_event_get_current_target(e);
    if(e->code == LV_EVENT_DRAW_MAIN) {
        lv_draw_rect_dsc_t dsc;
        lv_obj_init_draw_rect_dsc(obj, LV_PART_MAIN, &dsc);
        // The main rectangle is drawn only when the background or the border would be visible at
        // LV_OPA_MIN or more.
        if(dsc.bg_opa >= LV_OPA_MIN || (dsc.border_width > 0 && dsc.border_opa >= LV_OPA_MIN)) {
            lv_draw_rect(lv_event_get_layer(e), &dsc, &obj->coords);
        }
    } else if(e->code == LV_EVENT_DRAW_POST) {
        // The scroll bar is drawn in DRAW_POST, after the children, so it lies on top of them.
        draw_scrollbar(obj, lv_event_get_layer(e));
    }
}

uint32_t instance_size(const lv_obj_class_t* c) {
    for(; c != nullptr; c = c->base_class) {
        // The nearest class in the chain that names a size wins, and the result is never smaller
        // than lv_obj_t, so a subclass with size 0 uses its base's size.
        if(c->instance_size != 0) return std::max<uint32_t>(c->instance_size, sizeof(lv_obj_t));
    }
    return sizeof(lv_obj_t);
}

void construct(const lv_obj_class_t* c, lv_obj_t* obj) {
    if(c == nullptr) return;
    // Recursing before calling the callback runs the base constructors first.
    construct(c->base_class, obj);
    if(c->constructor_cb != nullptr) c->constructor_cb(c, obj);
}

const lv_obj_class_t* next_event_class(const lv_obj_class_t* c) {
    while(c != nullptr && c->event_cb == nullptr) c = c->base_class;
    return c;
}

void mark(const lv_obj_t* obj, bool layout) {
    // Objects with no display are skipped without marking anything.
    if(obj != nullptr && obj->disp != nullptr) lv_display_mark_dirty(obj->disp, layout);
}

std::vector<lv_obj_t*>& siblings(lv_obj_t* obj) {
    zova_check(obj->parent != nullptr);
    return obj->parent->children;
}

void set_disp_recursive(lv_obj_t* obj, lv_display_t* disp) {
    obj->disp = disp;
    for(lv_obj_t* c : obj->children) set_disp_recursive(c, disp);
}

void delete_core(lv_obj_t* obj) {
    // The flag is set first so that lv_group_remove_obj, event handlers and lv_obj_delete can tell
    // the object is going away; lv_obj_delete ignores a second delete.
    obj->being_deleted = true;
    // DELETE reaches the object before its children are deleted. The children go last first, and
    // each one erases itself from children, so the loop ends.
    lv_obj_send_event(obj, LV_EVENT_DELETE, nullptr);
    while(!obj->children.empty()) delete_core(obj->children.back());
    lv_anim_delete(obj, nullptr);
    // The object leaves its group here, while being_deleted is set, so the next object takes the
    // focus without the full focus path.
    if(obj->group != nullptr) lv_group_remove_obj(obj);
    // Destructors run from the most derived class to the base, the reverse of construction.
    for(const lv_obj_class_t* c = obj->class_p; c != nullptr; c = c->base_class) {
        if(c->destructor_cb != nullptr) c->destructor_cb(c, obj);
    }
    for(auto& s : obj->styles) {
        // Only local styles belong to the object; shared styles are left to their owners.
        if(s.is_local) delete s.style;
    }
    if(obj->parent != nullptr) {
        auto& sib = obj->parent->children;
        sib.erase(std::find(sib.begin(), sib.end(), obj));
    } else if(obj->disp != nullptr) {
        lv_display_t* d = obj->disp;
        auto it = std::find(d->screens.begin(), d->screens.end(), obj);
        if(it != d->screens.end()) d->screens.erase(it);
        if(d->act_scr == obj) d->act_scr = nullptr;
        if(d->bottom_layer == obj) d->bottom_layer = nullptr;
        if(d->top_layer == obj) d->top_layer = nullptr;
        if(d->sys_layer == obj) d->sys_layer = nullptr;
    }
    // The record was built with placement new in zova_calloc memory, so it is destroyed explicitly
    // and freed with zova_free.
    obj->~lv_obj_t();
    zova_free(obj);
}

bool find_in_tree(const lv_obj_t* root, const lv_obj_t* obj) {
    if(root == obj) return true;
    for(const lv_obj_t* c : root->children) {
        if(find_in_tree(c, obj)) return true;
    }
    return false;
}

// The best matching value of one object's own styles: among styles for `part` whose states
// the object has, the highest state wins; on a tie the later style (locals are last) wins.
bool lookup_own(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop, lv_style_value_t* out) {
    int32_t best = -1;
    // The scan goes from the end of the list, and only a strictly higher state replaces the best,
    // so on a tie the later style wins.
    for(auto it = obj->styles.rbegin(); it != obj->styles.rend(); ++it) {
        if(lv_selector_part(it->selector) != part) continue;
        lv_state_t st = lv_selector_state(it->selector);
        // A style applies only when all of its state bits are in the object's state. For example,
        // FOCUSED|PRESSED is skipped while only FOCUSED is set, and state 0 always applies.
        if((st & ~obj->state) != 0) continue;
        // A higher numeric state value takes priority over a lower one.
        if(static_cast<int32_t>(st) <= best) continue;
        lv_style_value_t v;
        if(lv_style_get_prop(it->style, prop, &v)) {
            *out = v;
            best = st;
        }
    }
    return best >= 0;
}

}  // namespace

// The root class has no base and no destructor, is sized to its content, and draws the main
// rectangle and scroll bar.
const lv_obj_class_t lv_obj_class = {
    nullptr, obj_constructor, nullptr, obj_event, LV_SIZE_CONTENT, LV_SIZE_CONTENT, sizeof(lv_obj_t), "lv_obj", nullptr,
};

// ---- Events ---------------------------------------------------------------------------------

void lv_obj_add_event_cb(lv_obj_t* obj, lv_event_cb_t cb, lv_event_code_t filter, void* user_data) {
    zova_check(obj != nullptr && cb != nullptr);
    // The same callback may be added more than once; each copy runs.
    obj->events.push_back({cb, filter, user_data});
}

bool lv_obj_remove_event_cb(lv_obj_t* obj, lv_event_cb_t cb) {
    // Only the first matching entry is removed, whatever its filter or user data.
    auto it = std::find_if(obj->events.begin(), obj->events.end(), [cb](const auto& d) { return d.cb == cb; });
    if(it == obj->events.end()) return false;
    obj->events.erase(it);
    return true;
}

lv_result_t lv_obj_send_event(lv_obj_t* obj, lv_event_code_t code, void* param) {
    zova_check(obj != nullptr);
    // Current and original target are both obj; nothing here passes the event to the parent.
    lv_event_t e{obj, obj, code, nullptr, param, false};
    const lv_obj_class_t* c = next_event_class(obj->class_p);
    if(c != nullptr) c->event_cb(c, &e);
    // A class handler that sets stop_processing keeps every object callback from running.
    if(e.stop_processing) return LV_RESULT_OK;
    // Callbacks run from a copy, so one that adds or removes callbacks does not disturb this loop;
    // a callback removed during dispatch can still run once.
    std::vector<lv_obj_event_dsc_t> callbacks = obj->events;
    for(const auto& d : callbacks) {
        if(d.filter != LV_EVENT_ALL && d.filter != code) continue;
        e.user_data = d.user_data;
        d.cb(&e);
        if(e.stop_processing) break;
    }
    return LV_RESULT_OK;
}

lv_result_t lv_obj_event_base(const lv_obj_class_t* class_p, lv_event_t* e) {
    // A class handler passes its own class here to chain to the next handler up its base chain.
    const lv_obj_class_t* c = class_p != nullptr ? next_event_class(class_p->base_class) : nullptr;
    if(c != nullptr) c->event_cb(c, e);
    return LV_RESULT_OK;
}

// ---- Creation and deletion ---------------------------------------------------------------------

lv_obj_t* lv_obj_class_create_obj(const lv_obj_class_t* class_p, lv_obj_t* parent) {
    zova_check(class_p != nullptr);
    void* mem = zova_calloc(1, instance_size(class_p));
    // The memory is zeroed and then constructed, so any subclass fields past lv_obj_t start at
    // zero.
    auto* obj = new(mem) lv_obj_t();
    obj->class_p = class_p;
    if(parent == nullptr) {
        lv_display_t* disp = lv_display_get_default();
        zova_check(disp != nullptr);
        obj->disp = disp;
        disp->screens.push_back(obj);
    } else {
        // A child cannot be created under an object that is being deleted.
        zova_check(!parent->being_deleted);
        obj->parent = parent;
        obj->disp = parent->disp;
        parent->children.push_back(obj);
    }
    // The object is linked into the tree but not constructed; lv_obj_class_init_obj must follow.
    return obj;
}

lv_obj_t* lv_obj_create_root(lv_display_t* disp, const lv_obj_class_t* class_p) {
    // A display root is not added to screens or to any parent; the caller places it.
    void* mem = zova_calloc(1, instance_size(class_p));
    auto* obj = new(mem) lv_obj_t();
    obj->class_p = class_p;
    obj->disp = disp;
    return obj;
}

void lv_obj_class_init_obj(lv_obj_t* obj) {
    construct(obj->class_p, obj);
    lv_theme_apply(obj);
    mark(obj, true);
    lv_obj_send_event(obj, LV_EVENT_CREATE, nullptr);
    // The parent hears CHILD_CHANGED with the new child as param, after the child's CREATE.
    if(obj->parent != nullptr) lv_obj_send_event(obj->parent, LV_EVENT_CHILD_CHANGED, obj);
}

lv_obj_t* lv_obj_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_obj_class, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

void lv_obj_delete(lv_obj_t* obj) {
    zova_check(obj != nullptr);
    // A second delete of an object already being deleted, for example from a DELETE handler,
    // returns at once.
    if(obj->being_deleted) return;
    // Parent and display are read before delete_core frees obj.
    lv_obj_t* parent = obj->parent;
    lv_display_t* disp = obj->disp;
    delete_core(obj);
    if(disp != nullptr) lv_display_mark_dirty(disp, true);
    // When the parent is itself being deleted it gets no CHILD_CHANGED.
    if(parent != nullptr && !parent->being_deleted) lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, nullptr);
}

void lv_obj_clean(lv_obj_t* obj) {
    while(!obj->children.empty()) lv_obj_delete(obj->children.back());
}

// ---- Tree -----------------------------------------------------------------------------------

void lv_obj_set_parent(lv_obj_t* obj, lv_obj_t* parent) {
    // Roots, with no parent, cannot be moved under another object.
    zova_check(obj != nullptr && parent != nullptr && obj->parent != nullptr);
    if(obj->parent == parent) return;
    // The old display is marked before the move and the new display after it.
    mark(obj, true);
    auto& sib = siblings(obj);
    sib.erase(std::find(sib.begin(), sib.end(), obj));
    obj->parent = parent;
    parent->children.push_back(obj);
    // The whole subtree takes the new parent's display pointer.
    set_disp_recursive(obj, parent->disp);
    mark(obj, true);
}

lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj) { return obj->parent; }

lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj) {
    while(obj->parent != nullptr) obj = obj->parent;
    return const_cast<lv_obj_t*>(obj);
}

lv_display_t* lv_obj_get_display(const lv_obj_t* obj) { return obj->disp; }

lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t idx) {
    auto n = static_cast<int32_t>(obj->children.size());
    // Negative indices count from the end: with 3 children, -1 gives index 2.
    if(idx < 0) idx += n;
    if(idx < 0 || idx >= n) return nullptr;
    return obj->children[static_cast<size_t>(idx)];
}

uint32_t lv_obj_get_child_count(const lv_obj_t* obj) { return static_cast<uint32_t>(obj->children.size()); }

int32_t lv_obj_get_index(const lv_obj_t* obj) {
    if(obj->parent == nullptr) return -1;
    const auto& sib = obj->parent->children;
    return static_cast<int32_t>(std::find(sib.begin(), sib.end(), obj) - sib.begin());
}

void lv_obj_move_to_index(lv_obj_t* obj, int32_t index) {
    auto& sib = siblings(obj);
    auto n = static_cast<int32_t>(sib.size());
    if(index < 0) index += n;
    // The index is clamped into range: with 3 siblings, -1 becomes 2 and 7 also becomes 2.
    index = std::clamp(index, 0, n - 1);
    // The object is erased before it is inserted, so index is its final position.
    sib.erase(std::find(sib.begin(), sib.end(), obj));
    sib.insert(sib.begin() + index, obj);
    mark(obj, true);
}

void lv_obj_move_foreground(lv_obj_t* obj) { lv_obj_move_to_index(obj, -1); }
void lv_obj_move_background(lv_obj_t* obj) { lv_obj_move_to_index(obj, 0); }

bool lv_obj_is_valid(const lv_obj_t* obj) {
    if(obj == nullptr) return false;
    // Walks every tree of every display, so the cost grows with the number of objects.
    for(lv_display_t* disp : lv_display_list()) {
        for(lv_obj_t* root : {disp->bottom_layer, disp->top_layer, disp->sys_layer}) {
            if(root != nullptr && find_in_tree(root, obj)) return true;
        }
        for(lv_obj_t* scr : disp->screens) {
            if(find_in_tree(scr, obj)) return true;
        }
    }
    return false;
}

// ---- Classes --------------------------------------------------------------------------------

const lv_obj_class_t* lv_obj_get_class(const lv_obj_t* obj) { return obj->class_p; }
bool lv_obj_check_type(const lv_obj_t* obj, const lv_obj_class_t* class_p) { return obj->class_p == class_p; }
bool lv_obj_has_class(const lv_obj_t* obj, const lv_obj_class_t* class_p) {
    for(const lv_obj_class_t* c = obj->class_p; c != nullptr; c = c->base_class) {
        if(c == class_p) return true;
    }
    return false;
}

// ---- Flags and states -------------------------------------------------------------------------

void lv_obj_add_flag(lv_obj_t* obj, lv_obj_flag_t f) {
    zova_check(obj != nullptr);
    // When all bits are already set nothing changes and nothing is marked.
    if((obj->flags & f) == f) return;
    obj->flags |= f;
    mark(obj, true);
}

void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t f) {
    zova_check(obj != nullptr);
    // When none of the bits are set nothing is marked; if only some are set, those are removed.
    if((obj->flags & f) == 0) return;
    obj->flags &= ~f;
    mark(obj, true);
}

void lv_obj_set_flag(lv_obj_t* obj, lv_obj_flag_t f, bool v) {
    if(v) {
        lv_obj_add_flag(obj, f);
    } else {
        lv_obj_remove_flag(obj, f);
    }
}

bool lv_obj_has_flag(const lv_obj_t* obj, lv_obj_flag_t f) { return (obj->flags & f) == f; }
bool lv_obj_has_flag_any(const lv_obj_t* obj, lv_obj_flag_t f) { return (obj->flags & f) != 0; }

void lv_obj_add_state(lv_obj_t* obj, lv_state_t state) { lv_obj_set_state(obj, state, true); }
void lv_obj_remove_state(lv_obj_t* obj, lv_state_t state) { lv_obj_set_state(obj, state, false); }

void lv_obj_set_state(lv_obj_t* obj, lv_state_t state, bool v) {
    zova_check(obj != nullptr);
    lv_state_t next = v ? static_cast<lv_state_t>(obj->state | state) : static_cast<lv_state_t>(obj->state & ~state);
    // An unchanged state sends no STYLE_CHANGED and marks nothing.
    if(next == obj->state) return;
    obj->state = next;
    lv_obj_report_style_change(obj);
}

// An empty state mask gives false.
bool lv_obj_has_state(const lv_obj_t* obj, lv_state_t state) { return (obj->state & state) == state && state != 0; }
lv_state_t lv_obj_get_state(const lv_obj_t* obj) { return obj->state; }

// ---- Styles ---------------------------------------------------------------------------------

void lv_obj_report_style_change(lv_obj_t* obj) {
    mark(obj, true);
    lv_obj_send_event(obj, LV_EVENT_STYLE_CHANGED, nullptr);
    // Inherited text properties reach the children.
    for(lv_obj_t* c : std::vector<lv_obj_t*>(obj->children)) lv_obj_send_event(c, LV_EVENT_STYLE_CHANGED, nullptr);
}

void lv_obj_add_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector) {
    zova_check(obj != nullptr && style != nullptr);
    // Shared styles go before the first local style, so local styles stay last and win ties in
    // lookup_own.
    auto first_local = std::find_if(obj->styles.begin(), obj->styles.end(), [](const auto& s) { return s.is_local; });
    obj->styles.insert(first_local, {style, selector, false});
    lv_obj_report_style_change(obj);
}

void lv_obj_remove_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector) {
    // The full wildcard selector matches any selector.
    bool any_selector = selector == (LV_PART_ANY | LV_STATE_ANY);
    auto& v = obj->styles;
    v.erase(std::remove_if(v.begin(), v.end(),
                           [&](const lv_obj_style_t& s) {
                               // Local styles are never removed here; a null style matches every
                               // shared style.
                               return !s.is_local && (style == nullptr || s.style == style) &&
                                      (any_selector || s.selector == selector);
                           }),
            v.end());
    lv_obj_report_style_change(obj);
}

void lv_obj_remove_style_all(lv_obj_t* obj) {
    for(auto& s : obj->styles) {
        // Local styles are freed here; shared ones are only dropped from the list.
        if(s.is_local) delete s.style;
    }
    obj->styles.clear();
    lv_obj_report_style_change(obj);
}

void lv_obj_set_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t value,
                                 lv_style_selector_t selector) {
    zova_check(obj != nullptr);
    lv_style_t* local = nullptr;
    for(auto& s : obj->styles) {
        // The local style for this exact selector is reused, and a new one is made only when none
        // exists.
        if(s.is_local && s.selector == selector) local = const_cast<lv_style_t*>(s.style);
    }
    if(local == nullptr) {
        local = new lv_style_t();
        obj->styles.push_back({local, selector, true});
    }
    lv_style_value_t old;
    // Writing the same bytes as the stored value returns without reporting a change.
    if(lv_style_get_prop(local, prop, &old) && memcmp(&old, &value, sizeof(value)) == 0) return;
    lv_style_set_prop(local, prop, value);
    lv_obj_report_style_change(obj);
}

bool lv_obj_remove_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_selector_t selector) {
    for(auto& s : obj->styles) {
        // Only the first local style for this selector that held the property loses it.
        if(s.is_local && s.selector == selector && lv_style_remove_prop(const_cast<lv_style_t*>(s.style), prop)) {
            lv_obj_report_style_change(obj);
            return true;
        }
    }
    return false;
}

lv_style_value_t lv_obj_get_style_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop) {
    lv_style_value_t v;
    for(const lv_obj_t* o = obj; o != nullptr; o = o->parent) {
        if(lookup_own(o, part, prop, &v)) return v;
        // A property that does not inherit stops at the object itself; an inherited one goes on to
        // each ancestor's MAIN part.
        if(!lv_style_prop_is_inherited(prop)) break;
        part = LV_PART_MAIN;
    }
    if(part == LV_PART_MAIN && (prop == LV_STYLE_WIDTH || prop == LV_STYLE_HEIGHT)) {
        // The width or height default comes from the nearest class with a nonzero size default.
        for(const lv_obj_class_t* c = obj->class_p; c != nullptr; c = c->base_class) {
            int32_t d = prop == LV_STYLE_WIDTH ? c->width_def : c->height_def;
            if(d != 0) {
                v.num = d;
                return v;
            }
        }
    }
    if(prop == LV_STYLE_TEXT_FONT) {
        // The font falls back to the theme's normal font, then to the global default.
        const lv_font_t* f = lv_theme_get_font_normal(obj);
        v.ptr = f != nullptr ? f : lv_font_get_default();
        return v;
    }
    return lv_style_prop_get_default(prop);
}

void lv_obj_init_draw_rect_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_rect_dsc_t* dsc) {
    lv_draw_rect_dsc_init(dsc);
    dsc->radius = lv_obj_get_style_radius(obj, part);
    dsc->bg_color = lv_obj_get_style_bg_color(obj, part);
    dsc->bg_opa = lv_obj_get_style_bg_opa(obj, part);
    dsc->bg_grad_dir = lv_obj_get_style_bg_grad_dir(obj, part);
    dsc->bg_grad_color = lv_obj_get_style_bg_grad_color(obj, part);
    dsc->border_width = lv_obj_get_style_border_width(obj, part);
    dsc->border_color = lv_obj_get_style_border_color(obj, part);
    dsc->border_opa = lv_obj_get_style_border_opa(obj, part);
}

// ---- Drawing --------------------------------------------------------------------------------

void lv_obj_invalidate(const lv_obj_t* obj) { mark(obj, false); }

void lv_obj_mark_layout_as_dirty(lv_obj_t* obj) { mark(obj, true); }

void lv_obj_draw_tree(lv_obj_t* obj, lv_layer_t* layer) {
    if(lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN)) return;
    lv_area_t own_clip;
    bool visible = lv_area_intersect(&own_clip, &obj->coords, &layer->clip_area);
    bool overflow = lv_obj_has_flag(obj, LV_OBJ_FLAG_OVERFLOW_VISIBLE);
    // Overflow-visible objects still draw their children when their own box is clipped away.
    if(!visible && !overflow) return;
    // Opacity multiplies down the tree, and drawing stops below LV_OPA_MIN.
    lv_opa_t opa = lv_opa_mix(layer->opa, lv_obj_get_style_opa(obj, LV_PART_MAIN));
    if(opa < LV_OPA_MIN) return;
    // The layer is saved and restored at the end, so siblings see the parent's opacity, blend mode
    // and clip.
    lv_layer_t saved = *layer;
    layer->opa = opa;
    lv_blend_mode_t mode = lv_obj_get_style_blend_mode(obj, LV_PART_MAIN);
    if(mode != LV_BLEND_MODE_NORMAL) layer->blend_mode = mode;
    if(visible) {
        layer->clip_area = own_clip;
        lv_obj_send_event(obj, LV_EVENT_DRAW_MAIN, layer);
    }
    // Children are clipped to this object's box unless overflow is visible; then they keep the
    // parent's clip.
    layer->clip_area = overflow ? saved.clip_area : own_clip;
    if(visible || overflow) {
        for(lv_obj_t* child : obj->children) lv_obj_draw_tree(child, layer);
    }
    // DRAW_POST runs after the children and is clipped to the object's own box.
    if(visible) {
        layer->clip_area = own_clip;
        lv_obj_send_event(obj, LV_EVENT_DRAW_POST, layer);
    }
    *layer = saved;
}

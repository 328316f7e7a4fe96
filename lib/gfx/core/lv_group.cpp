/*
 * Keeps an ordered list of objects per group and moves one focus among them. Every focus change
 * made by focus, lv_group_focus_obj and next/prev stepping goes through the local focus helper.
 * That helper strips the focus states from the old object and gives them to the new one, sends
 * DEFOCUSED then FOCUSED, may scroll the new object into view, and finally calls the group's
 * callback. Objects and groups point at each other (obj->group and group->objs), so adding,
 * removing and deleting update both sides together. Stepping skips hidden objects and follows the
 * wrap setting.
 */
#include "gfx/core/lv_group.h"

#include <algorithm>

#include "zova/core/check.h"

namespace {

void focus(lv_group_t* g, lv_obj_t* obj) {
    // Refocusing the current object returns early, so no events or callback fire for it.
    if(g->focused == obj) return;
    lv_obj_t* old = g->focused;
    // The new focus is stored before any event is sent, so DEFOCUSED and FOCUSED handlers already
    // read the new value through lv_group_get_focused.
    g->focused = obj;
    if(old != nullptr) {
        lv_obj_remove_state(old, LV_STATE_FOCUSED | LV_STATE_FOCUS_KEY | LV_STATE_EDITED);
        lv_obj_send_event(old, LV_EVENT_DEFOCUSED, g);
    }
    if(obj != nullptr) {
        lv_obj_add_state(obj, LV_STATE_FOCUSED | LV_STATE_FOCUS_KEY);
        lv_obj_send_event(obj, LV_EVENT_FOCUSED, g);
        if(lv_obj_has_flag(obj, LV_OBJ_FLAG_SCROLL_ON_FOCUS)) lv_obj_scroll_to_view_recursive(obj, LV_ANIM_ON);
    }
    // The group callback runs after both events, also when obj is null and the focus was cleared.
    if(g->focus_cb != nullptr) g->focus_cb(g);
}

void focus_step(lv_group_t* g, int32_t dir) {
    if(g->objs.empty()) return;
    auto n = static_cast<int32_t>(g->objs.size());
    // With no focus cur is -1, so one step forward lands on index 0, and one step back lands on
    // -1, which wraps to n-1 or stops.
    int32_t cur = g->focused == nullptr
                      ? -1
                      : static_cast<int32_t>(std::find(g->objs.begin(), g->objs.end(), g->focused) - g->objs.begin());
    // Skip hidden objects; stop at the ends unless the group wraps.
    for(int32_t step = 1; step <= n; step++) {
        int32_t i = cur + dir * step;
        if(i < 0 || i >= n) {
            if(!g->wrap) return;
            // The double modulo maps out-of-range indices into 0..n-1: with n = 4, i = -1 gives
            // (-1 % 4 + 4) % 4 = 3, and i = 5 gives 1.
            i = (i % n + n) % n;
        }
        lv_obj_t* o = g->objs[static_cast<size_t>(i)];
        // At most n candidates are tried, so when every object is hidden the loop ends with the
        // focus unchanged.
        if(lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN)) continue;
        focus(g, o);
        return;
    }
}

}  // namespace

lv_group_t* lv_group_create(void) {
    auto* g = new lv_group_t();
    // Wrapping is on by default; value-initialisation leaves the list empty, focused and focus_cb
    // null, and editing false.
    g->wrap = true;
    return g;
}

void lv_group_delete(lv_group_t* group) {
    zova_check(group != nullptr);
    // Only the back pointers and focus states are cleared; no DEFOCUSED event is sent and the
    // focus callback does not run.
    for(lv_obj_t* o : group->objs) {
        o->group = nullptr;
        lv_obj_remove_state(o, LV_STATE_FOCUSED | LV_STATE_FOCUS_KEY | LV_STATE_EDITED);
    }
    delete group;
}

void lv_group_add_obj(lv_group_t* group, lv_obj_t* obj) {
    zova_check(group != nullptr && obj != nullptr);
    // Adding an object that is already in this group does nothing, so objs never holds it twice.
    if(obj->group == group) return;
    if(obj->group != nullptr) lv_group_remove_obj(obj);
    obj->group = group;
    group->objs.push_back(obj);
    // Only an object added to a group with no focus takes the focus.
    if(group->focused == nullptr) focus(group, obj);
}

void lv_group_remove_obj(lv_obj_t* obj) {
    lv_group_t* g = obj->group;
    if(g == nullptr) return;
    if(g->focused == obj) {
        auto it = std::find(g->objs.begin(), g->objs.end(), obj);
        lv_obj_t* next = nullptr;
        // The successor is preferred, then the predecessor; a lone object leaves the group with no
        // focus.
        if(it + 1 != g->objs.end()) {
            next = *(it + 1);
        } else if(it != g->objs.begin()) {
            next = *(it - 1);
        }
        g->focused = nullptr;
        lv_obj_remove_state(obj, LV_STATE_FOCUSED | LV_STATE_FOCUS_KEY | LV_STATE_EDITED);
        // While obj is being deleted, the successor gets its states and FOCUSED directly, with no
        // DEFOCUSED to the dying object, no scroll and no focus callback.
        if(next != nullptr && !obj->being_deleted) focus(g, next);
        else if(next != nullptr) {
            g->focused = next;
            lv_obj_add_state(next, LV_STATE_FOCUSED | LV_STATE_FOCUS_KEY);
            lv_obj_send_event(next, LV_EVENT_FOCUSED, g);
        }
    }
    g->objs.erase(std::remove(g->objs.begin(), g->objs.end(), obj), g->objs.end());
    obj->group = nullptr;
}

void lv_group_remove_all_objs(lv_group_t* group) {
    // The loop runs over a copy, because removing states sends STYLE_CHANGED events whose handlers
    // could change group->objs.
    std::vector<lv_obj_t*> objs = group->objs;
    for(lv_obj_t* o : objs) {
        o->group = nullptr;
        lv_obj_remove_state(o, LV_STATE_FOCUSED | LV_STATE_FOCUS_KEY | LV_STATE_EDITED);
    }
    group->objs.clear();
    // The focus is cleared without DEFOCUSED events or the focus callback.
    group->focused = nullptr;
}

void lv_group_focus_obj(lv_obj_t* obj) {
    zova_check(obj != nullptr && obj->group != nullptr);
    focus(obj->group, obj);
}

void lv_group_focus_next(lv_group_t* group) { focus_step(group, 1); }
void lv_group_focus_prev(lv_group_t* group) { focus_step(group, -1); }
lv_obj_t* lv_group_get_focused(const lv_group_t* group) { return group->focused; }
uint32_t lv_group_get_obj_count(const lv_group_t* group) { return static_cast<uint32_t>(group->objs.size()); }
lv_obj_t* lv_group_get_obj_by_index(const lv_group_t* group, uint32_t index) {
    // An index past the end gives null.
    return index < group->objs.size() ? group->objs[index] : nullptr;
}
void lv_group_set_wrap(lv_group_t* group, bool wrap) { group->wrap = wrap; }
bool lv_group_get_wrap(const lv_group_t* group) { return group->wrap; }
void lv_group_set_editing(lv_group_t* group, bool edit) {
    group->editing = edit;
    // Only the current focus gets EDITED here; focus() never adds EDITED, so after a focus change
    // the new object lacks it while the flag stays set.
    if(group->focused != nullptr) lv_obj_set_state(group->focused, LV_STATE_EDITED, edit);
}
bool lv_group_get_editing(const lv_group_t* group) { return group->editing; }
void lv_group_set_focus_cb(lv_group_t* group, lv_group_focus_cb_t cb) { group->focus_cb = cb; }

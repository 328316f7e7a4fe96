// Focus groups: an ordered set of objects of which one has the focus. Focusing gives the
// object the FOCUSED and FOCUS_KEY states, sends it LV_EVENT_FOCUSED (the old one
// LV_EVENT_DEFOCUSED) and, when it has LV_OBJ_FLAG_SCROLL_ON_FOCUS, scrolls it into view.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/core/lv_obj.h"

typedef void (*lv_group_focus_cb_t)(lv_group_t* group);

struct lv_group_t {
    std::vector<lv_obj_t*> objs;
    lv_obj_t* focused;
    lv_group_focus_cb_t focus_cb;
    void* user_data;
    bool wrap;     // next after the last is the first (default true)
    bool editing;
};

lv_group_t* lv_group_create(void);
// Removes every object from the group and frees it.
void lv_group_delete(lv_group_t* group);
// Appends `obj` (moving it out of any other group); the first object added takes the focus.
void lv_group_add_obj(lv_group_t* group, lv_obj_t* obj);
// Removes `obj` from its group; if it had the focus, the next object takes it.
void lv_group_remove_obj(lv_obj_t* obj);
void lv_group_remove_all_objs(lv_group_t* group);
void lv_group_focus_obj(lv_obj_t* obj);
void lv_group_focus_next(lv_group_t* group);
void lv_group_focus_prev(lv_group_t* group);
lv_obj_t* lv_group_get_focused(const lv_group_t* group);
uint32_t lv_group_get_obj_count(const lv_group_t* group);
lv_obj_t* lv_group_get_obj_by_index(const lv_group_t* group, uint32_t index);
void lv_group_set_wrap(lv_group_t* group, bool wrap);
bool lv_group_get_wrap(const lv_group_t* group);
void lv_group_set_editing(lv_group_t* group, bool edit);
bool lv_group_get_editing(const lv_group_t* group);
void lv_group_set_focus_cb(lv_group_t* group, lv_group_focus_cb_t cb);
inline lv_group_t* lv_obj_get_group(const lv_obj_t* obj) { return obj->group; }

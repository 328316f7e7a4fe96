/*
 * Runs animations as heap copies in a global list that one renderer timer advances. lv_anim_start
 * copies the caller's description, applies the start value early when asked, and resumes the
 * timer. Each timer run adds the ticks elapsed since an entry's last run to its act_time and calls
 * the start callback once the wait is over. It then computes the path value, applies it through
 * the exec callbacks and passes finished runs to run_ended. Deleting only marks entries. purge
 * frees marked ones after a timer run or lv_anim_delete_all and pauses the timer when the list
 * empties, so callbacks may start or delete animations during the walk.
 */
#include "gfx/misc/lv_anim.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/misc/lv_timer.h"
#include "zova/core/check.h"
#include "zova/core/memmgr/memmgr.h"

namespace {

// A running animation: the caller's copy plus bookkeeping. `a` is first, so an lv_anim_t*
// handed out converts back.
struct AnimEntry {
    // Must stay the first member; lv_anim_t pointers handed out point here.
    lv_anim_t a;
    // The forward run's duration, restored after playback replaces `duration`.
    int32_t forward_duration;
    // Set once the entry is finished or deleted. The entry stays in the list until purge frees it.
    bool removed;
};

// Created on first use by anims().
std::vector<AnimEntry*>* g_anims = nullptr;
lv_timer_t* g_anim_timer = nullptr;

std::vector<AnimEntry*>& anims() {
    if(g_anims == nullptr) g_anims = new std::vector<AnimEntry*>();
    return *g_anims;
}

// A null path falls back to linear.
int32_t current_path_value(lv_anim_t* a) {
    lv_anim_path_cb_t path = a->path_cb != nullptr ? a->path_cb : lv_anim_path_linear;
    return path(a);
}

// Both the plain and the custom exec callback run when both are set.
void apply_value(lv_anim_t* a, int32_t value) {
    a->current_value = value;
    if(a->exec_cb != nullptr) a->exec_cb(a->var, value);
    if(a->custom_exec_cb != nullptr) a->custom_exec_cb(a, value);
}

// Runs at most once per entry. The completed callback fires only on natural completion; the
// deleted callback fires on both paths.
void remove_entry(AnimEntry* e, bool completed) {
    if(e->removed) return;
    e->removed = true;
    if(completed && e->a.completed_cb != nullptr) e->a.completed_cb(&e->a);
    if(e->a.deleted_cb != nullptr) e->a.deleted_cb(&e->a);
}

void purge() {
    auto& list = anims();
    for(auto it = list.begin(); it != list.end();) {
        if((*it)->removed) {
            zova_free(*it);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    // Pausing keeps the timer from running with nothing to do; lv_anim_start resumes it.
    if(list.empty() && g_anim_timer != nullptr) lv_timer_pause(g_anim_timer);
}

// One run of an animation ended: play back, repeat or finish.
void run_ended(AnimEntry* e) {
    lv_anim_t* a = &e->a;
    // The first end of a run with playback enabled swaps the values, takes the playback duration
    // and waits playback_delay ms (negative act_time).
    if(a->playback_duration > 0 && !a->playback_now) {
        a->playback_now = true;
        std::swap(a->start_value, a->end_value);
        a->duration = static_cast<int32_t>(a->playback_duration);
        a->act_time = -static_cast<int32_t>(a->playback_delay);
        return;
    }
    // The end of a playback swaps the values back and restores the forward duration before the
    // repeat count is checked.
    if(a->playback_now) {
        a->playback_now = false;
        std::swap(a->start_value, a->end_value);
        a->duration = e->forward_duration;
    }
    // Example: repeat_cnt 2 drops to 1 after the first run and to 0 after the second, which
    // completes. An infinite count is never decremented.
    if(a->repeat_cnt != LV_ANIM_REPEAT_INFINITE && a->repeat_cnt > 0) a->repeat_cnt--;
    if(a->repeat_cnt == 0) {
        remove_entry(e, true);
        return;
    }
    a->act_time = -static_cast<int32_t>(a->repeat_delay);
}

void anim_timer_cb(lv_timer_t*) {
    uint32_t now = lv_tick_get();
    // A copy, so animations started from callbacks during the walk neither invalidate the loop nor
    // advance until the next timer run.
    std::vector<AnimEntry*> snapshot = anims();
    for(AnimEntry* e : snapshot) {
        if(e->removed) continue;
        lv_anim_t* a = &e->a;
        // Unsigned subtraction stays correct across a tick wraparound. The cap keeps the cast to
        // int32 positive.
        uint32_t elapsed = now - a->last_timer_run;
        a->last_timer_run = now;
        int32_t before = a->act_time;
        a->act_time += static_cast<int32_t>(std::min<uint32_t>(elapsed, 0x3FFFFFFF));
        if(a->act_time < 0) continue;
        // The start callback fires on the first run with act_time at 0 or more. A get_value_cb
        // shifts both ends by the same amount: start 0, end 100, read 30 gives 30 to 130.
        if(before < 0 || !a->start_cb_called) {
            if(!a->start_cb_called) {
                a->start_cb_called = true;
                if(a->get_value_cb != nullptr) {
                    int32_t v = a->get_value_cb(a);
                    a->end_value += v - a->start_value;
                    a->start_value = v;
                }
                if(a->start_cb != nullptr) a->start_cb(a);
                // The start callback may have deleted this animation.
                if(e->removed) continue;
            }
        }
        // The path never sees a time past the end of the run.
        if(a->act_time > a->duration) a->act_time = a->duration;
        int32_t value = current_path_value(a);
        // The value is applied only when it changed, or on the first run after a wait, so a
        // delayed animation without early apply still gets its first value.
        if(value != a->current_value || before < 0) apply_value(a, value);
        if(e->removed) continue;
        if(a->act_time >= a->duration) run_ended(e);
    }
    purge();
}

// Scales the path step (0..1024) onto the value range. Example: start 40, end 0, step 512 gives
// (512 × −40) >> 10 + 40 = 20.
int32_t path_value(const lv_anim_t* a, int32_t step) {
    int64_t range = static_cast<int64_t>(a->end_value) - a->start_value;
    return static_cast<int32_t>(((static_cast<int64_t>(step) * range) >> LV_BEZIER_VAL_SHIFT) + a->start_value);
}

int32_t time_step(const lv_anim_t* a) {
    // A zero or negative duration jumps straight to the end value.
    if(a->duration <= 0) return LV_BEZIER_VAL_MAX;
    // Example: act_time 50 of 200 ms maps to step 256.
    return lv_map(a->act_time, 0, a->duration, 0, LV_BEZIER_VAL_MAX);
}

}  // namespace

void lv_anim_init(lv_anim_t* a) {
    memset(a, 0, sizeof(*a));
    a->duration = 500;
    a->repeat_cnt = 1;
    a->path_cb = lv_anim_path_linear;
    a->early_apply = true;
}

void lv_anim_set_bezier3_param(lv_anim_t* a, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    a->bezier3 = {x1, y1, x2, y2};
    a->path_cb = lv_anim_path_custom_bezier3;
}

// Starting deletes any running animation with the same var and exec or custom exec callback (its
// deleted callback fires). The returned copy lives until purge frees it.
lv_anim_t* lv_anim_start(const lv_anim_t* a) {
    zova_check(a != nullptr);
    if(a->exec_cb != nullptr) lv_anim_delete(a->var, a->exec_cb);
    if(a->custom_exec_cb != nullptr) lv_anim_custom_delete(a->var, a->custom_exec_cb);
    auto* e = static_cast<AnimEntry*>(zova_malloc(sizeof(AnimEntry)));
    e->a = *a;
    e->forward_duration = a->duration;
    // The first timer run then measures elapsed time from this start.
    e->a.last_timer_run = lv_tick_get();
    e->a.playback_now = false;
    e->a.start_cb_called = false;
    // Early apply is skipped when get_value_cb is set, since the start value is read only when the
    // run begins.
    if(e->a.early_apply && e->a.get_value_cb == nullptr) apply_value(&e->a, e->a.start_value);
    anims().push_back(e);
    // The timer is null until lv_anim_core_init runs.
    if(g_anim_timer != nullptr) lv_timer_resume(g_anim_timer);
    return &e->a;
}

bool lv_anim_delete(void* var, lv_anim_exec_xcb_t exec_cb) {
    bool deleted = false;
    std::vector<AnimEntry*> snapshot = anims();
    for(AnimEntry* e : snapshot) {
        if(e->removed || e->a.var != var) continue;
        // A null exec_cb matches every animation of `var`. Matches are only marked; the next timer
        // run frees them.
        if(exec_cb != nullptr && e->a.exec_cb != exec_cb) continue;
        remove_entry(e, false);
        deleted = true;
    }
    return deleted;
}

bool lv_anim_custom_delete(void* var, lv_anim_custom_exec_cb_t cb) {
    bool deleted = false;
    std::vector<AnimEntry*> snapshot = anims();
    for(AnimEntry* e : snapshot) {
        if(e->removed || e->a.var != var) continue;
        if(cb != nullptr && e->a.custom_exec_cb != cb) continue;
        remove_entry(e, false);
        deleted = true;
    }
    return deleted;
}

void lv_anim_delete_all(void) {
    std::vector<AnimEntry*> snapshot = anims();
    for(AnimEntry* e : snapshot) remove_entry(e, false);
    purge();
}

lv_anim_t* lv_anim_get(void* var, lv_anim_exec_xcb_t exec_cb) {
    for(AnimEntry* e : anims()) {
        if(e->removed || e->a.var != var) continue;
        // Returns the first match in start order.
        if(exec_cb == nullptr || e->a.exec_cb == exec_cb) return &e->a;
    }
    return nullptr;
}

lv_anim_t* lv_anim_custom_get(void* var, lv_anim_custom_exec_cb_t cb) {
    for(AnimEntry* e : anims()) {
        if(e->removed || e->a.var != var) continue;
        if(cb == nullptr || e->a.custom_exec_cb == cb) return &e->a;
    }
    return nullptr;
}

uint32_t lv_anim_count_running(void) {
    uint32_t n = 0;
    for(AnimEntry* e : anims()) n += e->removed ? 0 : 1;
    return n;
}

uint32_t lv_anim_speed_to_time(uint32_t speed, int32_t start, int32_t end) {
    // A speed of zero is treated as 1 unit/s. Example: speed 100 from 0 to 50 gives 50 × 1000 /
    // 100 = 500 ms.
    if(speed == 0) speed = 1;
    uint64_t d = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(end) - start));
    uint64_t t = d * 1000u / speed;
    return t == 0 ? 1 : static_cast<uint32_t>(std::min<uint64_t>(t, 0x7FFFFFFF));
}

int32_t lv_map(int32_t x, int32_t min_in, int32_t max_in, int32_t min_out, int32_t max_out) {
    // These four checks clamp inputs outside the range, for both rising and falling input ranges.
    if(max_in >= min_in && x >= max_in) return max_out;
    if(max_in >= min_in && x <= min_in) return min_out;
    if(max_in <= min_in && x <= max_in) return max_out;
    if(max_in <= min_in && x >= min_in) return min_out;
    int64_t delta_in = static_cast<int64_t>(max_in) - min_in;
    int64_t delta_out = static_cast<int64_t>(max_out) - min_out;
    // Example: x 50 from 0..200 onto 0..1024 gives 50 × 1024 / 200 = 256.
    return static_cast<int32_t>(((static_cast<int64_t>(x) - min_in) * delta_out) / delta_in + min_out);
}

int32_t lv_cubic_bezier(int32_t t, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if(t <= 0) return 0;
    if(t >= LV_BEZIER_VAL_MAX) return LV_BEZIER_VAL_MAX;
    // Find the curve parameter u whose x is t (x grows with u for x1, x2 in 0..1024), then
    // return the curve's y there.
    auto bez = [](double u, double p1, double p2) {
        double v = 1.0 - u;
        return 3.0 * v * v * u * p1 + 3.0 * v * u * u * p2 + u * u * u * LV_BEZIER_VAL_MAX;
    };
    double lo = 0.0;
    double hi = 1.0;
    // Bisection on the curve parameter; 40 halvings narrow u far below one step of the 0..1024
    // scale.
    for(int i = 0; i < 40; i++) {
        double mid = (lo + hi) / 2.0;
        if(bez(mid, x1, x2) < t) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return static_cast<int32_t>(std::lround(bez((lo + hi) / 2.0, y1, y2)));
}

int32_t lv_anim_path_linear(const lv_anim_t* a) { return path_value(a, time_step(a)); }

int32_t lv_anim_path_ease_in(const lv_anim_t* a) {
    return path_value(a, lv_cubic_bezier(time_step(a), 430, 0, 1024, 1024));
}

int32_t lv_anim_path_ease_out(const lv_anim_t* a) {
    return path_value(a, lv_cubic_bezier(time_step(a), 0, 0, 594, 1024));
}

int32_t lv_anim_path_ease_in_out(const lv_anim_t* a) {
    return path_value(a, lv_cubic_bezier(time_step(a), 430, 0, 594, 1024));
}

int32_t lv_anim_path_overshoot(const lv_anim_t* a) {
    return path_value(a, lv_cubic_bezier(time_step(a), 341, 0, 683, 1331));
}

// Holds the start value until the run reaches its duration, then jumps to the end value.
int32_t lv_anim_path_step(const lv_anim_t* a) {
    return a->act_time >= a->duration ? a->end_value : a->start_value;
}

int32_t lv_anim_path_custom_bezier3(const lv_anim_t* a) {
    const lv_anim_bezier3_para_t& p = a->bezier3;
    return path_value(a, lv_cubic_bezier(time_step(a), p.x1, p.y1, p.x2, p.y2));
}

void lv_anim_core_init(void) {
    anims();
    // Period 0 lets the timer run on every lv_timer_handler call; it stays paused until an
    // animation starts.
    g_anim_timer = lv_timer_create(anim_timer_cb, 0, nullptr);
    lv_timer_pause(g_anim_timer);
}

void lv_anim_core_deinit(void) {
    if(g_anims != nullptr) {
        lv_anim_delete_all();
        delete g_anims;
        g_anims = nullptr;
    }
    // The pointer is dropped but not deleted here.
    g_anim_timer = nullptr;  // freed with the timer list
}

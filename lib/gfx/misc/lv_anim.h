// Animations: a value moved from a start to an end value over time along a path, applied
// through a callback. Paths work on the 0..1024 scale (LV_BEZIER_VAL_MAX is 1.0). An animation
// can wait before it starts, play back (run to the end, wait, run back), repeat with a delay
// between runs and report its start, completion and deletion. Animations advance inside
// lv_timer_handler by the time the tick callback reports.
#pragma once

#include <cstdint>

#include "gfx/core/lv_types.h"

struct lv_anim_t;

typedef void (*lv_anim_exec_xcb_t)(void* var, int32_t value);
typedef void (*lv_anim_custom_exec_cb_t)(lv_anim_t* a, int32_t value);
typedef int32_t (*lv_anim_path_cb_t)(const lv_anim_t* a);
typedef void (*lv_anim_completed_cb_t)(lv_anim_t* a);
typedef void (*lv_anim_start_cb_t)(lv_anim_t* a);
typedef void (*lv_anim_deleted_cb_t)(lv_anim_t* a);
typedef int32_t (*lv_anim_get_value_cb_t)(lv_anim_t* a);

inline constexpr uint32_t LV_ANIM_REPEAT_INFINITE = 0xFFFFFFFFu;
inline constexpr int32_t LV_BEZIER_VAL_SHIFT = 10;
inline constexpr int32_t LV_BEZIER_VAL_MAX = 1 << LV_BEZIER_VAL_SHIFT;  // 1.0

struct lv_anim_bezier3_para_t {
    int16_t x1;
    int16_t y1;
    int16_t x2;
    int16_t y2;
};

struct lv_anim_t {
    void* var;
    lv_anim_exec_xcb_t exec_cb;
    lv_anim_custom_exec_cb_t custom_exec_cb;
    lv_anim_start_cb_t start_cb;
    lv_anim_completed_cb_t completed_cb;
    lv_anim_deleted_cb_t deleted_cb;
    lv_anim_get_value_cb_t get_value_cb;  // when set, the start value is read at start
    void* user_data;
    lv_anim_path_cb_t path_cb;
    lv_anim_bezier3_para_t bezier3;  // control points of lv_anim_path_custom_bezier3
    int32_t start_value;
    int32_t current_value;
    int32_t end_value;
    int32_t duration;          // ms of one run
    int32_t act_time;          // ms into the current run; negative while waiting
    uint32_t playback_delay;
    uint32_t playback_duration;
    uint32_t repeat_delay;
    uint32_t repeat_cnt;       // runs left after the first; LV_ANIM_REPEAT_INFINITE
    uint32_t last_timer_run;
    bool early_apply;          // apply the start value at start even when delayed
    bool playback_now;         // running back
    bool start_cb_called;
    bool run_round;
};

// Default values: linear path, early apply on, no repeat or playback, duration 500 ms.
void lv_anim_init(lv_anim_t* a);
inline void lv_anim_set_var(lv_anim_t* a, void* var) { a->var = var; }
inline void lv_anim_set_exec_cb(lv_anim_t* a, lv_anim_exec_xcb_t cb) { a->exec_cb = cb; }
inline void lv_anim_set_custom_exec_cb(lv_anim_t* a, lv_anim_custom_exec_cb_t cb) { a->custom_exec_cb = cb; }
inline void lv_anim_set_values(lv_anim_t* a, int32_t start, int32_t end) {
    a->start_value = start;
    a->current_value = start;
    a->end_value = end;
}
inline void lv_anim_set_duration(lv_anim_t* a, uint32_t ms) { a->duration = static_cast<int32_t>(ms); }
// Waits `ms` before the first run.
inline void lv_anim_set_delay(lv_anim_t* a, uint32_t ms) { a->act_time = -static_cast<int32_t>(ms); }
inline void lv_anim_set_playback_duration(lv_anim_t* a, uint32_t ms) { a->playback_duration = ms; }
inline void lv_anim_set_playback_delay(lv_anim_t* a, uint32_t ms) { a->playback_delay = ms; }
inline void lv_anim_set_repeat_count(lv_anim_t* a, uint32_t cnt) { a->repeat_cnt = cnt; }
inline void lv_anim_set_repeat_delay(lv_anim_t* a, uint32_t ms) { a->repeat_delay = ms; }
inline void lv_anim_set_path_cb(lv_anim_t* a, lv_anim_path_cb_t cb) { a->path_cb = cb; }
inline void lv_anim_set_start_cb(lv_anim_t* a, lv_anim_start_cb_t cb) { a->start_cb = cb; }
inline void lv_anim_set_completed_cb(lv_anim_t* a, lv_anim_completed_cb_t cb) { a->completed_cb = cb; }
inline void lv_anim_set_deleted_cb(lv_anim_t* a, lv_anim_deleted_cb_t cb) { a->deleted_cb = cb; }
inline void lv_anim_set_get_value_cb(lv_anim_t* a, lv_anim_get_value_cb_t cb) { a->get_value_cb = cb; }
inline void lv_anim_set_user_data(lv_anim_t* a, void* user_data) { a->user_data = user_data; }
inline void* lv_anim_get_user_data(const lv_anim_t* a) { return a->user_data; }
inline void lv_anim_set_early_apply(lv_anim_t* a, bool en) { a->early_apply = en; }
// Control points (0..1024 scale; y may leave 0..1024 for overshoot) of the Bezier path, which
// it also selects.
void lv_anim_set_bezier3_param(lv_anim_t* a, int16_t x1, int16_t y1, int16_t x2, int16_t y2);

// Starts a copy of `a` (replacing a running animation with the same variable and exec
// callback) and returns the running copy.
lv_anim_t* lv_anim_start(const lv_anim_t* a);
// Deletes the running animations of `var` with `exec_cb` (null: any callback). The deleted
// callback runs, the completed callback does not. True when one was deleted.
bool lv_anim_delete(void* var, lv_anim_exec_xcb_t exec_cb);
void lv_anim_delete_all(void);
// The running animation of `var` and `exec_cb` (null: any), or null.
lv_anim_t* lv_anim_get(void* var, lv_anim_exec_xcb_t exec_cb);
// The running animation of `var` started with the custom exec callback `cb`, or null.
lv_anim_t* lv_anim_custom_get(void* var, lv_anim_custom_exec_cb_t cb);
bool lv_anim_custom_delete(void* var, lv_anim_custom_exec_cb_t cb);
uint32_t lv_anim_count_running(void);
// Time of a run at `speed` units per second from start to end (at least 1 ms).
uint32_t lv_anim_speed_to_time(uint32_t speed, int32_t start, int32_t end);

// Paths: the value for the animation's current time.
int32_t lv_anim_path_linear(const lv_anim_t* a);
int32_t lv_anim_path_ease_in(const lv_anim_t* a);
int32_t lv_anim_path_ease_out(const lv_anim_t* a);
int32_t lv_anim_path_ease_in_out(const lv_anim_t* a);
int32_t lv_anim_path_overshoot(const lv_anim_t* a);
int32_t lv_anim_path_step(const lv_anim_t* a);
int32_t lv_anim_path_custom_bezier3(const lv_anim_t* a);

// The cubic Bezier easing through (0,0), (x1,y1), (x2,y2), (1024,1024) at x = t, all on the
// 0..1024 scale; x1 and x2 must lie in 0..1024.
int32_t lv_cubic_bezier(int32_t t, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Maps x from [min_in, max_in] to [min_out, max_out] (clamped to the output range ends).
int32_t lv_map(int32_t x, int32_t min_in, int32_t max_in, int32_t min_out, int32_t max_out);

// Internal: called by lv_init / lv_deinit.
void lv_anim_core_init(void);
void lv_anim_core_deinit(void);

// The renderer's clock and timers. Time comes from a tick callback (milliseconds); the GUI
// points it at the kernel's tick, tests at a variable they step. Timers run inside
// lv_timer_handler, on the thread that calls it.
#pragma once

#include <cstdint>

typedef uint32_t (*lv_tick_get_cb_t)(void);

// Sets the millisecond clock. Without one the clock stands at 0.
void lv_tick_set_cb(lv_tick_get_cb_t cb);
uint32_t lv_tick_get(void);
// Milliseconds since `prev_tick` (wrap-safe).
uint32_t lv_tick_elaps(uint32_t prev_tick);

struct lv_timer_t;
typedef void (*lv_timer_cb_t)(lv_timer_t* timer);

// The display refresh period and the period a display's refresh timer starts with.
inline constexpr uint32_t LV_DEF_REFR_PERIOD = 16;

// A timer that calls `cb` every `period` ms (0: at every handler run), repeating forever,
// first after one period from now.
lv_timer_t* lv_timer_create(lv_timer_cb_t cb, uint32_t period, void* user_data);
// Deletes a timer; allowed inside its own or another timer's callback.
void lv_timer_delete(lv_timer_t* timer);
void lv_timer_pause(lv_timer_t* timer);
void lv_timer_resume(lv_timer_t* timer);
bool lv_timer_get_paused(lv_timer_t* timer);
void lv_timer_set_period(lv_timer_t* timer, uint32_t period);
uint32_t lv_timer_get_period(lv_timer_t* timer);
// Runs the timer `count` more times and then deletes it; -1 repeats forever.
void lv_timer_set_repeat_count(lv_timer_t* timer, int32_t count);
// Restarts the period from now.
void lv_timer_reset(lv_timer_t* timer);
// Makes the timer run at the next handler run.
void lv_timer_ready(lv_timer_t* timer);
void lv_timer_set_cb(lv_timer_t* timer, lv_timer_cb_t cb);
void* lv_timer_get_user_data(lv_timer_t* timer);
void lv_timer_set_user_data(lv_timer_t* timer, void* user_data);

// Runs every due timer once (animations and display refreshes are timers too). Returns the
// milliseconds until the next timer is due: 0 while animations run, at most LV_DEF_REFR_PERIOD.
uint32_t lv_timer_handler(void);
// The same, for a caller that calls it periodically (the GUI's event loop tick).
uint32_t lv_timer_periodic_handler(void);

// Internal: called by lv_init / lv_deinit.
void lv_timer_core_init(void);
void lv_timer_core_deinit(void);

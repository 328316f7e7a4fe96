/*
 * Keeps the renderer's millisecond clock and one process-wide list of heap timers, which
 * lv_timer_handler runs cooperatively. Creating a timer appends it to the list. Deleting a timer
 * only marks it, and the handler frees marked timers after its walk, so a timer pointer stays
 * valid while callbacks run. Due checks use unsigned differences of ticks, so they keep working
 * across a 32-bit wrap of the tick. lv_timer_core_deinit frees every timer and the list itself.
 */
#include "gfx/misc/lv_timer.h"

#include <algorithm>
#include <vector>

#include "zova/core/check.h"
#include "zova/core/memmgr/memmgr.h"

struct lv_timer_t {
    lv_timer_cb_t cb;
    void* user_data;
    uint32_t period;
    // Tick of the last run, or a back-dated tick after lv_timer_ready.
    uint32_t last_run;
    // -1 repeats forever. A positive count drops by one per run, and the timer is marked deleted
    // when the count reaches 0.
    int32_t repeat_count;
    bool paused;
    // Set by lv_timer_delete or by an exhausted repeat count. The memory is freed only in
    // purge_deleted or at deinit.
    bool deleted;
};

namespace {

lv_tick_get_cb_t g_tick_cb = nullptr;
// Created on first use by timers() and freed by lv_timer_core_deinit, which resets it to null.
std::vector<lv_timer_t*>* g_timers = nullptr;
// Set by create and delete, so the handler scans for marked timers only after such a change.
bool g_list_changed = false;

std::vector<lv_timer_t*>& timers() {
    if(g_timers == nullptr) g_timers = new std::vector<lv_timer_t*>();
    return *g_timers;
}

void purge_deleted() {
    auto& list = timers();
    for(auto it = list.begin(); it != list.end();) {
        if((*it)->deleted) {
            zova_free(*it);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

void lv_tick_set_cb(lv_tick_get_cb_t cb) { g_tick_cb = cb; }
uint32_t lv_tick_get(void) { return g_tick_cb != nullptr ? g_tick_cb() : 0; }
// Unsigned subtraction wraps, so a prev of 0xFFFFFFFE and a clock of 3 give 5.
uint32_t lv_tick_elaps(uint32_t prev_tick) { return lv_tick_get() - prev_tick; }

lv_timer_t* lv_timer_create(lv_timer_cb_t cb, uint32_t period, void* user_data) {
    auto* t = static_cast<lv_timer_t*>(zova_malloc(sizeof(lv_timer_t)));
    t->cb = cb;
    t->user_data = user_data;
    t->period = period;
    // Starting the count from now puts the first run one full period later.
    t->last_run = lv_tick_get();
    t->repeat_count = -1;
    timers().push_back(t);
    g_list_changed = true;
    return t;
}

void lv_timer_delete(lv_timer_t* timer) {
    zova_check(timer != nullptr);
    timer->deleted = true;
    g_list_changed = true;
}

void lv_timer_pause(lv_timer_t* timer) { timer->paused = true; }
void lv_timer_resume(lv_timer_t* timer) { timer->paused = false; }
bool lv_timer_get_paused(lv_timer_t* timer) { return timer->paused; }
void lv_timer_set_period(lv_timer_t* timer, uint32_t period) { timer->period = period; }
uint32_t lv_timer_get_period(lv_timer_t* timer) { return timer->period; }
void lv_timer_set_repeat_count(lv_timer_t* timer, int32_t count) { timer->repeat_count = count; }
void lv_timer_reset(lv_timer_t* timer) { timer->last_run = lv_tick_get(); }
// Back-dates by period + 1, so now - last_run becomes period + 1, which is not below the period.
// For example, period 10 at tick 60 sets last_run to 49.
void lv_timer_ready(lv_timer_t* timer) { timer->last_run = lv_tick_get() - timer->period - 1; }
void lv_timer_set_cb(lv_timer_t* timer, lv_timer_cb_t cb) { timer->cb = cb; }
void* lv_timer_get_user_data(lv_timer_t* timer) { return timer->user_data; }
void lv_timer_set_user_data(lv_timer_t* timer, void* user_data) { timer->user_data = user_data; }

uint32_t lv_timer_handler(void) {
    static bool running = false;
    if(running) return 1;  // a callback that calls the handler again does nothing
    running = true;
    // Run each due timer once. A callback may create or delete timers: the list is walked by a
    // snapshot, deleted timers are skipped and removed at the end.
    std::vector<lv_timer_t*> snapshot = timers();
    for(lv_timer_t* t : snapshot) {
        if(t->deleted || t->paused) continue;
        uint32_t now = lv_tick_get();
        // Unsigned difference: a timer is due once at least its period has passed since its last
        // run, and a period of 0 is always due.
        if(now - t->last_run < t->period) continue;
        // The next period counts from this tick, not from the due time, so a late run shifts all
        // later runs.
        t->last_run = now;
        // The count drops before the callback runs. A count of 2 becomes 1 after the first run and
        // 0 after the second, and the check below then marks the timer deleted.
        if(t->repeat_count > 0) t->repeat_count--;
        if(t->cb != nullptr) t->cb(t);
        if(!t->deleted && t->repeat_count == 0) t->deleted = true;
    }
    if(g_list_changed) {
        purge_deleted();
        g_list_changed = false;
    }
    // Reports the smallest remaining time among the listed unpaused timers, never more than the
    // refresh period. An overdue timer gives 0.
    uint32_t next = LV_DEF_REFR_PERIOD;
    uint32_t now = lv_tick_get();
    for(lv_timer_t* t : timers()) {
        if(t->paused) continue;
        uint32_t elapsed = now - t->last_run;
        uint32_t left = elapsed >= t->period ? 0 : t->period - elapsed;
        next = std::min(next, left);
    }
    running = false;
    return next;
}

uint32_t lv_timer_periodic_handler(void) { return lv_timer_handler(); }

void lv_timer_core_init(void) { timers(); }

void lv_timer_core_deinit(void) {
    if(g_timers == nullptr) return;
    for(lv_timer_t* t : *g_timers) zova_free(t);
    delete g_timers;
    g_timers = nullptr;
    g_list_changed = false;
}

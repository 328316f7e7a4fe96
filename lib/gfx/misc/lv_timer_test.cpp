// Timers on the stepped clock.
#include "gfx/misc/lv_timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx/testing/gfx_testing.h"

namespace {

class GfxTimerTest : public GfxTest {};

struct Log {
    std::vector<uint32_t> times;
};

// Logs the clock reading at each run into the Log that is held as the timer's user data.
void record(lv_timer_t* t) { static_cast<Log*>(lv_timer_get_user_data(t))->times.push_back(lv_tick_get()); }

TEST_F(GfxTimerTest, PeriodRepeatPauseResumeAndDeleteInsideTheCallback) {
    Log periodic;
    Log twice;
    Log zero;
    lv_timer_t* p = lv_timer_create(record, 10, &periodic);
    lv_timer_t* t = lv_timer_create(record, 7, &twice);
    lv_timer_set_repeat_count(t, 2);
    lv_timer_t* z = lv_timer_create(record, 0, &zero);
    // step advances the clock before each handler run, so the zero-period timer runs at ticks 1, 2
    // and 3.
    step(3);
    EXPECT_EQ(zero.times, (std::vector<uint32_t>{1, 2, 3}));
    lv_timer_delete(z);
    step(27);
    EXPECT_EQ(periodic.times, (std::vector<uint32_t>{10, 20, 30}));
    EXPECT_EQ(twice.times, (std::vector<uint32_t>{7, 14}));  // then deleted
    lv_timer_pause(p);
    step(20);
    EXPECT_EQ(periodic.times.size(), 3u);
    lv_timer_resume(p);
    // Resetting at tick 50 starts a fresh period, so the next run comes at 60 rather than at once.
    lv_timer_reset(p);
    step(10);
    EXPECT_EQ(periodic.times.back(), 60u);
    // Ready at tick 60 back-dates the last run to 49, so the timer runs at 61.
    lv_timer_ready(p);
    step(1);
    EXPECT_EQ(periodic.times.back(), 61u);
    EXPECT_EQ(zero.times.size(), 3u);

    // A callback that deletes its own timer and creates another.
    static Log spawned;
    // Created at 61 with period 1, this timer runs at 62. The timer it creates starts its 5 ms
    // period then, which gives 67.
    lv_timer_create([](lv_timer_t* self) {
        lv_timer_delete(self);
        lv_timer_create(record, 5, &spawned);
    }, 1, nullptr);
    step(6);
    EXPECT_EQ(spawned.times, (std::vector<uint32_t>{67}));
}

TEST_F(GfxTimerTest, HandlerReportsTheTimeToTheNextTimer) {
    // Only the display refresh timers (16 ms) exist.
    EXPECT_EQ(lv_timer_handler(), 16u);
    Log l;
    lv_timer_create(record, 5, &l);
    EXPECT_EQ(lv_timer_handler(), 5u);
    step(3);
    // At tick 3 the 5 ms timer has 2 ms left, which is less than the 13 ms left on the refresh
    // timers.
    EXPECT_EQ(lv_timer_handler(), 2u);
}

}  // namespace

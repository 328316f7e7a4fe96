// Animations stepped on the clock, checked against the path functions.
#include "gfx/misc/lv_anim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gfx/testing/gfx_testing.h"

namespace {

class GfxAnimTest : public GfxTest {};

struct Sink {
    int32_t value = -1;
    std::vector<int32_t> values;
    int completed = 0;
    int started = 0;
    int deleted = 0;
};

void exec(void* var, int32_t v) {
    auto* s = static_cast<Sink*>(var);
    s->value = v;
    s->values.push_back(v);
}

lv_anim_t make(Sink* s, int32_t from, int32_t to, uint32_t duration) {
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, s);
    lv_anim_set_exec_cb(&a, exec);
    lv_anim_set_values(&a, from, to);
    lv_anim_set_duration(&a, duration);
    lv_anim_set_completed_cb(&a, [](lv_anim_t* x) { static_cast<Sink*>(x->var)->completed++; });
    lv_anim_set_start_cb(&a, [](lv_anim_t* x) { static_cast<Sink*>(x->var)->started++; });
    lv_anim_set_deleted_cb(&a, [](lv_anim_t* x) { static_cast<Sink*>(x->var)->deleted++; });
    return a;
}

// The value a path gives at `t` ms of a run from `from` to `to` lasting `duration`.
int32_t expected(lv_anim_path_cb_t path, int32_t from, int32_t to, int32_t duration, int32_t t,
                 lv_anim_bezier3_para_t bez = {}) {
    lv_anim_t a;
    lv_anim_init(&a);
    a.start_value = from;
    a.end_value = to;
    a.duration = duration;
    a.act_time = t;
    a.bezier3 = bez;
    return path(&a);
}

TEST_F(GfxAnimTest, BezierEasingMatchesTheCurveAndOvershoots) {
    // Known points of the standard curves (0..1024 scale).
    EXPECT_EQ(lv_cubic_bezier(0, 430, 0, 594, 1024), 0);
    EXPECT_EQ(lv_cubic_bezier(512, 430, 0, 594, 1024), 512);  // symmetric ease-in-out
    EXPECT_EQ(lv_cubic_bezier(1024, 430, 0, 594, 1024), 1024);
    EXPECT_EQ(lv_cubic_bezier(300, 0, 0, 1024, 1024), lv_cubic_bezier(300, 0, 0, 1024, 1024));
    EXPECT_NEAR(lv_cubic_bezier(512, 341, 341, 683, 683), 512, 1);  // the straight line
    EXPECT_LT(lv_cubic_bezier(256, 430, 0, 1024, 1024), 256);      // ease-in starts slow
    EXPECT_GT(lv_cubic_bezier(256, 0, 0, 594, 1024), 256);         // ease-out starts fast
    // A y control value of 3.0 overshoots 1.0 before settling.
    int32_t peak = 0;
    for(int32_t t = 0; t <= 1024; t += 8) peak = std::max(peak, lv_cubic_bezier(t, 614, 0, 307, 3072));
    EXPECT_GT(peak, 1100);
    EXPECT_EQ(lv_cubic_bezier(1024, 614, 0, 307, 3072), 1024);
    // Checked against a direct evaluation of the curve at parameter 0.5.
    double x = 3 * 0.25 * 0.5 * 614 + 3 * 0.5 * 0.25 * 307 + 0.125 * 1024;
    double y = 3 * 0.25 * 0.5 * 0 + 3 * 0.5 * 0.25 * 3072 + 0.125 * 1024;
    EXPECT_NEAR(lv_cubic_bezier(static_cast<int32_t>(std::lround(x)), 614, 0, 307, 3072), y, 4);
}

struct PathCase {
    const char* name;
    lv_anim_path_cb_t path;
    lv_anim_bezier3_para_t bez;
};

TEST_F(GfxAnimTest, SteppedValuesFollowEachPath) {
    const PathCase cases[] = {
        {"linear", lv_anim_path_linear, {}},
        {"ease_in", lv_anim_path_ease_in, {}},
        {"ease_out", lv_anim_path_ease_out, {}},
        {"ease_in_out", lv_anim_path_ease_in_out, {}},
        {"overshoot", lv_anim_path_overshoot, {}},
        {"bezier", lv_anim_path_custom_bezier3, {378, 0, 307, 1822}},
    };
    // Step to chosen times and compare with the path function at that time.
    for(const PathCase& c : cases) {
        Sink s;
        lv_anim_t a = make(&s, 40, 0, 200);
        lv_anim_set_path_cb(&a, c.path);
        a.bezier3 = c.bez;
        lv_anim_start(&a);
        EXPECT_EQ(s.value, 40) << c.name;  // the start value applies at once
        int32_t now = 0;
        for(int32_t t : {20, 50, 100, 150, 199, 200}) {
            step(static_cast<uint32_t>(t - now));
            now = t;
            EXPECT_EQ(s.value, expected(c.path, 40, 0, 200, t, c.bez)) << c.name << " at " << t;
        }
        EXPECT_EQ(s.value, 0) << c.name;
        EXPECT_EQ(s.completed, 1) << c.name;
        EXPECT_EQ(lv_anim_count_running(), 0u);
    }
}

TEST_F(GfxAnimTest, DelayPlaybackRepeatAndCallbacks) {
    Sink s;
    lv_anim_t a = make(&s, 0, 100, 100);
    lv_anim_set_delay(&a, 50);
    lv_anim_set_playback_delay(&a, 20);
    lv_anim_set_playback_duration(&a, 50);
    lv_anim_set_repeat_count(&a, 2);
    lv_anim_set_repeat_delay(&a, 30);
    lv_anim_start(&a);
    EXPECT_EQ(s.value, 0);
    step(50);
    EXPECT_EQ(s.started, 1);
    step(50);  // half way
    EXPECT_EQ(s.value, 50);
    step(50);  // at the end
    EXPECT_EQ(s.value, 100);
    step(20 + 25);  // playback delay, then half way back
    EXPECT_EQ(s.value, 50);
    step(25);
    EXPECT_EQ(s.value, 0);
    EXPECT_EQ(s.completed, 0);
    step(30 + 100);  // repeat delay, second run forward
    EXPECT_EQ(s.value, 100);
    step(20 + 50);
    EXPECT_EQ(s.value, 0);
    EXPECT_EQ(s.completed, 1);
    EXPECT_EQ(s.deleted, 1);
    EXPECT_EQ(s.started, 1);
}

TEST_F(GfxAnimTest, InfiniteRepeatRunsUntilDeletedAndStartReplacesTheSameAnimation) {
    Sink s;
    lv_anim_t a = make(&s, 0, 10, 10);
    lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
    lv_anim_start(&a);
    step(1000);
    EXPECT_EQ(lv_anim_count_running(), 1u);
    EXPECT_EQ(s.completed, 0);
    lv_anim_t b = make(&s, 5, 6, 10);
    lv_anim_start(&b);  // same variable and callback: replaces the running one
    EXPECT_EQ(lv_anim_count_running(), 1u);
    EXPECT_EQ(s.deleted, 1);
    EXPECT_TRUE(lv_anim_delete(&s, exec));
    EXPECT_FALSE(lv_anim_delete(&s, exec));
    EXPECT_EQ(s.completed, 0);
    EXPECT_EQ(s.deleted, 2);
}

TEST_F(GfxAnimTest, CompletionCallbackMayStartTheNextAnimation) {
    static Sink s;
    s = Sink{};
    lv_anim_t a = make(&s, 0, 10, 10);
    lv_anim_set_completed_cb(&a, [](lv_anim_t*) {
        lv_anim_t next = make(&s, 10, 20, 10);
        lv_anim_set_completed_cb(&next, nullptr);
        lv_anim_start(&next);
    });
    lv_anim_start(&a);
    step(10);
    EXPECT_EQ(s.value, 10);
    step(10);
    EXPECT_EQ(s.value, 20);
}

}  // namespace

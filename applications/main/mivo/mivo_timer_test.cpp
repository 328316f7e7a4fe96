#include "main/mivo/mivo_timer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/zova_fixture.h"
#include "zova/core/kernel/kernel.h"
#include "zova/core/log/log.h"

namespace {

// What the listener saw, with the tick of each event. The listener runs on the engine thread.
class Recorder {
public:
    static void callback(const MivoTimerEvent* event, void* context) {
        auto* recorder = static_cast<Recorder*>(context);
        std::lock_guard<std::mutex> guard(recorder->mutex_);
        recorder->events_.push_back({zova_get_tick(), *event});
    }

    void attach(MivoTimer* timer) { mivo_timer_set_callback(timer, callback, this); }

    void clear() {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.clear();
    }

    // The events as "Mode Interval, State Work, Tick 0/1200, Ended false"; with `since` set,
    // each also carries its time in ms after `since` ("Tick 1/1199@1000").
    std::string text(bool with_time = false, uint32_t since = 0) const {
        std::lock_guard<std::mutex> guard(mutex_);
        std::string out;
        for(const Entry& entry : events_) {
            if(!out.empty()) out += ", ";
            out += format(entry.event);
            if(with_time) out += "@" + std::to_string(entry.tick - since);
        }
        return out;
    }

    // Every event of `type`, each with its tick.
    std::vector<std::pair<uint32_t, MivoTimerEvent>> of_type(MivoTimerEventType type) const {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<std::pair<uint32_t, MivoTimerEvent>> out;
        for(const Entry& entry : events_) {
            if(entry.event.type == type) out.emplace_back(entry.tick, entry.event);
        }
        return out;
    }

    // The events other than ticks, without times.
    std::string changes() const {
        std::lock_guard<std::mutex> guard(mutex_);
        std::string out;
        for(const Entry& entry : events_) {
            if(entry.event.type == MivoTimerEventTypeTick) continue;
            if(!out.empty()) out += ", ";
            out += format(entry.event);
        }
        return out;
    }

    static std::string format(const MivoTimerEvent& event) {
        switch(event.type) {
        case MivoTimerEventTypeTick:
            return "Tick " + std::to_string(event.time.elapsed_s) + "/" + std::to_string(event.time.remain_s);
        case MivoTimerEventTypeModeChanged:
            return std::string("Mode ") + mivo_timer_get_mode_name(event.mode);
        case MivoTimerEventTypeStateChanged:
            return std::string("State ") + mivo_timer_get_state_name(event.state);
        case MivoTimerEventTypeIntervalEnded:
            return std::string("Ended ") + (event.is_force_ended ? "true" : "false");
        default:
            return "?";
        }
    }

private:
    struct Entry {
        uint32_t tick;
        MivoTimerEvent event;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> events_;
};

std::string time_text(MivoTimer* timer) {
    MivoTimerTime time;
    mivo_timer_get_time(timer, &time);
    return std::to_string(time.elapsed_s) + "/" + std::to_string(time.remain_s);
}

uint32_t cycles_done(MivoTimer* timer) {
    MivoTimerCycles cycles;
    mivo_timer_get_cycles(timer, &cycles);
    return cycles.done_count;
}

// Changes some fields of the engine's configuration.
void configure(MivoTimer* timer, const std::function<void(MivoTimerConfig&)>& change) {
    MivoTimerConfig config;
    mivo_timer_get_config(timer, &config);
    change(config);
    mivo_timer_set_config(timer, &config);
}

// Waits until the engine has published an event of `type` beyond the first `seen` of them.
void wait_for(const Recorder& recorder, MivoTimerEventType type, size_t seen) {
    while(recorder.of_type(type).size() <= seen) zova_delay_tick(100);
}

using MivoTimerTest = ZovaTest;

TEST_F(MivoTimerTest, NewEngineIsIdleWithTheDefaults) {
    run([] {
        MivoTimer* timer = mivo_timer_alloc();
        EXPECT_EQ(mivo_timer_get_state(timer), MivoTimerStateIdle);
        MivoTimerCycles cycles = {9, 9};
        mivo_timer_get_cycles(timer, &cycles);
        EXPECT_EQ(cycles.done_count, 0u);
        EXPECT_EQ(cycles.total_count, 3u);
        MivoTimerConfig config;
        mivo_timer_get_config(timer, &config);
        EXPECT_EQ(memcmp(&config, &mivo_timer_default_config, sizeof(config)), 0);
        EXPECT_EQ(config.mode, MivoTimerModeInterval);
        EXPECT_EQ(config.time_mn, 20u);
        EXPECT_EQ(config.work_time_mn, 20u);
        EXPECT_EQ(config.rest_time_mn, 5u);
        EXPECT_FALSE(config.enable_autostart);
        EXPECT_FALSE(config.enable_demo_mode);
        EXPECT_EQ(time_text(timer), "0/0");
        mivo_timer_free(timer);
    });
    const char* const* names = mivo_timer_get_mode_names();
    EXPECT_STREQ(names[MivoTimerModeInfinite], "Off");
    EXPECT_STREQ(names[MivoTimerModeSimple], "Simple");
    EXPECT_STREQ(names[MivoTimerModeInterval], "Interval");
}

// Every second of an interval: the start tick, one tick a second down to 0, and the end one
// second after the tick that showed 0.
TEST_F(MivoTimerTest, IntervalOfNSecondsTicksEverySecondAndEndsNPlusOneSecondsAfterItBegan) {
    Recorder recorder;
    uint32_t began = 0;
    run([&] {
        MivoTimer* timer = mivo_timer_alloc();
        recorder.attach(timer);
        configure(timer, [](MivoTimerConfig& c) {
            c.mode = MivoTimerModeSimple;
            c.time_mn = 2;
        });
        began = zova_get_tick();
        mivo_timer_start(timer);
        wait_for(recorder, MivoTimerEventTypeIntervalEnded, 0);
        EXPECT_EQ(mivo_timer_get_state(timer), MivoTimerStateIdle);
        mivo_timer_free(timer);
    });
    const uint32_t n = 120;
    EXPECT_EQ(recorder.changes(), "Mode Simple, State Work, Ended false");
    auto ticks = recorder.of_type(MivoTimerEventTypeTick);
    ASSERT_EQ(ticks.size(), n + 1);
    for(uint32_t i = 0; i <= n; i++) {
        EXPECT_EQ(ticks[i].first - began, i * 1000u) << i;
        EXPECT_EQ(ticks[i].second.time.elapsed_s, i) << i;
        EXPECT_EQ(ticks[i].second.time.remain_s, n - i) << i;
    }
    auto ended = recorder.of_type(MivoTimerEventTypeIntervalEnded);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].first - began, (n + 1) * 1000u);
}

TEST_F(MivoTimerTest, IntervalRunGoesWorkRestWorkRestWorkIdleCountingEachWorkInterval) {
    // Without autostart every interval waits for a start; the state has already moved on.
    Recorder recorder;
    std::vector<std::string> seen;
    run([&] {
        MivoTimer* timer = mivo_timer_alloc();
        recorder.attach(timer);
        configure(timer, [](MivoTimerConfig& c) {
            c.work_time_mn = 2;
            c.rest_time_mn = 1;
        });
        mivo_timer_start(timer);
        for(size_t ended = 0;; ended++) {
            wait_for(recorder, MivoTimerEventTypeIntervalEnded, ended);
            MivoTimerState state = mivo_timer_get_state(timer);
            seen.push_back(std::string(mivo_timer_get_state_name(state)) + " " +
                           std::to_string(cycles_done(timer)) + " " + time_text(timer));
            if(state == MivoTimerStateIdle) break;
            mivo_timer_start(timer);
        }
        mivo_timer_free(timer);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "Rest 1 0/60", "Work 1 0/120", "Rest 2 0/60", "Work 2 0/120", "Idle 3 120/0"}));
    EXPECT_EQ(recorder.changes(),
              "Mode Interval, State Work, Ended false, "
              "Mode Interval, State Rest, Ended false, "
              "Mode Interval, State Work, Ended false, "
              "Mode Interval, State Rest, Ended false, "
              "Mode Interval, State Work, Ended false");
}

TEST_F(MivoTimerTest, AutostartRunsTheWholeRunOnItsOwnWithExactIntervalEnds) {
    Recorder recorder;
    uint32_t began = 0;
    run([&] {
        MivoTimer* timer = mivo_timer_alloc();
        recorder.attach(timer);
        configure(timer, [](MivoTimerConfig& c) {
            c.work_time_mn = 2;
            c.rest_time_mn = 1;
            c.cycle_count = 2;
            c.enable_autostart = true;
        });
        began = zova_get_tick();
        mivo_timer_start(timer);
        wait_for(recorder, MivoTimerEventTypeIntervalEnded, 0);
        MivoTimerCycles cycles;
        mivo_timer_get_cycles(timer, &cycles);
        EXPECT_EQ(cycles.done_count, 2u);
        EXPECT_EQ(cycles.total_count, 2u);
        mivo_timer_free(timer);
    });
    EXPECT_EQ(recorder.changes(), "Mode Interval, State Work, State Rest, State Work, Ended false");
    std::vector<uint32_t> at;
    for(const auto& [tick, event] : recorder.of_type(MivoTimerEventTypeStateChanged)) at.push_back(tick - began);
    at.push_back(recorder.of_type(MivoTimerEventTypeIntervalEnded)[0].first - began);
    // 120 s work, 60 s rest, 120 s work: each ends one second after its last tick.
    EXPECT_EQ(at, (std::vector<uint32_t>{0, 121000, 182000, 303000}));
}

TEST_F(MivoTimerTest, DemoModeCountsTwentyMinutesDownInLargeStepsInTwentyNineSeconds) {
    Recorder recorder;
    uint32_t began = 0;
    run([&] {
        MivoTimer* timer = mivo_timer_alloc();
        recorder.attach(timer);
        configure(timer, [](MivoTimerConfig& c) {
            c.mode = MivoTimerModeSimple;
            c.enable_demo_mode = true;
        });
        began = zova_get_tick();
        mivo_timer_start(timer);
        wait_for(recorder, MivoTimerEventTypeIntervalEnded, 0);
        mivo_timer_free(timer);
    });
    std::vector<uint32_t> remain;
    for(const auto& [tick, event] : recorder.of_type(MivoTimerEventTypeTick)) {
        remain.push_back(event.time.remain_s);
        EXPECT_EQ(event.time.elapsed_s + event.time.remain_s, 1200u);
    }
    std::vector<uint32_t> want;
    for(uint32_t r = 1200; r >= 60; r -= 60) want.push_back(r);
    for(uint32_t r : {30, 15, 10, 5, 4, 3, 2, 1, 0}) want.push_back(r);
    EXPECT_EQ(remain, want);
    EXPECT_EQ(recorder.of_type(MivoTimerEventTypeIntervalEnded)[0].first - began, 29000u);
}

// ---- Requests in every state ----------------------------------------------------------------

// Brings a fresh engine (listener attached) into the state a case starts from.
const std::map<std::string, std::function<void(MivoTimer*)>> setups = {
    // Just allocated.
    {"idle", [](MivoTimer*) {}},
    // Interval mode, 10.5 s into the first 20-minute work interval.
    {"running",
     [](MivoTimer* t) {
         mivo_timer_start(t);
         zova_delay_tick(10500);
     }},
    {"paused",
     [](MivoTimer* t) {
         mivo_timer_start(t);
         zova_delay_tick(10500);
         mivo_timer_toggle(t);
     }},
    // A one-minute work interval has run out (autostart off): the rest waits for a start.
    {"waiting",
     [](MivoTimer* t) {
         configure(t, [](MivoTimerConfig& c) { c.work_time_mn = 1; });
         mivo_timer_start(t);
         zova_delay_tick(61500);
     }},
    // The half second after the tick that showed 0, before the interval ends.
    {"gap",
     [](MivoTimer* t) {
         configure(t, [](MivoTimerConfig& c) { c.work_time_mn = 1; });
         mivo_timer_start(t);
         zova_delay_tick(60500);
     }},
    // The rest interval running after the first work interval.
    {"resting",
     [](MivoTimer* t) {
         configure(t, [](MivoTimerConfig& c) { c.work_time_mn = 1; });
         mivo_timer_start(t);
         zova_delay_tick(61500);
         mivo_timer_start(t);
         zova_delay_tick(10500);
     }},
    // Simple mode: the only interval is the last one.
    {"simple",
     [](MivoTimer* t) {
         configure(t, [](MivoTimerConfig& c) { c.mode = MivoTimerModeSimple; });
         mivo_timer_start(t);
         zova_delay_tick(10500);
     }},
    // The held work state of Infinite mode.
    {"infinite",
     [](MivoTimer* t) {
         configure(t, [](MivoTimerConfig& c) { c.mode = MivoTimerModeInfinite; });
         mivo_timer_start(t);
         zova_delay_tick(10500);
     }},
    // Stopped while the rest waited: one work interval done, the rest's time kept.
    {"stopped",
     [](MivoTimer* t) {
         configure(t, [](MivoTimerConfig& c) { c.work_time_mn = 1; });
         mivo_timer_start(t);
         zova_delay_tick(61500);
         mivo_timer_stop(t);
     }},
    // The rest waits, and the mode has been changed to Simple meanwhile.
    {"waiting, mode changed",
     [](MivoTimer* t) {
         configure(t, [](MivoTimerConfig& c) { c.work_time_mn = 1; });
         mivo_timer_start(t);
         zova_delay_tick(61500);
         configure(t, [](MivoTimerConfig& c) { c.mode = MivoTimerModeSimple; });
     }},
};

const std::map<std::string, std::function<void(MivoTimer*)>> requests = {
    {"Start", mivo_timer_start},
    {"Stop", mivo_timer_stop},
    {"Toggle", mivo_timer_toggle},
    {"Skip", mivo_timer_skip},
    {"AddTime+5", [](MivoTimer* t) { mivo_timer_add_time(t, 5); }},
    {"AddTime-5", [](MivoTimer* t) { mivo_timer_add_time(t, -5); }},
};

struct RequestCase {
    const char* setup;
    const char* request;
    const char* events;    // published by the request
    MivoTimerState state;  // right after it
    const char* time;      // elapsed/remain right after it
    uint32_t done;         // cycles done right after it
    const char* then;      // published in the 1.2 s that follow, ms after the request
};

constexpr MivoTimerState Idle = MivoTimerStateIdle;
constexpr MivoTimerState Work = MivoTimerStateWork;
constexpr MivoTimerState Rest = MivoTimerStateRest;

const RequestCase request_cases[] = {
    // A fresh engine: only Start does anything (its active mode is still Infinite, so a Toggle
    // arms no tick). A stopped engine counts its leftover time on a Toggle (below).
    {"idle", "Start", "Mode Interval, State Work, Tick 0/1200", Work, "0/1200", 0, "Tick 1/1199@1000"},
    {"idle", "Stop", "", Idle, "0/0", 0, ""},
    {"idle", "Toggle", "", Idle, "0/0", 0, ""},
    {"idle", "Skip", "", Idle, "0/0", 0, ""},
    {"idle", "AddTime+5", "", Idle, "0/0", 0, ""},
    {"idle", "AddTime-5", "", Idle, "0/0", 0, ""},
    // Counting: Start re-announces and restarts the second; AddTime snaps to 5 minutes.
    {"running", "Start", "Mode Interval, State Work, Tick 10/1190", Work, "10/1190", 0, "Tick 11/1189@1000"},
    {"running", "Stop", "", Idle, "10/1190", 0, ""},
    {"running", "Toggle", "", Work, "10/1190", 0, ""},
    {"running", "Skip", "State Rest, Tick 0/300", Rest, "0/300", 1, "Tick 1/299@1000"},
    {"running", "AddTime+5", "Tick 10/1200", Work, "10/1200", 0, "Tick 11/1199@1000"},
    {"running", "AddTime-5", "Tick 10/900", Work, "10/900", 0, "Tick 11/899@1000"},
    // Paused: Start or Toggle resume; the rest is ignored but Stop.
    {"paused", "Start", "Mode Interval, State Work, Tick 10/1190", Work, "10/1190", 0, "Tick 11/1189@1000"},
    {"paused", "Stop", "", Idle, "10/1190", 0, ""},
    {"paused", "Toggle", "", Work, "10/1190", 0, "Tick 11/1189@1000"},
    {"paused", "Skip", "", Work, "10/1190", 0, ""},
    {"paused", "AddTime+5", "", Work, "10/1190", 0, ""},
    {"paused", "AddTime-5", "", Work, "10/1190", 0, ""},
    // Waiting: Start announces the rest; Toggle counts it without announcing it.
    {"waiting", "Start", "Mode Interval, State Rest, Tick 0/300", Rest, "0/300", 1, "Tick 1/299@1000"},
    {"waiting", "Stop", "", Idle, "0/300", 1, ""},
    {"waiting", "Toggle", "", Rest, "0/300", 1, "Tick 1/299@1000"},
    {"waiting", "Skip", "", Rest, "0/300", 1, ""},
    {"waiting", "AddTime+5", "", Rest, "0/300", 1, ""},
    {"waiting", "AddTime-5", "", Rest, "0/300", 1, ""},
    // The second after the last tick: the end comes one full second after a Start or AddTime.
    {"gap", "Start", "Mode Interval, State Work, Tick 60/0", Work, "60/0", 0, "Ended false@1000"},
    {"gap", "Stop", "", Idle, "60/0", 0, ""},
    {"gap", "Toggle", "", Work, "60/0", 0, ""},
    {"gap", "Skip", "State Rest, Tick 0/300", Rest, "0/300", 1, "Tick 1/299@1000"},
    {"gap", "AddTime+5", "Tick 60/300", Work, "60/300", 0, "Tick 61/299@1000"},
    {"gap", "AddTime-5", "", Work, "60/0", 0, "Ended false@500"},
    // A rest counting: Skip starts the next work interval at once.
    {"resting", "Skip", "State Work, Tick 0/60", Work, "0/60", 1, "Tick 1/59@1000"},
    {"resting", "AddTime+5", "Tick 10/300", Rest, "10/300", 1, "Tick 11/299@1000"},
    {"resting", "AddTime-5", "", Rest, "10/290", 1, "Tick 11/289@500"},
    // Skipping the last interval ends the run.
    {"simple", "Skip", "Ended true", Idle, "10/1190", 0, ""},
    {"simple", "AddTime-5", "Tick 10/900", Work, "10/900", 0, "Tick 11/899@1000"},
    // Infinite: no ticks; AddTime+5 turns the held state into a 5-minute countdown.
    {"infinite", "Start", "Mode Off, State Work, Tick 0/1200", Work, "0/1200", 0, ""},
    {"infinite", "Stop", "", Idle, "0/1200", 0, ""},
    {"infinite", "Toggle", "", Work, "0/1200", 0, ""},
    {"infinite", "Skip", "Ended true", Idle, "0/1200", 0, ""},
    {"infinite", "AddTime+5", "Mode Simple, State Work, Tick 0/300", Work, "0/300", 0, "Tick 1/299@1000"},
    {"infinite", "AddTime-5", "", Work, "0/1200", 0, ""},
    // Stop keeps cycles and time until the next start, which begins a new run.
    {"stopped", "Start", "Mode Interval, State Work, Tick 0/60", Work, "0/60", 0, "Tick 1/59@1000"},
    {"stopped", "Toggle", "", Idle, "0/300", 1, "Tick 1/299@1000"},
    {"stopped", "Skip", "", Idle, "0/300", 1, ""},
    {"stopped", "AddTime+5", "", Idle, "0/300", 1, ""},
    // A parked interval of another mode is dropped: the start begins a run of the new mode.
    {"waiting, mode changed", "Start", "Mode Simple, State Work, Tick 0/1200", Work, "0/1200", 0, "Tick 1/1199@1000"},
};

TEST_F(MivoTimerTest, EachRequestInEachState) {
    for(const RequestCase& c : request_cases) {
        SCOPED_TRACE(std::string(c.setup) + " + " + c.request);
        Recorder recorder;
        std::string events, then, time;
        MivoTimerState state = MivoTimerStateMax;
        uint32_t done = 99;
        run([&] {
            MivoTimer* timer = mivo_timer_alloc();
            recorder.attach(timer);
            setups.at(c.setup)(timer);
            recorder.clear();
            requests.at(c.request)(timer);
            const uint32_t at = zova_get_tick();
            events = recorder.text();
            state = mivo_timer_get_state(timer);
            time = time_text(timer);
            done = cycles_done(timer);
            recorder.clear();
            zova_delay_tick(1200);
            then = recorder.text(true, at);
            mivo_timer_free(timer);
        });
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(time, c.time);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(then, c.then);
    }
}

// ---- Worked values and mended faults --------------------------------------------------------

TEST_F(MivoTimerTest, AddTimeSnapsToFiveMinutesWithinFiveMinutesAndADay) {
    struct Case {
        uint32_t remain_s;
        int32_t minutes;
        uint32_t want_s;
        bool ignored;  // nothing published
    };
    const Case cases[] = {
        {450, 5, 600, false},      // 7:30 + 5 -> 10:00
        {600, 5, 900, false},      // 10:00 + 5 -> 15:00
        {450, -5, 300, false},     // 7:30 - 5 -> 5:00
        {300, -5, 300, false},     // 5:00 - 5 -> raised to the minimum
        {299, -5, 299, true},      // 4:59 - 5 is refused
        {86220, 5, 86400, false},  // 23:57:00 + 5 -> 24:00:00
        {86280, 5, 86400, false},  // 23:58:00 + 5 -> the maximum
        {86400, 5, 86400, false},  // never above a day
        {1000, 1, 1020, false},    // any step: up to its next multiple
        {1000, -10, 600, false},   // down to the multiple below
        {1000, 0, 1000, true},     // zero changes nothing
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.remain_s) + " s " + std::to_string(c.minutes) + " min");
        Recorder recorder;
        uint32_t remain = 0;
        run([&] {
            MivoTimer* timer = mivo_timer_alloc();
            recorder.attach(timer);
            // A Simple interval of whole minutes, counted down to the remaining time wanted.
            const uint32_t minutes = (c.remain_s + 59) / 60;
            configure(timer, [&](MivoTimerConfig& cfg) {
                cfg.mode = MivoTimerModeSimple;
                cfg.time_mn = minutes;
            });
            mivo_timer_start(timer);
            zova_delay_tick((minutes * 60 - c.remain_s) * 1000 + 500);
            recorder.clear();
            mivo_timer_add_time(timer, c.minutes);
            MivoTimerTime time;
            mivo_timer_get_time(timer, &time);
            remain = time.remain_s;
            mivo_timer_free(timer);
        });
        EXPECT_EQ(remain, c.want_s);
        EXPECT_EQ(recorder.text(), c.ignored ? "" : "Tick " + std::to_string(60 * ((c.remain_s + 59) / 60) - c.remain_s) + "/" + std::to_string(c.want_s));
    }
}

TEST_F(MivoTimerTest, InfiniteSwitchKeepsTheConfiguredModeForTheNextStart) {
    Recorder recorder;
    run([&] {
        MivoTimer* timer = mivo_timer_alloc();
        recorder.attach(timer);
        configure(timer, [](MivoTimerConfig& c) { c.mode = MivoTimerModeInfinite; });
        mivo_timer_start(timer);
        mivo_timer_add_time(timer, 5);
        MivoTimerConfig config;
        mivo_timer_get_config(timer, &config);
        EXPECT_EQ(config.mode, MivoTimerModeInfinite);
        wait_for(recorder, MivoTimerEventTypeIntervalEnded, 0);  // the 5 minutes run out
        EXPECT_EQ(mivo_timer_get_state(timer), MivoTimerStateIdle);
        recorder.clear();
        mivo_timer_start(timer);
        EXPECT_EQ(recorder.text(), "Mode Off, State Work, Tick 0/1200");
        mivo_timer_free(timer);
    });
}

TEST_F(MivoTimerTest, LoweringTheCycleCountOfAParkedRunNeverLeavesMoreDoneThanTotal) {
    // Parked on the rest after the third of five work intervals, then lowered to two: the run
    // reports 2 of 2 and ends after that rest.
    Recorder recorder;
    run([&] {
        MivoTimer* timer = mivo_timer_alloc();
        recorder.attach(timer);
        configure(timer, [](MivoTimerConfig& c) {
            c.work_time_mn = 1;
            c.rest_time_mn = 1;
            c.cycle_count = 5;
        });
        mivo_timer_start(timer);
        for(size_t ended = 0; ended < 5; ended++) {
            wait_for(recorder, MivoTimerEventTypeIntervalEnded, ended);
            if(ended < 4) mivo_timer_start(timer);
        }
        ASSERT_EQ(mivo_timer_get_state(timer), MivoTimerStateRest);
        ASSERT_EQ(cycles_done(timer), 3u);
        configure(timer, [](MivoTimerConfig& c) { c.cycle_count = 2; });
        MivoTimerCycles cycles;
        mivo_timer_get_cycles(timer, &cycles);
        EXPECT_EQ(cycles.done_count, 2u);
        EXPECT_EQ(cycles.total_count, 2u);
        recorder.clear();
        mivo_timer_start(timer);
        wait_for(recorder, MivoTimerEventTypeIntervalEnded, 0);
        EXPECT_EQ(recorder.changes(), "Mode Interval, State Rest, Ended false");
        EXPECT_EQ(mivo_timer_get_state(timer), MivoTimerStateIdle);
        mivo_timer_get_cycles(timer, &cycles);
        EXPECT_EQ(cycles.done_count, 2u);

        // Paused in the fourth of five work intervals, lowered to three: that one is the last.
        configure(timer, [](MivoTimerConfig& c) { c.cycle_count = 5; });
        mivo_timer_start(timer);
        for(size_t ended = 0; ended < 6; ended++) {
            wait_for(recorder, MivoTimerEventTypeIntervalEnded, ended + 1);
            mivo_timer_start(timer);
        }
        ASSERT_EQ(mivo_timer_get_state(timer), MivoTimerStateWork);
        ASSERT_EQ(cycles_done(timer), 3u);
        mivo_timer_toggle(timer);
        configure(timer, [](MivoTimerConfig& c) { c.cycle_count = 3; });
        recorder.clear();
        mivo_timer_toggle(timer);
        wait_for(recorder, MivoTimerEventTypeIntervalEnded, 0);
        EXPECT_EQ(mivo_timer_get_state(timer), MivoTimerStateIdle);
        mivo_timer_get_cycles(timer, &cycles);
        EXPECT_EQ(cycles.done_count, 3u);
        EXPECT_EQ(cycles.total_count, 3u);
        mivo_timer_free(timer);
    });
}

TEST_F(MivoTimerTest, LogLinesNameTheStatesAndModes) {
    zova_log_set_level(ZovaLogLevelDebug);
    run([] {
        MivoTimer* timer = mivo_timer_alloc();
        mivo_timer_start(timer);
        mivo_timer_toggle(timer);
        mivo_timer_toggle(timer);
        mivo_timer_add_time(timer, 5);
        mivo_timer_skip(timer);
        mivo_timer_stop(timer);
        mivo_timer_free(timer);
    });
    const std::string log = log_text();
    size_t at = 0;
    for(const char* line :
        {"[MivoTimer] \x1b[0mStarting", "Mode changed: Interval", "Current state: Idle", "State changed: Work",
         "Started", "Paused", "Resumed", "Interval override", "Current state: Work", "State changed: Rest",
         "Stopped"}) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        at = found;
    }
}

TEST_F(MivoTimerTest, RequestsFromSeveralThreadsAreEachCarriedOutBeforeTheyReturn) {
    // Three threads at once add time to one engine; each sees its own effect when its call
    // returns, and all of them are applied.
    Recorder recorder;
    run([&] {
        MivoTimer* timer = mivo_timer_alloc();
        recorder.attach(timer);
        configure(timer, [](MivoTimerConfig& c) { c.mode = MivoTimerModeSimple; });
        mivo_timer_start(timer);
        std::vector<Spawned*> workers;
        for(int i = 0; i < 3; i++) {
            workers.push_back(spawn("Requester", 16, [timer] {
                MivoTimerTime before, after;
                mivo_timer_get_time(timer, &before);
                mivo_timer_add_time(timer, 5);
                mivo_timer_get_time(timer, &after);
                EXPECT_GE(after.remain_s, before.remain_s + 300);
            }));
        }
        for(Spawned* worker : workers) {
            while(!finished(worker)) zova_delay_tick(1);
        }
        MivoTimerTime time;
        mivo_timer_get_time(timer, &time);
        EXPECT_EQ(time.remain_s, 1200u + 3 * 300);
        mivo_timer_free(timer);
    });
    EXPECT_EQ(recorder.of_type(MivoTimerEventTypeTick).size(), 4u);
}

using MivoTimerDeathTest = MivoTimerTest;

TEST_F(MivoTimerDeathTest, MisuseCrashes) {
    EXPECT_DEATH(run([] { mivo_timer_get_state(nullptr); }), "zova_check failed");
    EXPECT_DEATH(run([] {
                     MivoTimer* timer = mivo_timer_alloc();
                     mivo_timer_get_cycles(timer, nullptr);
                 }),
                 "zova_check failed");
    EXPECT_DEATH(run([] { mivo_timer_get_mode_name(MivoTimerModeMax); }), "zova_check failed");
    EXPECT_DEATH(run([] { mivo_timer_get_state_name(MivoTimerStateMax); }), "zova_check failed");
}

}  // namespace

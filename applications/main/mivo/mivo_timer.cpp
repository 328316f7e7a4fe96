// The engine thread: its loop, the one-second tick and the request handlers. Everything here
// runs on the engine thread, so no lock guards the engine's fields.
#include <algorithm>
#include <cstdint>

#include "main/mivo/mivo_timer.h"
#include "main/mivo/mivo_timer_i.h"
#include "zova/core/check.h"
#include "zova/core/log/log.h"

#define TAG "MivoTimer"

// AddTime keeps the remaining time within these bounds.
#define MIVO_TIMER_REMAIN_MIN_S 300u
#define MIVO_TIMER_REMAIN_MAX_S 86400u

const MivoTimerConfig mivo_timer_default_config = {
    .mode = MivoTimerModeInterval,
    .time_mn = 20,
    .work_time_mn = 20,
    .rest_time_mn = 5,
    .cycle_count = 3,
    .enable_autostart = false,
    .enable_demo_mode = false,
};

namespace {

const char* const mode_names[MivoTimerModeMax] = {"Off", "Simple", "Interval"};
const char* const state_names[MivoTimerStateMax] = {"Idle", "Work", "Rest"};

// ---- Events ----------------------------------------------------------------------------------

void publish(MivoTimer* timer, const MivoTimerEvent& event) {
    if(timer->callback) timer->callback(&event, timer->callback_context);
}

void publish_tick(MivoTimer* timer) {
    MivoTimerEvent event{};
    event.type = MivoTimerEventTypeTick;
    event.time = timer->time;
    publish(timer, event);
}

void publish_mode(MivoTimer* timer) {
    ZOVA_LOG_D(TAG, "Mode changed: %s", mivo_timer_get_mode_name(timer->mode));
    MivoTimerEvent event{};
    event.type = MivoTimerEventTypeModeChanged;
    event.mode = timer->mode;
    publish(timer, event);
}

void publish_state(MivoTimer* timer) {
    ZOVA_LOG_D(TAG, "State changed: %s", mivo_timer_get_state_name(timer->state));
    MivoTimerEvent event{};
    event.type = MivoTimerEventTypeStateChanged;
    event.state = timer->state;
    publish(timer, event);
}

void publish_interval_ended(MivoTimer* timer, bool force) {
    ZOVA_LOG_D(TAG, "Interval ended: %s", mivo_timer_get_state_name(timer->state));
    MivoTimerEvent event{};
    event.type = MivoTimerEventTypeIntervalEnded;
    event.is_force_ended = force;
    publish(timer, event);
}

// ---- Tick ------------------------------------------------------------------------------------

// Counting starts (or restarts its one-second phase); Infinite mode holds its state untimed.
void tick_start(MivoTimer* timer) {
    if(timer->mode != MivoTimerModeInfinite) {
        zova_event_loop_timer_start(timer->timer, MIVO_TIMER_TICK_MS);
    }
    timer->timer_running = true;
}

void tick_stop(MivoTimer* timer) {
    zova_event_loop_timer_stop(timer->timer);
    timer->timer_running = false;
}

uint32_t minutes_to_seconds(uint32_t minutes) {
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{minutes} * 60u, UINT32_MAX));
}

// Length in seconds of an interval of the current state.
uint32_t interval_length_s(const MivoTimer* timer) {
    switch(timer->state) {
    case MivoTimerStateWork:
        return minutes_to_seconds(
            timer->mode == MivoTimerModeInterval ? timer->config.work_time_mn : timer->config.time_mn);
    case MivoTimerStateRest:
        return minutes_to_seconds(timer->config.rest_time_mn);
    default:
        zova_crash("Idle has no interval length");
    }
}

// Whether the run still owes work intervals. The count is capped at cycle_count, and a lowered
// cycle count also ends a run that waits on a rest after its last work interval, so the run
// never reports more intervals done than it has.
bool more_work_to_do(const MivoTimer* timer) {
    return timer->mode == MivoTimerModeInterval && timer->cycles_done < timer->config.cycle_count;
}

// Advance: moves to the next state; `force` when a start or a skip asks for it.
void next_state(MivoTimer* timer, bool force) {
    ZOVA_LOG_I(TAG, "Current state: %s", mivo_timer_get_state_name(timer->state));

    if(timer->state == MivoTimerStateIdle || timer->mode != MivoTimerModeInterval) {
        timer->cycles_done = 0;
    } else if(timer->state == MivoTimerStateWork) {
        timer->cycles_done = std::min(timer->cycles_done + 1, timer->config.cycle_count);
    }

    MivoTimerState next = MivoTimerStateIdle;
    switch(timer->state) {
    case MivoTimerStateIdle:
        next = MivoTimerStateWork;
        break;
    case MivoTimerStateWork:
        next = more_work_to_do(timer) ? MivoTimerStateRest : MivoTimerStateIdle;
        break;
    case MivoTimerStateRest:
        next = more_work_to_do(timer) ? MivoTimerStateWork : MivoTimerStateIdle;
        break;
    default:
        zova_crash("Bad timer state");
    }
    timer->state = next;
    timer->next_state_forced = force;

    if(next == MivoTimerStateIdle) {
        tick_stop(timer);
        publish_interval_ended(timer, force);
        return;
    }
    timer->time.elapsed_s = 0;
    timer->time.remain_s = interval_length_s(timer);
    if(timer->config.enable_autostart || force) {
        tick_start(timer);
        publish_state(timer);
        publish_tick(timer);
    } else {
        // The state has moved on; it is announced at the next start.
        tick_stop(timer);
        publish_interval_ended(timer, force);
    }
}

uint32_t demo_step(uint32_t remain_s) {
    if(remain_s > 60) return 60;
    if(remain_s > 30) return 30;
    if(remain_s > 15) return 15;
    if(remain_s > 5) return 5;
    return 1;
}

void timer_tick(void* context) {
    auto* timer = static_cast<MivoTimer*>(context);
    if(timer->time.remain_s == 0) {
        next_state(timer, false);
        return;
    }
    uint32_t step = timer->config.enable_demo_mode ? demo_step(timer->time.remain_s) : 1;
    step = std::min(step, timer->time.remain_s);
    timer->time.remain_s -= step;
    timer->time.elapsed_s += step;
    publish_tick(timer);
}

// ---- Requests --------------------------------------------------------------------------------

void handle_start(MivoTimer* timer, MivoTimerMessage*) {
    ZOVA_LOG_I(TAG, "Starting");
    // A parked interval belongs to the mode it was started in. When the mode has been changed
    // meanwhile it is dropped and a new run begins, so no state ever runs in a mode that does
    // not have it (a rest outside Interval mode).
    if(timer->state != MivoTimerStateIdle && timer->config.mode != timer->mode) {
        tick_stop(timer);
        timer->state = MivoTimerStateIdle;
    }
    timer->mode = timer->config.mode;
    publish_mode(timer);
    if(timer->state != MivoTimerStateIdle) {
        tick_start(timer);
        publish_state(timer);
        publish_tick(timer);
        ZOVA_LOG_I(TAG, "Resumed");
    } else {
        next_state(timer, true);
        ZOVA_LOG_I(TAG, "Started");
    }
}

void handle_stop(MivoTimer* timer, MivoTimerMessage*) {
    tick_stop(timer);
    timer->state = MivoTimerStateIdle;
    ZOVA_LOG_I(TAG, "Stopped");
}

void handle_get_config(MivoTimer* timer, MivoTimerMessage* message) {
    *message->data.config = timer->config;
}

void handle_set_config(MivoTimer* timer, MivoTimerMessage* message) {
    timer->config = *message->data.new_config;
    // A run parked with more intervals done than the new count has is as far as it can go.
    timer->cycles_done = std::min(timer->cycles_done, timer->config.cycle_count);
}

void handle_get_state(MivoTimer* timer, MivoTimerMessage* message) {
    *message->data.state = timer->state;
}

void handle_get_time(MivoTimer* timer, MivoTimerMessage* message) {
    *message->data.time = timer->time;
}

void handle_get_cycles(MivoTimer* timer, MivoTimerMessage* message) {
    message->data.cycles->done_count = timer->cycles_done;
    message->data.cycles->total_count = timer->config.cycle_count;
}

void handle_set_callback(MivoTimer* timer, MivoTimerMessage* message) {
    timer->callback = message->data.listener->callback;
    timer->callback_context = message->data.listener->context;
}

void handle_add_time(MivoTimer* timer, MivoTimerMessage* message) {
    const int64_t minutes = message->data.add_time_mn;
    if(!timer->timer_running || minutes == 0) return;

    if(timer->mode == MivoTimerModeInfinite) {
        if(minutes < 0) return;
        // The held work state becomes a five-minute countdown; the configured mode stays, so
        // the next start holds again.
        timer->mode = MivoTimerModeSimple;
        timer->time.remain_s = MIVO_TIMER_REMAIN_MIN_S;
        timer->time.elapsed_s = 0;
        tick_start(timer);
        publish_mode(timer);
        publish_state(timer);
        publish_tick(timer);
        return;
    }

    const int64_t inc = minutes * 60;
    const int64_t remain = timer->time.remain_s;
    if(inc < 0 && remain < MIVO_TIMER_REMAIN_MIN_S) return;
    // Snap to the step's grid: up to the next multiple, or down to the one below.
    const int64_t step = inc < 0 ? -inc : inc;
    const int64_t r = remain % step;
    int64_t result = remain + inc;
    if(r != 0) result = inc > 0 ? remain + inc - r : remain - r;
    result = std::clamp<int64_t>(result, MIVO_TIMER_REMAIN_MIN_S, MIVO_TIMER_REMAIN_MAX_S);
    timer->time.remain_s = static_cast<uint32_t>(result);
    tick_start(timer);
    publish_tick(timer);
    ZOVA_LOG_I(TAG, "Interval override");
}

void handle_toggle(MivoTimer* timer, MivoTimerMessage*) {
    // On an Idle engine a resume counts the time left over from the last run down; when it
    // runs out, the engine moves on to a waiting work interval like any countdown.
    if(timer->timer_running) {
        tick_stop(timer);
        ZOVA_LOG_I(TAG, "Paused");
    } else {
        tick_start(timer);
        ZOVA_LOG_I(TAG, "Resumed");
    }
}

void handle_skip(MivoTimer* timer, MivoTimerMessage*) {
    if(timer->timer_running) next_state(timer, true);
}

typedef void (*MivoTimerMessageHandler)(MivoTimer* timer, MivoTimerMessage* message);

const MivoTimerMessageHandler message_handlers[MivoTimerMessageTypeMax] = {
    handle_start,
    handle_stop,
    handle_get_config,
    handle_set_config,
    handle_get_state,
    handle_get_time,
    handle_get_cycles,
    handle_set_callback,
    handle_add_time,
    handle_toggle,
    handle_skip,
};

void message_queue_ready(ZovaEventLoopObject* object, void* context) {
    auto* timer = static_cast<MivoTimer*>(context);
    auto* queue = static_cast<ZovaMessageQueue*>(object);
    MivoTimerMessage message;
    while(zova_message_queue_get(queue, &message, 0) == ZovaStatusOk) {
        zova_check(message.type < MivoTimerMessageTypeMax);
        message_handlers[message.type](timer, &message);
        zova_event_flag_set(message.lock, 1);
    }
}

}  // namespace

int32_t mivo_timer_thread(void* context) {
    auto* timer = static_cast<MivoTimer*>(context);
    timer->event_loop = zova_event_loop_alloc();
    timer->timer = zova_event_loop_timer_alloc(
        timer->event_loop, timer_tick, ZovaEventLoopTimerTypePeriodic, timer);
    timer->message_queue = zova_message_queue_alloc(1, sizeof(MivoTimerMessage));
    timer->config = mivo_timer_default_config;
    zova_event_loop_subscribe_message_queue(
        timer->event_loop, timer->message_queue, ZovaEventLoopEventIn, message_queue_ready, timer);
    zova_event_flag_set(timer->ready, 1);

    zova_event_loop_run(timer->event_loop);

    zova_event_loop_unsubscribe(timer->event_loop, timer->message_queue);
    zova_event_loop_timer_free(timer->timer);
    zova_event_loop_free(timer->event_loop);
    zova_message_queue_free(timer->message_queue);
    return 0;
}

const char* const* mivo_timer_get_mode_names(void) {
    return mode_names;
}

const char* mivo_timer_get_mode_name(MivoTimerMode mode) {
    zova_check(mode < MivoTimerModeMax);
    return mode_names[mode];
}

const char* mivo_timer_get_state_name(MivoTimerState state) {
    zova_check(state < MivoTimerStateMax);
    return state_names[state];
}

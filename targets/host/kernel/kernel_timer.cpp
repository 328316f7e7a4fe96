// Software timers and pended function calls, served by the timer task "TimersSrv".
//
// Callers only queue commands; the timer task owns the list of active timers. A start counts
// its period from the tick at which the command was sent, so a command that waits in the
// queue does not stretch the period. An auto-reload timer that is late fires once for every
// period that has passed.
#include <new>

#include "kernel/kernel_internal.h"

// Runs software timers and pended calls on one service task that owns all timer state. Public
// calls only build a TimerCommand and queue it through send_command. The task loop fires every due
// timer at the head of the expiry-ordered active list, sleeps until the next expiry or a command
// arrives, then drains the whole queue through process_command. Timers live in caller-provided
// storage and are built there by kernel_timer_create, so they must be created before any command
// names them. The `active` flag is the only timer field that other threads read safely while the
// task is changing it.
enum TimerCommandType : uint32_t {
    TimerCommandStart,
    TimerCommandReset,
    TimerCommandStop,
    TimerCommandChangePeriod,
    TimerCommandDelete,
    TimerCommandPendCall,
};

// `value` carries the new period for ChangePeriod and parameter2 for a pended call. `function` and
// `parameter1` are used only by PendCall. `sent_tick` is filled in by the send path, not by the
// caller.
struct TimerCommand {
    TimerCommandType type;
    KernelTimer* timer;
    uint64_t sent_tick;
    uint32_t value;
    KernelPendedFunction function;
    void* parameter1;
};

// Built in place inside a KernelTimerStorage, so it must stay no larger than that storage. Only
// the timer task writes `expiry`, `seq` and `next`.
struct KernelTimer {
    const char* name;
    uint32_t period;
    bool auto_reload;
    void* id;
    KernelTimerCallback callback;
    std::atomic<bool> active;
    uint64_t expiry;
    uint64_t seq;
    KernelTimer* next;  // active list, soonest first; equal expiries in insertion order
};

namespace {

// A single allocation holds the task, the queue and the queue's backing buffer, so all of them
// share one lifetime.
struct TimerService {
    KernelTaskStorage task_storage;
    KernelQueueStorage queue_storage;
    TimerCommand queue_buffer[KERNEL_TIMER_QUEUE_LENGTH];
    KernelQueue* queue = nullptr;
    KernelTimer* active = nullptr;  // touched by the timer task only
    uint64_t seq = 0;
};

// One per kernel; abandoned with it.
TimerService* g_timers = nullptr;

// Walks past every node whose expiry is less than or equal to the new one. A timer due at the same
// tick as existing entries therefore lands after them and fires later in the same pass.
void list_insert(TimerService* s, KernelTimer* t, uint64_t expiry) {
    t->expiry = expiry;
    t->seq = s->seq++;
    KernelTimer** link = &s->active;
    while(*link && (*link)->expiry <= expiry) link = &(*link)->next;
    t->next = *link;
    *link = t;
    t->active.store(true);
}

// Does nothing to the list when the timer is not in it, but always clears `active`. This lets Stop
// and Delete be applied to an idle timer.
void list_remove(TimerService* s, KernelTimer* t) {
    for(KernelTimer** link = &s->active; *link; link = &(*link)->next) {
        if(*link == t) {
            *link = t->next;
            t->next = nullptr;
            break;
        }
    }
    t->active.store(false);
}

uint64_t now_tick(void) {
    KernelCall call;
    return kernel_now_tick_locked();
}

// Fires the front timer, which is due at `now`.
void fire_front(TimerService* s, uint64_t now) {
    KernelTimer* t = s->active;
    list_remove(s, t);
    // A late auto-reload timer is caught up here. With expiry 100, period 10 and now 125, the loop
    // fires for 110 and 120, re-arms at 130, and the final call below covers 100, so there are
    // three calls in all. With period 0 the timer is not re-armed and fires only once.
    if(t->auto_reload && t->period > 0) {
        uint64_t expiry = t->expiry + t->period;
        while(expiry <= now) {
            t->callback(t);
            expiry += t->period;
        }
        list_insert(s, t, expiry);
    }
    // Runs after a re-insert, so inside the callback an auto-reload timer already reports active
    // with its next expiry.
    t->callback(t);
}

void process_command(TimerService* s, const TimerCommand& c, uint64_t now) {
    KernelTimer* t = c.timer;
    switch(c.type) {
    case TimerCommandPendCall:
        c.function(c.parameter1, c.value);
        return;
    case TimerCommandStart:
    case TimerCommandReset:
        // A command that waited longer than the period is due at once; the task's loop fires
        // it before it waits again.
        list_remove(s, t);
        // Removing first means a Start on a running timer restarts it instead of adding a second
        // list entry.
        list_insert(s, t, c.sent_tick + t->period);
        return;
    case TimerCommandStop:
        list_remove(s, t);
        return;
    case TimerCommandChangePeriod:
        list_remove(s, t);
        t->period = c.value;
        // Unlike Start, the new period counts from the tick at which the command is processed, not
        // from when it was sent.
        list_insert(s, t, now + t->period);
        return;
    case TimerCommandDelete:
        list_remove(s, t);
        // Ends the object in place. The storage stays the caller's, and the timer must not be
        // named by later commands.
        t->~KernelTimer();
        return;
    }
}

}  // namespace

static void timer_task_body(void* argument) {
    TimerService* s = static_cast<TimerService*>(argument);
    for(;;) {
        uint64_t now = now_tick();
        while(s->active && s->active->expiry <= now) fire_front(s, now);
        uint32_t wait = KERNEL_WAIT_FOREVER;
        // Every due timer was fired just above, so expiry is greater than now and the wait is at
        // least one tick.
        if(s->active) wait = static_cast<uint32_t>(s->active->expiry - now);
        TimerCommand command;
        if(kernel_queue_receive(s->queue, &command, wait)) {
            process_command(s, command, now_tick());
            // Drains every queued command with no wait before due timers are checked again. Each
            // command is given a fresh tick.
            while(kernel_queue_receive(s->queue, &command, 0)) {
                process_command(s, command, now_tick());
            }
        }
    }
}

void kernel_timer_task_create(void) {
    g_timers = new TimerService();
    TimerService* s = g_timers;
    s->queue = kernel_queue_create(
        &s->queue_storage, KERNEL_TIMER_QUEUE_LENGTH, sizeof(TimerCommand),
        reinterpret_cast<uint8_t*>(s->queue_buffer));
    kernel_get()->timer_task = kernel_task_create(
        &s->task_storage, timer_task_body, s, "TimersSrv", KERNEL_TIMER_TASK_PRIORITY, nullptr,
        KERNEL_TIMER_STACK_BYTES / 4);
}

static bool send_command(TimerCommand command, uint32_t timeout) {
    KERNEL_CHECK(g_timers && g_timers->queue, "timer command before the kernel started");
    // Overwrites any caller value, so a Start counts from this send and not from when the task
    // gets to it.
    command.sent_tick = now_tick();
    if(kernel_in_isr()) return kernel_queue_send_from_isr(g_timers->queue, &command, nullptr);
    // Before the scheduler runs, nothing could drain the queue, so a full queue fails at once
    // instead of blocking.
    if(!kernel_is_started()) timeout = 0;
    return kernel_queue_send(g_timers->queue, &command, timeout);
}

KernelTimer* kernel_timer_create(
    KernelTimerStorage* storage, const char* name, uint32_t period, bool auto_reload, void* id,
    KernelTimerCallback callback) {
    static_assert(sizeof(KernelTimer) <= sizeof(KernelTimerStorage), "grow KernelTimerStorage");
    KERNEL_CHECK(storage && callback, "timer without storage or callback");
    // Value-initialised, so a new timer starts inactive with no list link until its first Start is
    // processed.
    KernelTimer* t = new(storage) KernelTimer();
    t->name = name;
    t->period = period;
    t->auto_reload = auto_reload;
    t->id = id;
    t->callback = callback;
    return t;
}

static bool timer_command(KernelTimer* timer, TimerCommandType type, uint32_t value, uint32_t timeout) {
    KERNEL_CHECK(timer, "null timer");
    TimerCommand command = {};
    command.type = type;
    command.timer = timer;
    command.value = value;
    return send_command(command, timeout);
}

bool kernel_timer_start(KernelTimer* timer, uint32_t timeout) {
    return timer_command(timer, TimerCommandStart, 0, timeout);
}

bool kernel_timer_stop(KernelTimer* timer, uint32_t timeout) {
    return timer_command(timer, TimerCommandStop, 0, timeout);
}

bool kernel_timer_reset(KernelTimer* timer, uint32_t timeout) {
    return timer_command(timer, TimerCommandReset, 0, timeout);
}

bool kernel_timer_change_period(KernelTimer* timer, uint32_t period, uint32_t timeout) {
    // Only ChangePeriod rejects 0. A timer created with period 0 is still accepted.
    KERNEL_CHECK(period > 0, "timer period of 0");
    return timer_command(timer, TimerCommandChangePeriod, period, timeout);
}

bool kernel_timer_delete(KernelTimer* timer, uint32_t timeout) {
    return timer_command(timer, TimerCommandDelete, 0, timeout);
}

bool kernel_timer_is_active(const KernelTimer* timer) {
    return timer->active.load();
}

void* kernel_timer_get_id(const KernelTimer* timer) {
    return timer->id;
}

uint32_t kernel_timer_get_period(const KernelTimer* timer) {
    return timer->period;
}

KernelTick kernel_timer_get_expiry(const KernelTimer* timer) {
    return static_cast<KernelTick>(timer->expiry);
}

bool kernel_timer_pend_function_call(
    KernelPendedFunction function, void* parameter1, uint32_t parameter2, uint32_t timeout) {
    KERNEL_CHECK(function, "pended call without a function");
    TimerCommand command = {};
    command.type = TimerCommandPendCall;
    command.function = function;
    command.parameter1 = parameter1;
    command.value = parameter2;
    return send_command(command, timeout);
}

bool kernel_timer_pend_function_call_from_isr(
    KernelPendedFunction function, void* parameter1, uint32_t parameter2,
    bool* higher_priority_woken) {
    KERNEL_CHECK(function, "pended call without a function");
    (void)higher_priority_woken;  // the timer task is below every ordinary thread
    TimerCommand command = {};
    command.type = TimerCommandPendCall;
    command.function = function;
    command.parameter1 = parameter1;
    command.value = parameter2;
    command.sent_tick = now_tick();
    // Stamps `sent_tick` itself because this path does not go through send_command.
    return kernel_queue_send_from_isr(g_timers->queue, &command, nullptr);
}

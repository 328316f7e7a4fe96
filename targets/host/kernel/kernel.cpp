// Scheduler, tasks, clock, interrupt context, notifications and statistics.
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kernel/kernel_internal.h"

// The one live kernel. kernel_init swaps in a new one, and threads of the old kernel compare
// against it after they get the CPU back, then park.
std::atomic<Kernel*> g_kernel{nullptr};
// The kernel task this host thread runs as. It is null on outside threads such as the test driver
// and the tick thread, which is how interrupt entry and kernel_wait_idle tell them apart.
thread_local KernelTask* t_self = nullptr;
// Nesting of the kernel lock on this thread. Only the 0→1 and 1→0 steps touch the mutex, so a
// kernel call inside a critical section or interrupt does not deadlock.
thread_local int t_lock_depth = 0;
// Non-zero means interrupt context on this thread. Blocking, yielding and task creation are
// refused there, and switches are left to dispatch at interrupt exit.
thread_local int t_isr_depth = 0;
// Recorded only when the outermost interrupt is entered (depth 0→1), so nested entries keep the
// first number and start time.
static thread_local uint32_t t_isr_number = 0;
static thread_local uint64_t t_isr_enter_us = 0;
// Nesting of kernel_critical_enter. Together with t_isr_depth it drives kernel_interrupts_masked.
static thread_local int t_critical_depth = 0;
// Counts kernel_host_enter calls made on a thread that already runs as a task. kernel_host_exit
// uses these up before it tears anything down.
static thread_local int t_host_nesting = 0;

// How many times a task yields the host CPU before it sleeps on its futex word. On one core
// this lets a quick hand-back skip both system calls of a sleep and a wake.
static constexpr int kSpinYields = 4;
// Host code needs about this many times the stack of the device's code.
static constexpr uint32_t kHostStackFactor = 4;
// Every task's host thread gets this fixed stack, whatever the device stack size; only paint_bytes
// of it is watched.
static constexpr size_t kHostStackBytes = 1024 * 1024;
// Fill byte for the stack watermark: the first byte from the low end that no longer holds it marks
// the deepest use.
static constexpr unsigned char kStackPaint = 0xA5;

// ---- Failure --------------------------------------------------------------------------------

void kernel_fail(const char* message) {
    // The hook runs first so a test harness can record the message; the process aborts anyway if
    // the hook returns.
    Kernel* k = kernel_get();
    if(k && k->config.assert_hook) {
        k->config.assert_hook(message);
    }
    fprintf(stderr, "kernel: %s\n", message);
    abort();
}

// ---- Lock -----------------------------------------------------------------------------------

void kernel_lock(void) {
    if(t_lock_depth++ == 0) kernel_get()->lock.lock();
}

void kernel_unlock(void) {
    if(--t_lock_depth == 0) kernel_get()->lock.unlock();
}

// ---- CPU token ------------------------------------------------------------------------------

static long futex(std::atomic<uint32_t>* word, int op, uint32_t value) {
    // Raw futex on the 32-bit word inside the atomic, with no timeout. A wait therefore returns
    // only on a wake, a signal or a value that no longer matches.
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, nullptr, nullptr, 0);
}

// Token states: 0 means nothing handed over, 1 means handed over but not yet taken, 2 means the
// owner sleeps in the futex. The exchange publishes the hand-off, and the wake system call is made
// only when the old value shows a sleeper.
static void cpu_give(KernelHostThread* host) {
    if(host->token.exchange(1, std::memory_order_acq_rel) == 2) {
        futex(&host->token, FUTEX_WAKE_PRIVATE, 1);
    }
}

// Returns once cpu_give has set the token to 1, and consumes it back to 0. A few yields come
// first, then a futex sleep.
static void cpu_wait(KernelHostThread* host) {
    for(int i = 0; i < kSpinYields; i++) {
        if(host->token.load(std::memory_order_acquire) == 1) {
            host->token.store(0, std::memory_order_relaxed);
            return;
        }
        sched_yield();
    }
    // Moves 0→2 to announce the sleep. If this fails the token was already 1, so the sleep is
    // skipped and the token is consumed below.
    uint32_t expected = 0;
    if(host->token.compare_exchange_strong(expected, 2, std::memory_order_acq_rel)) {
        // The loop absorbs spurious futex returns. Example: the waiter sets 2; cpu_give's exchange
        // returns 2, writes 1 and wakes it; the load sees 1 and the loop ends.
        while(host->token.load(std::memory_order_acquire) == 2) {
            futex(&host->token, FUTEX_WAIT_PRIVATE, 2);
        }
    }
    host->token.store(0, std::memory_order_relaxed);
}

// ---- Time -----------------------------------------------------------------------------------

uint64_t kernel_host_us(void) {
    Kernel* k = kernel_get();
    // Microseconds since this kernel's kernel_init, so runtime and real-time ticks start near zero
    // for each kernel.
    auto elapsed = std::chrono::steady_clock::now() - k->origin;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

uint64_t kernel_now_tick_locked(void) {
    Kernel* k = kernel_get();
    // Stepped time moves only through kernel_clock_run_until. Real time is one tick per host
    // millisecond, e.g. 2,500,400 µs → tick 2500.
    if(k->clock_mode == KernelClockStepped) return k->stepped_tick.load(std::memory_order_relaxed);
    return kernel_host_us() / 1000u;
}

KernelTick kernel_tick_get(void) {
    // Returns 0 before kernel_init; otherwise the 64-bit tick is narrowed to KernelTick.
    if(!kernel_get()) return 0;
    return static_cast<KernelTick>(kernel_now_tick_locked());
}

uint64_t kernel_runtime_us(void) {
    return kernel_get() ? kernel_host_us() : 0;
}

KernelClockMode kernel_clock_get_mode(void) {
    return kernel_get() ? kernel_get()->clock_mode : KernelClockRealTime;
}

// ---- Ready lists ----------------------------------------------------------------------------

static void ready_insert(KernelTask* t, bool front) {
    // Each priority has its own doubly linked list. Inserting at the front is used for a preempted
    // task so it resumes before its peers; the back gives round robin among equal priorities.
    Kernel* k = t->kernel;
    uint32_t p = t->priority;
    t->in_ready = true;
    if(front) {
        t->ready_prev = nullptr;
        t->ready_next = k->ready_head[p];
        if(k->ready_head[p]) k->ready_head[p]->ready_prev = t;
        else k->ready_tail[p] = t;
        k->ready_head[p] = t;
    } else {
        t->ready_next = nullptr;
        t->ready_prev = k->ready_tail[p];
        if(k->ready_tail[p]) k->ready_tail[p]->ready_next = t;
        else k->ready_head[p] = t;
        k->ready_tail[p] = t;
    }
    // Bit p is set exactly while list p is non-empty, which lets ready_top_priority find the best
    // task without walking the lists.
    k->ready_bitmap |= 1u << p;
}

static void ready_remove(KernelTask* t) {
    // Harmless on a task that is not queued, so callers may remove unconditionally.
    if(!t->in_ready) return;
    Kernel* k = t->kernel;
    uint32_t p = t->priority;
    if(t->ready_prev) t->ready_prev->ready_next = t->ready_next;
    else k->ready_head[p] = t->ready_next;
    if(t->ready_next) t->ready_next->ready_prev = t->ready_prev;
    else k->ready_tail[p] = t->ready_prev;
    t->ready_prev = t->ready_next = nullptr;
    t->in_ready = false;
    if(!k->ready_head[p]) k->ready_bitmap &= ~(1u << p);
}

static int ready_top_priority(const Kernel* k) {
    // The highest set bit is the best priority, e.g. bitmap 0b1010 → clz 28 → priority 3. The
    // result is -1 when nothing is ready.
    return k->ready_bitmap ? 31 - __builtin_clz(k->ready_bitmap) : -1;
}

static KernelTask* ready_pop_top(Kernel* k) {
    int p = ready_top_priority(k);
    if(p < 0) return nullptr;
    KernelTask* t = k->ready_head[p];
    ready_remove(t);
    return t;
}

// ---- Timed waits ----------------------------------------------------------------------------

static void delayed_insert(KernelTask* t, uint64_t wake_tick) {
    // The delayed list is sorted by wake_tick, ascending. The `<=` walk puts a new task after
    // others with the same tick, so equal deadlines expire in insertion order.
    Kernel* k = t->kernel;
    t->delayed = true;
    t->wake_tick = wake_tick;
    t->delay_seq = k->delay_seq++;
    KernelTask* prev = nullptr;
    KernelTask* it = k->delayed_head;
    while(it && it->wake_tick <= wake_tick) {
        prev = it;
        it = it->delay_next;
    }
    t->delay_prev = prev;
    t->delay_next = it;
    if(prev) prev->delay_next = t;
    else k->delayed_head = t;
    if(it) it->delay_prev = t;
    // Only a new earliest deadline shortens the tick thread's sleep, so it is woken just then.
    // Stepped mode has no tick thread to wake.
    if(k->delayed_head == t && k->clock_mode == KernelClockRealTime) k->tick_wake.notify_all();
}

static void delayed_remove(KernelTask* t) {
    // A no-op for tasks that are not in a timed wait. There is no tail pointer, so only the head
    // needs fixing.
    if(!t->delayed) return;
    Kernel* k = t->kernel;
    if(t->delay_prev) t->delay_prev->delay_next = t->delay_next;
    else k->delayed_head = t->delay_next;
    if(t->delay_next) t->delay_next->delay_prev = t->delay_prev;
    t->delay_prev = t->delay_next = nullptr;
    t->delayed = false;
}

// ---- Wait lists -----------------------------------------------------------------------------

void kernel_wait_list_insert(KernelWaitList* list, KernelTask* task) {
    // A by_priority list keeps the highest priority first, and the `>=` walk keeps equal
    // priorities in FIFO order. A plain list always appends at the end.
    KernelTask* prev = nullptr;
    KernelTask* it = list->head;
    while(it && (!list->by_priority || it->priority >= task->priority)) {
        prev = it;
        it = it->wait_next;
    }
    task->wait_list = list;
    task->wait_prev = prev;
    task->wait_next = it;
    if(prev) prev->wait_next = task;
    else list->head = task;
    if(it) it->wait_prev = task;
}

void kernel_wait_list_remove(KernelTask* task) {
    KernelWaitList* list = task->wait_list;
    // Not on any list means nothing to do, so wakers can call this unconditionally.
    if(!list) return;
    if(task->wait_prev) task->wait_prev->wait_next = task->wait_next;
    else list->head = task->wait_next;
    if(task->wait_next) task->wait_next->wait_prev = task->wait_prev;
    task->wait_prev = task->wait_next = nullptr;
    task->wait_list = nullptr;
}

KernelTask* kernel_wait_list_wake_first_locked(KernelWaitList* list) {
    // Returns null for an empty list. kernel_wake_locked unlinks the head, so repeated calls walk
    // down the list.
    KernelTask* t = list->head;
    if(t) kernel_wake_locked(t, KernelWakeSignaled);
    return t;
}

// ---- Dispatch -------------------------------------------------------------------------------

static uint64_t account_switch(Kernel* k) {
    // Charges the host time since the last switch to the outgoing task, idle included, and starts
    // a new interval. The reading is returned so callers can reuse it.
    uint64_t now = kernel_host_us();
    if(k->current) k->current->runtime_us += now - k->last_switch_us;
    k->last_switch_us = now;
    return now;
}

// Outside a running task (interrupt, outside thread, a task leaving the CPU): if the CPU is
// idle, start the best ready task; if a better one than the running task is ready, ask the
// running task to yield at its next kernel call.
static void dispatch_from_outside_locked(Kernel* k) {
    // Before kernel_start there is no current task, so nothing is dispatched.
    if(!k->started) return;
    if(k->current == &k->idle) {
        KernelTask* next = ready_pop_top(k);
        if(!next) return;
        account_switch(k);
        // current is set before the token is handed over, so the woken thread sees itself as
        // current as soon as it runs.
        k->current = next;
        next->state = KernelTaskStateRunning;
        k->idle_changed.notify_all();
        cpu_give(next->host);
    } else if(ready_top_priority(k) > static_cast<int>(k->current->priority)) {
        // Another thread cannot stop a running task, so a flag is left. The task acts on it at the
        // end of its next KernelCall or critical section.
        k->yield_pending = true;
    }
}

[[noreturn]] static void park_forever(void) {
    // The kernel this thread belonged to was replaced; nothing will hand it the CPU again.
    for(;;) pause();
}

// The calling task `self` has left the Running state (ready again, blocked, suspended, off the
// CPU or deleted). Hands the CPU to the best ready task, or to idle, and - unless `wait` is
// false - waits until the CPU comes back. The lock is held at the kernel's level on entry and
// on return.
static void switch_away_locked(KernelTask* self, bool wait) {
    Kernel* k = self->kernel;
    // This function fully releases the mutex while the CPU is away. A nested hold, such as a
    // critical section, would silently lose its lock, so depth must be exactly 1.
    KERNEL_CHECK(t_lock_depth == 1, "task switch inside a critical section");
    KERNEL_CHECK(k->scheduler_suspended == 0, "task switch with the scheduler suspended");
    k->yield_pending = false;
    KernelTask* next = ready_pop_top(k);
    // The caller re-queued itself (yield or preempt) and is still the best ready task. It keeps
    // the CPU and the token is never touched.
    if(next == self) {
        self->state = KernelTaskStateRunning;
        return;
    }
    account_switch(k);
    k->current = next ? next : &k->idle;
    k->current->state = KernelTaskStateRunning;
    // Idle has no host thread, so there is nothing to give. idle_changed lets kernel_wait_idle see
    // the CPU go quiet.
    if(!next) k->idle_changed.notify_all();
    KernelHostThread* host = self->host;
    t_lock_depth = 0;
    // The mutex is dropped before the token is handed over, so the next task can take the lock at
    // once instead of waking only to block on it.
    k->lock.unlock();
    if(next) cpu_give(next->host);
    // Used when the thread carries on without the CPU (leaving the CPU, self-delete, host exit).
    // The lock is retaken only to keep the on-return contract.
    if(!wait) {
        t_lock_depth = 1;
        k->lock.lock();
        return;
    }
    cpu_wait(host);
    // Deleted while waiting: unwinds to the setjmp in task_thread_body, which frees the host part
    // and ends the thread.
    if(host->killed.load(std::memory_order_acquire)) longjmp(host->exit_point, 1);
    if(kernel_get() != k) park_forever();
    t_lock_depth = 1;
    k->lock.lock();
}

// On the running task: yield to a better ready task if one is waiting.
static void preempt_check_locked(void) {
    Kernel* k = kernel_get();
    KernelTask* self = t_self;
    // Only the running task's own thread, outside interrupts, can switch itself.
    if(!k->started || !self || k->current != self || t_isr_depth) return;
    int top = ready_top_priority(k);
    // Preemption needs a strictly higher priority. An equal-priority ready task never preempts;
    // there is no time slicing.
    if(top <= static_cast<int>(self->priority)) {
        k->yield_pending = false;
        return;
    }
    // Inside a critical section or with the scheduler suspended, the switch is deferred.
    // kernel_critical_exit and kernel_scheduler_resume act on it later.
    if(t_lock_depth != 1 || k->scheduler_suspended) {
        k->yield_pending = true;
        return;
    }
    self->state = KernelTaskStateReady;
    // Queued at the front so that, after the better task, it runs again ahead of peers of its own
    // priority.
    ready_insert(self, true);
    switch_away_locked(self, true);
}

// Every public kernel call holds the kernel lock for its scope through this object.
KernelCall::KernelCall() {
    kernel_lock();
}

KernelCall::~KernelCall() {
    Kernel* k = kernel_get();
    // This is the tasks' preemption point. A wake made during the call that readied a better task
    // takes effect just before the lock is dropped, and preempt_check_locked returns with the lock
    // held at depth 1.
    if(kernel_caller_is_task() &&
       (k->yield_pending || ready_top_priority(k) > static_cast<int>(t_self->priority))) {
        preempt_check_locked();
    }
    kernel_unlock();
}

void kernel_wake_locked(KernelTask* task, KernelWakeReason reason) {
    // Unlinking from both the wait list and the timed list first means a later signal or timeout
    // cannot wake the same wait twice.
    kernel_wait_list_remove(task);
    delayed_remove(task);
    task->wake_reason = reason;
    // The reason is stored even for a task that is not blocked, but only blocked tasks become
    // ready.
    if(task->state != KernelTaskStateBlocked) return;
    task->state = KernelTaskStateReady;
    ready_insert(task, false);
    // When the waker is the running task, the switch waits for the end of its KernelCall. From an
    // interrupt or an outside thread, dispatch happens now.
    if(!t_self || task->kernel->current != t_self || t_isr_depth) {
        dispatch_from_outside_locked(task->kernel);
    }
}

bool kernel_caller_is_task(void) {
    Kernel* k = kernel_get();
    // False on outside threads, in interrupts, and on a task thread that is not holding the CPU,
    // for example after kernel_task_leave_cpu.
    return k && t_self && !t_isr_depth && k->current == t_self;
}

KernelTask* kernel_self_checked(const char* what) {
    KERNEL_CHECK(!t_isr_depth, what);
    KERNEL_CHECK(kernel_caller_is_task(), what);
    return t_self;
}

KernelWakeReason kernel_block_locked(KernelWaitList* list, uint32_t timeout) {
    Kernel* k = kernel_get();
    KernelTask* self = kernel_self_checked("blocking call outside a task");
    KERNEL_CHECK(k->started, "blocking call before the scheduler started");
    // WakeNone stays only if nothing set a reason. Otherwise the result is Signaled, Timeout or
    // Aborted (suspended while blocked).
    self->wake_reason = KernelWakeNone;
    self->state = KernelTaskStateBlocked;
    if(list) kernel_wait_list_insert(list, self);
    // Deadline is now plus timeout ticks, e.g. now 100 and timeout 5 → woken as a timeout at tick
    // 105 unless signalled first.
    if(timeout != KERNEL_WAIT_FOREVER) delayed_insert(self, kernel_now_tick_locked() + timeout);
    switch_away_locked(self, true);
    // By this point another thread has handed the CPU back, and whoever readied this task has set
    // wake_reason.
    return self->wake_reason;
}

KernelTimeout kernel_timeout_begin_locked(uint32_t timeout) {
    // Pairs with kernel_timeout_remaining_locked for calls that block several times under one
    // overall deadline.
    KernelTimeout t = {timeout, 0};
    if(timeout != KERNEL_WAIT_FOREVER) t.deadline = kernel_now_tick_locked() + timeout;
    return t;
}

bool kernel_timeout_remaining_locked(const KernelTimeout* timeout, uint32_t* remaining) {
    if(timeout->timeout == KERNEL_WAIT_FOREVER) {
        *remaining = KERNEL_WAIT_FOREVER;
        return true;
    }
    uint64_t now = kernel_now_tick_locked();
    // Example: deadline 105 and now 103 → 2 ticks remain; at 105 or later the wait is over.
    if(now >= timeout->deadline) return false;
    *remaining = static_cast<uint32_t>(timeout->deadline - now);
    return true;
}

void kernel_set_effective_priority_locked(KernelTask* task, uint32_t priority) {
    // Changes only the priority the scheduler uses; base_priority is left alone and no dispatch
    // happens here. A ready task goes to the back of its new list, and a priority-ordered wait
    // list is re-sorted by reinserting the task.
    if(task->priority == priority) return;
    bool was_ready = task->in_ready;
    if(was_ready) ready_remove(task);
    task->priority = priority;
    if(was_ready) ready_insert(task, false);
    if(task->wait_list && task->wait_list->by_priority) {
        KernelWaitList* list = task->wait_list;
        kernel_wait_list_remove(task);
        kernel_wait_list_insert(list, task);
    }
}

// Wakes every task whose timed wait is due at `now`, earliest first.
static void expire_timeouts_locked(Kernel* k, uint64_t now) {
    // The list is sorted, so the loop stops at the first task that is not due. Each wake unlinks
    // the head, so the loop always moves forward.
    while(k->delayed_head && k->delayed_head->wake_tick <= now) {
        kernel_wake_locked(k->delayed_head, KernelWakeTimeout);
    }
}

// ---- Life cycle -----------------------------------------------------------------------------

static void tick_thread_body(Kernel* k) {
    // The tick thread holds the lock except while waiting on tick_wake. Depth 1 lets the wake code
    // run as if inside a kernel call.
    std::unique_lock<std::mutex> guard(k->lock);
    t_lock_depth = 1;
    for(;;) {
        // kernel_init notifies tick_wake when it replaces this kernel, so the thread sees the
        // change and ends.
        if(kernel_get() != k) break;
        if(!k->delayed_head) {
            k->tick_wake.wait(guard);
            continue;
        }
        // Deadline in host µs, e.g. tick 105 → 105,000 µs since origin.
        uint64_t due_us = k->delayed_head->wake_tick * 1000u;
        uint64_t now_us = kernel_host_us();
        if(now_us < due_us) {
            // The wait ends early when delayed_insert adds an earlier deadline, and the loop then
            // recomputes.
            k->tick_wake.wait_for(guard, std::chrono::microseconds(due_us - now_us));
            continue;
        }
        // Rounds down to whole ticks, matching kernel_now_tick_locked.
        expire_timeouts_locked(k, now_us / 1000u);
    }
    t_lock_depth = 0;
}

void kernel_init(const KernelConfig* config) {
    Kernel* old = kernel_get();
    if(old) {
        // Abandon the old kernel: its tasks park at their next switch. Memory is kept, since
        // their host threads still refer to it.
        std::lock_guard<std::mutex> guard(old->lock);
        old->tick_wake.notify_all();
        if(old->tick_thread.joinable()) old->tick_thread.detach();
    }
    Kernel* k = new Kernel();
    if(config) k->config = *config;
    k->clock_mode = k->config.clock_mode;
    k->origin = std::chrono::steady_clock::now();
    // When set, every task thread is later pinned to the core kernel_init ran on.
    k->pin_cpu = k->config.pin_to_one_core ? sched_getcpu() : -1;
    // Idle has no host thread: current == &idle means no task holds the CPU.
    k->idle.kernel = k;
    k->idle.is_idle = true;
    k->idle.priority = k->idle.base_priority = 0;
    k->idle.stack_words = KERNEL_IDLE_STACK_BYTES / 4;
    snprintf(k->idle.name, sizeof(k->idle.name), "IDLE");
    // The thread-locals reset below belong only to the calling thread.
    g_kernel.store(k);
    t_self = nullptr;
    t_lock_depth = 0;
    t_isr_depth = 0;
    t_critical_depth = 0;
}

static void all_list_append(Kernel* k, KernelTask* t) {
    t->all_prev = k->all_tail;
    t->all_next = nullptr;
    if(k->all_tail) k->all_tail->all_next = t;
    else k->all_head = t;
    k->all_tail = t;
    k->task_count++;
}

static void all_list_remove(Kernel* k, KernelTask* t) {
    // Neither a predecessor nor the head means the task is not listed. Returning early keeps
    // task_count right on a repeated removal.
    if(t->all_prev) t->all_prev->all_next = t->all_next;
    else if(k->all_head == t) k->all_head = t->all_next;
    else return;
    if(t->all_next) t->all_next->all_prev = t->all_prev;
    else k->all_tail = t->all_prev;
    t->all_prev = t->all_next = nullptr;
    k->task_count--;
}

void kernel_start(void) {
    Kernel* k = kernel_get();
    KERNEL_CHECK(k && !k->started, "kernel started twice");
    // The guard below takes the mutex without raising t_lock_depth, so anything that locks through
    // kernel_lock has to run before it.
    kernel_timer_task_create();
    std::lock_guard<std::mutex> guard(k->lock);
    // Idle joins the task list only at start, so counts taken before start leave it out.
    all_list_append(k, &k->idle);
    k->started = true;
    k->current = &k->idle;
    k->idle.state = KernelTaskStateRunning;
    k->last_switch_us = kernel_host_us();
    if(k->clock_mode == KernelClockRealTime) k->tick_thread = std::thread(tick_thread_body, k);
    t_lock_depth = 1;
    // Hands the CPU to the best task created before start, if any.
    dispatch_from_outside_locked(k);
    t_lock_depth = 0;
}

bool kernel_is_started(void) {
    return kernel_get() && kernel_get()->started;
}

// ---- Clock control (outside threads) --------------------------------------------------------

static bool cpu_idle_locked(const Kernel* k) {
    // Nothing runs and nothing is ready. Blocked and delayed tasks may still exist.
    return k->current == &k->idle && k->ready_bitmap == 0;
}

void kernel_wait_idle(void) {
    Kernel* k = kernel_get();
    // Must come from an outside thread: a task waiting here would keep the CPU from going idle.
    KERNEL_CHECK(!t_self && !t_isr_depth, "kernel_wait_idle from a task or an interrupt");
    std::unique_lock<std::mutex> guard(k->lock);
    t_lock_depth = 1;
    // Deferred tasks are appended in creation order and dispatch picks by priority, so a batch
    // starts in priority order.
    for(KernelTask* t : k->pending_start) ready_insert(t, false);
    k->pending_start.clear();
    dispatch_from_outside_locked(k);
    t_lock_depth = 0;
    // Before kernel_start this returns at once, because started is false.
    k->idle_changed.wait(guard, [k] { return !k->started || cpu_idle_locked(k); });
}

// Moves stepped time at most max_ms forward, jumping from one deadline to the next and letting
// tasks settle at each. Example: tick 0, max 10, deadlines 3 and 7 → idle, tick 3, idle, tick 7,
// idle, then tick 10, idle, return. done is checked at every idle point.
bool kernel_clock_run_until(bool (*done)(void*), void* context, uint32_t max_ms) {
    Kernel* k = kernel_get();
    KERNEL_CHECK(k->clock_mode == KernelClockStepped, "stepping a real-time clock");
    KERNEL_CHECK(!t_self && !t_isr_depth, "stepping the clock from a task or an interrupt");
    uint64_t target = k->stepped_tick.load() + max_ms;
    for(;;) {
        kernel_wait_idle();
        if(done && done(context)) return true;
        std::unique_lock<std::mutex> guard(k->lock);
        t_lock_depth = 1;
        uint64_t now = k->stepped_tick.load();
        KernelTask* first = k->delayed_head;
        bool step = first && first->wake_tick <= target;
        if(step) {
            // max keeps time from going backwards when the earliest deadline is already past, e.g.
            // a zero-tick timeout.
            k->stepped_tick.store(std::max(now, first->wake_tick));
            expire_timeouts_locked(k, k->stepped_tick.load());
        } else {
            k->stepped_tick.store(target);
        }
        t_lock_depth = 0;
        guard.unlock();
        if(!step) {
            kernel_wait_idle();
            // With no predicate, running to the end counts as success.
            return done ? done(context) : true;
        }
    }
}

void kernel_clock_advance(uint32_t ms) {
    // Advances exactly ms ticks, waking each deadline on the way in order.
    kernel_clock_run_until(nullptr, nullptr, ms);
}

// ---- Tasks ----------------------------------------------------------------------------------

__attribute__((no_sanitize("address", "thread"))) static void stack_paint(
    uintptr_t low, uintptr_t high) {
    // Volatile writes keep the fill from being dropped. Sanitizers are off because the bytes lie
    // below the live frame.
    for(volatile unsigned char* p = reinterpret_cast<unsigned char*>(low);
        p < reinterpret_cast<unsigned char*>(high); p++) {
        *p = kStackPaint;
    }
}

__attribute__((no_sanitize("address", "thread"))) static uintptr_t stack_lowest_used(
    uintptr_t low, uintptr_t high) {
    // The stack grows down, so the first unpainted byte above low is the deepest point reached.
    // The result is high if everything is still painted.
    const volatile unsigned char* p = reinterpret_cast<const unsigned char*>(low);
    while(reinterpret_cast<uintptr_t>(p) < high && *p == kStackPaint) p++;
    return reinterpret_cast<uintptr_t>(p);
}

static void* task_thread_body(void* raw) {
    // Until this thread holds the CPU its task may be deleted and the storage reused, so only
    // the host part is touched before then.
    KernelHostThread* host = static_cast<KernelHostThread*>(raw);
    // The loop below never touches KernelTask, in line with the comment above.
    Kernel* k = kernel_get();
    if(k->pin_cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(k->pin_cpu, &set);
        sched_setaffinity(0, sizeof(set), &set);
    }
    pthread_attr_t attr;
    if(pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* low = nullptr;
        size_t size = 0;
        pthread_attr_getstack(&attr, &low, &size);
        pthread_attr_destroy(&attr);
        // This frame's address stands for the top of the task's usable stack.
        uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        // Only the part that the device stack maps to is painted: deeper use reads as full.
        uintptr_t top = here - 1024;
        // Skips the lowest 4 KiB of the mapping, which may be the guard area.
        uintptr_t stack_low = reinterpret_cast<uintptr_t>(low) + 4096;
        // Paints at most paint_bytes, e.g. 512 device words → 512·4·4 = 8,192 bytes below top.
        if(top - stack_low > host->paint_bytes) stack_low = top - host->paint_bytes;
        stack_paint(stack_low, top);
        host->stack_high = here;
        host->stack_low = stack_low;
    }
    // Sleeps until the scheduler first picks this task.
    cpu_wait(host);
    // Deleted before it ever ran, or the kernel was replaced: the entry is never called.
    if(!host->killed.load() && kernel_get() == k) {
        KernelTask* t = host->task;
        t_self = t;
        // Target for the longjmp of a deleted task. Frames between here and the longjmp are not
        // unwound by destructors.
        if(setjmp(host->exit_point) == 0) {
            t_lock_depth = 0;
            t->entry(t->argument);
            kernel_fail("a task returned from its entry function");
        }
    }
    t_self = nullptr;
    t_lock_depth = 0;
    // Task threads free their own host part. An adopted thread's is freed in kernel_host_exit
    // instead.
    delete host;
    return nullptr;
}

static void task_init(Kernel* k, KernelTask* t, const char* name, uint32_t priority) {
    t->kernel = k;
    snprintf(t->name, sizeof(t->name), "%s", name ? name : "");
    t->priority = t->base_priority = priority;
    t->host = new KernelHostThread();
    t->host->task = t;
}

KernelTask* kernel_task_create(
    KernelTaskStorage* storage,
    KernelTaskEntry entry,
    void* argument,
    const char* name,
    uint32_t priority,
    uint32_t* stack,
    uint32_t stack_words) {
    // The caller owns the storage, and the task is built in place there.
    static_assert(sizeof(KernelTask) <= sizeof(KernelTaskStorage), "grow KernelTaskStorage");
    Kernel* k = kernel_get();
    KERNEL_CHECK(k, "kernel_task_create before kernel_init");
    KERNEL_CHECK(storage && entry, "kernel_task_create without storage or entry");
    KERNEL_CHECK(priority < KERNEL_PRIORITIES, "task priority out of range");
    KERNEL_CHECK(!t_isr_depth, "kernel_task_create from an interrupt");
    KernelTask* t = new(storage) KernelTask();
    task_init(k, t, name, priority);
    t->entry = entry;
    t->argument = argument;
    t->stack = stack;
    t->stack_words = stack_words;
    t->host->paint_bytes = stack_words * 4u * kHostStackFactor;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Detached, because no one joins task threads: they end on their own after deletion.
    pthread_attr_setstacksize(&attr, kHostStackBytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, task_thread_body, t->host);
    pthread_attr_destroy(&attr);
    KERNEL_CHECK(rc == 0, "no host thread for a task");

    // Locked only after the thread exists. The new thread waits on its token, which it can get
    // only once the task is queued below.
    KernelCall call;
    all_list_append(k, t);
    t->state = KernelTaskStateReady;
    if(!kernel_caller_is_task() && k->started && k->clock_mode == KernelClockStepped) {
        // A task made from outside waits for the next clock or idle call, so that several
        // tasks made in a row start together, in priority order, on every run.
        k->pending_start.push_back(t);
        return t;
    }
    // Appended behind equal-priority tasks. A task creating a better one is preempted at the end
    // of this call.
    ready_insert(t, false);
    if(!kernel_caller_is_task()) dispatch_from_outside_locked(k);
    return t;
}

static KernelTask* task_or_self(KernelTask* task) {
    // Null means the calling task.
    if(task) return task;
    KERNEL_CHECK(t_self && !t_isr_depth, "null task outside a task");
    return t_self;
}

void kernel_task_delete(KernelTask* task) {
    Kernel* k = kernel_get();
    KERNEL_CHECK(!t_isr_depth, "kernel_task_delete from an interrupt");
    KernelCall call;
    KernelTask* t = task_or_self(task);
    KERNEL_CHECK(!t->is_idle && t != k->timer_task, "deleting a kernel task");
    KERNEL_CHECK(t->state != KernelTaskStateDeleted, "deleting a deleted task");
    KERNEL_CHECK(!t->adopted, "deleting a borrowed host thread");
    ready_remove(t);
    kernel_wait_list_remove(t);
    delayed_remove(t);
    all_list_remove(k, t);
    // Also drops a task still waiting for deferred start.
    std::erase(k->pending_start, t);
    KernelHostThread* host = t->host;
    bool self = (t == t_self);
    t->state = KernelTaskStateDeleted;
    // Set before the token is handed over, so the woken thread sees it and ends.
    host->killed.store(true, std::memory_order_release);
    if(self) {
        // Leave the CPU without waiting, then unwind to the thread's end.
        switch_away_locked(t, false);
        t_lock_depth = 0;
        k->lock.unlock();
        longjmp(host->exit_point, 1);
    }
    if(k->current == t) {
        // Only reachable from an outside thread while the task runs: not supported.
        kernel_fail("deleting the running task from outside");
    }
    // The target sleeps in cpu_wait. If it never ran, task_thread_body skips the entry; otherwise
    // switch_away_locked longjmps out.
    cpu_give(host);  // the host thread wakes, sees it was killed and ends
}

void kernel_task_suspend(KernelTask* task) {
    KernelCall call;
    KernelTask* t = task_or_self(task);
    KERNEL_CHECK(t->state != KernelTaskStateDeleted, "suspending a deleted task");
    // Suspends do not count up: one resume undoes any number of them.
    if(t->state == KernelTaskStateSuspended) return;
    if(t == t_self && kernel_get()->current == t && !t_isr_depth) {
        t->state = KernelTaskStateSuspended;
        kernel_wait_list_remove(t);
        delayed_remove(t);
        // Before kernel_start only the state changes; there is no CPU to give up yet.
        if(kernel_get()->started) switch_away_locked(t, true);
        return;
    }
    ready_remove(t);
    kernel_wait_list_remove(t);
    delayed_remove(t);
    // The blocked call returns KernelWakeAborted once resumed.
    if(t->state == KernelTaskStateBlocked) t->wake_reason = KernelWakeAborted;
    t->state = KernelTaskStateSuspended;
}

static bool resume_locked(KernelTask* t) {
    if(t->state != KernelTaskStateSuspended) return false;
    t->state = KernelTaskStateReady;
    ready_insert(t, false);
    // Reports whether the resumed task outranks the running one. From a task, the switch itself
    // happens at the end of the KernelCall.
    bool higher = t->kernel->current && t->priority > t->kernel->current->priority;
    if(!kernel_caller_is_task()) dispatch_from_outside_locked(t->kernel);
    return higher;
}

void kernel_task_resume(KernelTask* task) {
    KERNEL_CHECK(task, "resuming a null task");
    KernelCall call;
    resume_locked(task);
}

bool kernel_task_resume_from_isr(KernelTask* task, bool* higher_priority_woken) {
    KERNEL_CHECK(task, "resuming a null task");
    KernelCall call;
    bool higher = resume_locked(task);
    // Only ever set to true, so one flag can gather the results of several calls.
    if(higher_priority_woken && higher) *higher_priority_woken = true;
    return higher;
}

void kernel_task_yield(void) {
    KernelCall call;
    KernelTask* self = kernel_self_checked("yield outside a task");
    if(!kernel_get()->started) return;
    self->state = KernelTaskStateReady;
    // Goes to the back of its own priority's list, so peers of equal priority run first. With none
    // ready, switch_away_locked picks self again and returns.
    ready_insert(self, false);
    switch_away_locked(self, true);
}

void kernel_task_delay(uint32_t ticks) {
    // Zero ticks is a plain yield, not a timed block.
    if(ticks == 0) {
        kernel_task_yield();
        return;
    }
    KernelCall call;
    kernel_block_locked(nullptr, ticks);
}

KernelTask* kernel_task_get_current(void) {
    Kernel* k = kernel_get();
    if(!k) return nullptr;
    // In interrupt context this reports the task the interrupt cut into.
    if(t_isr_depth) return k->current;
    return t_self;
}

KernelTask* kernel_task_get_idle(void) {
    return kernel_get() ? &kernel_get()->idle : nullptr;
}

KernelTask* kernel_task_get_timer(void) {
    return kernel_get() ? kernel_get()->timer_task : nullptr;
}

const char* kernel_task_get_name(const KernelTask* task) {
    return task ? task->name : nullptr;
}

uint32_t kernel_task_get_priority(const KernelTask* task) {
    KernelCall call;
    return task_or_self(const_cast<KernelTask*>(task))->priority;
}

uint32_t kernel_task_get_base_priority(const KernelTask* task) {
    KernelCall call;
    return task_or_self(const_cast<KernelTask*>(task))->base_priority;
}

void kernel_task_set_priority(KernelTask* task, uint32_t priority) {
    KERNEL_CHECK(priority < KERNEL_PRIORITIES, "task priority out of range");
    KernelCall call;
    KernelTask* t = task_or_self(task);
    // While a task runs at an inherited priority only its base changes, unless the new
    // priority is higher than the inherited one.
    bool inherited = t->priority != t->base_priority;
    t->base_priority = priority;
    if(!inherited || priority > t->priority) kernel_set_effective_priority_locked(t, priority);
    // Left empty on purpose: the end of the KernelCall does the check.
    if(t == t_self && kernel_get()->current == t) {
        // A lowered running task gives way to a better ready one; the call's end checks.
    } else if(!kernel_caller_is_task()) {
        dispatch_from_outside_locked(kernel_get());
    }
}

KernelTaskState kernel_task_get_state(const KernelTask* task) {
    if(!task) return KernelTaskStateInvalid;
    KernelCall call;
    return task->state;
}

void* kernel_task_tls_get(const KernelTask* task, uint32_t index) {
    KERNEL_CHECK(index < KERNEL_TLS_SLOTS, "task-local slot out of range");
    // No lock is taken: the slot is read or written directly.
    const KernelTask* t = task ? task : t_self;
    KERNEL_CHECK(t, "task-local storage outside a task");
    return t->tls[index];
}

void kernel_task_tls_set(KernelTask* task, uint32_t index, void* value) {
    KERNEL_CHECK(index < KERNEL_TLS_SLOTS, "task-local slot out of range");
    KernelTask* t = task ? task : t_self;
    KERNEL_CHECK(t, "task-local storage outside a task");
    t->tls[index] = value;
}

uint32_t kernel_task_get_stack_bytes(const KernelTask* task) {
    return task ? task->stack_words * 4u : 0;
}

uint32_t* kernel_task_get_stack_start(const KernelTask* task) {
    return task ? task->stack : nullptr;
}

uint32_t kernel_task_get_stack_min_free(const KernelTask* task) {
    // The device stack size is reported, scaled from host use. Example: a 1,024-byte stack whose
    // host thread used 2,400 bytes → 600 → 424 free.
    if(!task) return 0;
    uint32_t bytes = task->stack_words * 4u;
    const KernelHostThread* host = task->host;
    // Idle, a thread that has not painted yet and a deleted task report the whole stack as free.
    if(!host || !host->stack_low || task->state == KernelTaskStateDeleted) return bytes;
    uintptr_t lowest = stack_lowest_used(host->stack_low, host->stack_high);
    uint64_t used = (host->stack_high - lowest) / kHostStackFactor;
    return used >= bytes ? 0 : bytes - static_cast<uint32_t>(used);
}

// ---- Notifications --------------------------------------------------------------------------

static bool notify_locked(
    KernelTask* t, uint32_t index, uint32_t value, KernelNotifyAction action, uint32_t* previous) {
    // The previous value is captured before the action. Every action that succeeds, NoAction
    // included, leaves the slot pending.
    KERNEL_CHECK(t, "notifying a null task");
    KERNEL_CHECK(index < KERNEL_NOTIFY_SLOTS, "notification slot out of range");
    if(previous) *previous = t->notify_value[index];
    KernelNotifyState old = t->notify_state[index];
    switch(action) {
    case KernelNotifyNoAction:
        break;
    case KernelNotifySetBits:
        t->notify_value[index] |= value;
        break;
    case KernelNotifyIncrement:
        t->notify_value[index]++;
        break;
    case KernelNotifySetValueOverwrite:
        t->notify_value[index] = value;
        break;
    case KernelNotifySetValueNoOverwrite:
        // A pending, unread value is kept and false is returned; no wake happens.
        if(old == KernelNotifyPending) return false;
        t->notify_value[index] = value;
        break;
    default:
        kernel_fail("bad notification action");
    }
    t->notify_state[index] = KernelNotifyPending;
    // Wakes only a task blocked in kernel_task_notify_wait on this same index.
    if(old == KernelNotifyWaiting && t->state == KernelTaskStateBlocked &&
       t->notify_wait_index == static_cast<int32_t>(index)) {
        kernel_wake_locked(t, KernelWakeSignaled);
    }
    return true;
}

bool kernel_task_notify(
    KernelTask* task, uint32_t index, uint32_t value, KernelNotifyAction action,
    uint32_t* previous_value) {
    KernelCall call;
    return notify_locked(task, index, value, action, previous_value);
}

bool kernel_task_notify_from_isr(
    KernelTask* task, uint32_t index, uint32_t value, KernelNotifyAction action,
    uint32_t* previous_value, bool* higher_priority_woken) {
    KernelCall call;
    bool ok = notify_locked(task, index, value, action, previous_value);
    // Set when the target ended up ready and outranks the current task; it is never cleared here.
    if(higher_priority_woken && kernel_get()->current &&
       task->state == KernelTaskStateReady && task->priority > kernel_get()->current->priority) {
        *higher_priority_woken = true;
    }
    return ok;
}

bool kernel_task_notify_wait(
    uint32_t index, uint32_t clear_on_entry, uint32_t clear_on_exit, uint32_t* value,
    uint32_t timeout) {
    KERNEL_CHECK(index < KERNEL_NOTIFY_SLOTS, "notification slot out of range");
    KernelCall call;
    KernelTask* self = kernel_self_checked("waiting for a notification outside a task");
    // A notification already pending returns at once, and clear_on_entry is not applied.
    if(self->notify_state[index] != KernelNotifyPending) {
        self->notify_value[index] &= ~clear_on_entry;
        self->notify_state[index] = KernelNotifyWaiting;
        // A timeout of 0 only polls and never blocks.
        if(timeout != 0) {
            self->notify_wait_index = static_cast<int32_t>(index);
            kernel_block_locked(nullptr, timeout);
            self->notify_wait_index = -1;
        }
    }
    // The value is read whether or not a notification came. clear_on_exit applies only when one
    // did, and the slot always goes back to idle.
    if(value) *value = self->notify_value[index];
    bool pending = self->notify_state[index] == KernelNotifyPending;
    if(pending) self->notify_value[index] &= ~clear_on_exit;
    self->notify_state[index] = KernelNotifyIdle;
    return pending;
}

bool kernel_task_notify_state_clear(KernelTask* task, uint32_t index) {
    KERNEL_CHECK(index < KERNEL_NOTIFY_SLOTS, "notification slot out of range");
    KernelCall call;
    KernelTask* t = task_or_self(task);
    // Returns whether a notification was pending. The value itself is left alone.
    bool was = t->notify_state[index] == KernelNotifyPending;
    if(was) t->notify_state[index] = KernelNotifyIdle;
    return was;
}

uint32_t kernel_task_notify_value_clear(KernelTask* task, uint32_t index, uint32_t bits) {
    KERNEL_CHECK(index < KERNEL_NOTIFY_SLOTS, "notification slot out of range");
    KernelCall call;
    KernelTask* t = task_or_self(task);
    // Returns the value before clearing. bits = 0 reads it without changing it.
    uint32_t before = t->notify_value[index];
    t->notify_value[index] &= ~bits;
    return before;
}

// ---- Scheduler suspension and critical sections ---------------------------------------------

void kernel_scheduler_suspend(void) {
    Kernel* k = kernel_get();
    // Before kernel_start, suspend and resume do nothing. Suspensions nest and are counted.
    if(!k || !k->started) return;
    KERNEL_CHECK(!t_isr_depth, "suspending the scheduler from an interrupt");
    KernelCall call;
    k->scheduler_suspended++;
}

bool kernel_scheduler_resume(void) {
    Kernel* k = kernel_get();
    if(!k || !k->started) return false;
    kernel_lock();
    KERNEL_CHECK(k->scheduler_suspended > 0, "resuming a scheduler that is not suspended");
    bool switched = false;
    // A switch is attempted only on the last resume, at the outer lock level, from a running task
    // with a better task ready. switched reports that attempt.
    if(--k->scheduler_suspended == 0 && t_lock_depth == 1 && kernel_caller_is_task() &&
       ready_top_priority(k) > static_cast<int>(t_self->priority)) {
        preempt_check_locked();
        switched = true;
    }
    kernel_unlock();
    return switched;
}

bool kernel_scheduler_is_suspended(void) {
    return kernel_get() && kernel_get()->scheduler_suspended > 0;
}

void kernel_critical_enter(void) {
    // Holding the kernel lock makes other threads' kernel calls and interrupts wait, as masking
    // would. Sections nest.
    kernel_lock();
    t_critical_depth++;
}

void kernel_critical_exit(void) {
    KERNEL_CHECK(t_critical_depth > 0, "critical section exit without enter");
    t_critical_depth--;
    // A deferred yield runs only when leaving the outermost lock level.
    if(t_lock_depth == 1 && kernel_get()->yield_pending && kernel_caller_is_task()) {
        preempt_check_locked();
    }
    kernel_unlock();
}

bool kernel_interrupts_masked(void) {
    return t_critical_depth > 0 || t_isr_depth > 0;
}

// ---- Interrupt context ----------------------------------------------------------------------

void kernel_isr_enter(uint32_t number) {
    KERNEL_CHECK(kernel_get(), "interrupt before kernel_init");
    // Only outside threads raise interrupts, nested ones excepted. The lock is held until exit, so
    // the handler runs alone.
    KERNEL_CHECK(!t_self || t_isr_depth, "interrupt context entered from a task");
    kernel_lock();
    if(t_isr_depth++ == 0) {
        t_isr_number = number;
        t_isr_enter_us = kernel_host_us();
    }
}

void kernel_isr_exit(bool yield_requested) {
    Kernel* k = kernel_get();
    KERNEL_CHECK(t_isr_depth > 0, "interrupt exit without enter");
    if(--t_isr_depth == 0) {
        // Only the outermost exit adds time, so nested interrupts are not counted twice.
        k->isr_time_us.fetch_add(kernel_host_us() - t_isr_enter_us, std::memory_order_relaxed);
        // Starts a task if the CPU is idle, or flags the running one to yield.
        if(yield_requested || k->yield_pending) dispatch_from_outside_locked(k);
    }
    kernel_unlock();
}

bool kernel_in_isr(void) {
    return t_isr_depth > 0;
}

uint32_t kernel_isr_current_number(void) {
    // 0 outside interrupt context.
    return t_isr_depth ? t_isr_number : 0;
}

uint64_t kernel_isr_time_us(void) {
    return kernel_get() ? kernel_get()->isr_time_us.load(std::memory_order_relaxed) : 0;
}

// ---- Host guards ----------------------------------------------------------------------------

void kernel_task_leave_cpu(void) {
    KernelCall call;
    KernelTask* self = kernel_self_checked("leaving the CPU outside a task");
    // Marked blocked but on no list, so no wake or timeout can ready it. Only
    // kernel_task_return_to_cpu brings it back. At the KernelCall's end the task is no longer
    // current, so no preemption runs.
    self->off_cpu = true;
    self->state = KernelTaskStateBlocked;
    switch_away_locked(self, false);
}

void kernel_task_return_to_cpu(void) {
    Kernel* k = kernel_get();
    KernelTask* self = t_self;
    KERNEL_CHECK(self && self->off_cpu, "returning to the CPU without leaving it");
    kernel_lock();
    self->off_cpu = false;
    self->state = KernelTaskStateReady;
    // Queues itself like any woken task and waits for the scheduler to pick it.
    ready_insert(self, false);
    dispatch_from_outside_locked(k);
    t_lock_depth = 0;
    k->lock.unlock();
    cpu_wait(self->host);
    // After deletion or kernel replacement, the task must not go on running firmware code.
    if(self->host->killed.load(std::memory_order_acquire)) park_forever();
    if(kernel_get() != k) park_forever();
}

KernelTask* kernel_host_enter(const char* name, uint32_t priority) {
    Kernel* k = kernel_get();
    KERNEL_CHECK(k && k->started, "host guard before the scheduler started");
    KERNEL_CHECK(priority < KERNEL_PRIORITIES, "task priority out of range");
    KERNEL_CHECK(!t_isr_depth, "host guard in an interrupt");
    // The task is heap-allocated here and owned by the guard, not by caller storage.
    if(t_self) {
        // Already firmware code on this thread (nested guard).
        t_host_nesting++;
        return t_self;
    }
    KernelTask* t = new KernelTask();
    task_init(k, t, name, priority);
    t->adopted = true;
    t_self = t;
    kernel_lock();
    all_list_append(k, t);
    t->state = KernelTaskStateReady;
    ready_insert(t, false);
    dispatch_from_outside_locked(k);
    t_lock_depth = 0;
    k->lock.unlock();
    // Returns only once the scheduler has given this thread the CPU.
    cpu_wait(t->host);
    return t;
}

void kernel_host_exit(KernelTask* task) {
    Kernel* k = kernel_get();
    // Nested enters are undone first; only the outermost exit frees the task.
    if(t_host_nesting > 0) {
        t_host_nesting--;
        return;
    }
    KERNEL_CHECK(task && task == t_self && task->adopted, "host guard exit mismatch");
    kernel_lock();
    all_list_remove(k, task);
    task->state = KernelTaskStateDeleted;
    // The running task is on no ready list, so it leaves the CPU without waiting. Once t_self is
    // cleared, the thread is outside again.
    switch_away_locked(task, false);
    t_lock_depth = 0;
    k->lock.unlock();
    t_self = nullptr;
    delete task->host;
    delete task;
}

// ---- Statistics -----------------------------------------------------------------------------

uint32_t kernel_task_count(void) {
    if(!kernel_get()) return 0;
    KernelCall call;
    return kernel_get()->task_count;
}

uint32_t kernel_task_snapshot(
    KernelTaskStatus* rows, uint32_t capacity, uint64_t* total_runtime_us) {
    Kernel* k = kernel_get();
    KernelCall call;
    // One clock reading for the running task's share and the total, so shares add up.
    uint64_t now = account_switch(k);
    uint32_t n = 0;
    // Fills at most capacity rows in task list order; tasks beyond that are left out. The return
    // value is the number of rows filled.
    for(KernelTask* t = k->all_head; t && n < capacity; t = t->all_next, n++) {
        KernelTaskStatus* row = &rows[n];
        row->task = t;
        row->name = t->name;
        row->state = t->state;
        row->priority = t->priority;
        row->base_priority = t->base_priority;
        row->runtime_us = t->runtime_us;
        row->stack_start = t->stack;
        row->stack_bytes = t->stack_words * 4u;
        row->stack_min_free = kernel_task_get_stack_min_free(t);
    }
    if(total_runtime_us) *total_runtime_us = now;
    return n;
}

// Internals shared by the kernel's source files. Nothing outside targets/host/kernel includes
// this header.
//
// Locking: one host mutex, `Kernel::lock`, stands for the device's interrupt mask. Every
// kernel call, every critical section and every interrupt handler holds it; it nests per host
// thread (t_lock_depth). Task switches happen only with the depth back at the kernel's own
// single level, never inside a critical section or with the scheduler suspended.
//
// CPU ownership: the task in `Kernel::current` is the only one whose host thread runs
// firmware code. Handing the CPU over stores a token in the next task's futex word; the
// previous task then waits for its own token (a few yields, then a futex sleep).
#pragma once

#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/kernel.h"

struct KernelWaitList;

// The part of a task that belongs to its host thread and outlives the task's storage.
struct KernelHostThread {
    KernelTask* task = nullptr;  // valid only while the task is alive (not killed)
    std::atomic<uint32_t> token{0};  // 0 none (spinning), 1 given, 2 sleeping
    std::atomic<bool> killed{false};
    jmp_buf exit_point;
    uint32_t paint_bytes = 0;             // how much of the host stack is watched
    std::atomic<uintptr_t> stack_low{0};  // lowest watched byte of the host stack
    std::atomic<uintptr_t> stack_high{0};
};

enum KernelWakeReason : uint8_t {
    KernelWakeNone = 0,
    KernelWakeSignaled = 1,
    KernelWakeTimeout = 2,
    KernelWakeAborted = 3,  // suspended or deleted while waiting
};

enum KernelNotifyState : uint8_t {
    KernelNotifyIdle = 0,
    KernelNotifyWaiting = 1,
    KernelNotifyPending = 2,
};

struct Kernel;

struct KernelTask {
    Kernel* kernel = nullptr;
    KernelHostThread* host = nullptr;
    char name[32] = {};
    KernelTaskEntry entry = nullptr;
    void* argument = nullptr;
    uint32_t base_priority = 0;
    uint32_t priority = 0;
    KernelTaskState state = KernelTaskStateReady;
    bool is_idle = false;
    bool off_cpu = false;  // blocked in a host call
    bool adopted = false;  // a host thread borrowed through kernel_host_enter

    // Ready list (one FIFO per priority).
    KernelTask* ready_prev = nullptr;
    KernelTask* ready_next = nullptr;
    bool in_ready = false;

    // Object wait list.
    KernelWaitList* wait_list = nullptr;
    KernelTask* wait_prev = nullptr;
    KernelTask* wait_next = nullptr;

    // Timed wait, sorted by (wake_tick, delay_seq).
    bool delayed = false;
    uint64_t wake_tick = 0;
    uint64_t delay_seq = 0;
    KernelTask* delay_prev = nullptr;
    KernelTask* delay_next = nullptr;

    KernelWakeReason wake_reason = KernelWakeNone;

    // Event group wait parameters and result.
    uint32_t wait_bits = 0;
    bool wait_all = false;
    bool wait_clear = false;
    uint32_t wait_result = 0;

    // Notifications.
    uint32_t notify_value[KERNEL_NOTIFY_SLOTS] = {};
    KernelNotifyState notify_state[KERNEL_NOTIFY_SLOTS] = {};
    int32_t notify_wait_index = -1;

    void* tls[KERNEL_TLS_SLOTS] = {};
    uint32_t mutexes_held = 0;

    // Statistics.
    uint64_t runtime_us = 0;
    uint32_t* stack = nullptr;
    uint32_t stack_words = 0;

    // Creation-order list of all tasks.
    KernelTask* all_prev = nullptr;
    KernelTask* all_next = nullptr;
};

struct KernelWaitList {
    KernelTask* head = nullptr;
    bool by_priority = true;  // false: first come, first served
};

struct Kernel {
    std::mutex lock;
    KernelConfig config = {};
    std::atomic<bool> started{false};
    int pin_cpu = -1;

    KernelTask* current = nullptr;
    KernelTask idle;
    KernelTask* timer_task = nullptr;

    KernelTask* ready_head[KERNEL_PRIORITIES] = {};
    KernelTask* ready_tail[KERNEL_PRIORITIES] = {};
    uint32_t ready_bitmap = 0;

    KernelTask* delayed_head = nullptr;
    uint64_t delay_seq = 0;

    // Stepped clock: tasks created by outside threads, made ready at the next idle or clock
    // call, together and in creation order.
    std::vector<KernelTask*> pending_start;

    uint32_t scheduler_suspended = 0;
    bool yield_pending = false;

    // Clock.
    KernelClockMode clock_mode = KernelClockRealTime;
    std::atomic<uint64_t> stepped_tick{0};
    std::chrono::steady_clock::time_point origin;
    std::condition_variable_any tick_wake;  // real time: the earliest deadline changed
    std::condition_variable_any idle_changed;
    std::thread tick_thread;

    // Statistics.
    uint64_t last_switch_us = 0;
    std::atomic<uint64_t> isr_time_us{0};

    KernelTask* all_head = nullptr;
    KernelTask* all_tail = nullptr;
    uint32_t task_count = 0;
};

extern std::atomic<Kernel*> g_kernel;

// The current kernel; tests may replace it while old task threads still look at it.
inline Kernel* kernel_get(void) {
    return g_kernel.load(std::memory_order_acquire);
}

// Per host thread.
extern thread_local KernelTask* t_self;
extern thread_local int t_lock_depth;
extern thread_local int t_isr_depth;

// ---- Lock ---------------------------------------------------------------------------------
void kernel_lock(void);
void kernel_unlock(void);

// A kernel call from any context: holds the lock for its scope and, when it ends on the
// running task outside any critical section, lets a higher-priority ready task run.
class KernelCall {
public:
    KernelCall();
    ~KernelCall();
    KernelCall(const KernelCall&) = delete;
    KernelCall& operator=(const KernelCall&) = delete;
};

[[noreturn]] void kernel_fail(const char* message);
#define KERNEL_CHECK(condition, message) \
    do {                                 \
        if(!(condition)) kernel_fail(message); \
    } while(0)

// ---- Scheduling (lock held) ---------------------------------------------------------------
uint64_t kernel_now_tick_locked(void);
uint64_t kernel_host_us(void);
bool kernel_caller_is_task(void);
KernelTask* kernel_self_checked(const char* what);  // the calling task; misuse otherwise

// Makes a blocked task ready with `reason`, removing it from its wait list and timed waits.
void kernel_wake_locked(KernelTask* task, KernelWakeReason reason);

// Blocks the calling task on `list` (may be null) for up to `timeout` ticks (KERNEL_WAIT_FOREVER:
// no limit); returns why it woke.
KernelWakeReason kernel_block_locked(KernelWaitList* list, uint32_t timeout);

// Remaining ticks until `deadline`, for retry loops of blocking calls.
struct KernelTimeout {
    uint32_t timeout;
    uint64_t deadline;
};
KernelTimeout kernel_timeout_begin_locked(uint32_t timeout);
// False once the time is up; else updates `remaining`.
bool kernel_timeout_remaining_locked(const KernelTimeout* timeout, uint32_t* remaining);

// Wait lists.
void kernel_wait_list_insert(KernelWaitList* list, KernelTask* task);
void kernel_wait_list_remove(KernelTask* task);
// Wakes the first waiter; returns it or null.
KernelTask* kernel_wait_list_wake_first_locked(KernelWaitList* list);

// Changes the running priority of a task (inheritance) and keeps its lists in order.
void kernel_set_effective_priority_locked(KernelTask* task, uint32_t priority);

// Timer task internals.
void kernel_timer_task_create(void);

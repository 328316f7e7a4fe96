// Simulation kernel: the device's single-core preemptive real-time kernel, on host threads.
//
// Every task is a host thread, but only one of them holds the simulated CPU at a time. The
// scheduler runs the highest-priority ready task; a task that readies a higher-priority one
// yields to it at once, and equal priorities take turns only when a task yields or blocks.
// Blocking calls give the CPU up; timeouts count 1 ms ticks.
//
// Two clock modes: real time (the tick follows the host's monotonic clock) and stepped (time
// moves only when kernel_clock_advance() is called; every timeout due in between fires in
// order and the system runs until idle before the next one). A stepped run is deterministic.
//
// Contexts:
//  - task context: code running on a task that holds the CPU;
//  - interrupt context: a host thread (device model, host I/O) between kernel_isr_enter() and
//    kernel_isr_exit(); it may use only the *_from_isr calls and never blocks;
//  - outside: any other host thread. Before kernel_start() the creating thread may call
//    everything that does not block; afterwards outside threads use interrupt context, a
//    KernelHostGuard, or the clock and idle controls below.
//
// Objects are created in caller-provided storage (the Kernel*Storage records), so a firmware
// object can embed its kernel object and creation never fails.
//
// Misuse (a blocking call from an interrupt, a bad index, deleting a task twice, ...) calls
// the assert hook of KernelConfig, which does not return.
#pragma once

#include <cstddef>
#include <cstdint>

#define KERNEL_PRIORITIES 32u   // priorities 0..31, higher runs first
#define KERNEL_TLS_SLOTS 2u     // task-local pointer slots
#define KERNEL_NOTIFY_SLOTS 3u  // task notification slots
#define KERNEL_WAIT_FOREVER 0xFFFFFFFFu
#define KERNEL_TIMER_TASK_PRIORITY 2u
#define KERNEL_TIMER_QUEUE_LENGTH 32u
#define KERNEL_IDLE_STACK_BYTES 512u
#define KERNEL_TIMER_STACK_BYTES 1024u

typedef uint32_t KernelTick;

typedef enum {
    KernelClockRealTime = 0,
    KernelClockStepped = 1,
} KernelClockMode;

typedef struct {
    KernelClockMode clock_mode;
    // Keep every task's host thread on the core the initialising thread runs on, as the
    // device has one core. Hand-offs are cheaper that way.
    bool pin_to_one_core;
    // Called on kernel misuse; must not return. Null: print the message and abort().
    void (*assert_hook)(const char* message);
} KernelConfig;

// ---- Life cycle -----------------------------------------------------------------------------

// Prepares a fresh kernel (no tasks, tick 0, scheduler not started). Calling it again abandons
// the previous kernel: its task threads stay parked for good. Meant for tests and resets.
void kernel_init(const KernelConfig* config);

// Creates the idle and timer tasks and hands the CPU to the highest-priority ready task.
// Returns at once to the caller, which stays outside the CPU.
void kernel_start(void);

bool kernel_is_started(void);

// ---- Clock ----------------------------------------------------------------------------------

KernelClockMode kernel_clock_get_mode(void);

// Tick count in ms since kernel_init(); safe from every context.
KernelTick kernel_tick_get(void);

// Stepped mode, outside only: run to idle, then move time forward by `ms` ticks, stopping at
// every deadline on the way (task timeouts, delays, software timers) and running to idle there.
void kernel_clock_advance(uint32_t ms);

// Stepped mode, outside only: like advance, but stops as soon as `done(context)` is true at an
// idle point. Returns false if `max_ms` passed or nothing is left to wait for (a deadlock).
bool kernel_clock_run_until(bool (*done)(void* context), void* context, uint32_t max_ms);

// Outside only: waits until no task is ready or running (the CPU is idle).
void kernel_wait_idle(void);

// Host microseconds since kernel_init(); the run-time statistics counter.
uint64_t kernel_runtime_us(void);

// ---- Tasks ----------------------------------------------------------------------------------

typedef struct KernelTask KernelTask;

// Storage of one task control block; a task's handle is the address of its storage.
typedef struct {
    alignas(8) unsigned char opaque[512];
} KernelTaskStorage;

typedef enum {
    KernelTaskStateRunning = 0,
    KernelTaskStateReady = 1,
    KernelTaskStateBlocked = 2,
    KernelTaskStateSuspended = 3,
    KernelTaskStateDeleted = 4,
    KernelTaskStateInvalid = 5,
} KernelTaskState;

typedef void (*KernelTaskEntry)(void* argument);

// Creates a task in `storage` and makes it ready. On the stepped clock a task created by an
// outside thread starts at the next kernel_wait_idle / kernel_clock_* call, so tasks created in
// a row start together in priority order. A task entry must never return; a task
// ends by being deleted. `stack` (may be null) and `stack_words` describe the device stack
// for statistics; the host thread has its own. Returns (KernelTask*)storage.
KernelTask* kernel_task_create(
    KernelTaskStorage* storage,
    KernelTaskEntry entry,
    void* argument,
    const char* name,
    uint32_t priority,
    uint32_t* stack,
    uint32_t stack_words);

// Removes a task for good. A task may delete itself (does not return). The storage may be
// reused once this returns.
void kernel_task_delete(KernelTask* task);

// Null means the calling task.
void kernel_task_suspend(KernelTask* task);
void kernel_task_resume(KernelTask* task);
bool kernel_task_resume_from_isr(KernelTask* task, bool* higher_priority_woken);

// Puts the caller behind the other ready tasks of its priority.
void kernel_task_yield(void);

// Blocks the caller for `ticks`; 0 yields.
void kernel_task_delay(uint32_t ticks);

// The calling task; in interrupt context the interrupted task; null on an outside thread.
KernelTask* kernel_task_get_current(void);
KernelTask* kernel_task_get_idle(void);
KernelTask* kernel_task_get_timer(void);

const char* kernel_task_get_name(const KernelTask* task);
uint32_t kernel_task_get_priority(const KernelTask* task);  // current (possibly inherited)
uint32_t kernel_task_get_base_priority(const KernelTask* task);
void kernel_task_set_priority(KernelTask* task, uint32_t priority);  // null = caller
KernelTaskState kernel_task_get_state(const KernelTask* task);

void* kernel_task_tls_get(const KernelTask* task, uint32_t index);  // null task = caller
void kernel_task_tls_set(KernelTask* task, uint32_t index, void* value);

// Device stack size in bytes and the lowest free stack ever, estimated from the host stack.
uint32_t kernel_task_get_stack_bytes(const KernelTask* task);
uint32_t kernel_task_get_stack_min_free(const KernelTask* task);
uint32_t* kernel_task_get_stack_start(const KernelTask* task);

// ---- Task notifications (per task, KERNEL_NOTIFY_SLOTS indexed 32-bit words) ----------------

typedef enum {
    KernelNotifyNoAction = 0,
    KernelNotifySetBits = 1,
    KernelNotifyIncrement = 2,
    KernelNotifySetValueOverwrite = 3,
    KernelNotifySetValueNoOverwrite = 4,
} KernelNotifyAction;

// Returns false only for SetValueNoOverwrite on a slot that is already pending.
bool kernel_task_notify(
    KernelTask* task, uint32_t index, uint32_t value, KernelNotifyAction action,
    uint32_t* previous_value);
bool kernel_task_notify_from_isr(
    KernelTask* task, uint32_t index, uint32_t value, KernelNotifyAction action,
    uint32_t* previous_value, bool* higher_priority_woken);

// Waits until the caller's slot is pending. Clears `clear_on_entry` bits first when nothing is
// pending, and `clear_on_exit` bits on success. Returns false on timeout; `value` (may be
// null) receives the word as it was before the exit clear.
bool kernel_task_notify_wait(
    uint32_t index, uint32_t clear_on_entry, uint32_t clear_on_exit, uint32_t* value,
    uint32_t timeout);

// Clears the pending state of a slot; returns whether it was pending.
bool kernel_task_notify_state_clear(KernelTask* task, uint32_t index);
// Clears bits of a slot's word; returns the word before.
uint32_t kernel_task_notify_value_clear(KernelTask* task, uint32_t index, uint32_t bits);

// ---- Scheduler, critical sections and interrupt context -------------------------------------

// The running task keeps the CPU until the matching resume; interrupts still run. Nests.
void kernel_scheduler_suspend(void);
// Returns true if resuming switched to another task.
bool kernel_scheduler_resume(void);
bool kernel_scheduler_is_suspended(void);

// Masks interrupts for the caller's section (a task or an interrupt). Nests; a task may not
// block inside. A switch that becomes due inside happens at the outermost exit.
void kernel_critical_enter(void);
void kernel_critical_exit(void);

// True on the thread that is inside kernel_critical_enter() or an interrupt.
bool kernel_interrupts_masked(void);

// Interrupt context for device models and host I/O. `number` identifies the interrupt source
// in statistics and crash reports. A switch requested by *_from_isr calls (their
// `higher_priority_woken`) takes effect at exit, or at the running task's next kernel call.
void kernel_isr_enter(uint32_t number);
void kernel_isr_exit(bool yield_requested);
bool kernel_in_isr(void);
uint32_t kernel_isr_current_number(void);
uint64_t kernel_isr_time_us(void);  // total time spent in interrupt context

// ---- Host guards ----------------------------------------------------------------------------

// The calling task leaves the CPU to block in a host call (poll, a library's loop) and takes
// it back afterwards; in between other tasks run and the task reads as Blocked.
void kernel_task_leave_cpu(void);
void kernel_task_return_to_cpu(void);

// An outside host thread (a library's callback) runs firmware code as a temporary task of
// `priority`; begin returns once the thread holds the CPU.
KernelTask* kernel_host_enter(const char* name, uint32_t priority);
void kernel_host_exit(KernelTask* task);

// ---- Statistics -----------------------------------------------------------------------------

typedef struct {
    KernelTask* task;
    const char* name;
    KernelTaskState state;
    uint32_t priority;
    uint32_t base_priority;
    uint64_t runtime_us;
    uint32_t* stack_start;
    uint32_t stack_bytes;
    uint32_t stack_min_free;
} KernelTaskStatus;

uint32_t kernel_task_count(void);
// Fills up to `capacity` rows (creation order); returns the rows written and the total run
// time so far in `total_runtime_us` (may be null).
uint32_t kernel_task_snapshot(
    KernelTaskStatus* rows, uint32_t capacity, uint64_t* total_runtime_us);

// ---- Queues ---------------------------------------------------------------------------------

typedef struct KernelQueue KernelQueue;
typedef struct {
    alignas(8) unsigned char opaque[160];
} KernelQueueStorage;

// `buffer` holds length * item_size bytes and outlives the queue.
KernelQueue* kernel_queue_create(
    KernelQueueStorage* storage, uint32_t length, uint32_t item_size, uint8_t* buffer);
void kernel_queue_delete(KernelQueue* queue);
bool kernel_queue_send(KernelQueue* queue, const void* item, uint32_t timeout);
bool kernel_queue_send_front(KernelQueue* queue, const void* item, uint32_t timeout);
bool kernel_queue_send_from_isr(KernelQueue* queue, const void* item, bool* higher_priority_woken);
bool kernel_queue_receive(KernelQueue* queue, void* item, uint32_t timeout);
bool kernel_queue_receive_from_isr(KernelQueue* queue, void* item, bool* higher_priority_woken);
bool kernel_queue_peek(KernelQueue* queue, void* item, uint32_t timeout);
uint32_t kernel_queue_messages_waiting(const KernelQueue* queue);  // any context
uint32_t kernel_queue_spaces_available(const KernelQueue* queue);  // any context
void kernel_queue_reset(KernelQueue* queue);

// ---- Semaphores (counting; a maximum of 1 makes a binary semaphore) -------------------------

typedef struct KernelSemaphore KernelSemaphore;
typedef struct {
    alignas(8) unsigned char opaque[128];
} KernelSemaphoreStorage;

KernelSemaphore* kernel_semaphore_create(
    KernelSemaphoreStorage* storage, uint32_t max_count, uint32_t initial_count);
void kernel_semaphore_delete(KernelSemaphore* semaphore);
bool kernel_semaphore_take(KernelSemaphore* semaphore, uint32_t timeout);
bool kernel_semaphore_take_from_isr(KernelSemaphore* semaphore, bool* higher_priority_woken);
bool kernel_semaphore_give(KernelSemaphore* semaphore);  // false when at the maximum
bool kernel_semaphore_give_from_isr(KernelSemaphore* semaphore, bool* higher_priority_woken);
uint32_t kernel_semaphore_get_count(const KernelSemaphore* semaphore);  // any context

// ---- Mutexes (priority inheritance; optional recursion) -------------------------------------

typedef struct KernelMutex KernelMutex;
typedef struct {
    alignas(8) unsigned char opaque[128];
} KernelMutexStorage;

// While a higher-priority task waits, the holder runs at the waiter's priority; the holder
// drops back to its base priority once it holds no mutex (or, when a waiter times out and the
// holder holds only this mutex, to the highest remaining waiter's priority).
KernelMutex* kernel_mutex_create(KernelMutexStorage* storage, bool recursive);
void kernel_mutex_delete(KernelMutex* mutex);
bool kernel_mutex_take(KernelMutex* mutex, uint32_t timeout);
bool kernel_mutex_give(KernelMutex* mutex);  // false when the caller is not the holder
KernelTask* kernel_mutex_get_holder(const KernelMutex* mutex);  // any context
bool kernel_mutex_is_recursive(const KernelMutex* mutex);

// ---- Event groups (24 usable bits) ----------------------------------------------------------

#define KERNEL_EVENT_GROUP_BITS 0x00FFFFFFu

typedef struct KernelEventGroup KernelEventGroup;
typedef struct {
    alignas(8) unsigned char opaque[96];
} KernelEventGroupStorage;

KernelEventGroup* kernel_event_group_create(KernelEventGroupStorage* storage);
void kernel_event_group_delete(KernelEventGroup* group);
// Returns the word after setting (bits that released a clearing waiter may already be gone).
uint32_t kernel_event_group_set_bits(KernelEventGroup* group, uint32_t bits);
// Defers the set to the timer task; false when its queue is full.
bool kernel_event_group_set_bits_from_isr(
    KernelEventGroup* group, uint32_t bits, bool* higher_priority_woken);
uint32_t kernel_event_group_clear_bits(KernelEventGroup* group, uint32_t bits);  // word before
uint32_t kernel_event_group_get_bits(const KernelEventGroup* group);           // any context
// Returns the word when the wait ended (before any clear); on timeout the word at that time,
// which does not satisfy the condition.
uint32_t kernel_event_group_wait_bits(
    KernelEventGroup* group, uint32_t bits, bool clear_on_exit, bool wait_all, uint32_t timeout);

// ---- Stream buffers (one reader, one writer) ------------------------------------------------

typedef struct KernelStreamBuffer KernelStreamBuffer;
typedef struct {
    alignas(8) unsigned char opaque[160];
} KernelStreamBufferStorage;

// Holds up to `size` bytes; `buffer` has size + 1 bytes. A blocked reader wakes once the
// bytes available reach `trigger_level` (at least 1).
KernelStreamBuffer* kernel_stream_buffer_create(
    KernelStreamBufferStorage* storage, size_t size, size_t trigger_level, uint8_t* buffer);
void kernel_stream_buffer_delete(KernelStreamBuffer* stream);
// Waits up to `timeout` for room for all `length` bytes, then writes as many as fit.
size_t kernel_stream_buffer_send(
    KernelStreamBuffer* stream, const void* data, size_t length, uint32_t timeout);
size_t kernel_stream_buffer_send_from_isr(
    KernelStreamBuffer* stream, const void* data, size_t length, bool* higher_priority_woken);
// Waits up to `timeout` while empty, then reads up to `length` bytes.
size_t kernel_stream_buffer_receive(
    KernelStreamBuffer* stream, void* data, size_t length, uint32_t timeout);
size_t kernel_stream_buffer_receive_from_isr(
    KernelStreamBuffer* stream, void* data, size_t length, bool* higher_priority_woken);
size_t kernel_stream_buffer_bytes_available(const KernelStreamBuffer* stream);   // any context
size_t kernel_stream_buffer_spaces_available(const KernelStreamBuffer* stream);  // any context
size_t kernel_stream_buffer_get_trigger_level(const KernelStreamBuffer* stream);
bool kernel_stream_buffer_reset(KernelStreamBuffer* stream);

// ---- Software timers (run on the timer task "TimersSrv") ------------------------------------

typedef struct KernelTimer KernelTimer;
typedef struct {
    alignas(8) unsigned char opaque[128];
} KernelTimerStorage;
typedef void (*KernelTimerCallback)(KernelTimer* timer);
typedef void (*KernelPendedFunction)(void* parameter1, uint32_t parameter2);

KernelTimer* kernel_timer_create(
    KernelTimerStorage* storage, const char* name, uint32_t period, bool auto_reload,
    void* id, KernelTimerCallback callback);
// Commands go through the timer task's queue; `timeout` bounds the wait for room there.
// A start counts the period from the moment the command was sent.
bool kernel_timer_start(KernelTimer* timer, uint32_t timeout);
bool kernel_timer_stop(KernelTimer* timer, uint32_t timeout);
bool kernel_timer_reset(KernelTimer* timer, uint32_t timeout);
bool kernel_timer_change_period(KernelTimer* timer, uint32_t period, uint32_t timeout);
// After the timer task has processed the delete the storage may be reused.
bool kernel_timer_delete(KernelTimer* timer, uint32_t timeout);
bool kernel_timer_is_active(const KernelTimer* timer);
void* kernel_timer_get_id(const KernelTimer* timer);
uint32_t kernel_timer_get_period(const KernelTimer* timer);
KernelTick kernel_timer_get_expiry(const KernelTimer* timer);

// Runs `function(parameter1, parameter2)` on the timer task.
bool kernel_timer_pend_function_call(
    KernelPendedFunction function, void* parameter1, uint32_t parameter2, uint32_t timeout);
bool kernel_timer_pend_function_call_from_isr(
    KernelPendedFunction function, void* parameter1, uint32_t parameter2,
    bool* higher_priority_woken);

#ifdef __cplusplus
// Scoped form of kernel_host_enter / kernel_host_exit for library callbacks.
class KernelHostGuard {
public:
    KernelHostGuard(const char* name, uint32_t priority)
        : task_(kernel_host_enter(name, priority)) {}
    ~KernelHostGuard() { kernel_host_exit(task_); }
    KernelHostGuard(const KernelHostGuard&) = delete;
    KernelHostGuard& operator=(const KernelHostGuard&) = delete;
    KernelTask* task() const { return task_; }

private:
    KernelTask* task_;
};

// Scoped form of kernel_task_leave_cpu / kernel_task_return_to_cpu around a host call.
class KernelOffCpu {
public:
    KernelOffCpu() { kernel_task_leave_cpu(); }
    ~KernelOffCpu() { kernel_task_return_to_cpu(); }
    KernelOffCpu(const KernelOffCpu&) = delete;
    KernelOffCpu& operator=(const KernelOffCpu&) = delete;
};
#endif

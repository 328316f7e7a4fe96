// Threads: a kernel task with a name, an application id, a fixed stack, a priority, an
// observable life cycle, a return code, a signal hook, per-thread standard output and input,
// optional per-thread heap accounting and thread flags.
//
// Life cycle: Stopped -> (start, on the caller) Starting -> (body begins) Running ->
// (body returned, on the dying thread) Stopping -> (reaper) Stopped. Every change calls the
// state callback on the thread that causes it. Finished kernel tasks are deleted by the reaper
// (zova_thread_scrub, run forever by the Init thread), never by the dying thread itself; a
// thread may be freed or started again once it reads Stopped, which is when join returns.
//
// Service threads (zova_thread_alloc_service) take their object and stack from the static
// pool, never finish, and cannot be joined or freed.
//
// Standard streams: every thread has its own standard output (line buffered, sent to its write
// callback, or to the raw log transport when it has none) and standard input (a read callback).
// The host's C library streams are shared by the whole process and by host libraries, so
// firmware code prints through zova_printf / zova_puts / zova_putchar / zova_fflush and reads
// through zova_getchar, which use the calling thread's streams. Code running on a task that is
// no ZovaThread (or outside the kernel) writes straight to the raw log transport.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "kernel/kernel.h"
#include "zova/core/base.h"

typedef struct ZovaThread ZovaThread;

// The kernel task handle; for a ZovaThread it is the address of the thread object.
typedef KernelTask* ZovaThreadId;

typedef enum {
    ZovaThreadStateStopped = 0,
    ZovaThreadStateStopping = 1,
    ZovaThreadStateStarting = 2,
    ZovaThreadStateRunning = 3,
} ZovaThreadState;

// Kernel priorities; higher runs first.
typedef enum {
    ZovaThreadPriorityIdle = 0,
    ZovaThreadPriorityInit = 4,
    ZovaThreadPriorityLowest = 14,
    ZovaThreadPriorityLow = 15,
    ZovaThreadPriorityNormal = 16,
    ZovaThreadPriorityHigh = 17,
    ZovaThreadPriorityHighest = 18,
    ZovaThreadPriorityIsr = 31,
} ZovaThreadPriority;

// Signals understood by the system's threads (zova_thread_signal).
typedef enum {
    ZovaSignalExit = 0,
    ZovaSignalAboutToExit = 1,
    ZovaSignalCustom = 100,
} ZovaSignal;

typedef int32_t (*ZovaThreadCallback)(void* context);
typedef void (*ZovaThreadStateCallback)(ZovaThread* thread, ZovaThreadState state, void* context);
typedef bool (*ZovaThreadSignalCallback)(uint32_t signal, void* arg, void* context);
typedef void (*ZovaThreadStdoutWriteCallback)(const char* data, size_t size, void* context);
typedef size_t (*ZovaThreadStdinReadCallback)(
    char* buffer, size_t size, uint32_t timeout, void* context);

// Largest accepted stack, in bytes.
#define ZOVA_THREAD_STACK_SIZE_MAX 262140u

// ---- Module --------------------------------------------------------------------------------

// Creates the reaper queue; part of zova_init, before the scheduler starts.
void zova_thread_init(void);

// The reaper: takes finished threads from the queue, deletes their kernel tasks and marks them
// Stopped. Never returns; the Init thread runs it as its last job.
[[noreturn]] void zova_thread_scrub(void);

// ---- Allocation and set-up (setters require the thread to be Stopped) -----------------------

// Zeroed thread from the heap: appid "driver" before the scheduler runs, else the caller's
// (or "unknown"), priority Normal, heap tracing from the board's heap-track mode.
ZovaThread* zova_thread_alloc(void);
// zova_thread_alloc plus name, stack size, body and context.
ZovaThread* zova_thread_alloc_ex(
    const char* name, uint32_t stack_size, ZovaThreadCallback callback, void* context);
// A service thread: object and stack from the static pool (heap when the pool is full).
ZovaThread* zova_thread_alloc_service(
    const char* name, uint32_t stack_size, ZovaThreadCallback callback, void* context);
// Frees an ordinary thread that is Stopped.
void zova_thread_free(ZovaThread* thread);

// Copies the text (null clears).
void zova_thread_set_name(ZovaThread* thread, const char* name);
void zova_thread_set_appid(ZovaThread* thread, const char* appid);
// 0 < size <= 262140 and a multiple of 4; not on a service thread. Replaces the stack.
void zova_thread_set_stack_size(ZovaThread* thread, size_t stack_size);
void zova_thread_set_callback(ZovaThread* thread, ZovaThreadCallback callback);
void zova_thread_set_context(ZovaThread* thread, void* context);
// Priority at start, at most ZovaThreadPriorityIsr.
void zova_thread_set_priority(ZovaThread* thread, ZovaThreadPriority priority);
void zova_thread_set_state_callback(ZovaThread* thread, ZovaThreadStateCallback callback);
void zova_thread_set_state_context(ZovaThread* thread, void* context);
void zova_thread_enable_heap_trace(ZovaThread* thread);
void zova_thread_disable_heap_trace(ZovaThread* thread);
// Allowed while Stopped, or at any time by the thread on itself.
void zova_thread_set_signal_callback(
    ZovaThread* thread, ZovaThreadSignalCallback callback, void* context);
// The installed signal callback, or null.
ZovaThreadSignalCallback zova_thread_get_signal_callback(const ZovaThread* thread);

// ---- Running -------------------------------------------------------------------------------

// Requires a body, a stack size and state Stopped; sets Starting and creates the kernel task.
void zova_thread_start(ZovaThread* thread);
// Waits (polling every 2 ticks) until the thread is Stopped; not for services or oneself.
bool zova_thread_join(ZovaThread* thread);

ZovaThreadState zova_thread_get_state(const ZovaThread* thread);
// The body's result; only when Stopped.
int32_t zova_thread_get_return_code(const ZovaThread* thread);
ZovaThreadId zova_thread_get_id(const ZovaThread* thread);

// The caller's ZovaThread; null for tasks that are no ZovaThread, outside tasks and interrupts.
ZovaThread* zova_thread_get_current(void);
ZovaThreadId zova_thread_get_current_id(void);
// Task name (null id: the caller); null from an interrupt.
const char* zova_thread_get_name(ZovaThreadId thread_id);
// Application id; "system" for a task that is no ZovaThread (or has none), a null id and
// from an interrupt.
const char* zova_thread_get_appid(ZovaThreadId thread_id);
// Lowest free stack ever, bytes (null id: the caller); 0 from an interrupt.
uint32_t zova_thread_get_stack_space(ZovaThreadId thread_id);
void zova_thread_set_current_priority(ZovaThreadPriority priority);
// Not from an interrupt.
void zova_thread_yield(void);

// Calls the signal callback and returns its answer; false when there is none.
bool zova_thread_signal(const ZovaThread* thread, uint32_t signal, void* arg);

// ---- Thread flags (task notification index 1) -----------------------------------------------

// ORs `flags` into the target's flag word and returns the word after the update;
// ZovaFlagErrorParameter for bit 31 or a null id. Works from interrupts.
uint32_t zova_thread_flags_set(ZovaThreadId thread_id, uint32_t flags);
// Waits for any (ZovaFlagWaitAny) or all (ZovaFlagWaitAll) of `flags` on the caller's word;
// clears them on success unless ZovaFlagNoClear. Returns the flag word, or
// ZovaFlagErrorTimeout, ZovaFlagErrorResource (timeout 0 and the bits not there),
// ZovaFlagErrorParameter (bit 31) or ZovaFlagErrorISR.
uint32_t zova_thread_flags_wait(uint32_t flags, uint32_t options, uint32_t timeout);

// ---- Thread-local storage (one user pointer per task: index 0; null id: the caller) ---------

void* zova_thread_local_storage_pointer_get(ZovaThreadId thread_id, uint32_t index);
void zova_thread_local_storage_pointer_set(ZovaThreadId thread_id, uint32_t index, void* value);

// ---- Standard streams of the calling thread --------------------------------------------------

// Flushes the line buffer, then routes output to `callback` (null: the raw log transport).
void zova_thread_set_stdout_callback(ZovaThreadStdoutWriteCallback callback, void* context);
// Line-buffered write; a block ending in a newline goes out at once. Returns `size`.
size_t zova_thread_stdout_write(const char* data, size_t size);
// Writes out the line buffer.
void zova_thread_stdout_flush(void);
void zova_thread_set_stdin_callback(ZovaThreadStdinReadCallback callback, void* context);
// Reads up to `size` bytes: the unread buffer first, then the read callback. Returns the count.
size_t zova_thread_stdin_read(char* buffer, size_t size, uint32_t timeout);

// printf family on the calling thread's standard streams.
int zova_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int zova_vprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// Writes `text` and a newline.
int zova_puts(const char* text);
int zova_putchar(int character);
int zova_fflush(void);
// One byte from standard input within `timeout` ticks, or -1.
int zova_getchar(uint32_t timeout);

// ---- Statistics -----------------------------------------------------------------------------

typedef struct {
    ZovaThread* thread;  // null for kernel tasks that are no ZovaThread
    ZovaThreadId task;
    const char* app_id;
    const char* name;
    uint8_t priority;
    uintptr_t stack_address;  // lowest stack address
    size_t heap;             // bytes held by the thread; 0 when not traced
    uint32_t stack_size;
    uint32_t stack_min_free;
    const char* state;
    float cpu;  // percent
    uint64_t counter_previous;
    uint64_t counter_current;
    uint32_t tick;  // kernel tick of the enumeration that last saw the task
} ZovaThreadListItem;

typedef struct ZovaThreadList ZovaThreadList;

ZovaThreadList* zova_thread_list_alloc(void);
void zova_thread_list_free(ZovaThreadList* list);
size_t zova_thread_list_size(const ZovaThreadList* list);
ZovaThreadListItem* zova_thread_list_get_at(ZovaThreadList* list, size_t index);
// Refreshes the list from the kernel (not from an interrupt): updates the row of every task
// (new tasks at the end), drops the rows of tasks that are gone and computes each task's cpu
// share since the previous enumeration. False if the snapshot could not be taken. Names and
// application ids are copies, valid until the row is dropped.
bool zova_thread_enumerate(ZovaThreadList* list);
// Fraction (0..1) of the time spent in interrupts between the last two enumerations.
float zova_thread_list_get_isr_time(const ZovaThreadList* list);

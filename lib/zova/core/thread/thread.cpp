/*
 * Runs each ZovaThread as a kernel task whose storage sits at the start of the thread object, so
 * the thread pointer, the task handle and the thread id share one address. Setters work only while
 * a thread is Stopped. zova_thread_start moves it to Starting and creates the task. thread_body
 * runs the callback, optionally reports the heap balance, flushes standard output and hands the
 * thread to the reaper queue; zova_thread_scrub then deletes the task and marks it Stopped. The
 * current thread is found through task-local slot 1, which thread_body fills and the reaper
 * clears. The stream and printf functions use that slot to reach the caller's line buffer and read
 * callback.
 */
#include "zova/core/thread/thread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "kernel/kernel.h"
#include "zova/core/check.h"
#include "zova/core/kernel/kernel.h"
#include "zova/core/log/log.h"
#include "zova/core/memmgr/memmgr.h"
#include "zova_hal/memory/zova_hal_memory.h"

#define TAG "ZovaThread"

// Task-local slot that holds the ZovaThread of a task; slot 0 belongs to users.
#define ZOVA_THREAD_TLS_INDEX 1u
// Task-notification index of the thread flags (index 2 belongs to the event loop).
#define ZOVA_THREAD_FLAGS_INDEX 1u
// Finished threads wait here for the reaper. When all 8 slots are taken, a dying thread blocks in
// kernel_queue_send until zova_thread_scrub takes one.
#define ZOVA_THREAD_REAPER_QUEUE_LENGTH 8u
// Time given to frees still under way in other threads before a traced thread's balance is read.
#define ZOVA_THREAD_HEAP_SETTLE_MS 33u

// The line buffers live on the host allocator: a traced thread that grows its own buffer
// would otherwise report the buffer as a leak of its body.
typedef struct {
    // Receives each finished line; when null, thread_stdout_sink sends the text to the raw log
    // transport.
    ZovaThreadStdoutWriteCallback write_callback;
    std::string buffer;  // the line being collected
    void* context;
} ZovaThreadStdout;

typedef struct {
    ZovaThreadStdinReadCallback read_callback;
    // Bytes handed out before the read callback is asked; zova_thread_stdin_read consumes it from
    // the front.
    std::string unread_buffer;
    void* context;
} ZovaThreadStdin;

struct ZovaThread {
    // First: the task handle and the thread object are the same address.
    KernelTaskStorage container;
    // Owned by the thread: from the heap for ordinary threads, from the pool for services. The
    // kernel sees it as stack_size / 4 words.
    uint32_t* stack_buffer;
    // Volatile because zova_thread_join polls it from another thread while the body and the reaper
    // change it.
    volatile ZovaThreadState state;
    // Written by thread_body when the callback returns; readable through the getter only once
    // Stopped.
    int32_t ret;
    ZovaThreadCallback callback;
    void* context;
    ZovaThreadStateCallback state_callback;
    void* state_context;
    ZovaThreadSignalCallback signal_callback;
    void* signal_context;
    char* name;
    char* appid;
    ZovaThreadPriority priority;
    size_t stack_size;
    // Allocation balance read at the end of a traced run; stays 0 when tracing is off.
    size_t heap_size;
    ZovaThreadStdout output;
    ZovaThreadStdin input;
    // Set only by zova_thread_alloc_service. Such a thread may not return, be joined, be freed or
    // be given a new stack.
    bool is_service;
    bool heap_trace_enabled;
};

static_assert(offsetof(ZovaThread, container) == 0, "the task storage must come first");

namespace {

// Static backing for the reaper queue and its slots; zova_thread_init builds reaper_queue over
// them.
KernelQueueStorage reaper_queue_storage;
ZovaThread* reaper_queue_buffer[ZOVA_THREAD_REAPER_QUEUE_LENGTH];
KernelQueue* reaper_queue = nullptr;

// The heap and the pool hand out 8-aligned blocks, which is all the object needs.
static_assert(alignof(ZovaThread) <= 8, "thread objects live in 8-aligned heap blocks");

// Value-initializes in place: state becomes 0 (Stopped), pointers and callbacks null, flags false,
// and the strings are constructed. So every setter's Stopped check passes on a fresh object.
ZovaThread* thread_place(void* allocation) {
    return new(allocation) ZovaThread();
}

constexpr size_t thread_allocation_size() {
    return sizeof(ZovaThread);
}

// The kernel counts the stack in 32-bit words, hence the multiple of 4. For example, 4096 passes
// and becomes 1024 words, while 4098 fails.
void thread_check_stack_size(size_t stack_size) {
    zova_check(stack_size > 0u);
    zova_check(stack_size <= ZOVA_THREAD_STACK_SIZE_MAX);
    zova_check(stack_size % 4u == 0u);
}

void thread_set_state(ZovaThread* thread, ZovaThreadState state) {
    thread->state = state;
    // Nothing touches the thread after the callback: on Stopped its owner may free it.
    if(thread->state_callback) {
        thread->state_callback(thread, state, thread->state_context);
    }
}

// Returns what slot 1 holds for the task. thread_body stores the thread there when the task
// starts, and the reaper clears it before deleting the task.
ZovaThread* thread_of_task(const KernelTask* task) {
    if(task == nullptr) return nullptr;
    return static_cast<ZovaThread*>(kernel_task_tls_get(task, ZOVA_THREAD_TLS_INDEX));
}

// A null thread, or one without a write callback, goes straight to the raw log transport,
// unbuffered.
void thread_stdout_sink(ZovaThread* thread, const char* data, size_t size) {
    if(thread != nullptr && thread->output.write_callback) {
        thread->output.write_callback(data, size, thread->output.context);
    } else {
        zova_log_tx(reinterpret_cast<const uint8_t*>(data), size);
    }
}

void thread_stdout_flush(ZovaThread* thread) {
    if(thread->output.buffer.empty()) return;
    // Take the line out first, so that a sink that prints on this thread cannot see it again.
    std::string line;
    line.swap(thread->output.buffer);
    thread_stdout_sink(thread, line.data(), line.size());
    // If the sink wrote on this thread, buffer already holds new text, so the old storage is
    // dropped instead of overwriting that text.
    if(thread->output.buffer.empty()) {
        line.clear();
        thread->output.buffer.swap(line);  // keep the storage for the next line
    }
}

// Runs on the allocating task, so the parent is whoever calls alloc. Before the scheduler runs
// there is no parent and the appid is "driver"; the appid setter passes because the fresh object
// reads Stopped.
void thread_common_init(ZovaThread* thread) {
    ZovaThread* parent = nullptr;
    if(zova_kernel_is_running()) {
        parent = zova_thread_get_current();
        zova_thread_set_appid(
            thread, (parent != nullptr && parent->appid != nullptr) ? parent->appid : "unknown");
    } else {
        zova_thread_set_appid(thread, "driver");
    }

    // Tree mode passes tracing down only from a traced parent, so a thread allocated before the
    // scheduler runs gets none in this mode.
    switch(zova_hal_memory_get_heap_track_mode()) {
    case ZovaHalMemoryHeapTrackModeAll:
        thread->heap_trace_enabled = true;
        break;
    case ZovaHalMemoryHeapTrackModeTree:
        thread->heap_trace_enabled = parent != nullptr && parent->heap_trace_enabled;
        break;
    default:
        thread->heap_trace_enabled = false;
        break;
    }

    thread->priority = ZovaThreadPriorityNormal;
}

// The kernel task entry of every ZovaThread.
void thread_body(void* context) {
    ZovaThread* thread = static_cast<ZovaThread*>(context);
    KernelTask* task = reinterpret_cast<KernelTask*>(thread);

    // The slot must be empty; a set slot would mean the task already belongs to a thread.
    zova_check(kernel_task_tls_get(nullptr, ZOVA_THREAD_TLS_INDEX) == nullptr);
    kernel_task_tls_set(nullptr, ZOVA_THREAD_TLS_INDEX, thread);

    // zova_thread_start sets Starting before the task exists, so this holds even if the new task
    // preempts its creator at once.
    zova_check(thread->state == ZovaThreadStateStarting);
    thread_set_state(thread, ZovaThreadStateRunning);

    if(thread->heap_trace_enabled) {
        memmgr_heap_enable_thread_trace(task);
    }

    thread->ret = thread->callback(thread->context);

    // A service body returning is fatal, so its pool memory never reaches the reaper or
    // zova_thread_free.
    if(thread->is_service) {
        zova_crash("Service threads should not return");
    }

    if(thread->heap_trace_enabled) {
        zova_delay_ms(ZOVA_THREAD_HEAP_SETTLE_MS);
        // A nonzero balance is logged as an error and a zero one as info.
        thread->heap_size = memmgr_heap_get_thread_memory(task);
        zova_log_print_format(
            thread->heap_size ? ZovaLogLevelError : ZovaLogLevelInfo,
            TAG,
            "%s allocation balance: %zu",
            thread->name ? thread->name : "Thread",
            thread->heap_size);
        memmgr_heap_disable_thread_trace(task);
    }

    zova_check(thread->state == ZovaThreadStateRunning);
    // A partial last line is written out here, on the thread itself, before the thread is handed
    // to the reaper.
    thread_stdout_flush(thread);
    thread_set_state(thread, ZovaThreadStateStopping);

    // The queue copies the pointer out of item. The Stopping callback has already run on this
    // thread; the Stopped one runs later on the reaper.
    ZovaThread* item = thread;
    zova_check(kernel_queue_send(reaper_queue, &item, KERNEL_WAIT_FOREVER));
    // The reaper deletes this task; it never runs again.
    kernel_task_suspend(nullptr);
    zova_crash("Thread resumed after its end");
}

}  // namespace

// ---- Module --------------------------------------------------------------------------------

void zova_thread_init(void) {
    // Fresh on every call: a test starts a new kernel and the old queue went with the old one.
    reaper_queue = kernel_queue_create(
        &reaper_queue_storage,
        ZOVA_THREAD_REAPER_QUEUE_LENGTH,
        sizeof(ZovaThread*),
        reinterpret_cast<uint8_t*>(reaper_queue_buffer));
}

// Each thread received here is Stopping and suspended. Clearing its slot, deleting its task and
// only then setting Stopped is what lets join return and lets the owner free or restart the
// object.
void zova_thread_scrub(void) {
    zova_check(reaper_queue != nullptr);
    for(;;) {
        ZovaThread* thread = nullptr;
        zova_check(kernel_queue_receive(reaper_queue, &thread, KERNEL_WAIT_FOREVER));
        zova_check(thread != nullptr);
        KernelTask* task = reinterpret_cast<KernelTask*>(thread);

        // The slot is read and cleared while the task still exists; afterwards the kernel
        // no longer knows it.
        zova_check(kernel_task_tls_get(task, ZOVA_THREAD_TLS_INDEX) == thread);
        kernel_task_tls_set(task, ZOVA_THREAD_TLS_INDEX, nullptr);
        kernel_task_delete(task);

        // Set last: after this callback the owner may free the object, so the loop touches it no
        // more.
        thread_set_state(thread, ZovaThreadStateStopped);
    }
}

// ---- Allocation and set-up -------------------------------------------------------------------

ZovaThread* zova_thread_alloc(void) {
    ZovaThread* thread = thread_place(zova_malloc(thread_allocation_size()));
    thread_common_init(thread);
    return thread;
}

ZovaThread* zova_thread_alloc_ex(
    const char* name, uint32_t stack_size, ZovaThreadCallback callback, void* context) {
    // Each setter runs its Stopped check, which the fresh thread passes; the stack size is
    // validated inside zova_thread_set_stack_size.
    ZovaThread* thread = zova_thread_alloc();
    zova_thread_set_name(thread, name);
    zova_thread_set_stack_size(thread, stack_size);
    zova_thread_set_callback(thread, callback);
    zova_thread_set_context(thread, context);
    return thread;
}

ZovaThread* zova_thread_alloc_service(
    const char* name, uint32_t stack_size, ZovaThreadCallback callback, void* context) {
    // Checked here because the stack is not set through zova_thread_set_stack_size, which refuses
    // service threads.
    thread_check_stack_size(stack_size);
    ZovaThread* thread = thread_place(memmgr_alloc_from_pool(thread_allocation_size()));
    thread_common_init(thread);
    thread->is_service = true;
    zova_thread_set_name(thread, name);
    thread->stack_buffer = static_cast<uint32_t*>(memmgr_alloc_from_pool(stack_size));
    thread->stack_size = stack_size;
    zova_thread_set_callback(thread, callback);
    zova_thread_set_context(thread, context);
    return thread;
}

// Frees name, appid and stack, then runs the destructor to release the stream strings before the
// block itself is freed.
void zova_thread_free(ZovaThread* thread) {
    zova_check(thread);
    zova_check(!thread->is_service);
    zova_check(thread->state == ZovaThreadStateStopped);

    zova_free(thread->name);
    zova_free(thread->appid);
    zova_free(thread->stack_buffer);
    thread->~ZovaThread();
    zova_free(thread);
}

// Frees the old text and stores a heap copy, or null when text is null.
static void thread_replace_text(char** field, const char* text) {
    zova_free(*field);
    *field = text ? zova_strdup(text) : nullptr;
}

void zova_thread_set_name(ZovaThread* thread, const char* name) {
    zova_check(thread);
    zova_check(thread->state == ZovaThreadStateStopped);
    thread_replace_text(&thread->name, name);
}

void zova_thread_set_appid(ZovaThread* thread, const char* appid) {
    zova_check(thread);
    zova_check(thread->state == ZovaThreadStateStopped);
    thread_replace_text(&thread->appid, appid);
}

void zova_thread_set_stack_size(ZovaThread* thread, size_t stack_size) {
    zova_check(thread);
    zova_check(thread->state == ZovaThreadStateStopped);
    zova_check(!thread->is_service);
    thread_check_stack_size(stack_size);
    // A later call replaces the earlier stack, so the last size wins.
    zova_free(thread->stack_buffer);
    thread->stack_buffer = static_cast<uint32_t*>(zova_malloc(stack_size));
    thread->stack_size = stack_size;
}

void zova_thread_set_callback(ZovaThread* thread, ZovaThreadCallback callback) {
    zova_check(thread);
    zova_check(thread->state == ZovaThreadStateStopped);
    thread->callback = callback;
}

void zova_thread_set_context(ZovaThread* thread, void* context) {
    zova_check(thread);
    zova_check(thread->state == ZovaThreadStateStopped);
    thread->context = context;
}

void zova_thread_set_priority(ZovaThread* thread, ZovaThreadPriority priority) {
    zova_check(thread);
    zova_check(thread->state == ZovaThreadStateStopped);
    // Accepts 0..31: ZovaThreadPriorityIsr (31) passes, and 32 fails.
    zova_check(static_cast<uint32_t>(priority) <= ZovaThreadPriorityIsr);
    thread->priority = priority;
}

void zova_thread_set_state_callback(ZovaThread* thread, ZovaThreadStateCallback callback) {
    zova_check(thread);
    zova_check(thread->state == ZovaThreadStateStopped);
    thread->state_callback = callback;
}

void zova_thread_set_state_context(ZovaThread* thread, void* context) {
    zova_check(thread);
    zova_check(thread->state == ZovaThreadStateStopped);
    thread->state_context = context;
}

void zova_thread_enable_heap_trace(ZovaThread* thread) {
    zova_check(thread);
    zova_check(thread->state == ZovaThreadStateStopped);
    thread->heap_trace_enabled = true;
}

void zova_thread_disable_heap_trace(ZovaThread* thread) {
    zova_check(thread);
    zova_check(thread->state == ZovaThreadStateStopped);
    thread->heap_trace_enabled = false;
}

void zova_thread_set_signal_callback(
    ZovaThread* thread, ZovaThreadSignalCallback callback, void* context) {
    zova_check(thread);
    // A running thread may change its own handler; any other caller may change it only while the
    // thread is Stopped.
    zova_check(thread->state == ZovaThreadStateStopped || zova_thread_get_current() == thread);
    thread->signal_callback = callback;
    thread->signal_context = context;
}

ZovaThreadSignalCallback zova_thread_get_signal_callback(const ZovaThread* thread) {
    zova_check(thread);
    return thread->signal_callback;
}

// ---- Running -------------------------------------------------------------------------------

void zova_thread_start(ZovaThread* thread) {
    zova_check(thread);
    zova_check(thread->callback);
    zova_check(thread->state == ZovaThreadStateStopped);
    zova_check(thread->stack_size > 0u && thread->stack_buffer != nullptr);

    // Set before kernel_task_create because the new task may run before this call returns, and
    // thread_body checks for Starting.
    thread_set_state(thread, ZovaThreadStateStarting);

    // Depth is passed in words: a 4096-byte stack gives 1024.
    KernelTask* task = kernel_task_create(
        &thread->container,
        thread_body,
        thread,
        thread->name ? thread->name : "",
        thread->priority,
        thread->stack_buffer,
        static_cast<uint32_t>(thread->stack_size / 4u));
    // Holds because container sits at offset 0, so the handle the kernel returns equals the thread
    // pointer.
    zova_check(task == reinterpret_cast<KernelTask*>(thread));
}

bool zova_thread_join(ZovaThread* thread) {
    zova_check(thread);
    zova_check(!thread->is_service);
    zova_check(zova_thread_get_current() != thread);
    // Stopped is set by the reaper after the task is deleted, so when the loop ends the kernel no
    // longer uses the object. The function returns true on every path.
    while(thread->state != ZovaThreadStateStopped) {
        zova_delay_tick(2);
    }
    return true;
}

ZovaThreadState zova_thread_get_state(const ZovaThread* thread) {
    zova_check(thread);
    return thread->state;
}

int32_t zova_thread_get_return_code(const ZovaThread* thread) {
    zova_check(thread);
    zova_check(thread->state == ZovaThreadStateStopped);
    return thread->ret;
}

ZovaThreadId zova_thread_get_id(const ZovaThread* thread) {
    zova_check(thread);
    // Same address as the task handle, since container comes first.
    return reinterpret_cast<ZovaThreadId>(const_cast<ZovaThread*>(thread));
}

ZovaThread* zova_thread_get_current(void) {
    // Interrupts have no calling thread.
    if(kernel_in_isr()) return nullptr;
    return thread_of_task(kernel_task_get_current());
}

ZovaThreadId zova_thread_get_current_id(void) {
    // Unlike zova_thread_get_current, this returns the handle of any task, including one without a
    // ZovaThread.
    return kernel_task_get_current();
}

const char* zova_thread_get_name(ZovaThreadId thread_id) {
    if(kernel_in_isr()) return nullptr;
    KernelTask* task = thread_id ? thread_id : kernel_task_get_current();
    if(task == nullptr) return nullptr;
    return kernel_task_get_name(task);
}

const char* zova_thread_get_appid(ZovaThreadId thread_id) {
    // Callers get "system" rather than null for a null id, an interrupt, a task with no
    // ZovaThread, or a thread without an appid.
    if(thread_id == nullptr || kernel_in_isr()) return "system";
    const ZovaThread* thread = thread_of_task(thread_id);
    if(thread == nullptr || thread->appid == nullptr) return "system";
    return thread->appid;
}

uint32_t zova_thread_get_stack_space(ZovaThreadId thread_id) {
    if(kernel_in_isr()) return 0u;
    KernelTask* task = thread_id ? thread_id : kernel_task_get_current();
    if(task == nullptr) return 0u;
    return kernel_task_get_stack_min_free(task);
}

void zova_thread_set_current_priority(ZovaThreadPriority priority) {
    zova_check(static_cast<uint32_t>(priority) <= ZovaThreadPriorityIsr);
    kernel_task_set_priority(nullptr, priority);
}

void zova_thread_yield(void) {
    zova_check(!zova_kernel_is_irq_or_masked());
    kernel_task_yield();
}

bool zova_thread_signal(const ZovaThread* thread, uint32_t signal, void* arg) {
    zova_check(thread);
    // Read once, so the null test and the call use the same pointer.
    const ZovaThreadSignalCallback callback = thread->signal_callback;
    if(callback == nullptr) return false;
    return callback(signal, arg, thread->signal_context);
}

// ---- Thread flags --------------------------------------------------------------------------

uint32_t zova_thread_flags_set(ZovaThreadId thread_id, uint32_t flags) {
    // Bits of ZovaFlagError cannot be set because they mark error returns.
    if(thread_id == nullptr || (flags & ZovaFlagError) != 0u) return ZovaFlagErrorParameter;

    uint32_t previous = 0;
    if(kernel_in_isr()) {
        bool woken = false;
        kernel_task_notify_from_isr(
            thread_id, ZOVA_THREAD_FLAGS_INDEX, flags, KernelNotifySetBits, &previous, &woken);
    } else {
        kernel_task_notify(thread_id, ZOVA_THREAD_FLAGS_INDEX, flags, KernelNotifySetBits, &previous);
    }
    // The word after the update; for example, previous 0x1 and flags 0x4 return 0x5.
    return previous | flags;
}

uint32_t zova_thread_flags_wait(uint32_t flags, uint32_t options, uint32_t timeout) {
    if(kernel_in_isr()) return ZovaFlagErrorISR;
    if((flags & ZovaFlagError) != 0u) return ZovaFlagErrorParameter;

    KernelTask* self = kernel_task_get_current();
    zova_check(self != nullptr);
    const bool wait_all = (options & ZovaFlagWaitAll) != 0u;
    const bool no_clear = (options & ZovaFlagNoClear) != 0u;
    const uint32_t start = kernel_tick_get();
    uint32_t remaining = timeout;

    for(;;) {
        // The word itself decides, not the pending mark: bits left by an earlier NoClear wait
        // count at once, and a wake for other bits is only a spurious wake.
        const uint32_t word = kernel_task_notify_value_clear(self, ZOVA_THREAD_FLAGS_INDEX, 0u);
        // With flags 0x3 and word 0x1, WaitAll is not satisfied, while WaitAny is.
        const bool satisfied = wait_all ? (word & flags) == flags : (word & flags) != 0u;
        if(satisfied) {
            // Clears only the waited bits; other bits stay for later waits.
            if(!no_clear) kernel_task_notify_value_clear(self, ZOVA_THREAD_FLAGS_INDEX, flags);
            return word;
        }
        if(remaining == 0u) {
            // Timeout 0 is a poll, so missing bits give Resource; a real wait that ran out gives
            // Timeout.
            return timeout == 0u ? ZovaFlagErrorResource : ZovaFlagErrorTimeout;
        }
        if(!kernel_task_notify_wait(ZOVA_THREAD_FLAGS_INDEX, 0u, 0u, nullptr, remaining)) {
            remaining = 0u;  // one last look at the word, then the timeout
        } else if(timeout != ZovaWaitForever) {
            const uint32_t waited = kernel_tick_get() - start;
            remaining = waited >= timeout ? 0u : timeout - waited;
        }
    }
}

// ---- Thread-local storage ------------------------------------------------------------------

void* zova_thread_local_storage_pointer_get(ZovaThreadId thread_id, uint32_t index) {
    // Slot 1 holds the ZovaThread pointer, so users get only slot 0.
    zova_check(index == 0u);
    return kernel_task_tls_get(thread_id, index);
}

void zova_thread_local_storage_pointer_set(ZovaThreadId thread_id, uint32_t index, void* value) {
    zova_check(index == 0u);
    kernel_task_tls_set(thread_id, index, value);
}

// ---- Standard streams ----------------------------------------------------------------------

void zova_thread_set_stdout_callback(ZovaThreadStdoutWriteCallback callback, void* context) {
    ZovaThread* thread = zova_thread_get_current();
    zova_check(thread);
    // Buffered text goes to the old sink before the switch.
    thread_stdout_flush(thread);
    thread->output.write_callback = callback;
    thread->output.context = context;
}

size_t zova_thread_stdout_write(const char* data, size_t size) {
    ZovaThread* thread = zova_thread_get_current();
    if(thread == nullptr) {
        // Kernel tasks that are no ZovaThread and outside code have no line buffer.
        if(data != nullptr && size > 0u) thread_stdout_sink(nullptr, data, size);
        return data ? size : 0u;
    }
    // A null or empty write acts as a flush.
    if(data == nullptr || size == 0u) {
        thread_stdout_flush(thread);
        return 0u;
    }
    // A block ending in a newline goes out whole, after any pending text: buffer "ab" then "c\n"
    // sends "ab" and then "c\n". Otherwise bytes are buffered and each newline flushes, so "x\ny"
    // sends "x\n" and keeps "y".
    if(data[size - 1u] == '\n') {
        thread_stdout_flush(thread);
        thread_stdout_sink(thread, data, size);
    } else {
        for(size_t i = 0; i < size; i++) {
            thread->output.buffer.push_back(data[i]);
            if(data[i] == '\n') thread_stdout_flush(thread);
        }
    }
    return size;
}

void zova_thread_stdout_flush(void) {
    ZovaThread* thread = zova_thread_get_current();
    if(thread != nullptr) thread_stdout_flush(thread);
}

void zova_thread_set_stdin_callback(ZovaThreadStdinReadCallback callback, void* context) {
    ZovaThread* thread = zova_thread_get_current();
    zova_check(thread);
    thread->input.read_callback = callback;
    thread->input.context = context;
}

size_t zova_thread_stdin_read(char* buffer, size_t size, uint32_t timeout) {
    ZovaThread* thread = zova_thread_get_current();
    // A size of 0 returns 0 without touching buffer or either source.
    if(thread == nullptr || size == 0u) return 0u;
    zova_check(buffer);

    size_t count = 0;
    std::string& unread = thread->input.unread_buffer;
    // With unread "abc" and size 5, three bytes are copied and erased, and the callback is asked
    // for the remaining 2.
    if(!unread.empty()) {
        count = std::min(unread.size(), size);
        std::memcpy(buffer, unread.data(), count);
        unread.erase(0, count);
    }
    if(count < size && thread->input.read_callback) {
        count += thread->input.read_callback(
            buffer + count, size - count, timeout, thread->input.context);
    }
    return count;
}

int zova_vprintf(const char* format, va_list args) {
    char small[128];
    va_list copy;
    // vsnprintf consumes the va_list, so the first pass uses a copy and args stays usable for the
    // long case.
    va_copy(copy, args);
    const int length = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if(length < 0) return length;
    // Output under 128 bytes fits the stack buffer. A 200-character result instead gets a 200-byte
    // string, formatted again.
    if(static_cast<size_t>(length) < sizeof(small)) {
        zova_thread_stdout_write(small, static_cast<size_t>(length));
    } else {
        std::string text(static_cast<size_t>(length), '\0');
        // size + 1 leaves room for the terminator that vsnprintf writes.
        std::vsnprintf(text.data(), text.size() + 1u, format, args);
        zova_thread_stdout_write(text.data(), text.size());
    }
    return length;
}

int zova_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = zova_vprintf(format, args);
    va_end(args);
    return length;
}

int zova_puts(const char* text) {
    zova_check(text);
    std::string line(text);
    line.push_back('\n');
    zova_thread_stdout_write(line.data(), line.size());
    // The count includes the added newline.
    return static_cast<int>(line.size());
}

int zova_putchar(int character) {
    const char byte = static_cast<char>(character);
    zova_thread_stdout_write(&byte, 1u);
    // Returns the byte as an unsigned value, so -1 gives 255.
    return static_cast<unsigned char>(byte);
}

int zova_fflush(void) {
    zova_thread_stdout_flush();
    return 0;
}

int zova_getchar(uint32_t timeout) {
    char byte = 0;
    // -1 when no byte arrived within timeout.
    if(zova_thread_stdin_read(&byte, 1u, timeout) != 1u) return -1;
    return static_cast<unsigned char>(byte);
}

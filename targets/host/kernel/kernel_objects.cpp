// Queues, semaphores, mutexes, event groups and stream buffers.
//
// Every blocking operation has the same shape: under the lock, try; if it cannot proceed and
// time is left, block on the object's wait list and try again when woken (another task may
// have taken what the wake-up announced).
#include <algorithm>
#include <cstring>
#include <new>

#include "kernel/kernel_internal.h"

namespace {

// Wakes the first waiter of `list` from any context. Returns whether the woken task has a
// higher priority than the running one.
bool wake_first(KernelWaitList* list) {
    // Removes the first task from the list and wakes it; the caller must hold the kernel lock.
    // Returns false when the list was empty, when there is no running task, or when the woken task
    // was not left ready.
    KernelTask* woken = kernel_wait_list_wake_first_locked(list);
    Kernel* k = kernel_get();
    return woken && k->current && woken->state == KernelTaskStateReady &&
           woken->priority > k->current->priority;
}

// Only ever sets the flag and never clears it, so an interrupt handler can pass one flag through
// several calls and test it once at the end. A null flag is ignored.
void report_woken(bool woken, bool* higher_priority_woken) {
    if(woken && higher_priority_woken) *higher_priority_woken = true;
}

void check_isr(bool expected, const char* message) {
    // Before the scheduler starts, a call that expects task context passes even when
    // kernel_in_isr() reports true, so set-up code can call blocking functions. Once started, the
    // interrupt state must match exactly.
    KERNEL_CHECK(kernel_in_isr() == expected || (!expected && !kernel_is_started()), message);
}

}  // namespace

// ---- Queues ---------------------------------------------------------------------------------

struct KernelQueue {
    // Caller-owned ring of length * item_size bytes; the queue never frees it.
    uint8_t* buffer;
    uint32_t length;
    uint32_t item_size;
    // Items occupy count slots starting here and wrap at length. With length 4, head 3 and count
    // 2, the items sit in slots 3 and 0.
    uint32_t head;  // next item to receive
    uint32_t count;
    // Tasks blocked because the queue was full; receivers holds the tasks blocked because it was
    // empty.
    KernelWaitList senders;
    KernelWaitList receivers;
};

KernelQueue* kernel_queue_create(
    KernelQueueStorage* storage, uint32_t length, uint32_t item_size, uint8_t* buffer) {
    // The queue is built in place inside caller-provided storage, so the opaque storage type must
    // be at least as large as the real struct.
    static_assert(sizeof(KernelQueue) <= sizeof(KernelQueueStorage), "grow KernelQueueStorage");
    KERNEL_CHECK(storage && buffer && length > 0 && item_size > 0, "bad queue parameters");
    // Value-initialising placement new zeroes head, count and both wait lists, so a new queue
    // starts empty.
    KernelQueue* q = new(storage) KernelQueue();
    q->buffer = buffer;
    q->length = length;
    q->item_size = item_size;
    return q;
}

// Only destroys the object in place: neither the storage nor the buffer is released. A queue with
// blocked tasks is refused.
void kernel_queue_delete(KernelQueue* queue) {
    KernelCall call;
    KERNEL_CHECK(!queue->senders.head && !queue->receivers.head, "deleting a queue with waiters");
    queue->~KernelQueue();
}

// Returns false without changing anything when the queue is full. A back insert writes just past
// the last item. A front insert steps head back one slot and writes there, so that item is
// received next.
static bool queue_put_locked(KernelQueue* q, const void* item, bool front) {
    if(q->count >= q->length) return false;
    uint32_t slot;
    if(front) {
        // Adding length before subtracting keeps the unsigned value from wrapping when head is 0.
        // With length 4, head 0 becomes 3.
        q->head = (q->head + q->length - 1) % q->length;
        slot = q->head;
    } else {
        slot = (q->head + q->count) % q->length;
    }
    memcpy(q->buffer + static_cast<size_t>(slot) * q->item_size, item, q->item_size);
    q->count++;
    return true;
}

// Copies the oldest item out. A peek leaves head and count untouched, so the same item is returned
// again.
static bool queue_get_locked(KernelQueue* q, void* item, bool peek) {
    if(q->count == 0) return false;
    memcpy(item, q->buffer + static_cast<size_t>(q->head) * q->item_size, q->item_size);
    if(!peek) {
        q->head = (q->head + 1) % q->length;
        q->count--;
    }
    return true;
}

// Retries the insert after every wake-up, because a woken sender only learns that space existed
// and another task may have filled it first. A timeout of 0 fails at once without blocking.
static bool queue_send(KernelQueue* q, const void* item, uint32_t timeout, bool front) {
    KERNEL_CHECK(q && item, "queue send without queue or item");
    check_isr(false, "blocking queue send from an interrupt");
    KernelCall call;
    // The deadline is taken once before the loop, so repeated wake-ups share one budget instead of
    // each restarting the full timeout.
    KernelTimeout deadline = kernel_timeout_begin_locked(timeout);
    for(;;) {
        if(queue_put_locked(q, item, front)) {
            // One item was added, so one receiver is woken; it reruns its own receive loop.
            if(q->receivers.head) wake_first(&q->receivers);
            return true;
        }
        uint32_t remaining;
        // kernel_timeout_remaining_locked reports whether time is left and stores how much, which
        // becomes the length of the next block.
        if(timeout == 0 || !kernel_timeout_remaining_locked(&deadline, &remaining)) return false;
        kernel_block_locked(&q->senders, remaining);
    }
}

bool kernel_queue_send(KernelQueue* queue, const void* item, uint32_t timeout) {
    return queue_send(queue, item, timeout, false);
}

bool kernel_queue_send_front(KernelQueue* queue, const void* item, uint32_t timeout) {
    return queue_send(queue, item, timeout, true);
}

// Never blocks: a full queue returns false at once. The flag is raised only when the woken
// receiver outranks the running task, and the switch is left to the caller.
bool kernel_queue_send_from_isr(KernelQueue* queue, const void* item, bool* higher_priority_woken) {
    KERNEL_CHECK(queue && item, "queue send without queue or item");
    KernelCall call;
    if(!queue_put_locked(queue, item, false)) return false;
    report_woken(queue->receivers.head && wake_first(&queue->receivers), higher_priority_woken);
    return true;
}

static bool queue_receive(KernelQueue* q, void* item, uint32_t timeout, bool peek) {
    KERNEL_CHECK(q && item, "queue receive without queue or item");
    check_isr(false, "blocking queue receive from an interrupt");
    KernelCall call;
    KernelTimeout deadline = kernel_timeout_begin_locked(timeout);
    for(;;) {
        if(queue_get_locked(q, item, peek)) {
            // A peek leaves the item in place, so the next waiting receiver is woken to take or
            // peek it as well. Senders are not woken because no space was freed.
            if(peek) {
                if(q->receivers.head) wake_first(&q->receivers);
            } else if(q->senders.head) {
                wake_first(&q->senders);
            }
            return true;
        }
        uint32_t remaining;
        if(timeout == 0 || !kernel_timeout_remaining_locked(&deadline, &remaining)) return false;
        kernel_block_locked(&q->receivers, remaining);
    }
}

bool kernel_queue_receive(KernelQueue* queue, void* item, uint32_t timeout) {
    return queue_receive(queue, item, timeout, false);
}

bool kernel_queue_peek(KernelQueue* queue, void* item, uint32_t timeout) {
    return queue_receive(queue, item, timeout, true);
}

// Never blocks: takes the oldest item if there is one and wakes one sender for the freed slot.
bool kernel_queue_receive_from_isr(KernelQueue* queue, void* item, bool* higher_priority_woken) {
    KERNEL_CHECK(queue && item, "queue receive without queue or item");
    KernelCall call;
    if(!queue_get_locked(queue, item, false)) return false;
    report_woken(queue->senders.head && wake_first(&queue->senders), higher_priority_woken);
    return true;
}

// The count is read under the kernel lock but can change as soon as the call returns.
uint32_t kernel_queue_messages_waiting(const KernelQueue* queue) {
    KernelCall call;
    return queue->count;
}

uint32_t kernel_queue_spaces_available(const KernelQueue* queue) {
    KernelCall call;
    return queue->length - queue->count;
}

// Discards every item by resetting the indices and leaves the buffer bytes as they were. Every
// blocked sender is woken, since all slots are now free; blocked receivers stay blocked.
void kernel_queue_reset(KernelQueue* queue) {
    KernelCall call;
    queue->head = 0;
    queue->count = 0;
    while(queue->senders.head) wake_first(&queue->senders);
}

// ---- Semaphores -----------------------------------------------------------------------------

struct KernelSemaphore {
    // Upper bound on count; a give at this bound fails rather than counting further.
    uint32_t max_count;
    uint32_t count;
    KernelWaitList takers;
};

KernelSemaphore* kernel_semaphore_create(
    KernelSemaphoreStorage* storage, uint32_t max_count, uint32_t initial_count) {
    static_assert(sizeof(KernelSemaphore) <= sizeof(KernelSemaphoreStorage), "grow storage");
    // A zero max_count, or an initial_count above max_count, is rejected. Max 1 with initial 0
    // gives an empty binary semaphore.
    KERNEL_CHECK(storage && max_count > 0 && initial_count <= max_count, "bad semaphore");
    KernelSemaphore* s = new(storage) KernelSemaphore();
    s->max_count = max_count;
    s->count = initial_count;
    return s;
}

void kernel_semaphore_delete(KernelSemaphore* semaphore) {
    KernelCall call;
    KERNEL_CHECK(!semaphore->takers.head, "deleting a semaphore with waiters");
    semaphore->~KernelSemaphore();
}

// Same retry loop as queue sends. A woken taker may find the count already taken by a task that
// ran first, and then blocks again for the rest of its deadline.
bool kernel_semaphore_take(KernelSemaphore* s, uint32_t timeout) {
    KERNEL_CHECK(s, "null semaphore");
    check_isr(false, "blocking semaphore take from an interrupt");
    KernelCall call;
    KernelTimeout deadline = kernel_timeout_begin_locked(timeout);
    for(;;) {
        if(s->count > 0) {
            s->count--;
            return true;
        }
        uint32_t remaining;
        if(timeout == 0 || !kernel_timeout_remaining_locked(&deadline, &remaining)) return false;
        kernel_block_locked(&s->takers, remaining);
    }
}

// Never blocks and never wakes anyone, since taking a count frees nothing a waiter could use.
bool kernel_semaphore_take_from_isr(KernelSemaphore* s, bool* higher_priority_woken) {
    KERNEL_CHECK(s, "null semaphore");
    (void)higher_priority_woken;
    KernelCall call;
    if(s->count == 0) return false;
    s->count--;
    return true;
}

// The count is raised before the wake, so the woken taker finds it when it retries.
static bool semaphore_give_locked(KernelSemaphore* s, bool* higher_priority_woken) {
    if(s->count >= s->max_count) return false;
    s->count++;
    report_woken(s->takers.head && wake_first(&s->takers), higher_priority_woken);
    return true;
}

bool kernel_semaphore_give(KernelSemaphore* s) {
    KERNEL_CHECK(s, "null semaphore");
    KernelCall call;
    return semaphore_give_locked(s, nullptr);
}

bool kernel_semaphore_give_from_isr(KernelSemaphore* s, bool* higher_priority_woken) {
    KERNEL_CHECK(s, "null semaphore");
    KernelCall call;
    return semaphore_give_locked(s, higher_priority_woken);
}

uint32_t kernel_semaphore_get_count(const KernelSemaphore* s) {
    KernelCall call;
    return s->count;
}

// ---- Mutexes --------------------------------------------------------------------------------

struct KernelMutex {
    // The owning task. It stays null before the scheduler starts, when depth alone tracks
    // ownership.
    KernelTask* holder;
    // Takes not yet matched by gives; the mutex is released only when this drops to 0.
    uint32_t depth;
    bool recursive;
    KernelWaitList waiters;
};

KernelMutex* kernel_mutex_create(KernelMutexStorage* storage, bool recursive) {
    static_assert(sizeof(KernelMutex) <= sizeof(KernelMutexStorage), "grow KernelMutexStorage");
    KERNEL_CHECK(storage, "mutex without storage");
    KernelMutex* m = new(storage) KernelMutex();
    m->recursive = recursive;
    return m;
}

void kernel_mutex_delete(KernelMutex* mutex) {
    KernelCall call;
    KERNEL_CHECK(!mutex->waiters.head, "deleting a mutex with waiters");
    mutex->~KernelMutex();
}

// After a waiter gave up: a holder that holds only this mutex drops to the highest priority
// still asking for it, or to its base.
static void mutex_disinherit_after_timeout(KernelMutex* m) {
    KernelTask* holder = m->holder;
    // A holder of more than one mutex keeps its raised priority here; it falls back to base only
    // in kernel_mutex_give, once it holds none.
    if(!holder || holder->mutexes_held != 1) return;
    uint32_t wanted = holder->base_priority;
    // Example: a holder with base 5, raised to 20, drops to 12 if the first remaining waiter has
    // priority 12, or to 5 if no waiters remain.
    if(m->waiters.head) wanted = std::max(wanted, m->waiters.head->priority);
    kernel_set_effective_priority_locked(holder, wanted);
}

bool kernel_mutex_take(KernelMutex* m, uint32_t timeout) {
    KERNEL_CHECK(m, "null mutex");
    KERNEL_CHECK(!kernel_in_isr(), "mutex take from an interrupt");
    KernelCall call;
    KernelTask* self = t_self;
    if(!kernel_is_started()) {
        // One flow of control before the scheduler starts: the mutex is free or held by it.
        if(m->holder == nullptr && m->depth == 0) {
            m->depth = 1;
            return true;
        }
        if(m->recursive && m->holder == nullptr) {
            m->depth++;
            return true;
        }
        // Before start, a non-recursive mutex that is already taken fails at once, whatever the
        // timeout.
        return false;
    }
    KERNEL_CHECK(kernel_caller_is_task(), "mutex take outside a task");
    KernelTimeout deadline = kernel_timeout_begin_locked(timeout);
    for(;;) {
        if(m->holder == nullptr) {
            m->holder = self;
            m->depth = 1;
            // Counting mutexes per task lets a give tell whether another held mutex still
            // justifies a raised priority.
            self->mutexes_held++;
            return true;
        }
        // A non-recursive second take by the holder falls through to blocking. With a nonzero
        // timeout it waits out the whole timeout against itself.
        if(m->holder == self && m->recursive) {
            m->depth++;
            return true;
        }
        uint32_t remaining;
        if(timeout == 0 || !kernel_timeout_remaining_locked(&deadline, &remaining)) return false;
        // Priority inheritance: the holder is raised to the blocked taker's priority, so tasks in
        // between cannot keep it from running and releasing. This step only raises; a holder
        // already above keeps its priority.
        if(m->holder->priority < self->priority) {
            kernel_set_effective_priority_locked(m->holder, self->priority);
        }
        // Only a timeout ends the wait in failure. Any other wake-up loops back and retries,
        // because another task may have taken the mutex first.
        if(kernel_block_locked(&m->waiters, remaining) == KernelWakeTimeout) {
            mutex_disinherit_after_timeout(m);
            return false;
        }
    }
}

bool kernel_mutex_give(KernelMutex* m) {
    KERNEL_CHECK(m, "null mutex");
    KERNEL_CHECK(!kernel_in_isr(), "mutex give from an interrupt");
    KernelCall call;
    if(!kernel_is_started()) {
        // Before start, a give only undoes a pre-start take. It fails when a task holder is
        // recorded or when nothing is taken.
        if(m->holder != nullptr || m->depth == 0) return false;
        m->depth--;
        return true;
    }
    KernelTask* self = t_self;
    // Only the holding task may give. A give from any other task, or with no current task, returns
    // false and changes nothing.
    if(m->holder != self || self == nullptr) return false;
    // Recursive takes need matching gives. After two takes, the first give only lowers depth to 1
    // and keeps ownership.
    if(--m->depth > 0) return true;
    m->holder = nullptr;
    self->mutexes_held--;
    // Priority returns to base only when no mutex is held at all, so inheritance through another
    // held mutex is not lost early.
    if(self->mutexes_held == 0 && self->priority != self->base_priority) {
        kernel_set_effective_priority_locked(self, self->base_priority);
    }
    // The holder is cleared before the wake, so the woken task finds the mutex free on its retry.
    if(m->waiters.head) wake_first(&m->waiters);
    return true;
}

KernelTask* kernel_mutex_get_holder(const KernelMutex* mutex) {
    KernelCall call;
    return mutex->holder;
}

// Read without the lock: recursive is only set at creation.
bool kernel_mutex_is_recursive(const KernelMutex* mutex) {
    return mutex->recursive;
}

// ---- Event groups ---------------------------------------------------------------------------

struct KernelEventGroup {
    // Each waiter's condition lives in its task (wait_bits, wait_all, wait_clear), not in the
    // group.
    uint32_t bits;
    KernelWaitList waiters;
};

KernelEventGroup* kernel_event_group_create(KernelEventGroupStorage* storage) {
    static_assert(sizeof(KernelEventGroup) <= sizeof(KernelEventGroupStorage), "grow storage");
    KERNEL_CHECK(storage, "event group without storage");
    KernelEventGroup* g = new(storage) KernelEventGroup();
    // The group's wait list is not ordered by priority.
    g->waiters.by_priority = false;
    return g;
}

void kernel_event_group_delete(KernelEventGroup* group) {
    KernelCall call;
    // Waiters are released with whatever the bits are, as the device's kernel does.
    while(group->waiters.head) {
        KernelTask* t = group->waiters.head;
        // Each released task gets the word as it stands, whether or not its bits are set, and
        // wakes as signaled, so its wait returns this word.
        t->wait_result = group->bits;
        kernel_wake_locked(t, KernelWakeSignaled);
    }
    group->~KernelEventGroup();
}

// With all, every requested bit must be set; otherwise any one is enough. For word 0x5 and bits
// 0x3, all fails and any succeeds.
static bool bits_satisfy(uint32_t word, uint32_t bits, bool all) {
    return all ? (word & bits) == bits : (word & bits) != 0;
}

// Every waiter is checked against the word with the new bits. Bits wanted by clear-on-exit waiters
// are removed only after the whole list is walked, so one waiter's clearing cannot hide them from
// a later one.
uint32_t kernel_event_group_set_bits(KernelEventGroup* g, uint32_t bits) {
    KERNEL_CHECK(g, "null event group");
    KERNEL_CHECK((bits & ~KERNEL_EVENT_GROUP_BITS) == 0, "event group bits out of range");
    KernelCall call;
    g->bits |= bits;
    uint32_t clear = 0;
    KernelTask* t = g->waiters.head;
    while(t) {
        // Read before the wake, since waking removes t from this list.
        KernelTask* next = t->wait_next;
        if(bits_satisfy(g->bits, t->wait_bits, t->wait_all)) {
            t->wait_result = g->bits;
            if(t->wait_clear) clear |= t->wait_bits;
            kernel_wake_locked(t, KernelWakeSignaled);
        }
        t = next;
    }
    g->bits &= ~clear;
    // Returns the word after clearing, so it can differ from what the woken tasks received.
    // Example: 0x4 plus 0x19 gives 0x1D; waiters on 0x3 (clearing) and 0xC both get 0x1D, and the
    // call returns 0x1C.
    return g->bits;
}

static void event_group_set_deferred(void* group, uint32_t bits) {
    kernel_event_group_set_bits(static_cast<KernelEventGroup*>(group), bits);
}

// Sets nothing itself. The change is queued as a function call for the timer task, so the bits
// appear only when that task runs; the result is that of queuing the call.
bool kernel_event_group_set_bits_from_isr(
    KernelEventGroup* group, uint32_t bits, bool* higher_priority_woken) {
    KERNEL_CHECK(group, "null event group");
    return kernel_timer_pend_function_call_from_isr(
        event_group_set_deferred, group, bits, higher_priority_woken);
}

// Returns the word as it was before clearing, so the caller can see which bits were set.
uint32_t kernel_event_group_clear_bits(KernelEventGroup* g, uint32_t bits) {
    KERNEL_CHECK(g, "null event group");
    KERNEL_CHECK((bits & ~KERNEL_EVENT_GROUP_BITS) == 0, "event group bits out of range");
    KernelCall call;
    uint32_t before = g->bits;
    g->bits &= ~bits;
    return before;
}

uint32_t kernel_event_group_get_bits(const KernelEventGroup* g) {
    KernelCall call;
    return g->bits;
}

// Blocks at most once. A satisfied condition returns at once; otherwise the task waits until
// set_bits meets its condition, the group is deleted, or the timeout ends. Success and timeout
// both return a word, so callers must test the bits themselves.
uint32_t kernel_event_group_wait_bits(
    KernelEventGroup* g, uint32_t bits, bool clear_on_exit, bool wait_all, uint32_t timeout) {
    KERNEL_CHECK(g, "null event group");
    KERNEL_CHECK(bits != 0 && (bits & ~KERNEL_EVENT_GROUP_BITS) == 0, "bad event group wait");
    check_isr(false, "event group wait from an interrupt");
    KernelCall call;
    if(bits_satisfy(g->bits, bits, wait_all)) {
        uint32_t word = g->bits;
        // The word is captured before the clear, so it still shows the bits that satisfied the
        // wait.
        if(clear_on_exit) g->bits &= ~bits;
        return word;
    }
    if(timeout == 0) return g->bits;
    KernelTask* self = kernel_self_checked("event group wait outside a task");
    // set_bits reads these fields when it walks the wait list, to judge this task's condition and
    // to know which bits to clear.
    self->wait_bits = bits;
    self->wait_all = wait_all;
    self->wait_clear = clear_on_exit;
    // A signaled wake returns the word that set_bits saw before its clearing; any other end
    // returns the current word.
    if(kernel_block_locked(&g->waiters, timeout) == KernelWakeSignaled) return self->wait_result;
    return g->bits;
}

// ---- Stream buffers -------------------------------------------------------------------------

struct KernelStreamBuffer {
    // Caller-owned byte ring of size bytes.
    uint8_t* buffer;
    size_t size;
    // Number of buffered bytes at which a blocked reader is woken; clamped to 1..size at creation.
    size_t trigger;
    // Index of the oldest unread byte. count bytes follow it, wrapping at size.
    size_t head;
    size_t count;
    KernelWaitList readers;
    KernelWaitList writers;
};

KernelStreamBuffer* kernel_stream_buffer_create(
    KernelStreamBufferStorage* storage, size_t size, size_t trigger_level, uint8_t* buffer) {
    static_assert(sizeof(KernelStreamBuffer) <= sizeof(KernelStreamBufferStorage), "grow");
    KERNEL_CHECK(storage && buffer && size > 0, "bad stream buffer parameters");
    KernelStreamBuffer* s = new(storage) KernelStreamBuffer();
    s->buffer = buffer;
    s->size = size;
    // Out-of-range levels are clamped rather than refused. With size 16, a level of 0 becomes 1
    // and a level of 20 becomes 16.
    s->trigger = std::clamp<size_t>(trigger_level, 1, size);
    return s;
}

void kernel_stream_buffer_delete(KernelStreamBuffer* stream) {
    KernelCall call;
    KERNEL_CHECK(!stream->readers.head && !stream->writers.head, "deleting a busy stream buffer");
    stream->~KernelStreamBuffer();
}

// Copies as many bytes as fit, one at a time so the index can wrap. With size 8, head 6 and count
// 1, three bytes land at indices 7, 0 and 1. Returns the number written, which is 0 when the
// buffer is full.
static size_t stream_write_locked(KernelStreamBuffer* s, const void* data, size_t length) {
    size_t n = std::min(length, s->size - s->count);
    const uint8_t* src = static_cast<const uint8_t*>(data);
    for(size_t i = 0; i < n; i++) s->buffer[(s->head + s->count + i) % s->size] = src[i];
    s->count += n;
    return n;
}

// Reads up to length bytes starting at head, wrapping the same way, and advances head past them.
static size_t stream_read_locked(KernelStreamBuffer* s, void* data, size_t length) {
    size_t n = std::min(length, s->count);
    uint8_t* dst = static_cast<uint8_t*>(data);
    for(size_t i = 0; i < n; i++) dst[i] = s->buffer[(s->head + i) % s->size];
    s->head = (s->head + n) % s->size;
    s->count -= n;
    return n;
}

// Waits only while the whole message does not fit, then writes whatever fits, so the write can be
// partial or zero once the timeout ends. A length above size never fits, so with a nonzero timeout
// it always waits out the timeout first.
size_t kernel_stream_buffer_send(
    KernelStreamBuffer* s, const void* data, size_t length, uint32_t timeout) {
    KERNEL_CHECK(s && data, "stream buffer send without buffer or data");
    check_isr(false, "blocking stream buffer send from an interrupt");
    KernelCall call;
    KernelTimeout deadline = kernel_timeout_begin_locked(timeout);
    uint32_t remaining = 0;
    while(s->size - s->count < length && timeout != 0 &&
          kernel_timeout_remaining_locked(&deadline, &remaining)) {
        kernel_block_locked(&s->writers, remaining);
    }
    size_t n = stream_write_locked(s, data, length);
    // A reader is woken only when the buffered bytes reach the trigger level; smaller amounts
    // leave it blocked.
    if(n > 0 && s->count >= s->trigger && s->readers.head) wake_first(&s->readers);
    return n;
}

// Never blocks: writes what fits and wakes a reader under the same trigger rule.
size_t kernel_stream_buffer_send_from_isr(
    KernelStreamBuffer* s, const void* data, size_t length, bool* higher_priority_woken) {
    KERNEL_CHECK(s && data, "stream buffer send without buffer or data");
    KernelCall call;
    size_t n = stream_write_locked(s, data, length);
    if(n > 0 && s->count >= s->trigger && s->readers.head) {
        report_woken(wake_first(&s->readers), higher_priority_woken);
    }
    return n;
}

// Waits only until at least one byte is present, not until the trigger level, then returns up to
// length bytes. A result of 0 means the wait ended with nothing buffered.
size_t kernel_stream_buffer_receive(
    KernelStreamBuffer* s, void* data, size_t length, uint32_t timeout) {
    KERNEL_CHECK(s && data, "stream buffer receive without buffer or data");
    check_isr(false, "blocking stream buffer receive from an interrupt");
    KernelCall call;
    KernelTimeout deadline = kernel_timeout_begin_locked(timeout);
    uint32_t remaining = 0;
    while(s->count == 0 && timeout != 0 &&
          kernel_timeout_remaining_locked(&deadline, &remaining)) {
        kernel_block_locked(&s->readers, remaining);
    }
    size_t n = stream_read_locked(s, data, length);
    // Reading frees space, so one writer is woken to retry its fit check.
    if(n > 0 && s->writers.head) wake_first(&s->writers);
    return n;
}

size_t kernel_stream_buffer_receive_from_isr(
    KernelStreamBuffer* s, void* data, size_t length, bool* higher_priority_woken) {
    KERNEL_CHECK(s && data, "stream buffer receive without buffer or data");
    KernelCall call;
    size_t n = stream_read_locked(s, data, length);
    if(n > 0 && s->writers.head) report_woken(wake_first(&s->writers), higher_priority_woken);
    return n;
}

size_t kernel_stream_buffer_bytes_available(const KernelStreamBuffer* s) {
    KernelCall call;
    return s->count;
}

size_t kernel_stream_buffer_spaces_available(const KernelStreamBuffer* s) {
    KernelCall call;
    return s->size - s->count;
}

size_t kernel_stream_buffer_get_trigger_level(const KernelStreamBuffer* s) {
    // Read without the lock: trigger is fixed at creation.
    return s->trigger;
}

// Returns false and changes nothing while any task is blocked on the buffer; otherwise drops all
// buffered bytes.
bool kernel_stream_buffer_reset(KernelStreamBuffer* s) {
    KernelCall call;
    if(s->readers.head || s->writers.head) return false;
    s->head = 0;
    s->count = 0;
    return true;
}

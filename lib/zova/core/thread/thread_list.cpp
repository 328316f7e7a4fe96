/*
 * Builds a table of kernel tasks for display and keeps its rows across repeated enumerations, so
 * that each task's run-time counter can be differenced into a CPU share. zova_thread_enumerate
 * suspends the scheduler and copies the kernel's task status into a temporary array. It then finds
 * or creates one row per task through the id map and refreshes that row's fields. Finally it drops
 * the rows this pass did not touch and computes CPU percentages from the two most recent samples.
 * Rows own the texts that their items point at. CPU and ISR figures are only meaningful after at
 * least two enumerations.
 */
#include <map>
#include <new>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "zova/core/check.h"
#include "zova/core/kernel/kernel.h"
#include "zova/core/memmgr/memmgr.h"
#include "zova/core/thread/thread.h"

namespace {

// One row with the texts it points at.
struct ThreadListEntry {
    // The item's name and app_id point into the two strings below. Those pointers stay valid until
    // the next enumeration reassigns the strings or the row is deleted.
    ZovaThreadListItem item = {};
    std::string name;
    std::string app_id;
    uint32_t generation = 0;  // enumeration that last saw the task
};

// The result is stored in item.state. Every text returned is a literal with static lifetime, and
// any state value outside the listed cases yields "?".
const char* thread_state_text(KernelTaskState state) {
    switch(state) {
    case KernelTaskStateRunning:
        return "Running";
    case KernelTaskStateReady:
        return "Ready";
    case KernelTaskStateBlocked:
        return "Blocked";
    case KernelTaskStateSuspended:
        return "Suspended";
    case KernelTaskStateDeleted:
        return "Deleted";
    case KernelTaskStateInvalid:
        return "Invalid";
    }
    return "?";
}

}  // namespace

struct ZovaThreadList {
    // Rows are separately heap-allocated, so the pointers shared with search survive growth of
    // this vector and its rebuild at the end of each enumeration.
    std::vector<ThreadListEntry*> items;  // first-seen order
    // Holds the same row pointers as items, keyed by task id, and owns none of them. Rows are
    // deleted only through items, with this map kept in step.
    std::map<ZovaThreadId, ThreadListEntry*> search;
    // Each enumeration shifts current into previous, so the differences in both pairs cover the
    // interval between the last two enumerations.
    uint64_t runtime_previous = 0;
    uint64_t runtime_current = 0;
    uint64_t isr_previous = 0;
    uint64_t isr_current = 0;
    uint32_t generation = 0;
};

// The caller owns the list and releases it with zova_thread_list_free.
ZovaThreadList* zova_thread_list_alloc(void) {
    return new ZovaThreadList();
}

// Only items is walked, because search holds the same pointers and deleting through both would
// free each row twice.
void zova_thread_list_free(ZovaThreadList* list) {
    zova_check(list);
    for(ThreadListEntry* entry : list->items) delete entry;
    delete list;
}

size_t zova_thread_list_size(const ZovaThreadList* list) {
    zova_check(list);
    return list->items.size();
}

// The pointer stays usable until the next enumeration, which may delete the row, or until the list
// is freed.
ZovaThreadListItem* zova_thread_list_get_at(ZovaThreadList* list, size_t index) {
    zova_check(list);
    zova_check(index < list->items.size());
    return &list->items[index]->item;
}

bool zova_thread_enumerate(ZovaThreadList* list) {
    zova_check(list);
    // Must run on a task with interrupts unmasked, because it suspends the scheduler and allocates
    // memory.
    zova_check(!zova_kernel_is_irq_or_masked());

    // The scheduler stays suspended for the whole pass, from the task count through the snapshot
    // to the per-task lookups, so the task set cannot change part-way through.
    kernel_scheduler_suspend();
    const uint32_t tick = kernel_tick_get();
    // Removal goes by an enumeration counter: two enumerations within one tick must still
    // drop a task that ended in between.
    const uint32_t generation = ++list->generation;

    const uint32_t capacity = kernel_task_count();
    // The array gets at least one slot so that new[] never receives a zero size.
    KernelTaskStatus* rows = new(std::nothrow) KernelTaskStatus[capacity ? capacity : 1u];
    if(rows == nullptr) {
        // On allocation failure the rows are left as they were; only the generation counter has
        // advanced.
        kernel_scheduler_resume();
        return false;
    }
    uint64_t runtime_total = 0;
    const uint32_t count = kernel_task_snapshot(rows, capacity, &runtime_total);

    for(uint32_t i = 0; i < count; i++) {
        const KernelTaskStatus& row = rows[i];
        ThreadListEntry* entry = nullptr;
        // A task seen for the first time gets a new row appended to items, which keeps rows in
        // first-seen order across calls.
        auto found = list->search.find(row.task);
        if(found == list->search.end()) {
            entry = new ThreadListEntry();
            list->items.push_back(entry);
            list->search.emplace(row.task, entry);
        } else {
            entry = found->second;
        }

        ZovaThreadListItem& item = entry->item;
        // Slot 1 of the task's local storage holds the ZovaThread pointer. Tasks that are not
        // ZovaThreads read null here.
        item.thread = static_cast<ZovaThread*>(kernel_task_tls_get(row.task, 1u));
        item.task = row.task;
        entry->app_id = zova_thread_get_appid(row.task);
        entry->name = row.name ? row.name : "";
        item.app_id = entry->app_id.c_str();
        item.name = entry->name.c_str();
        item.priority = static_cast<uint8_t>(row.priority);
        item.stack_address = reinterpret_cast<uintptr_t>(row.stack_start);
        const size_t heap = memmgr_heap_get_thread_memory(row.task);
        // A task whose heap is not traced reports 0 rather than the untraced marker.
        item.heap = heap == MEMMGR_HEAP_UNTRACED ? 0u : heap;
        item.stack_size = row.stack_bytes;
        item.stack_min_free = row.stack_min_free;
        item.state = thread_state_text(row.state);
        // Current shifts into previous before the new run time is stored. On a fresh row, previous
        // therefore becomes 0, which the CPU step below treats as the first sight.
        item.counter_previous = item.counter_current;
        item.counter_current = row.runtime_us;
        item.tick = tick;
        entry->generation = generation;
    }
    delete[] rows;

    list->runtime_previous = list->runtime_current;
    list->runtime_current = runtime_total;
    list->isr_previous = list->isr_current;
    list->isr_current = kernel_isr_time_us();
    const uint64_t runtime_delta = list->runtime_current - list->runtime_previous;

    // Surviving rows are copied into a new vector in one pass, which keeps their first-seen order
    // without erasing from the middle of items.
    std::vector<ThreadListEntry*> kept;
    kept.reserve(list->items.size());
    for(ThreadListEntry* entry : list->items) {
        ZovaThreadListItem& item = entry->item;
        // A row this pass did not update belongs to a task that has ended. Its map key is erased
        // before the row is freed.
        if(entry->generation != generation) {
            list->search.erase(item.task);
            delete entry;
            continue;
        }
        // Example: a task that ran 20000 us while all tasks together ran 25000 us gets 80%. A zero
        // counter on either side, or no elapsed total, leaves the share at 0, and any result above
        // 200 is also reported as 0.
        const uint64_t delta = item.counter_current - item.counter_previous;
        item.cpu = 0.0f;
        if(delta != 0u && item.counter_previous != 0u && item.counter_current != 0u &&
           runtime_delta != 0u) {
            const float cpu = static_cast<float>(delta) / static_cast<float>(runtime_delta) * 100.0f;
            item.cpu = cpu > 200.0f ? 0.0f : cpu;
        }
        kept.push_back(entry);
    }
    list->items.swap(kept);

    kernel_scheduler_resume();
    return true;
}

// Returns a fraction rather than a percentage: the ISR time between the last two enumerations
// divided by the total run time over the same interval. Before a second sample exists, or when no
// run time has elapsed, it returns 0.
float zova_thread_list_get_isr_time(const ZovaThreadList* list) {
    zova_check(list);
    const uint64_t runtime_delta = list->runtime_current - list->runtime_previous;
    if(runtime_delta == 0u) return 0.0f;
    return static_cast<float>(list->isr_current - list->isr_previous) /
           static_cast<float>(runtime_delta);
}

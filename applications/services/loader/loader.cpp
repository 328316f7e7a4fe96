/*
 * Starts the loader service and brings the system up. loader_srv allocates the Loader with its
 * event loop and publishes it under RECORD_LOADER. It then runs every system start hook on a
 * thread of its own and waits for all of them. Next it looks up the autorun application by name or
 * application id across four tables and starts it if found. Finally it hands control to the event
 * loop. Application threads get heap tracing on or off according to the HAL's heap track mode.
 */
#include "services/loader/loader.h"

#include <cstring>

#include "services/loader/loader_i.h"
#include "zova/core/check.h"
#include "zova/core/log/log.h"
#include "zova/core/memmgr/memmgr.h"
#include "zova/core/record/record.h"
#include "zova_hal/memory/zova_hal_memory.h"

#define TAG "Loader"

#define LOADER_HOOK_STACK_SIZE 2048u

namespace {

// Only event_loop is set here; loader_srv publishes the object as a record after this returns.
Loader* loader_alloc() {
    auto* loader = static_cast<Loader*>(zova_malloc(sizeof(Loader)));
    loader->event_loop = zova_event_loop_alloc();
    return loader;
}

// Thread body for one start hook. Context points at the hook's entry in the caller's table. That
// entry stays valid because loader_run_system_start_hooks joins every thread before it returns.
int32_t loader_hook_thread(void* context) {
    const VantorOnSystemStart hook = *static_cast<const VantorOnSystemStart*>(context);
    hook();
    return 0;
}

// Starts the application of `row` without arguments on a thread of its own.
void loader_start_application(Loader* loader, const VantorInternalApplication* row) {
    ZOVA_LOG_I(TAG, "Starting %s", row->name);
    // The row's stack size is narrowed to 32 bits, and the application gets a null context.
    ZovaThread* thread = zova_thread_alloc_ex(
        row->name, static_cast<uint32_t>(row->stack_size), row->app, nullptr);
    zova_thread_set_appid(thread, row->appid);
    // Heap tracing follows the HAL's mode, so any mode other than None traces the application's
    // heap.
    if(zova_hal_memory_get_heap_track_mode() != ZovaHalMemoryHeapTrackModeNone) {
        zova_thread_enable_heap_trace(thread);
    } else {
        zova_thread_disable_heap_trace(thread);
    }
    // The thread is stored before it starts, so app.thread is already set while the application
    // runs.
    loader->app.thread = thread;
    zova_thread_start(thread);
}

}  // namespace

void loader_run_system_start_hooks(const VantorOnSystemStart* hooks, size_t count) {
    ZOVA_LOG_I(TAG, "Executing system start hooks");
    // A count of 0 still allocates one slot, so calloc is never asked for zero elements. The three
    // loops allocate every thread, then start them all, then join them. Every hook therefore runs
    // at the same time as the others, and a hook that waits on a later one can still finish.
    auto** threads = static_cast<ZovaThread**>(zova_calloc(count ? count : 1, sizeof(ZovaThread*)));
    for(size_t i = 0; i < count; i++) {
        threads[i] = zova_thread_alloc_ex(
            "Hook thread", LOADER_HOOK_STACK_SIZE, loader_hook_thread,
            const_cast<VantorOnSystemStart*>(&hooks[i]));
    }
    for(size_t i = 0; i < count; i++) {
        zova_thread_start(threads[i]);
    }
    for(size_t i = 0; i < count; i++) {
        // Joining in table order means the function returns only after the slowest hook has
        // returned. Each thread is freed once it has been joined.
        zova_thread_join(threads[i]);
        zova_thread_free(threads[i]);
    }
    zova_free(threads);
    ZOVA_LOG_I(TAG, "All start hooks returned");
}

const VantorInternalApplication* loader_find_application(const char* name) {
    zova_check(name);
    struct Table {
        const VantorInternalApplication* rows;
        size_t count;
    };
    // The table order is a priority: a name present in both the settings and the main applications
    // resolves to the settings row.
    const Table tables[] = {
        {VANTOR_SETTINGS_APPS, VANTOR_SETTINGS_APPS_COUNT},
        {VANTOR_SYSTEM_APPS, VANTOR_SYSTEM_APPS_COUNT},
        {VANTOR_DEBUG_APPS, VANTOR_DEBUG_APPS_COUNT},
        {VANTOR_APPS, VANTOR_APPS_COUNT},
    };
    for(const Table& table : tables) {
        for(size_t i = 0; i < table.count; i++) {
            const VantorInternalApplication* row = &table.rows[i];
            // Comparison is exact and case-sensitive, and the first row whose name or id matches
            // wins.
            if(strcmp(row->name, name) == 0 || strcmp(row->appid, name) == 0) return row;
        }
    }
    return nullptr;
}

int32_t loader_srv(void* p) {
    (void)p;
    Loader* loader = loader_alloc();
    // The record exists before the hooks and the autorun application run, so both can open
    // "loader".
    zova_record_create(RECORD_LOADER, loader);

    loader_run_system_start_hooks(VANTOR_ON_SYSTEM_START, VANTOR_ON_SYSTEM_START_COUNT);

    // An empty autorun name means no application is started at boot.
    if(VANTOR_AUTORUN_APP_NAME[0] != '\0') {
        ZOVA_LOG_I(TAG, "Starting autorun app: %s", VANTOR_AUTORUN_APP_NAME);
        const VantorInternalApplication* row = loader_find_application(VANTOR_AUTORUN_APP_NAME);
        if(row) {
            loader_start_application(loader, row);
        } else {
            ZOVA_LOG_E(TAG, "Application \"%s\" not found", VANTOR_AUTORUN_APP_NAME);
        }
    }

    zova_event_loop_run(loader->event_loop);
    return 0;
}

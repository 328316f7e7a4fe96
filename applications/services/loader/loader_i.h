// Loader internals, shared with its tests.
#pragma once

#include <cstddef>

#include "applications.h"
#include "zova/core/event_loop/event_loop.h"
#include "zova/core/thread/thread.h"

// The running application.
typedef struct {
    ZovaThread* thread;  // null while none runs
} LoaderAppData;

// The loader service object. This is its start-up part: the request queue, the event channel
// and the handling of starts, stops and ends of applications come with the rest of the loader.
struct Loader {
    ZovaEventLoop* event_loop;
    LoaderAppData app;
};

// Runs `count` hooks at once, one "Hook thread" (2048 bytes) each, then joins and frees the
// threads in table order. Logs before and after.
void loader_run_system_start_hooks(const VantorOnSystemStart* hooks, size_t count);

// The row whose name or application id equals `name` exactly, searching the settings, system,
// debug and main applications in that order; null when there is none.
const VantorInternalApplication* loader_find_application(const char* name);

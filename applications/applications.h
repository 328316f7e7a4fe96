// The tables of everything the firmware runs: the services started at boot, the applications
// the loader starts by name, and the hooks run once the system has started.
//
// Each table has a count constant of its own; code walks a table only up to its count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zova/core/thread/thread.h"

typedef enum {
    VantorInternalApplicationFlagDefault = 0,
    VantorInternalApplicationFlagInsomniaSafe = 1,  // may run while the system sleeps deeply
} VantorInternalApplicationFlag;

// One row of a service or application table.
typedef struct {
    ZovaThreadCallback app;  // body of the thread
    const char* name;        // thread name; the name the loader and `top` know it by
    const char* appid;       // application id stamped on the thread
    size_t stack_size;       // bytes, a multiple of 4
    VantorInternalApplicationFlag flags;
} VantorInternalApplication;

// A system start hook: run once, on a thread of its own, after the loader has started.
typedef void (*VantorOnSystemStart)(void);

// Services, started in this order at boot.
extern const VantorInternalApplication* const VANTOR_SERVICES;
extern const size_t VANTOR_SERVICES_COUNT;

// Main applications.
extern const VantorInternalApplication* const VANTOR_APPS;
extern const size_t VANTOR_APPS_COUNT;

// System applications.
extern const VantorInternalApplication* const VANTOR_SYSTEM_APPS;
extern const size_t VANTOR_SYSTEM_APPS_COUNT;

// Diagnostic applications.
extern const VantorInternalApplication* const VANTOR_DEBUG_APPS;
extern const size_t VANTOR_DEBUG_APPS_COUNT;

// Settings applications.
extern const VantorInternalApplication* const VANTOR_SETTINGS_APPS;
extern const size_t VANTOR_SETTINGS_APPS_COUNT;

// System start hooks, in order of creation.
extern const VantorOnSystemStart* const VANTOR_ON_SYSTEM_START;
extern const size_t VANTOR_ON_SYSTEM_START_COUNT;

// Name or application id of the application the loader starts after the hooks; empty: none.
extern const char VANTOR_AUTORUN_APP_NAME[];

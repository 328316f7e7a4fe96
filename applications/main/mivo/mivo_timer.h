// MIVO timer engine: counts work and rest intervals down in whole seconds on a thread of its
// own ("MivoTimer") and reports every change to one listener.
//
// Every function except mivo_timer_alloc, mivo_timer_free and mivo_timer_get_mode_names is a
// synchronous request: it returns only after the engine thread has carried it out, and the
// engine's state is touched by that thread alone. The listener's callback runs on the engine
// thread; it must return quickly and must not send a request to the same engine.
//
// Misuse (a null engine or result pointer, a mode or state outside its enumeration) crashes.
#pragma once

#include <cstdint>

typedef enum : uint8_t {
    MivoTimerModeInfinite = 0,  // no countdown: the work state is held until stopped
    MivoTimerModeSimple = 1,    // one work interval of `time_mn` minutes
    MivoTimerModeInterval = 2,  // work and rest intervals, `cycle_count` work intervals in all
    MivoTimerModeMax = 3,
} MivoTimerMode;

typedef enum : uint8_t {
    MivoTimerStateIdle = 0,
    MivoTimerStateWork = 1,
    MivoTimerStateRest = 2,
    MivoTimerStateMax = 3,
} MivoTimerState;

typedef struct {
    MivoTimerMode mode;         // taken over at the next start
    uint32_t time_mn;           // the single interval of Simple mode
    uint32_t work_time_mn;      // a work interval of Interval mode
    uint32_t rest_time_mn;      // a rest interval of Interval mode
    uint32_t cycle_count;       // work intervals in one Interval run
    bool enable_autostart;      // the next interval starts by itself
    bool enable_demo_mode;      // accelerated countdown
} MivoTimerConfig;

typedef struct {
    uint32_t elapsed_s;  // seconds counted in the current interval
    uint32_t remain_s;   // seconds left in it
} MivoTimerTime;

typedef struct {
    uint32_t done_count;   // work intervals completed in the current Interval run
    uint32_t total_count;  // the configured cycle count
} MivoTimerCycles;

typedef enum : uint8_t {
    MivoTimerEventTypeTick = 0,
    MivoTimerEventTypeModeChanged = 1,
    MivoTimerEventTypeStateChanged = 2,
    MivoTimerEventTypeIntervalEnded = 3,
    MivoTimerEventTypeMax = 4,
} MivoTimerEventType;

typedef struct {
    MivoTimerEventType type;
    union {
        MivoTimerTime time;    // Tick
        MivoTimerMode mode;    // ModeChanged
        MivoTimerState state;  // StateChanged
        bool is_force_ended;   // IntervalEnded
    };
} MivoTimerEvent;

// The event lives only for the duration of the call.
typedef void (*MivoTimerCallback)(const MivoTimerEvent* event, void* context);

typedef struct MivoTimer MivoTimer;

// The configuration every new engine starts with: Interval mode, 20 minutes single, 20 work,
// 5 rest, 3 cycles, no autostart, no demo mode.
extern const MivoTimerConfig mivo_timer_default_config;

// Allocates the engine and starts its thread; requests may follow at once.
MivoTimer* mivo_timer_alloc(void);

// Stops the engine's loop, joins and frees its thread, frees the engine.
void mivo_timer_free(MivoTimer* timer);

// Sets (or, with a null callback, clears) the listener.
void mivo_timer_set_callback(MivoTimer* timer, MivoTimerCallback callback, void* context);

MivoTimerState mivo_timer_get_state(MivoTimer* timer);
void mivo_timer_get_cycles(MivoTimer* timer, MivoTimerCycles* cycles);
void mivo_timer_get_config(MivoTimer* timer, MivoTimerConfig* config);
// Elapsed and remaining seconds of the current interval.
void mivo_timer_get_time(MivoTimer* timer, MivoTimerTime* time);

// Replaces the configuration: the mode applies at the next start, the interval lengths when
// the next interval begins, the rest at once. State, time and running are left as they are.
void mivo_timer_set_config(MivoTimer* timer, const MivoTimerConfig* config);

// Starts a run from Idle, or (re)starts the waiting or paused interval.
void mivo_timer_start(MivoTimer* timer);

// Goes Idle without publishing; cycles and time keep their values until the next start.
void mivo_timer_stop(MivoTimer* timer);

// Pauses a running engine or resumes a paused or waiting one; publishes nothing.
void mivo_timer_toggle(MivoTimer* timer);

// Moves a running engine on to its next interval at once.
void mivo_timer_skip(MivoTimer* timer);

// Lengthens (positive) or shortens (negative) the running interval by `time_mn` minutes,
// snapping to a multiple of that step, within 5 minutes to 24 hours.
void mivo_timer_add_time(MivoTimer* timer, int32_t time_mn);

// The display names of the three modes ("Off", "Simple", "Interval"), indexed by mode.
const char* const* mivo_timer_get_mode_names(void);

// The display name of a mode and the name of a state, as log lines show them.
const char* mivo_timer_get_mode_name(MivoTimerMode mode);
const char* mivo_timer_get_state_name(MivoTimerState state);

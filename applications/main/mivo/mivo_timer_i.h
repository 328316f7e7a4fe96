// The engine object and its request messages, shared by the engine thread and the request
// functions.
#pragma once

#include "main/mivo/mivo_timer.h"
#include "zova/core/event_loop/event_loop.h"
#include "zova/core/sync/event_flag.h"
#include "zova/core/sync/message_queue.h"
#include "zova/core/thread/thread.h"

#define MIVO_TIMER_THREAD_NAME "MivoTimer"
#define MIVO_TIMER_STACK_SIZE 1024u
#define MIVO_TIMER_TICK_MS 1000u

struct MivoTimer {
    ZovaThread* thread;
    ZovaEventLoop* event_loop;
    ZovaEventLoopTimer* timer;  // the tick, period 1000 ms when armed
    ZovaMessageQueue* message_queue;
    ZovaEventFlag* ready;  // set by the engine thread once it takes requests
    MivoTimerCallback callback;
    void* callback_context;
    uint32_t cycles_done;
    MivoTimerConfig config;
    MivoTimerTime time;
    MivoTimerMode mode;  // the active mode, taken from config.mode at each start
    MivoTimerState state;
    bool timer_running;      // counting (tick armed, or the Infinite work state held)
    bool next_state_forced;  // the last state change came from a start or a skip
};

typedef enum : uint8_t {
    MivoTimerMessageTypeStart = 0,
    MivoTimerMessageTypeStop = 1,
    MivoTimerMessageTypeGetConfig = 2,
    MivoTimerMessageTypeSetConfig = 3,
    MivoTimerMessageTypeGetState = 4,
    MivoTimerMessageTypeGetTime = 5,
    MivoTimerMessageTypeGetCycles = 6,
    MivoTimerMessageTypeSetCallback = 7,
    MivoTimerMessageTypeAddTime = 8,
    MivoTimerMessageTypeToggle = 9,
    MivoTimerMessageTypeSkip = 10,
    MivoTimerMessageTypeMax = 11,
} MivoTimerMessageType;

typedef struct {
    MivoTimerCallback callback;
    void* context;
} MivoTimerListener;

typedef struct {
    MivoTimerMessageType type;
    union {
        MivoTimerState* state;
        MivoTimerTime* time;
        MivoTimerCycles* cycles;
        MivoTimerConfig* config;
        const MivoTimerConfig* new_config;
        const MivoTimerListener* listener;
        int32_t add_time_mn;
    } data;
    ZovaEventFlag* lock;  // set to 1 once the engine thread has handled the message
} MivoTimerMessage;

// Posts `message` and waits until the engine thread has handled it.
void mivo_timer_request(MivoTimer* timer, MivoTimerMessage* message);

// The engine thread's body.
int32_t mivo_timer_thread(void* context);

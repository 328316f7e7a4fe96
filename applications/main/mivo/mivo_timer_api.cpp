// The engine's public functions: allocation, and one synchronous request per operation.
#include "main/mivo/mivo_timer.h"
#include "main/mivo/mivo_timer_i.h"
#include "zova/core/check.h"
#include "zova/core/memmgr/memmgr.h"

// Allocates a fresh event flag for each request, posts the message and blocks until the engine
// thread sets bit 1, then frees the flag. The message and the caller's locals that its data
// pointers reference stay alive only because of this wait, so the engine can read and write them
// directly. A null engine fails the check here before anything is posted.
void mivo_timer_request(MivoTimer* timer, MivoTimerMessage* message) {
    zova_check(timer);
    message->lock = zova_event_flag_alloc();
    zova_check(zova_message_queue_put(timer->message_queue, message, ZovaWaitForever) == ZovaStatusOk);
    zova_event_flag_wait(message->lock, 1, ZovaFlagWaitAny, ZovaWaitForever);
    zova_event_flag_free(message->lock);
}

namespace {

// For requests that carry no data; the zero-initialised message leaves the data union unused.
void request(MivoTimer* timer, MivoTimerMessageType type) {
    MivoTimerMessage message{};
    message.type = type;
    mivo_timer_request(timer, &message);
}

}  // namespace

MivoTimer* mivo_timer_alloc(void) {
    auto* timer = static_cast<MivoTimer*>(zova_malloc(sizeof(MivoTimer)));
    timer->ready = zova_event_flag_alloc();
    timer->thread = zova_thread_alloc_ex(
        MIVO_TIMER_THREAD_NAME, MIVO_TIMER_STACK_SIZE, mivo_timer_thread, timer);
    zova_thread_start(timer->thread);
    // The thread owns its loop, tick and queue; requests are taken once it has made them.
    zova_event_flag_wait(timer->ready, 1, ZovaFlagWaitAny, ZovaWaitForever);
    // The flag is needed only for the start-up handshake, so it is released and the field cleared
    // at once.
    zova_event_flag_free(timer->ready);
    timer->ready = nullptr;
    return timer;
}

// The loop is stopped directly, not through a request message. The join must come before
// zova_free, because the engine thread reads the struct until its body returns.
void mivo_timer_free(MivoTimer* timer) {
    zova_check(timer);
    zova_event_loop_stop(timer->event_loop);
    zova_thread_join(timer->thread);
    zova_thread_free(timer->thread);
    zova_free(timer);
}

void mivo_timer_set_callback(MivoTimer* timer, MivoTimerCallback callback, void* context) {
    // The listener is a local whose address goes into the message. The engine has to take the
    // callback and context out of it while handling the request, since it is gone once this
    // function returns.
    const MivoTimerListener listener = {callback, context};
    MivoTimerMessage message{};
    message.type = MivoTimerMessageTypeSetCallback;
    message.data.listener = &listener;
    mivo_timer_request(timer, &message);
}

MivoTimerState mivo_timer_get_state(MivoTimer* timer) {
    // The engine overwrites this value; Idle is only its starting value.
    MivoTimerState state = MivoTimerStateIdle;
    MivoTimerMessage message{};
    message.type = MivoTimerMessageTypeGetState;
    message.data.state = &state;
    mivo_timer_request(timer, &message);
    return state;
}

void mivo_timer_get_cycles(MivoTimer* timer, MivoTimerCycles* cycles) {
    zova_check(cycles);
    MivoTimerMessage message{};
    message.type = MivoTimerMessageTypeGetCycles;
    message.data.cycles = cycles;
    mivo_timer_request(timer, &message);
}

void mivo_timer_get_config(MivoTimer* timer, MivoTimerConfig* config) {
    zova_check(config);
    MivoTimerMessage message{};
    message.type = MivoTimerMessageTypeGetConfig;
    message.data.config = config;
    mivo_timer_request(timer, &message);
}

void mivo_timer_get_time(MivoTimer* timer, MivoTimerTime* time) {
    zova_check(time);
    MivoTimerMessage message{};
    message.type = MivoTimerMessageTypeGetTime;
    message.data.time = time;
    mivo_timer_request(timer, &message);
}

void mivo_timer_set_config(MivoTimer* timer, const MivoTimerConfig* config) {
    zova_check(config);
    MivoTimerMessage message{};
    message.type = MivoTimerMessageTypeSetConfig;
    message.data.new_config = config;
    mivo_timer_request(timer, &message);
}

void mivo_timer_start(MivoTimer* timer) {
    request(timer, MivoTimerMessageTypeStart);
}

void mivo_timer_stop(MivoTimer* timer) {
    request(timer, MivoTimerMessageTypeStop);
}

void mivo_timer_toggle(MivoTimer* timer) {
    request(timer, MivoTimerMessageTypeToggle);
}

void mivo_timer_skip(MivoTimer* timer) {
    request(timer, MivoTimerMessageTypeSkip);
}

// The signed minute count travels by value in the data union. Zero and negative steps pass through
// unchanged, and the engine does the snapping and limits.
void mivo_timer_add_time(MivoTimer* timer, int32_t time_mn) {
    MivoTimerMessage message{};
    message.type = MivoTimerMessageTypeAddTime;
    message.data.add_time_mn = time_mn;
    mivo_timer_request(timer, &message);
}

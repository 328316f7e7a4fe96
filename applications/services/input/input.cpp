/*
 * Runs the input service thread, which publishes key events on a pubsub record and tracks the
 * absolute state of the buttons and the switch. Producers, whether the intercom callback or
 * callers of input_key_press, input_key_release and input_key_toggle, only set custom-event bits
 * on the service's event loop: bit k for a press of key k and bit k + 12 for its release. The loop
 * thread then turns those bits into Press, Short, Long, Repeat and Release events, using one
 * periodic timer per key. Reads of the absolute state travel through a message queue and a flag,
 * so they are served on the loop thread too.
 */
#include "services/input/input.h"

#include <cstring>
#include <new>

#include "services/intercom/intercom.h"
#include "zova/core/check.h"
#include "zova/core/event_loop/event_loop.h"
#include "zova/core/log/log.h"
#include "zova/core/memmgr/memmgr.h"
#include "zova/core/record/pubsub.h"
#include "zova/core/record/record.h"
#include "zova/core/sync/event_flag.h"
#include "zova/core/sync/message_queue.h"

#define TAG "Input"

#define INPUT_REQUEST_QUEUE_LENGTH 4u
// Equal to the count of keys, so the release bits sit just above the press bits: bits 0 to 11 for
// presses and 12 to 23 for releases.
#define INPUT_RELEASE_SHIFT 12u

typedef enum {
    InputRequestTypeGetAbsState = 0,
} InputRequestType;

typedef struct {
    InputRequestType type;
    ZovaEventFlag* lock;
    union {
        InputAbsoluteState abs_state;
    };
} InputRequest;

typedef struct {
    ZovaEventLoopTimer* press_timer;
    // One number per press, copied from Input::sequence, and carried by every event from that
    // Press to its Release.
    uint32_t sequence;
    InputKey key;
    // Counts timer ticks since the press; after Long it is held at INPUT_LONG_PRESS_COUNTS.
    uint8_t press_counter;
    Input* input;
} InputPinState;

struct Input {
    ZovaPubSub* event_pubsub;
    ZovaEventLoop* event_loop;
    ZovaMessageQueue* request_queue;
    InputPinState pin_states[InputKeyMAX];
    // Grows by one with each press of any key.
    uint32_t sequence;
    InputAbsoluteState absolute_state;
    Intercom* intercom;
};

static const char* const input_key_names[InputKeyMAX] = {
    "InputKeyUp",   "InputKeyDown", "InputKeyRight",  "InputKeyLeft",
    "InputKeyOk",   "InputKeyBack", "InputKeyStart",  "InputKeyMivo",
    "InputKeyCustom", "InputKeyOff", "InputKeyApps",  "InputKeySettings",
};

static const char* const input_type_names[InputTypeMAX] = {
    "InputTypePress", "InputTypeRelease", "InputTypeShort", "InputTypeLong", "InputTypeRepeat",
};

const char* input_get_key_name(InputKey key) {
    zova_check(key < InputKeyMAX);
    return input_key_names[key];
}

const char* input_get_type_name(InputType type) {
    zova_check(type < InputTypeMAX);
    return input_type_names[type];
}

// ---- Service thread -------------------------------------------------------------------------

static void input_update_absolute_state(Input* input, InputKey key, InputType type) {
    zova_check(type == InputTypePress || type == InputTypeRelease);
    // Ok, Back and Start map to bits 0, 1 and 2 of buttons.
    if(key >= InputKeyOk && key <= InputKeyStart) {
        uint8_t bit = static_cast<uint8_t>(1u << (key - InputKeyOk));
        if(type == InputTypePress) {
            input->absolute_state.buttons |= bit;
        } else {
            input->absolute_state.buttons &= static_cast<uint8_t>(~bit);
        }
    } else if(key >= InputKeyMivo && key <= InputKeySettings && type == InputTypePress) {
        input->absolute_state.switch_position = static_cast<InputSwitchPosition>(key - InputKeyMivo);
    }
}

static void input_publish(Input* input, const InputPinState* pin, InputType type) {
    InputEvent event = {};
    event.key = pin->key;
    event.type = type;
    event.sequence_source = 0;
    event.sequence_number = pin->sequence;
    ZOVA_LOG_D(TAG, "%s %s %lu", input_get_key_name(event.key), input_get_type_name(event.type),
               static_cast<unsigned long>(event.sequence_number));
    zova_pubsub_publish(input->event_pubsub, &event);
}

static void input_press_timer_callback(void* context) {
    auto* pin = static_cast<InputPinState*>(context);
    pin->press_counter++;
    // Long is published exactly once. Each later tick pushes the counter one past the limit,
    // publishes Repeat and sets it back, so repeats follow each other at the timer's period.
    if(pin->press_counter == INPUT_LONG_PRESS_COUNTS) {
        input_publish(pin->input, pin, InputTypeLong);
    } else if(pin->press_counter > INPUT_LONG_PRESS_COUNTS) {
        pin->press_counter = INPUT_LONG_PRESS_COUNTS;
        input_publish(pin->input, pin, InputTypeRepeat);
    }
}

static void input_custom_event_callback(uint32_t events, void* context) {
    auto* input = static_cast<Input*>(context);
    // Within each key, the press is handled before the release, so a toggle, which sets both bits,
    // gives Press, Short and Release in one call.
    for(uint8_t k = 0; k < InputKeyMAX; k++) {
        InputPinState* pin = &input->pin_states[k];
        if(events & (1u << k)) {
            pin->sequence = ++input->sequence;
            zova_event_loop_timer_start(pin->press_timer, INPUT_PRESS_TICKS);
            input_update_absolute_state(input, pin->key, InputTypePress);
            input_publish(input, pin, InputTypePress);
        }
        if(events & (1u << (k + INPUT_RELEASE_SHIFT))) {
            // A press timer due in this very tick counts before the release, whichever thread
            // the scheduler ran first.
            if(zova_event_loop_timer_is_running(pin->press_timer) &&
               zova_event_loop_timer_get_remaining_time(pin->press_timer) == 0) {
                input_press_timer_callback(pin);
            }
            zova_event_loop_timer_stop(pin->press_timer);
            // Short is published only when Long was not, that is, for a press released before the
            // long-press count.
            if(pin->press_counter < INPUT_LONG_PRESS_COUNTS) input_publish(input, pin, InputTypeShort);
            // Reset so that the next press of this key starts counting from zero.
            pin->press_counter = 0;
            input_update_absolute_state(input, pin->key, InputTypeRelease);
            input_publish(input, pin, InputTypeRelease);
        }
    }
}

static void input_request_callback(ZovaEventLoopObject* object, void* context) {
    (void)object;
    auto* input = static_cast<Input*>(context);
    InputRequest* request = nullptr;
    // The loop calls this only when the queue holds an item, so a get with no wait must succeed.
    zova_check(zova_message_queue_get(input->request_queue, &request, 0) == ZovaStatusOk);
    zova_check(request->type == InputRequestTypeGetAbsState);
    request->abs_state = input->absolute_state;
    // Wakes the caller blocked in input_get_absolute_state; the request lives on that caller's
    // stack until then.
    zova_event_flag_set(request->lock, 1);
}

// Channel 0 of the intercom: one report per change of a control.
static void input_intercom_rx_callback(const void* data, size_t size, void* context) {
    zova_check(context);
    auto* input = static_cast<Input*>(context);
    if(size != sizeof(InputCommonEvent)) {
        // A fault of the peer: not processed, and it must not take the device down.
        ZOVA_LOG_W(TAG, "Dropped an input report of %u bytes", static_cast<unsigned>(size));
        intercom_channel_count_dropped(input->intercom, IntercomChannelInput);
        return;
    }
    InputCommonEvent report;
    memcpy(&report, data, sizeof(report));
    switch(report.device) {
    case InputDeviceButton: {
        // Button indices from 0 up to InputButtonStart map onto the keys from Ok on; index 1, for
        // example, becomes Ok + 1, which is Back.
        if(report.button.button > InputButtonStart) {
            ZOVA_LOG_W(TAG, "Dropped a report of unknown button %u", static_cast<unsigned>(report.button.button));
            return;
        }
        auto key = static_cast<InputKey>(report.button.button + static_cast<int>(InputKeyOk));
        if(report.button.action == InputActionPress) {
            input_key_press(input, key);
        } else {
            input_key_release(input, key);
        }
        break;
    }
    case InputDeviceSwitch:
        if(report.switch_position >= InputSwitchPositionMAX) {
            ZOVA_LOG_W(TAG, "Dropped a report of unknown switch position %u",
                       static_cast<unsigned>(report.switch_position));
            return;
        }
        // A switch report becomes a toggle of that position's key, so the position is updated by
        // the Press half.
        input_key_toggle(input, static_cast<InputKey>(report.switch_position + static_cast<int>(InputKeyMivo)));
        break;
    case InputDeviceEncoder:
        // Each encoder report is one toggle: a delta above zero gives Up, and any other delta
        // gives Down.
        input_key_toggle(input, report.encoder_delta > 0 ? InputKeyUp : InputKeyDown);
        break;
    default:
        break;
    }
}

int32_t input_srv(void* p) {
    (void)p;
    // Placement new value-initializes the struct, so the counters and the absolute state start at
    // zero.
    auto* input = new(zova_malloc(sizeof(Input))) Input();
    input->event_pubsub = zova_pubsub_alloc();
    input->event_loop = zova_event_loop_alloc();
    input->request_queue = zova_message_queue_alloc(INPUT_REQUEST_QUEUE_LENGTH, sizeof(InputRequest*));
    zova_event_loop_subscribe_message_queue(
        input->event_loop, input->request_queue, ZovaEventLoopEventIn, input_request_callback, input);

    zova_record_create(RECORD_INPUT_EVENTS, input->event_pubsub);

    for(uint8_t k = 0; k < InputKeyMAX; k++) {
        InputPinState* pin = &input->pin_states[k];
        pin->input = input;
        pin->key = static_cast<InputKey>(k);
        pin->press_counter = 0;
        // One periodic timer per key on the service loop, with that key's pin as its context.
        pin->press_timer = zova_event_loop_timer_alloc(
            input->event_loop, input_press_timer_callback, ZovaEventLoopTimerTypePeriodic, pin);
    }

    zova_event_loop_set_custom_event_callback(input->event_loop, input_custom_event_callback, input);
    input->intercom = static_cast<Intercom*>(zova_record_open(RECORD_INTERCOM));
    intercom_set_rx_callback(input->intercom, IntercomChannelInput, input_intercom_rx_callback, input);

    // The service record is created only after every timer and callback is set up.
    zova_record_create(RECORD_INPUT, input);
    zova_event_loop_run(input->event_loop);
    return 0;
}

// ---- Interface ------------------------------------------------------------------------------

void input_key_press(Input* input, InputKey key) {
    zova_check(input && key < InputKeyMAX);
    // Only sets the key's press bit; all the event work happens on the loop thread.
    zova_event_loop_set_custom_event(input->event_loop, 1u << key);
}

void input_key_release(Input* input, InputKey key) {
    zova_check(input && key < InputKeyMAX);
    zova_event_loop_set_custom_event(input->event_loop, 1u << (key + INPUT_RELEASE_SHIFT));
}

void input_key_toggle(Input* input, InputKey key) {
    zova_check(input && key < InputKeyMAX);
    // Sets both bits in one call, which yields a complete press and release.
    zova_event_loop_set_custom_event(
        input->event_loop, (1u << key) | (1u << (key + INPUT_RELEASE_SHIFT)));
}

InputAbsoluteState input_get_absolute_state(Input* input) {
    zova_check(input);
    // The request stays on this stack frame; only a pointer to it goes through the queue.
    InputRequest request = {};
    request.type = InputRequestTypeGetAbsState;
    request.lock = zova_event_flag_alloc();
    InputRequest* pointer = &request;
    zova_check(zova_message_queue_put(input->request_queue, &pointer, ZovaWaitForever) == ZovaStatusOk);
    // Blocks until the loop thread has filled in abs_state and set the flag.
    zova_check(zova_event_flag_wait(request.lock, 1, ZovaFlagWaitAny, ZovaWaitForever) == 1);
    zova_event_flag_free(request.lock);
    return request.abs_state;
}

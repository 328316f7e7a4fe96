// The input service: key events from the device's controls.
//
// The coprocessor reports each change of the three buttons, the mode switch and the encoder
// on intercom channel 0; the service turns them, and keys injected by other parts of the
// system, into Press, Short, Long (after 300 ms), Repeat (every 150 ms after that) and
// Release events with one sequence number per press, published on "input_events".
#pragma once

#include <cstdint>

#define RECORD_INPUT "input"
#define RECORD_INPUT_EVENTS "input_events"

#define INPUT_PRESS_TICKS 150u      // press timer period, ms
#define INPUT_LONG_PRESS_COUNTS 2u  // timer ticks to a Long press (300 ms)

typedef enum : uint8_t {
    InputKeyUp = 0,
    InputKeyDown = 1,
    InputKeyRight = 2,
    InputKeyLeft = 3,
    InputKeyOk = 4,
    InputKeyBack = 5,
    InputKeyStart = 6,
    InputKeyMivo = 7,
    InputKeyCustom = 8,
    InputKeyOff = 9,
    InputKeyApps = 10,
    InputKeySettings = 11,
    InputKeyMAX = 12,
} InputKey;

typedef enum : uint8_t {
    InputTypePress = 0,
    InputTypeRelease = 1,
    InputTypeShort = 2,
    InputTypeLong = 3,
    InputTypeRepeat = 4,
    InputTypeMAX = 5,
} InputType;

typedef struct {
    InputKey key;
    InputType type;
    uint8_t sequence_source;   // always 0
    uint32_t sequence_number;  // the same for every event of one press
} InputEvent;

typedef enum {
    InputButtonMaskOk = 1,
    InputButtonMaskBack = 2,
    InputButtonMaskStart = 4,
} InputButtonMask;

typedef enum : uint8_t {
    InputSwitchPositionMivo = 0,
    InputSwitchPositionStatus = 1,
    InputSwitchPositionOff = 2,
    InputSwitchPositionApps = 3,
    InputSwitchPositionSettings = 4,
    InputSwitchPositionMAX = 5,
} InputSwitchPosition;

typedef struct {
    uint8_t buttons;  // InputButtonMask bits held now
    InputSwitchPosition switch_position;
} InputAbsoluteState;

// The coprocessor's 4-byte report on intercom channel 0.
typedef enum : uint8_t {
    InputDeviceButton = 0,
    InputDeviceSwitch = 1,
    InputDeviceEncoder = 2,
} InputDevice;

typedef enum : uint8_t {
    InputButtonOk = 0,
    InputButtonBack = 1,
    InputButtonStart = 2,
} InputButton;

typedef enum : uint8_t {
    InputActionPress = 0,
    InputActionRelease = 1,
} InputAction;

typedef struct __attribute__((packed)) {
    InputDevice device;
    uint8_t padding;
    union {
        struct __attribute__((packed)) {
            InputButton button;
            InputAction action;
        } button;
        InputSwitchPosition switch_position;
        int16_t encoder_delta;
    };
} InputCommonEvent;
static_assert(sizeof(InputCommonEvent) == 4, "input reports are 4 bytes");

typedef struct Input Input;

// The service thread: creates "input_events" and "input" and runs for ever.
int32_t input_srv(void* p);

// Raise a key's press, release, or both (a complete press) on the service. Never block; any
// thread or interrupt.
void input_key_press(Input* input, InputKey key);
void input_key_release(Input* input, InputKey key);
void input_key_toggle(Input* input, InputKey key);

// The buttons held and the switch position now (blocks until the service answers).
InputAbsoluteState input_get_absolute_state(Input* input);

// "InputKeyOk", "InputTypeShort", ...; other values are fatal.
const char* input_get_key_name(InputKey key);
const char* input_get_type_name(InputType type);

// General-purpose pins.
//
// On the host every named pin is a line model: its level is the wired result of what this
// processor drives and what the devices on the line drive (open-drain lines are pulled up
// outside). Device models drive and watch lines from the far side; an edge that matches the
// pin's interrupt mode calls the pin's callback in interrupt context.
#pragma once

#include <cstdint>

typedef struct {
    uint8_t index;     // row in the board's pin table
    const char* name;  // the schematic's net name
} ZovaHalGpioPin;

typedef enum {
    GpioModeInput = 0,
    GpioModeOutputPushPull = 1,
    GpioModeOutputOpenDrain = 2,
    GpioModeAltFunctionPushPull = 3,
    GpioModeAltFunctionOpenDrain = 4,
    GpioModeAnalog = 5,
    GpioModeInterruptRise = 6,
    GpioModeInterruptFall = 7,
    GpioModeInterruptRiseFall = 8,
} GpioMode;

typedef enum {
    GpioPullNo = 0,
    GpioPullUp = 1,
    GpioPullDown = 2,
} GpioPull;

typedef enum {
    GpioSpeedLow = 0,
    GpioSpeedMedium = 1,
    GpioSpeedHigh = 2,
    GpioSpeedVeryHigh = 3,
} GpioSpeed;

typedef void (*ZovaHalGpioIntCallback)(void* context);

// The coprocessor's shared interrupt line (open drain, pulled up on the board), its reset
// line (low holds it in reset) and its boot-select line (low during reset: boot loader).
extern const ZovaHalGpioPin gpio_917_irq;
extern const ZovaHalGpioPin gpio_917_reset;
extern const ZovaHalGpioPin gpio_917_boot;

// Configures a pin. Outputs start released (open drain) or high (push-pull).
void zova_hal_gpio_init(const ZovaHalGpioPin* pin, GpioMode mode, GpioPull pull, GpioSpeed speed);
void zova_hal_gpio_init_simple(const ZovaHalGpioPin* pin, GpioMode mode);

// Drives an output pin: high (released, for open drain) or low.
void zova_hal_gpio_write(const ZovaHalGpioPin* pin, bool state);
// The line's level.
bool zova_hal_gpio_read(const ZovaHalGpioPin* pin);

// Installs the pin's edge callback (interrupt context); one per pin, a second is fatal.
void zova_hal_gpio_add_int_callback(
    const ZovaHalGpioPin* pin, ZovaHalGpioIntCallback callback, void* context);
// Removes it (also from inside the callback itself).
void zova_hal_gpio_remove_int_callback(const ZovaHalGpioPin* pin);

// ---- Far side: the devices on the line (device models only) ---------------------------------

typedef enum {
    ZovaHalGpioDriveRelease = 0,  // the device lets go of the line
    ZovaHalGpioDriveLow = 1,
    ZovaHalGpioDriveHigh = 2,
} ZovaHalGpioDrive;

// Called in the device's interrupt context with the new level whenever the line changes.
typedef void (*ZovaHalGpioWatchCallback)(bool level, void* context);

// What the device on the far side drives onto the line.
void zova_hal_gpio_external_drive(const ZovaHalGpioPin* pin, ZovaHalGpioDrive drive);
// Watches the line's level changes (null removes the watcher).
void zova_hal_gpio_external_watch(
    const ZovaHalGpioPin* pin, ZovaHalGpioWatchCallback callback, void* context);

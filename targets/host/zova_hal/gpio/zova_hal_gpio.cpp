/*
 * Models each named pin as a wired line. PinState holds what this processor drives, what the
 * far-side device drives, the pulls and the handlers. Every change to mode, output or external
 * drive goes through line_update(). It recomputes the level with line_level() inside a kernel
 * critical section. On a level change it dispatches the watcher and, when the edge matches the
 * pin's interrupt mode, the edge callback, both as Exti interrupts. Reads return the cached level.
 */
#include "zova_hal/gpio/zova_hal_gpio.h"

#include "kernel/kernel.h"
#include "zova/core/check.h"
#include "zova_hal/interrupt/zova_hal_interrupt.h"
#include "zova_hal/interrupt/zova_hal_interrupt_dispatch.h"

const ZovaHalGpioPin gpio_917_irq = {0, "917_IRQ"};
const ZovaHalGpioPin gpio_917_reset = {1, "917_RESET"};
const ZovaHalGpioPin gpio_917_boot = {2, "917_BOOT"};

namespace {

struct PinState {
    bool pulled_up_outside;  // board pull-up on the net
    GpioMode mode = GpioModeInput;
    GpioPull pull = GpioPullNo;
    bool output = true;  // what this processor writes
    ZovaHalGpioDrive external = ZovaHalGpioDriveRelease;
    ZovaHalGpioIntCallback callback = nullptr;
    void* callback_context = nullptr;
    ZovaHalGpioWatchCallback watch = nullptr;
    void* watch_context = nullptr;
    // Cached result of the last line_level(). It starts true, as a released line under the board
    // pull-up reads.
    bool level = true;
};

constexpr uint8_t kPinCount = 3;
// Each {true} sets only pulled_up_outside; every other field takes its default.
PinState g_pins[kPinCount] = {{true}, {true}, {true}};

PinState& pin_state(const ZovaHalGpioPin* pin) {
    // A null pin or an index past the table stops here.
    zova_check(pin && pin->index < kPinCount);
    return g_pins[pin->index];
}

bool is_output(GpioMode mode) {
    return mode == GpioModeOutputPushPull || mode == GpioModeOutputOpenDrain ||
           mode == GpioModeAltFunctionPushPull || mode == GpioModeAltFunctionOpenDrain;
}

// The wired level: any low driver wins; then a high driver; then the pulls.
bool line_level(const PinState& p) {
    bool local_low = is_output(p.mode) && !p.output;
    // Only push-pull modes drive high; an open-drain output writing true just releases the line.
    bool local_high = (p.mode == GpioModeOutputPushPull || p.mode == GpioModeAltFunctionPushPull) &&
                      p.output;
    if(local_low || p.external == ZovaHalGpioDriveLow) return false;
    if(local_high || p.external == ZovaHalGpioDriveHigh) return true;
    // A pull-down wins only without the board pull-up. With pulled_up_outside set, as on all three
    // pins here, a released line reads high.
    if(p.pull == GpioPullDown && !p.pulled_up_outside) return false;
    return p.pulled_up_outside || p.pull == GpioPullUp;
}

// Recomputes the level under the interrupt mask and runs the edge handlers outside it.
void line_update(PinState& p) {
    kernel_critical_enter();
    bool before = p.level;
    p.level = line_level(p);
    bool after = p.level;
    // Handlers and contexts are copied under the mask and called after it is released. They
    // therefore run with the values seen at this edge, even if a handler changes the pin's state.
    ZovaHalGpioIntCallback callback = nullptr;
    void* callback_context = p.callback_context;
    if(before != after) {
        bool rise = after;
        // Example: in InterruptFall mode a change from true to false gives rise false, so wanted
        // is true. Output modes never select the callback.
        bool wanted = (p.mode == GpioModeInterruptRiseFall) ||
                      (p.mode == GpioModeInterruptRise && rise) ||
                      (p.mode == GpioModeInterruptFall && !rise);
        if(wanted) callback = p.callback;
    }
    // The watcher fires on any level change, whatever the pin's mode.
    ZovaHalGpioWatchCallback watch = before != after ? p.watch : nullptr;
    void* watch_context = p.watch_context;
    kernel_critical_exit();
    // Capturing by reference is fine because the dispatch calls the handler before returning.
    if(watch) zova_hal_interrupt_dispatch(ZovaHalInterruptIdExti, [&] { watch(after, watch_context); });
    if(callback) {
        zova_hal_interrupt_dispatch(ZovaHalInterruptIdExti, [&] { callback(callback_context); });
    }
}

}  // namespace

void zova_hal_gpio_init(const ZovaHalGpioPin* pin, GpioMode mode, GpioPull pull, GpioSpeed speed) {
    (void)speed;
    PinState& p = pin_state(pin);
    kernel_critical_enter();
    p.mode = mode;
    p.pull = pull;
    // Reconfiguring resets the output to true, so a new output starts released or high, whatever
    // was written before.
    p.output = true;
    kernel_critical_exit();
    // A mode change can itself move the level, and that edge reaches the watcher and any matching
    // callback.
    line_update(p);
}

void zova_hal_gpio_init_simple(const ZovaHalGpioPin* pin, GpioMode mode) {
    zova_hal_gpio_init(pin, mode, GpioPullNo, GpioSpeedLow);
}

void zova_hal_gpio_write(const ZovaHalGpioPin* pin, bool state) {
    PinState& p = pin_state(pin);
    kernel_critical_enter();
    p.output = state;
    kernel_critical_exit();
    line_update(p);
}

bool zova_hal_gpio_read(const ZovaHalGpioPin* pin) {
    PinState& p = pin_state(pin);
    kernel_critical_enter();
    bool level = p.level;
    kernel_critical_exit();
    return level;
}

void zova_hal_gpio_add_int_callback(
    const ZovaHalGpioPin* pin, ZovaHalGpioIntCallback callback, void* context) {
    zova_check(callback);
    PinState& p = pin_state(pin);
    kernel_critical_enter();
    // Installing a second callback without removing the first stops here.
    zova_check(p.callback == nullptr);
    p.callback = callback;
    p.callback_context = context;
    kernel_critical_exit();
}

void zova_hal_gpio_remove_int_callback(const ZovaHalGpioPin* pin) {
    PinState& p = pin_state(pin);
    kernel_critical_enter();
    p.callback = nullptr;
    p.callback_context = nullptr;
    kernel_critical_exit();
}

void zova_hal_gpio_external_drive(const ZovaHalGpioPin* pin, ZovaHalGpioDrive drive) {
    PinState& p = pin_state(pin);
    kernel_critical_enter();
    p.external = drive;
    kernel_critical_exit();
    line_update(p);
}

void zova_hal_gpio_external_watch(
    const ZovaHalGpioPin* pin, ZovaHalGpioWatchCallback callback, void* context) {
    PinState& p = pin_state(pin);
    kernel_critical_enter();
    p.watch = callback;
    p.watch_context = context;
    kernel_critical_exit();
}

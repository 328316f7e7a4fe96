/*
 * Drives the coprocessor's reset sequence. Both lines are set up as open-drain outputs and pulsed
 * with kernel delays. They are then turned back into inputs, so the board pull-ups hold them high.
 */
#include "zova_hal/coprocessor_reset/zova_hal_coprocessor_reset.h"

#include "zova/core/kernel/kernel.h"
#include "zova_hal/gpio/zova_hal_gpio.h"

#define RESET_HOLD_MS 20u
#define BOOT_SELECT_HOLD_MS 150u

void zova_hal_power_reset_917(bool to_dfu) {
    zova_hal_gpio_init_simple(&gpio_917_reset, GpioModeOutputOpenDrain);
    zova_hal_gpio_init_simple(&gpio_917_boot, GpioModeOutputOpenDrain);
    // Boot-select goes low before reset is asserted, so it is already low when the coprocessor
    // leaves reset.
    if(to_dfu) zova_hal_gpio_write(&gpio_917_boot, false);
    zova_hal_gpio_write(&gpio_917_reset, false);
    zova_delay_tick(RESET_HOLD_MS);
    zova_hal_gpio_write(&gpio_917_reset, true);
    if(to_dfu) {
        zova_delay_tick(BOOT_SELECT_HOLD_MS);
        zova_hal_gpio_write(&gpio_917_boot, true);
    }
    zova_hal_gpio_init_simple(&gpio_917_reset, GpioModeInput);
    zova_hal_gpio_init_simple(&gpio_917_boot, GpioModeInput);
}

/*
 * Maps interrupt ids to names through a table kept in enum order, and reports the kernel's total
 * interrupt time narrowed to 32 bits.
 */
#include "zova_hal/interrupt/zova_hal_interrupt.h"

#include "kernel/kernel.h"

// In the order of ZovaHalInterruptId.
static const char* const zova_hal_interrupt_names[] = {
    "IntercomUart",
    "LogUart",
    "Exti",
    "LedDma",
    "ScanDma",
    "Sai",
    "I2c1",
    "Spi",
    "Sdmmc",
    "Usb",
    "Rtc",
    "Host",
};
// Fails the build if a name is added or dropped without the matching enum change.
static_assert(
    sizeof(zova_hal_interrupt_names) / sizeof(zova_hal_interrupt_names[0]) == ZovaHalInterruptIdMax);

const char* zova_hal_interrupt_get_name(uint32_t index) {
    return index < ZovaHalInterruptIdMax ? zova_hal_interrupt_names[index] : nullptr;
}

uint32_t zova_hal_interrupt_get_time_in_isr_total(void) {
    return static_cast<uint32_t>(kernel_isr_time_us());
}

// Interrupt sources of the simulated board. Device models and host I/O enter interrupt
// context with kernel_isr_enter(ZovaHalInterruptId...), so statistics and crash reports can
// name the source.
#pragma once

#include <cstdint>

typedef enum {
    ZovaHalInterruptIdIntercomUart = 0,  // serial link to the coprocessor
    ZovaHalInterruptIdLogUart = 1,       // logging serial port
    ZovaHalInterruptIdExti = 2,          // pin edges (display power line, panel frame signal)
    ZovaHalInterruptIdLedDma = 3,        // front panel data DMA
    ZovaHalInterruptIdScanDma = 4,       // front panel scan DMA
    ZovaHalInterruptIdSai = 5,           // audio interface DMA
    ZovaHalInterruptIdI2c1 = 6,          // light sensor and charger bus
    ZovaHalInterruptIdSpi = 7,           // back display bus
    ZovaHalInterruptIdSdmmc = 8,         // card interface
    ZovaHalInterruptIdUsb = 9,           // USB device
    ZovaHalInterruptIdRtc = 10,          // real-time clock
    ZovaHalInterruptIdHost = 11,         // host sockets and simulator control
    ZovaHalInterruptIdMax,
} ZovaHalInterruptId;

// Name of an interrupt source; null for a number that is no source.
const char* zova_hal_interrupt_get_name(uint32_t index);

// Total time spent in interrupt context, in microseconds (wraps at 32 bits, like the
// run-time counter it is compared with).
uint32_t zova_hal_interrupt_get_time_in_isr_total(void);

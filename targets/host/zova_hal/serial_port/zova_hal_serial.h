// Serial ports: UARTs with DMA, hardware flow control and auto-baud detection.
//
// On the host each port is a wire model with two ends: this processor's UART and the device
// at the far end, which drives its own end through the same operations on the handle from
// zova_hal_serial_far_end(). Bytes cross the wire one by one at the configured rate (10 bits a
// byte) on the kernel clock: a transfer that fits in the current millisecond completes in it,
// a longer one ends in the tick where its last byte arrives. Completion and receive events
// reach the receiving end's callbacks in interrupt context.
//
// Each end receives into an armed DMA buffer, else into an 8-byte hardware FIFO read with
// zova_hal_serial_rx(). With RTS/CTS flow control on both ends a sender waits while the
// receiver has nowhere to put a byte; without it such bytes are lost (counted as overruns).
// Bytes at a rate other than the receiver's are lost as framing errors; an end in auto-baud
// mode drops everything until a 0x55 arrives, then takes that byte's rate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zova_hal/serial/zova_hal_serial_control.h"

typedef struct ZovaHalSerialHandle ZovaHalSerialHandle;

typedef enum {
    ZovaHalSerialHwFlowControlNone = 0,
    ZovaHalSerialHwFlowControlRtsCts = 1,
} ZovaHalSerialHwFlowControl;

typedef enum {
    ZovaHalSerialDirectionTx = 1,
    ZovaHalSerialDirectionRx = 2,
    ZovaHalSerialDirectionTxRx = 3,
} ZovaHalSerialDirection;

typedef enum {
    ZovaHalSerialTxEventComplete = 1,  // a DMA transmission has left the wire
} ZovaHalSerialTxEvent;

typedef enum {
    ZovaHalSerialRxEventData = 1,  // the armed receive block has been filled
    ZovaHalSerialRxEventByte = 2,  // asynchronous reception: one byte (zova_hal_serial_rx)
} ZovaHalSerialRxEvent;

// Interrupt-context callbacks of one end.
typedef void (*ZovaHalSerialTxCallback)(ZovaHalSerialHandle* handle, uint32_t event, void* context);
typedef void (*ZovaHalSerialRxCallback)(ZovaHalSerialHandle* handle, uint32_t event, void* context);

// Byte counters of one end.
typedef struct {
    uint64_t tx_bytes;
    uint64_t rx_bytes;
    uint64_t overruns;        // bytes that found no room (no flow control)
    uint64_t framing_errors;  // bytes at the wrong rate, or before auto-baud locked
} ZovaHalSerialStats;

// Exclusive use of a port; null when it is already held.
ZovaHalSerialHandle* zova_hal_serial_control_acquire(ZovaHalSerialId serial_id);
void zova_hal_serial_control_release(ZovaHalSerialHandle* handle);

// The device end of the wire behind `serial_id` (device models only). Never null.
ZovaHalSerialHandle* zova_hal_serial_far_end(ZovaHalSerialId serial_id);

// Powers the UART up at `baud_rate` (8N1, no flow control) / down (aborts transfers).
void zova_hal_serial_init(ZovaHalSerialHandle* handle, uint32_t baud_rate);
void zova_hal_serial_deinit(ZovaHalSerialHandle* handle);
void zova_hal_serial_set_baud_rate(ZovaHalSerialHandle* handle, uint32_t baud_rate);
// Measures the rate from the next received 0x55; bytes before it are dropped.
void zova_hal_serial_set_auto_baud_rate(ZovaHalSerialHandle* handle);
// The current rate; 0 while auto-baud detection waits.
uint32_t zova_hal_serial_get_baud_rate(ZovaHalSerialHandle* handle);
void zova_hal_serial_set_hw_flow_control(ZovaHalSerialHandle* handle, ZovaHalSerialHwFlowControl mode);

// Sets (null clears) the callback of one direction.
void zova_hal_serial_set_tx_callback(
    ZovaHalSerialHandle* handle, ZovaHalSerialTxCallback callback, void* context);
void zova_hal_serial_set_rx_callback(
    ZovaHalSerialHandle* handle, ZovaHalSerialRxCallback callback, void* context);

// Blocking transmission (task context): returns the bytes sent before `timeout_ms` ran out.
size_t zova_hal_serial_tx(
    ZovaHalSerialHandle* handle, const uint8_t* data, size_t size, uint32_t timeout_ms);
// Waits until nothing is left to send; false after `timeout_ms`.
bool zova_hal_serial_tx_wait_complete(ZovaHalSerialHandle* handle, uint32_t timeout_ms);
// Starts a DMA transmission straight from `data`, which must stay untouched until the
// ZovaHalSerialTxEventComplete callback. One transmission at a time (fatal otherwise).
void zova_hal_serial_dma_tx(ZovaHalSerialHandle* handle, const uint8_t* data, size_t size);

// Arms DMA reception of exactly `size` bytes into `buffer` (bytes waiting in the FIFO go
// first); ZovaHalSerialRxEventData follows when it is full. Stop disarms it.
void zova_hal_serial_dma_rx_start(ZovaHalSerialHandle* handle, uint8_t* buffer, size_t size);
void zova_hal_serial_dma_rx_stop(ZovaHalSerialHandle* handle);
// Bytes received into the armed buffer so far (0 when none is armed).
size_t zova_hal_serial_dma_rx_count(ZovaHalSerialHandle* handle);

// Asynchronous reception: ZovaHalSerialRxEventByte for every byte into the FIFO.
void zova_hal_serial_async_rx_start(ZovaHalSerialHandle* handle);
void zova_hal_serial_async_rx_stop(ZovaHalSerialHandle* handle);
// Whether the FIFO holds a byte, and the oldest one (0 when empty).
bool zova_hal_serial_rx_available(ZovaHalSerialHandle* handle);
uint8_t zova_hal_serial_rx(ZovaHalSerialHandle* handle);

// Tx: aborts the transmission in progress; Rx: empties the FIFO.
void zova_hal_serial_clear(ZovaHalSerialHandle* handle, ZovaHalSerialDirection direction);

ZovaHalSerialStats zova_hal_serial_get_stats(ZovaHalSerialHandle* handle);

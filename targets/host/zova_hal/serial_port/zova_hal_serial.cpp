/*
 * Simulates each serial port as a wire with two ends: the near end, which firmware acquires, and
 * the far end, which tests drive. Public calls change an end inside a kernel critical section and
 * then poke the wire task, a high-priority kernel task that moves bytes in kernel time, one tick
 * being one millisecond and one byte ten bit times at the sender's baud rate. A receiver takes
 * bytes into an armed DMA buffer or an eight-byte FIFO, checks the baud rate and honours RTS/CTS,
 * and the task runs the ends' callbacks with interrupts masked. The shared state and the task are
 * created by the first acquire or far-end lookup.
 */
#include "zova_hal/serial_port/zova_hal_serial.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "kernel/kernel.h"
#include "zova/core/check.h"
#include "zova_hal/interrupt/zova_hal_interrupt.h"

// With no armed buffer, a byte that finds the FIFO full is counted as an overrun and lost; with
// flow control a full FIFO holds the sender back instead.
#define SERIAL_FIFO_BYTES 8u
#define SERIAL_BITS_PER_BYTE 10u  // start, 8 data, stop
#define SERIAL_WIRE_PRIORITY 31u   // the hardware outruns every task
#define SERIAL_NS_PER_TICK 1000000ull

struct ZovaHalSerialHandle {
    ZovaHalSerialId id;
    ZovaHalSerialHandle* peer;
    bool acquired;
    bool enabled;
    uint32_t baud;
    bool auto_baud;
    bool flow_control;
    ZovaHalSerialTxCallback tx_callback;
    void* tx_context;
    ZovaHalSerialRxCallback rx_callback;
    void* rx_context;
    // Transmitter
    const uint8_t* tx_data;
    size_t tx_size;  // 0: idle
    size_t tx_pos;
    // True when tx_data points at the caller's buffer, which must stay valid until the
    // transmission ends; only such transmissions raise ZovaHalSerialTxEventComplete.
    bool tx_dma;
    std::vector<uint8_t> tx_copy;  // blocking transmissions send from here
    uint64_t cursor_ns;            // when the line is free for the next byte
    bool byte_in_progress;         // a byte longer than the rest of its tick is on the line
    uint64_t byte_started_ns;
    KernelSemaphoreStorage done_storage;
    KernelSemaphore* done;  // given when a transmission ends
    // Receiver
    uint8_t* rx_buffer;
    size_t rx_size;
    size_t rx_pos;
    // True while rx_buffer is being filled; bytes go to the FIFO only while this is false.
    bool rx_armed;
    bool async_rx;
    std::deque<uint8_t> fifo;
    ZovaHalSerialStats stats;
};

namespace {

struct Wire {
    ZovaHalSerialHandle ends[ZovaHalSerialIdMax][2];
    KernelTaskStorage task_storage;
    KernelSemaphoreStorage wake_storage;
    KernelSemaphore* wake = nullptr;
    bool started = false;
};

Wire g_wire;

struct Interrupt {
    ZovaHalSerialHandle* end;
    bool tx;
    uint32_t event;
};

// Held around every change of the model: the interrupt mask of the simulated CPU.
struct Masked {
    Masked() { kernel_critical_enter(); }
    ~Masked() { kernel_critical_exit(); }
};

// Rounds up: at 115200 baud 10,000,000,000 / 115200 = 86,805.6, so 86,806 ns and about eleven
// bytes per tick; at 9600 baud a byte takes 1,041,667 ns, longer than a tick.
uint64_t byte_ns(uint32_t baud) {
    return (SERIAL_BITS_PER_BYTE * 1000000000ull + baud - 1) / baud;
}

// Empties a binary semaphore without waiting, from any context.
void semaphore_drain(KernelSemaphore* semaphore) {
    if(kernel_in_isr()) {
        bool woken = false;
        kernel_semaphore_take_from_isr(semaphore, &woken);
    } else {
        kernel_semaphore_take(semaphore, 0);
    }
}

// Gives a binary semaphore that may already be given, from any context.
void semaphore_signal(KernelSemaphore* semaphore) {
    if(kernel_in_isr()) {
        bool woken = false;
        kernel_semaphore_give_from_isr(semaphore, &woken);
    } else {
        kernel_semaphore_give(semaphore);
    }
}

void wire_poke() {
    if(g_wire.wake) semaphore_signal(g_wire.wake);
}

// Ready to take a byte (its RTS line): an armed buffer or room in the FIFO.
bool end_can_accept(const ZovaHalSerialHandle* r) {
    return r->enabled && (r->rx_armed || r->fifo.size() < SERIAL_FIFO_BYTES);
}

// A byte at a baud rate other than the receiver's is a framing error and dropped. In auto-baud
// mode only 0x55 is accepted: it sets the receiver to the sender's rate, ends auto-baud and is
// delivered; anything else is a framing error. A disabled receiver drops bytes without counting
// them.
void end_deliver(ZovaHalSerialHandle* r, uint8_t byte, uint32_t baud, std::vector<Interrupt>* irqs) {
    if(!r->enabled) return;
    if(r->auto_baud) {
        if(byte != 0x55) {
            r->stats.framing_errors++;
            return;
        }
        r->baud = baud;
        r->auto_baud = false;
    } else if(r->baud != baud) {
        r->stats.framing_errors++;
        return;
    }
    r->stats.rx_bytes++;
    // A full buffer is disarmed and raises ZovaHalSerialRxEventData once; later bytes go to the
    // FIFO.
    if(r->rx_armed) {
        r->rx_buffer[r->rx_pos++] = byte;
        if(r->rx_pos == r->rx_size) {
            r->rx_armed = false;
            irqs->push_back({r, false, ZovaHalSerialRxEventData});
        }
    } else if(r->fifo.size() < SERIAL_FIFO_BYTES) {
        r->fifo.push_back(byte);
        if(r->async_rx) irqs->push_back({r, false, ZovaHalSerialRxEventByte});
    } else {
        r->stats.overruns++;
    }
}

// Gives done, which wakes a blocking zova_hal_serial_tx or zova_hal_serial_tx_wait_complete;
// cursor_ns is kept so the next byte still starts after this one.
void end_tx_finish(ZovaHalSerialHandle* s, std::vector<Interrupt>* irqs) {
    bool dma = s->tx_dma;
    s->byte_in_progress = false;
    s->tx_size = 0;
    s->tx_pos = 0;
    s->tx_data = nullptr;
    s->tx_dma = false;
    semaphore_signal(s->done);
    if(dma) irqs->push_back({s, true, ZovaHalSerialTxEventComplete});
}

// Moves every byte that has reached its receiver by the end of the current tick. Returns the
// time the next byte arrives (UINT64_MAX: nothing moves until an end changes).
uint64_t wire_step_locked(std::vector<Interrupt>* irqs) {
    const uint64_t tick_start = static_cast<uint64_t>(kernel_tick_get()) * SERIAL_NS_PER_TICK;
    const uint64_t tick_end = tick_start + SERIAL_NS_PER_TICK;
    uint64_t next = UINT64_MAX;
    for(auto& pair : g_wire.ends) {
        for(ZovaHalSerialHandle& s : pair) {
            ZovaHalSerialHandle* r = s.peer;
            // Stops when the sender is disabled, the transmission ends or CTS holds it back; a
            // held-back sender reports no next time and waits for a poke.
            while(s.tx_size != 0 && s.enabled) {
                // CTS is looked at before a byte starts; once started it goes out whole.
                uint64_t start = s.byte_started_ns;
                if(!s.byte_in_progress) {
                    // Without flow control at the sender it always sends; with it, the peer must
                    // be enabled and, when the peer also uses flow control, have an armed buffer
                    // or FIFO room.
                    bool cts = !s.flow_control || (r->enabled && (!r->flow_control || end_can_accept(r)));
                    if(!cts) break;
                    // A byte starts when the previous one ended but never before this tick, so
                    // idle time is not saved up as credit.
                    start = std::max(s.cursor_ns, tick_start);
                }
                uint64_t end = start + byte_ns(s.baud);
                // At 115200 baud from an idle line at tick 5, the eleventh byte ends at 5,954,866
                // and is delivered; the twelfth would end at 6,041,672, past the tick, so it stays
                // in progress and that time is returned.
                if(end >= tick_end) {
                    s.byte_in_progress = true;
                    s.byte_started_ns = start;
                    next = std::min(next, end);
                    break;
                }
                s.byte_in_progress = false;
                s.cursor_ns = end;
                uint8_t byte = s.tx_data[s.tx_pos++];
                s.stats.tx_bytes++;
                end_deliver(r, byte, s.baud, irqs);
                if(s.tx_pos == s.tx_size) end_tx_finish(&s, irqs);
            }
        }
    }
    return next;
}

[[noreturn]] void wire_task(void* argument) {
    (void)argument;
    std::vector<Interrupt> irqs;
    for(;;) {
        uint64_t next;
        kernel_critical_enter();
        // Steps repeat until one raises no interrupts, because a callback may arm a buffer or
        // start a transmission that moves more bytes in the same tick.
        for(;;) {
            irqs.clear();
            next = wire_step_locked(&irqs);
            if(irqs.empty()) break;
            // The receiving ends' interrupt handlers, with interrupts masked.
            for(const Interrupt& irq : irqs) {
                if(irq.tx && irq.end->tx_callback) {
                    irq.end->tx_callback(irq.end, irq.event, irq.end->tx_context);
                } else if(!irq.tx && irq.end->rx_callback) {
                    irq.end->rx_callback(irq.end, irq.event, irq.end->rx_context);
                }
            }
        }
        kernel_critical_exit();
        uint32_t timeout = KERNEL_WAIT_FOREVER;
        if(next != UINT64_MAX) {
            // The wait is in whole ticks: a next time of 6,041,672 ns at tick 5 gives a timeout of
            // 1; a time already past gives 0 and a yield.
            uint64_t next_tick = next / SERIAL_NS_PER_TICK;
            uint64_t now = kernel_tick_get();
            timeout = next_tick > now ? static_cast<uint32_t>(next_tick - now) : 0;
        }
        if(timeout == 0) {
            kernel_task_yield();
        } else {
            // A poke from any public call ends the wait early.
            kernel_semaphore_take(g_wire.wake, timeout);
        }
    }
}

// The wire's state and its task come with the first use, on the kernel that runs then.
void wire_start() {
    if(g_wire.started) return;
    g_wire.started = true;
    for(int id = 0; id < ZovaHalSerialIdMax; id++) {
        ZovaHalSerialHandle* near = &g_wire.ends[id][0];
        ZovaHalSerialHandle* far = &g_wire.ends[id][1];
        for(ZovaHalSerialHandle* end : {near, far}) {
            end->id = static_cast<ZovaHalSerialId>(id);
            end->done = kernel_semaphore_create(&end->done_storage, 1, 0);
        }
        near->peer = far;
        far->peer = near;
    }
    g_wire.wake = kernel_semaphore_create(&g_wire.wake_storage, 1, 0);
    kernel_task_create(
        &g_wire.task_storage, wire_task, nullptr, "SerialWire", SERIAL_WIRE_PRIORITY, nullptr, 256);
}

ZovaHalSerialHandle* end_checked(ZovaHalSerialHandle* handle) {
    zova_check(handle);
    return handle;
}

// Drops a pending transmission without giving done or raising an event; callers decide whether to
// signal.
void end_abort_tx_locked(ZovaHalSerialHandle* h) {
    h->byte_in_progress = false;
    h->tx_size = 0;
    h->tx_pos = 0;
    h->tx_data = nullptr;
    h->tx_dma = false;
}

}  // namespace

// Only the near end can be acquired, once at a time; a second acquire returns nullptr until
// release.
ZovaHalSerialHandle* zova_hal_serial_control_acquire(ZovaHalSerialId serial_id) {
    zova_check(serial_id < ZovaHalSerialIdMax);
    Masked masked;
    wire_start();
    ZovaHalSerialHandle* handle = &g_wire.ends[serial_id][0];
    if(handle->acquired) return nullptr;
    handle->acquired = true;
    return handle;
}

void zova_hal_serial_control_release(ZovaHalSerialHandle* handle) {
    Masked masked;
    zova_check(end_checked(handle)->acquired);
    handle->acquired = false;
}

ZovaHalSerialHandle* zova_hal_serial_far_end(ZovaHalSerialId serial_id) {
    zova_check(serial_id < ZovaHalSerialIdMax);
    Masked masked;
    wire_start();
    return &g_wire.ends[serial_id][1];
}

// Resets the line settings and drops any armed buffer, FIFO bytes and pending transmission;
// callbacks and stats stay.
void zova_hal_serial_init(ZovaHalSerialHandle* handle, uint32_t baud_rate) {
    zova_check(baud_rate > 0);
    Masked masked;
    end_checked(handle);
    handle->enabled = true;
    handle->baud = baud_rate;
    handle->auto_baud = false;
    handle->flow_control = false;
    handle->rx_armed = false;
    handle->async_rx = false;
    handle->fifo.clear();
    end_abort_tx_locked(handle);
    wire_poke();
}

void zova_hal_serial_deinit(ZovaHalSerialHandle* handle) {
    Masked masked;
    end_checked(handle)->enabled = false;
    handle->rx_armed = false;
    handle->async_rx = false;
    handle->fifo.clear();
    end_abort_tx_locked(handle);
    wire_poke();
}

void zova_hal_serial_set_baud_rate(ZovaHalSerialHandle* handle, uint32_t baud_rate) {
    zova_check(baud_rate > 0);
    Masked masked;
    end_checked(handle)->baud = baud_rate;
    handle->auto_baud = false;
    wire_poke();
}

// zova_hal_serial_get_baud_rate returns 0 until a 0x55 byte sets the rate.
void zova_hal_serial_set_auto_baud_rate(ZovaHalSerialHandle* handle) {
    Masked masked;
    end_checked(handle)->auto_baud = true;
}

uint32_t zova_hal_serial_get_baud_rate(ZovaHalSerialHandle* handle) {
    Masked masked;
    return end_checked(handle)->auto_baud ? 0 : handle->baud;
}

void zova_hal_serial_set_hw_flow_control(ZovaHalSerialHandle* handle, ZovaHalSerialHwFlowControl mode) {
    Masked masked;
    end_checked(handle)->flow_control = mode == ZovaHalSerialHwFlowControlRtsCts;
    wire_poke();
}

void zova_hal_serial_set_tx_callback(
    ZovaHalSerialHandle* handle, ZovaHalSerialTxCallback callback, void* context) {
    Masked masked;
    end_checked(handle)->tx_callback = callback;
    handle->tx_context = context;
}

void zova_hal_serial_set_rx_callback(
    ZovaHalSerialHandle* handle, ZovaHalSerialRxCallback callback, void* context) {
    Masked masked;
    end_checked(handle)->rx_callback = callback;
    handle->rx_context = context;
}

// The data is copied, so the caller's buffer is free once this returns, even after a timeout. The
// end must be enabled and idle, else the check is fatal. Returns size when the transmission ends
// in time, otherwise the bytes already delivered, after dropping the rest including a byte in
// progress.
size_t zova_hal_serial_tx(
    ZovaHalSerialHandle* handle, const uint8_t* data, size_t size, uint32_t timeout_ms) {
    zova_check(data || size == 0);
    if(size == 0) return 0;
    {
        Masked masked;
        zova_check(end_checked(handle)->enabled && handle->tx_size == 0);
        handle->tx_copy.assign(data, data + size);
        handle->tx_data = handle->tx_copy.data();
        handle->tx_size = size;
        handle->tx_pos = 0;
        handle->tx_dma = false;
        // Emptied first so a give left from an earlier transmission cannot end this wait early.
        semaphore_drain(handle->done);
        wire_poke();
    }
    kernel_semaphore_take(handle->done, timeout_ms);
    Masked masked;
    if(handle->tx_size == 0) return size;
    size_t sent = handle->tx_pos;
    end_abort_tx_locked(handle);
    return sent;
}

// Rechecks tx_size after every wake and waits only the rest of the timeout, counted in ticks since
// the start.
bool zova_hal_serial_tx_wait_complete(ZovaHalSerialHandle* handle, uint32_t timeout_ms) {
    const KernelTick start = kernel_tick_get();
    for(;;) {
        {
            Masked masked;
            if(end_checked(handle)->tx_size == 0) return true;
        }
        uint32_t elapsed = kernel_tick_get() - start;
        if(timeout_ms != KERNEL_WAIT_FOREVER && elapsed >= timeout_ms) return false;
        kernel_semaphore_take(
            handle->done, timeout_ms == KERNEL_WAIT_FOREVER ? KERNEL_WAIT_FOREVER : timeout_ms - elapsed);
    }
}

// Returns at once and sends from the caller's buffer, which must stay valid until
// ZovaHalSerialTxEventComplete.
void zova_hal_serial_dma_tx(ZovaHalSerialHandle* handle, const uint8_t* data, size_t size) {
    zova_check(data && size > 0);
    Masked masked;
    zova_check(end_checked(handle)->enabled && handle->tx_size == 0);
    handle->tx_data = data;
    handle->tx_size = size;
    handle->tx_pos = 0;
    handle->tx_dma = true;
    semaphore_drain(handle->done);
    wire_poke();
}

// Bytes already in the FIFO go into the buffer first: with 8 waiting, a 5-byte buffer fills at
// once, leaving 3, and ZovaHalSerialRxEventData is raised here; a 10-byte buffer takes all 8 and
// stays armed for 2 more.
void zova_hal_serial_dma_rx_start(ZovaHalSerialHandle* handle, uint8_t* buffer, size_t size) {
    zova_check(buffer && size > 0);
    bool filled = false;
    ZovaHalSerialRxCallback callback = nullptr;
    void* context = nullptr;
    {
        Masked masked;
        zova_check(end_checked(handle)->enabled);
        handle->rx_buffer = buffer;
        handle->rx_size = size;
        handle->rx_pos = 0;
        handle->rx_armed = true;
        while(!handle->fifo.empty() && handle->rx_pos < size) {
            buffer[handle->rx_pos++] = handle->fifo.front();
            handle->fifo.pop_front();
        }
        if(handle->rx_pos == size) {
            handle->rx_armed = false;
            filled = true;
        }
        callback = handle->rx_callback;
        context = handle->rx_context;
        wire_poke();
    }
    // The callback runs after the first critical section ends, inside a new one, as the wire task
    // runs it.
    if(filled && callback) {
        Masked masked;
        callback(handle, ZovaHalSerialRxEventData, context);
    }
}

void zova_hal_serial_dma_rx_stop(ZovaHalSerialHandle* handle) {
    Masked masked;
    end_checked(handle)->rx_armed = false;
    handle->rx_buffer = nullptr;
    handle->rx_size = 0;
    handle->rx_pos = 0;
}

// Returns 0 once the buffer is full, because filling it disarms it.
size_t zova_hal_serial_dma_rx_count(ZovaHalSerialHandle* handle) {
    Masked masked;
    return end_checked(handle)->rx_armed ? handle->rx_pos : 0;
}

void zova_hal_serial_async_rx_start(ZovaHalSerialHandle* handle) {
    Masked masked;
    end_checked(handle)->async_rx = true;
}

void zova_hal_serial_async_rx_stop(ZovaHalSerialHandle* handle) {
    Masked masked;
    end_checked(handle)->async_rx = false;
}

bool zova_hal_serial_rx_available(ZovaHalSerialHandle* handle) {
    Masked masked;
    return !end_checked(handle)->fifo.empty();
}

// Returns 0 on an empty FIFO, which looks like a received 0; check zova_hal_serial_rx_available
// first.
uint8_t zova_hal_serial_rx(ZovaHalSerialHandle* handle) {
    Masked masked;
    if(end_checked(handle)->fifo.empty()) return 0;
    uint8_t byte = handle->fifo.front();
    handle->fifo.pop_front();
    wire_poke();  // room again: a held-back sender may go on
    return byte;
}

// Aborting a transmission gives done so a blocked sender or waiter wakes, but raises no TX event;
// clearing RX empties only the FIFO, not an armed buffer.
void zova_hal_serial_clear(ZovaHalSerialHandle* handle, ZovaHalSerialDirection direction) {
    Masked masked;
    end_checked(handle);
    if(direction & ZovaHalSerialDirectionTx) {
        if(handle->tx_size != 0) {
            end_abort_tx_locked(handle);
            semaphore_signal(handle->done);
        }
    }
    if(direction & ZovaHalSerialDirectionRx) handle->fifo.clear();
    wire_poke();
}

ZovaHalSerialStats zova_hal_serial_get_stats(ZovaHalSerialHandle* handle) {
    Masked masked;
    return end_checked(handle)->stats;
}

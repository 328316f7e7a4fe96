/*
 * Simulates the chip at the far end of a serial port and its control lines, with two kernel tasks
 * sharing one global Chip. Public calls and interrupt callbacks change state under the mutex and
 * set notification bits through wake; the link task reacts to those bits, moving between off,
 * handshake, running and silent, receiving fixed 1024-byte frames and sending queued messages one
 * at a time. The keys task holds timed control reports and passes each to coprocessor_send when
 * due, so reports share the send queue with every other message. Until coprocessor_start creates
 * the tasks, wake drops every notification.
 */
#include "coprocessor/coprocessor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "kernel/kernel.h"
#include "zova_hal/gpio/zova_hal_gpio.h"
#include "zova_hal/interrupt/zova_hal_interrupt.h"
#include "zova_hal/serial_port/zova_hal_serial.h"

namespace {

constexpr uint32_t kBaud = 11250000;  // what it runs at once auto-baud has locked
constexpr size_t kFrameSize = 1024;
// Every frame is 1024 bytes: channel, two size bytes, up to 1019 data bytes and the checksum in
// the last two bytes, so 3 + 1019 + 2 = 1024.
constexpr size_t kDataMax = 1019;
constexpr uint32_t kQuietMs = 100;       // after the handshake, before the first frame out
constexpr uint32_t kEchoTimeoutMs = 100;
// Past these caps coprocessor_send and key_report refuse the message and count it as dropped.
constexpr size_t kSendQueueMax = 64;
constexpr size_t kKeysQueueMax = 64;
constexpr uint32_t kLinkPriority = 20;
constexpr uint32_t kKeysPriority = 19;
// The two handshake bytes; each is echoed back when accepted.
constexpr uint8_t kLeaderRate = 0x55;
constexpr uint8_t kLeaderBoundary = 0xAA;

// Several bits can arrive in one wait; link_task handles them in a fixed order.
enum WakeBit : uint32_t {
    kWakeSyncRequest = 1u << 0,  // the firmware pulsed the interrupt line
    kWakeRxByte = 1u << 1,
    kWakeRxFrame = 1u << 2,
    kWakeTxDone = 1u << 3,
    kWakeTxQueued = 1u << 4,
    kWakeReset = 1u << 5,
    kWakeSilent = 1u << 6,
    kWakeAskSync = 1u << 7,  // pull the line ourselves
};

// One queued message; raw ones skip framing and the corruption scenario.
struct Outgoing {
    uint8_t channel;
    std::vector<uint8_t> bytes;
    bool raw;
};

// due is a kernel tick; order breaks ties between equal ticks so reports keep their call order.
struct KeyReport {
    uint32_t due;
    uint64_t order;
    uint8_t message[4];
};

struct Chip {
    std::mutex mutex;  // everything below up to the link-thread part
    std::deque<Outgoing> send_queue;
    std::vector<KeyReport> key_reports;
    uint64_t key_order = 0;
    CoprocessorChannelHandler handlers[CoprocessorChannelMax] = {};
    void* handler_contexts[CoprocessorChannelMax] = {};
    CoprocessorStats stats = {};
    bool corrupt_next = false;
    bool silent = false;
    uint8_t lights[12] = {};
    bool lights_valid = false;

    // Link thread only.
    ZovaHalSerialHandle* uart = nullptr;
    int handshake_step = 0;  // 0: waiting for the rate byte, 1: for the boundary byte
    // Tick before which try_send holds frames back after a handshake, compared with wrap-safe
    // signed differences.
    uint32_t quiet_until = 0;
    // True while tx_current is on the wire; only one transmission is ever in flight.
    bool tx_busy = false;
    Outgoing tx_current;
    uint8_t tx_frame[kFrameSize] = {};
    // The buffer the DMA reads for a raw message, kept apart from tx_current, which tx_abort may
    // move back into the queue.
    std::vector<uint8_t> tx_raw;
    // DMA target for one incoming frame; rx_frame copies the data out before re-arming it.
    uint8_t rx_frame[kFrameSize] = {};

    // Set while pulse_irq drives the line, so irq_line_watch ignores the chip's own pulses.
    std::atomic<bool> driving_irq{false};
    KernelTaskStorage link_storage;
    KernelTaskStorage keys_storage;
    // Null until coprocessor_start creates the tasks; wake ignores a null task.
    std::atomic<KernelTask*> link{nullptr};
    std::atomic<KernelTask*> keys{nullptr};
    // Keeps coprocessor_start from creating the tasks twice.
    bool started = false;
};

Chip g_chip;

// ---- Checksum ---------------------------------------------------------------------------------

struct CrcTable {
    uint16_t entries[256];
    // Built at compile time: entry i is the MSB-first CRC-16 remainder of i placed in the top
    // byte, with polynomial 0x0007.
    constexpr CrcTable() : entries() {
        for(int i = 0; i < 256; i++) {
            uint16_t crc = static_cast<uint16_t>(i << 8);
            for(int bit = 0; bit < 8; bit++) {
                crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x0007 : crc << 1);
            }
            entries[i] = crc;
        }
    }
};
constexpr CrcTable kCrcTable;

// ---- Waking the chip's threads from any context ---------------------------------------------

void wake(const std::atomic<KernelTask*>& target, uint32_t bits) {
    KernelTask* task = target.load();
    if(!task) return;
    bool woken = false;
    // In an interrupt, or with interrupts masked once the kernel runs, only the ISR form of notify
    // may be used.
    if(kernel_in_isr() || (kernel_is_started() && kernel_interrupts_masked())) {
        kernel_task_notify_from_isr(task, 0, bits, KernelNotifySetBits, nullptr, &woken);
    } else if(kernel_task_get_current() != nullptr || !kernel_is_started()) {
        kernel_task_notify(task, 0, bits, KernelNotifySetBits, nullptr);
    } else {
        // Otherwise the caller is a host thread outside the running kernel: the notify is wrapped
        // in a simulated interrupt on the host's id, and isr_exit gets woken so it can switch
        // tasks.
        kernel_isr_enter(ZovaHalInterruptIdHost);
        kernel_task_notify_from_isr(task, 0, bits, KernelNotifySetBits, nullptr, &woken);
        kernel_isr_exit(woken);
    }
}

void set_state(CoprocessorLinkState state) {
    std::lock_guard lock(g_chip.mutex);
    g_chip.stats.state = state;
}

// ---- Interrupt handlers (the chip's) --------------------------------------------------------

void uart_tx_callback(ZovaHalSerialHandle*, uint32_t event, void*) {
    if(event == ZovaHalSerialTxEventComplete) wake(g_chip.link, kWakeTxDone);
}

void uart_rx_callback(ZovaHalSerialHandle*, uint32_t event, void*) {
    // A full DMA frame wakes frame handling; every other receive event counts as a byte for the
    // handshake.
    wake(g_chip.link, event == ZovaHalSerialRxEventData ? kWakeRxFrame : kWakeRxByte);
}

void irq_line_watch(bool level, void*) {
    // Only a low level the chip did not drive itself counts as a sync request from the firmware.
    if(!level && !g_chip.driving_irq.load()) wake(g_chip.link, kWakeSyncRequest);
}

void reset_line_watch(bool, void*) {
    // Any change of level wakes the task; reset_line_changed reads the level itself.
    wake(g_chip.link, kWakeReset);
}

// ---- Link thread --------------------------------------------------------------------------------

void pulse_irq() {
    // driving_irq is raised around both the low drive and the release, so the watch sees no
    // request from this pulse.
    g_chip.driving_irq = true;
    zova_hal_gpio_external_drive(&gpio_917_irq, ZovaHalGpioDriveLow);
    zova_hal_gpio_external_drive(&gpio_917_irq, ZovaHalGpioDriveRelease);
    g_chip.driving_irq = false;
}

// A frame cut off on the wire goes out again after the handshake: nothing is lost.
void tx_abort() {
    // An in-flight message goes back at the front, ahead of anything queued since.
    zova_hal_serial_clear(g_chip.uart, ZovaHalSerialDirectionTx);
    if(g_chip.tx_busy) {
        std::lock_guard lock(g_chip.mutex);
        g_chip.send_queue.push_front(std::move(g_chip.tx_current));
    }
    g_chip.tx_busy = false;
}

void enter_handshake() {
    // Stops frame reception and any transmission, lets the port relearn the rate, flushes stale
    // input and switches to byte-by-byte reception for the handshake.
    zova_hal_serial_dma_rx_stop(g_chip.uart);
    tx_abort();
    zova_hal_serial_set_auto_baud_rate(g_chip.uart);
    zova_hal_serial_clear(g_chip.uart, ZovaHalSerialDirectionRx);
    zova_hal_serial_async_rx_start(g_chip.uart);
    g_chip.handshake_step = 0;
    set_state(CoprocessorLinkStateHandshake);
}

void boot() {
    // The callbacks are set before enter_handshake starts reception; boots counts every power-up,
    // including recoveries.
    g_chip.uart = zova_hal_serial_far_end(ZovaHalSerialIdUsart1);
    zova_hal_serial_init(g_chip.uart, kBaud);
    zova_hal_serial_set_hw_flow_control(g_chip.uart, ZovaHalSerialHwFlowControlRtsCts);
    zova_hal_serial_set_tx_callback(g_chip.uart, uart_tx_callback, nullptr);
    zova_hal_serial_set_rx_callback(g_chip.uart, uart_rx_callback, nullptr);
    enter_handshake();
    {
        std::lock_guard lock(g_chip.mutex);
        g_chip.stats.boots++;
    }
    pulse_irq();  // up again: the firmware synchronises when it listens
}

void power_off(CoprocessorLinkState state) {
    // uart is null until the first boot, so a power-off before that only records the state.
    if(g_chip.uart) {
        tx_abort();
        zova_hal_serial_deinit(g_chip.uart);
    }
    set_state(state);
}

void echo(uint8_t byte) {
    // A blocking one-byte write, given up after kEchoTimeoutMs.
    zova_hal_serial_tx(g_chip.uart, &byte, 1, kEchoTimeoutMs);
}

void handshake_bytes() {
    while(zova_hal_serial_rx_available(g_chip.uart)) {
        uint8_t byte = zova_hal_serial_rx(g_chip.uart);
        // A rate byte is accepted at any step and restarts the sequence at step 1; a boundary byte
        // counts only after it, and any other byte is ignored.
        if(byte == kLeaderRate) {
            echo(kLeaderRate);
            g_chip.handshake_step = 1;
        } else if(byte == kLeaderBoundary && g_chip.handshake_step == 1) {
            echo(kLeaderBoundary);
            // Blocks count from here on both sides.
            zova_hal_serial_async_rx_stop(g_chip.uart);
            // Input left after the boundary is discarded; DMA then waits for a whole 1024-byte
            // frame, and quiet_until delays the first frame out by kQuietMs ticks.
            zova_hal_serial_clear(g_chip.uart, ZovaHalSerialDirectionRx);
            zova_hal_serial_dma_rx_start(g_chip.uart, g_chip.rx_frame, kFrameSize);
            g_chip.quiet_until = kernel_tick_get() + kQuietMs;
            {
                std::lock_guard lock(g_chip.mutex);
                g_chip.stats.handshakes++;
                g_chip.stats.state = CoprocessorLinkStateRunning;
            }
            return;
        }
    }
}

void dispatch(uint8_t channel, const uint8_t* data, size_t size) {
    CoprocessorChannelHandler handler = nullptr;
    void* context = nullptr;
    {
        std::lock_guard lock(g_chip.mutex);
        // A 12-byte lights command is stored and never reaches a handler; a lights frame of any
        // other size falls through to the handler lookup.
        if(channel == CoprocessorChannelStatusLights && size == sizeof(g_chip.lights)) {
            memcpy(g_chip.lights, data, size);
            g_chip.lights_valid = true;
            return;
        }
        // channel is the raw byte from the wire, up to 255, so it is range-checked before
        // indexing.
        if(channel < CoprocessorChannelMax) {
            handler = g_chip.handlers[channel];
            context = g_chip.handler_contexts[channel];
        }
        if(!handler) {
            g_chip.stats.frames_dropped++;
            return;
        }
    }
    // The handler runs after the lock is released, so it may call coprocessor_send, which takes
    // the same non-recursive mutex.
    handler(data, size, context);
}

void rx_frame() {
    uint8_t channel = g_chip.rx_frame[0];
    // Size and checksum are little-endian in bytes 1..2 and 1022..1023. Example: size 5 is bytes 5
    // and 0, and the checksum covers bytes 0..7; bytes between the data and the checksum are not
    // checked.
    uint16_t size = static_cast<uint16_t>(g_chip.rx_frame[1] | (g_chip.rx_frame[2] << 8));
    uint16_t check = static_cast<uint16_t>(g_chip.rx_frame[1022] | (g_chip.rx_frame[1023] << 8));
    // The size test comes first, so the checksum is never computed past byte 1021.
    if(size > kDataMax || check != coprocessor_crc16(g_chip.rx_frame, 3u + size)) {
        {
            std::lock_guard lock(g_chip.mutex);
            g_chip.stats.frames_corrupted++;
        }
        // Lost the boundary: back to the handshake, and ask for it.
        enter_handshake();
        pulse_irq();
        return;
    }
    {
        std::lock_guard lock(g_chip.mutex);
        g_chip.stats.frames_received++;
    }
    uint8_t data[kDataMax];
    // The data is copied out before DMA is re-armed, so the next frame can land in rx_frame while
    // the handler runs.
    memcpy(data, g_chip.rx_frame + 3, size);
    zova_hal_serial_dma_rx_start(g_chip.uart, g_chip.rx_frame, kFrameSize);
    dispatch(channel, data, size);
}

void try_send() {
    // Sends only when running, idle and past the quiet window; the signed tick test holds across
    // wrap: quiet_until 0x10 with tick 0xFFFFFFF0 gives -32, still waiting.
    if(g_chip.stats.state != CoprocessorLinkStateRunning || g_chip.tx_busy) return;
    if(static_cast<int32_t>(kernel_tick_get() - g_chip.quiet_until) < 0) return;
    bool corrupt;
    {
        std::lock_guard lock(g_chip.mutex);
        if(g_chip.send_queue.empty()) return;
        g_chip.tx_current = std::move(g_chip.send_queue.front());
        g_chip.send_queue.pop_front();
        // Only a framed message uses and clears the corruption flag; a raw one leaves it for the
        // next frame.
        corrupt = g_chip.corrupt_next && !g_chip.tx_current.raw;
        if(corrupt) g_chip.corrupt_next = false;
    }
    g_chip.tx_busy = true;
    const Outgoing& out = g_chip.tx_current;
    if(out.raw) {
        g_chip.tx_raw = out.bytes;
        zova_hal_serial_dma_tx(g_chip.uart, g_chip.tx_raw.data(), g_chip.tx_raw.size());
        return;
    }
    size_t size = out.bytes.size();
    g_chip.tx_frame[0] = out.channel;
    // The header goes before the data and the checksum into the last two bytes; a 1019-byte
    // message ends at byte 1021, right before the checksum.
    g_chip.tx_frame[1] = static_cast<uint8_t>(size);
    g_chip.tx_frame[2] = static_cast<uint8_t>(size >> 8);
    memcpy(g_chip.tx_frame + 3, out.bytes.data(), size);
    uint16_t check = coprocessor_crc16(g_chip.tx_frame, 3 + size);
    g_chip.tx_frame[1022] = static_cast<uint8_t>(check);
    g_chip.tx_frame[1023] = static_cast<uint8_t>(check >> 8);
    // Applied after the checksum, so the first data byte no longer matches it.
    if(corrupt) g_chip.tx_frame[3] ^= 0x5A;
    zova_hal_serial_dma_tx(g_chip.uart, g_chip.tx_frame, kFrameSize);
}

void tx_done() {
    // A completion with nothing in flight, as after tx_abort, is ignored; raw messages are not
    // counted as frames.
    if(!g_chip.tx_busy) return;
    g_chip.tx_busy = false;
    if(!g_chip.tx_current.raw) {
        std::lock_guard lock(g_chip.mutex);
        g_chip.stats.frames_sent++;
    }
}

void reset_line_changed() {
    bool held = !zova_hal_gpio_read(&gpio_917_reset);
    // The reset line is active low. Holding it powers off from any state; on release only an Off
    // chip boots, and only when boot-select reads high.
    if(held) {
        power_off(CoprocessorLinkStateOff);
    } else if(g_chip.stats.state == CoprocessorLinkStateOff) {
        // Boot-select low at release: the boot loader, which does not serve the link.
        if(zova_hal_gpio_read(&gpio_917_boot)) boot();
    }
}

void silent_changed() {
    bool silent;
    {
        std::lock_guard lock(g_chip.mutex);
        silent = g_chip.silent;
    }
    // Acts only on a change, so repeating a value does nothing; recovery goes through boot, which
    // pulses the line for a handshake.
    if(silent && g_chip.stats.state != CoprocessorLinkStateSilent) {
        power_off(CoprocessorLinkStateSilent);
    } else if(!silent && g_chip.stats.state == CoprocessorLinkStateSilent) {
        boot();
    }
}

[[noreturn]] void link_task(void*) {
    // The line watches are registered before the first boot, so no early edge is missed.
    zova_hal_gpio_external_watch(&gpio_917_irq, irq_line_watch, nullptr);
    zova_hal_gpio_external_watch(&gpio_917_reset, reset_line_watch, nullptr);
    bool silent;
    {
        std::lock_guard lock(g_chip.mutex);
        silent = g_chip.silent;
    }
    // A chip made silent before this task ran starts silent and does not boot.
    if(silent) {
        set_state(CoprocessorLinkStateSilent);
    } else {
        boot();
    }
    for(;;) {
        uint32_t timeout = KERNEL_WAIT_FOREVER;
        // While running and idle, the wait ends with the quiet window, so frames queued during it
        // go out without another wake.
        if(g_chip.stats.state == CoprocessorLinkStateRunning && !g_chip.tx_busy) {
            int32_t quiet_left = static_cast<int32_t>(g_chip.quiet_until - kernel_tick_get());
            if(quiet_left > 0) timeout = static_cast<uint32_t>(quiet_left);
        }
        uint32_t bits = 0;
        kernel_task_notify_wait(0, 0, UINT32_MAX, &bits, timeout);
        // Reset and silence are handled first; while off or silent every other bit in this wake is
        // dropped, though queued messages stay queued.
        if(bits & kWakeReset) reset_line_changed();
        if(bits & kWakeSilent) silent_changed();
        CoprocessorLinkState state = g_chip.stats.state;
        if(state == CoprocessorLinkStateOff || state == CoprocessorLinkStateSilent) continue;
        if(bits & kWakeSyncRequest) enter_handshake();
        if(bits & kWakeAskSync) {
            enter_handshake();
            pulse_irq();
        }
        // The state is read again here, because a sync request above may have just moved it to the
        // handshake.
        if((bits & kWakeRxByte) && g_chip.stats.state == CoprocessorLinkStateHandshake) handshake_bytes();
        if((bits & kWakeRxFrame) && g_chip.stats.state == CoprocessorLinkStateRunning) rx_frame();
        if(bits & kWakeTxDone) tx_done();
        // Runs on every wake, timeouts included, to start the next queued message.
        try_send();
    }
}

// ---- Scanner thread -----------------------------------------------------------------------------

[[noreturn]] void keys_task(void*) {
    for(;;) {
        uint32_t timeout = KERNEL_WAIT_FOREVER;
        std::vector<KeyReport> due;
        {
            std::lock_guard lock(g_chip.mutex);
            uint32_t now = kernel_tick_get();
            auto& reports = g_chip.key_reports;
            // Earliest due first, compared wrap-safe, with call order breaking ties between equal
            // ticks.
            std::stable_sort(reports.begin(), reports.end(), [](const KeyReport& a, const KeyReport& b) {
                return a.due != b.due ? static_cast<int32_t>(a.due - b.due) < 0 : a.order < b.order;
            });
            size_t n = 0;
            while(n < reports.size() && static_cast<int32_t>(reports[n].due - now) <= 0) n++;
            due.assign(reports.begin(), reports.begin() + static_cast<long>(n));
            reports.erase(reports.begin(), reports.begin() + static_cast<long>(n));
            // Positive here, since the front report is not yet due.
            if(!reports.empty()) timeout = reports.front().due - now;
        }
        for(const KeyReport& report : due) {
            // Sent outside the lock because coprocessor_send takes the mutex; a full send queue
            // drops the report.
            coprocessor_send(CoprocessorChannelInput, report.message, sizeof(report.message));
        }
        // After sending it loops at once to pick up reports that arrived meanwhile, instead of
        // waiting.
        if(!due.empty()) continue;
        kernel_task_notify_wait(0, 0, UINT32_MAX, nullptr, timeout);
    }
}

bool key_report(const uint8_t message[4], uint32_t delay_ms) {
    {
        std::lock_guard lock(g_chip.mutex);
        // A refused report is counted in the same frames_dropped as a full send queue.
        if(g_chip.key_reports.size() >= kKeysQueueMax) {
            g_chip.stats.frames_dropped++;
            return false;
        }
        // Due at the current tick plus delay_ms; key_order rises by one per accepted report.
        KeyReport report{kernel_tick_get() + delay_ms, g_chip.key_order++, {}};
        memcpy(report.message, message, sizeof(report.message));
        g_chip.key_reports.push_back(report);
    }
    // The bit value does not matter: keys_task only waits and rescans.
    wake(g_chip.keys, 1);
    return true;
}

}  // namespace

uint16_t coprocessor_crc16(const uint8_t* data, size_t size) {
    uint16_t crc = 0;
    for(size_t i = 0; i < size; i++) {
        // Table-driven MSB-first update from 0: the top byte xor the next data byte picks the
        // entry, which is xored into the remainder shifted left by 8.
        crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable.entries[((crc >> 8) ^ data[i]) & 0xFF]);
    }
    return crc;
}

void coprocessor_start(void) {
    // Second and later calls do nothing.
    if(g_chip.started) return;
    g_chip.started = true;
    g_chip.link = kernel_task_create(
        &g_chip.link_storage, link_task, nullptr, "917Link", kLinkPriority, nullptr, 512);
    g_chip.keys = kernel_task_create(
        &g_chip.keys_storage, keys_task, nullptr, "917Keys", kKeysPriority, nullptr, 256);
}

bool coprocessor_send(CoprocessorChannel channel, const void* data, size_t size) {
    // Null, empty and over-1019-byte messages and channels from CoprocessorChannelMax up are
    // refused without being counted.
    if(!data || size == 0 || size > kDataMax || channel >= CoprocessorChannelMax) return false;
    {
        std::lock_guard lock(g_chip.mutex);
        if(g_chip.send_queue.size() >= kSendQueueMax) {
            g_chip.stats.frames_dropped++;
            return false;
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        g_chip.send_queue.push_back({static_cast<uint8_t>(channel), {bytes, bytes + size}, false});
    }
    wake(g_chip.link, kWakeTxQueued);
    return true;
}

bool coprocessor_send_raw(const void* data, size_t size) {
    if(!data || size == 0) return false;
    {
        std::lock_guard lock(g_chip.mutex);
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Raw messages carry channel 0 and are not held to kSendQueueMax.
        g_chip.send_queue.push_back({0, {bytes, bytes + size}, true});
    }
    wake(g_chip.link, kWakeTxQueued);
    return true;
}

void coprocessor_set_channel_handler(
    CoprocessorChannel channel, CoprocessorChannelHandler handler, void* context) {
    if(channel >= CoprocessorChannelMax) return;
    std::lock_guard lock(g_chip.mutex);
    g_chip.handlers[channel] = handler;
    g_chip.handler_contexts[channel] = context;
}

bool coprocessor_button(CoprocessorButton button, bool pressed, uint32_t delay_ms) {
    // Report layout: kind 0, a zero, the button, then 0 for pressed or 1 for released.
    const uint8_t message[4] = {0, 0, static_cast<uint8_t>(button), static_cast<uint8_t>(pressed ? 0 : 1)};
    return key_report(message, delay_ms);
}

bool coprocessor_switch(CoprocessorSwitchPosition position) {
    // Kind 1 carries the switch position; it is sent at once.
    const uint8_t message[4] = {1, 0, static_cast<uint8_t>(position), 0};
    return key_report(message, 0);
}

bool coprocessor_encoder(int16_t delta) {
    // Kind 2 carries the delta as little-endian two's complement: -1 becomes 0xFF 0xFF, 3 becomes
    // 0x03 0x00.
    const auto raw = static_cast<uint16_t>(delta);
    const uint8_t message[4] = {2, 0, static_cast<uint8_t>(raw), static_cast<uint8_t>(raw >> 8)};
    return key_report(message, 0);
}

bool coprocessor_status_lights_get(uint8_t command[12]) {
    std::lock_guard lock(g_chip.mutex);
    if(!g_chip.lights_valid) return false;
    // Copied under the lock, so a command arriving meanwhile cannot mix into it.
    memcpy(command, g_chip.lights, sizeof(g_chip.lights));
    return true;
}

void coprocessor_set_silent(bool silent) {
    {
        std::lock_guard lock(g_chip.mutex);
        g_chip.silent = silent;
    }
    // The link task compares this flag with its state and acts only on a change.
    wake(g_chip.link, kWakeSilent);
}

void coprocessor_corrupt_next_frame(void) {
    std::lock_guard lock(g_chip.mutex);
    // Takes effect on the next framed message try_send starts.
    g_chip.corrupt_next = true;
}

void coprocessor_request_sync(void) {
    // The link task restarts the handshake and then pulses the line, as after a corrupt frame.
    wake(g_chip.link, kWakeAskSync);
}

CoprocessorStats coprocessor_get_stats(void) {
    std::lock_guard lock(g_chip.mutex);
    // A copy taken under the lock, so its counters agree with each other.
    return g_chip.stats;
}

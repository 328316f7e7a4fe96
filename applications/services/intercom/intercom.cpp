/*
 * Carries fixed-size frames between this device and its peer over USART1 with RTS/CTS flow
 * control, each frame tagged with a channel and guarded by a CRC-16. Senders on any thread write
 * the single tx_frame while holding tx_semaphore and wake the event loop, which starts the DMA
 * transfer, arms a watchdog and hands the semaphore back when the transfer completes. A
 * high-priority receive thread checks each received frame, passes its data to the channel's
 * registered callback and restarts reception. Errors lead to a resynchronisation run on the event
 * loop while it holds the transmitter. The receive thread stops and restarts reception on the sync
 * flags and acknowledges each one through sync_semaphore.
 */
#include <cstring>
#include <new>
#include <string>

#include "services/intercom/intercom_i.h"
#include "zova/core/check.h"
#include "zova/core/kernel/critical.h"
#include "zova/core/kernel/kernel.h"
#include "zova/core/log/log.h"
#include "zova/core/memmgr/memmgr.h"
#include "zova/core/record/record.h"

#define INTERCOM_RX_STACK_SIZE 2048u

// ---- Checksum -------------------------------------------------------------------------------

uint16_t intercom_crc16(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint16_t crc = 0;
    for(size_t i = 0; i < size; i++) {
        uint8_t t = static_cast<uint8_t>(bytes[i] ^ (crc >> 8));
        crc = static_cast<uint16_t>((crc << 8) ^ t ^ (t << 1) ^ (t << 2));
    }
    return crc;
}

uint16_t intercom_frame_get_checksum(const IntercomFrame* frame) {
    zova_check(frame);
    // Covers the frame's first 3 bytes and data_size bytes of data. The clamp keeps a corrupt
    // data_size from reading past the data buffer.
    size_t size = frame->data_size < INTERCOM_FRAME_DATA_MAX ? frame->data_size : INTERCOM_FRAME_DATA_MAX;
    return intercom_crc16(frame, 3 + size);
}

static bool intercom_frame_is_valid(const IntercomFrame* frame) {
    // The size check comes first, so a frame with an impossible size is rejected before its
    // checksum is compared.
    return frame->data_size <= INTERCOM_FRAME_DATA_MAX &&
           frame->check == intercom_frame_get_checksum(frame);
}

// ---- Errors ---------------------------------------------------------------------------------

static void intercom_dump_frame(const IntercomFrame* frame) {
    // Prints every data byte, including those past data_size, 32 to a line, straight to the log
    // output.
    char line[64];
    std::string text;
    snprintf(line, sizeof(line), "chan : %hhu\r\nsize : %hu\r\ndata : \r\n", frame->channel,
             static_cast<unsigned short>(frame->data_size));
    text += line;
    for(size_t i = 0; i < INTERCOM_FRAME_DATA_MAX; i++) {
        if(i && i % 32 == 0) text += "\r\n";
        snprintf(line, sizeof(line), "%02X ", frame->data[i]);
        text += line;
    }
    snprintf(line, sizeof(line), "\r\ncheck: 0x%04X\r\n", static_cast<unsigned>(frame->check));
    text += line;
    zova_log_tx(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Reports a link error. With error handling on, the loss of sync and the error are published
// and the caller has the link re-synchronised (true); while it is off the error is only logged
// and the link carries on (false).
static bool intercom_error_handler(Intercom* intercom, IntercomError error) {
    if(intercom->error_handling_disabled.load()) {
        ZOVA_LOG_E(TAG, "Intercom error in disabled state: %d", static_cast<int>(error));
        return false;
    }
    const char* message;
    switch(error) {
    case IntercomErrorSync:
        message = "Externally requested sync failed";
        break;
    case IntercomErrorFraming:
        // The frame is dumped while rx_frame still holds it, since reception is not restarted
        // until the handshake.
        intercom_dump_frame(&intercom->rx_frame);
        message = "Corrupted frame received";
        break;
    case IntercomErrorTransmit:
        message = "Other side has died";
        break;
    default:
        message = "Unknown error";
        break;
    }
    ZOVA_LOG_E(TAG, "%s", message);
    // Subscribers see the loss of sync before the error event.
    intercom_publish_sync_state_change(intercom, false);
    IntercomEvent event = {};
    event.type = IntercomEventTypeError;
    event.message = message;
    zova_pubsub_publish(intercom->pubsub, &event);
    return true;
}

// ---- Service thread -------------------------------------------------------------------------

// Runs one attempt while owning the transmitter. On failure the transmitter stays held and
// another attempt follows after the retry interval, for as long as it takes.
static void intercom_sync_owned(Intercom* intercom) {
    // tx_held marks that the event loop owns the transmitter. A sync request arriving while a
    // retry is pending then does not try to take tx_semaphore a second time.
    intercom->tx_held = true;
    if(intercom_try_sync(intercom)) {
        intercom->tx_held = false;
        // Only a successful handshake gives the transmitter back to senders.
        zova_semaphore_release(intercom->tx_semaphore);
        return;
    }
    intercom_error_handler(intercom, IntercomErrorSync);
    ZOVA_LOG_W(TAG, "Sync retry in %lu ms", static_cast<unsigned long>(INTERCOM_SYNC_RETRY_MS));
    intercom->pulse_needed = true;
    // The retry timer calls this again; until then senders stay blocked on tx_semaphore.
    zova_event_loop_timer_start(intercom->retry_timer, INTERCOM_SYNC_RETRY_MS);
}

static void intercom_on_sync_requested(Intercom* intercom) {
    if(!intercom->tx_held) {
        // A frame on the wire (or about to be) ends first, then hands the transmitter over.
        if(zova_semaphore_acquire(intercom->tx_semaphore, 0) != ZovaStatusOk) {
            intercom->sync_pending = true;
            return;
        }
    }
    // A request while a retry is pending runs the attempt now instead of waiting out the interval.
    if(zova_event_loop_timer_is_running(intercom->retry_timer)) {
        zova_event_loop_timer_stop(intercom->retry_timer);
    }
    intercom_sync_owned(intercom);
}

// The transmitter comes back: to the waiting synchronisation, or to the senders.
static void intercom_tx_done(Intercom* intercom) {
    intercom->tx_in_flight = false;
    // A pending sync takes the transmitter before any waiting sender, so no new frame starts
    // between the request and the handshake.
    if(intercom->sync_pending) {
        intercom->sync_pending = false;
        intercom_sync_owned(intercom);
    } else {
        zova_semaphore_release(intercom->tx_semaphore);
    }
}

static void intercom_on_frame_sent(Intercom* intercom) {
    // Once the watchdog has given up on a frame, tx_in_flight is false, so a late completion is
    // neither counted nor handed on twice.
    if(!intercom->tx_in_flight) return;
    zova_event_loop_timer_stop(intercom->tx_timer);
    intercom->counters.frames_sent++;
    // The modulo keeps the index in range whatever channel byte the frame holds.
    intercom->counters.channel_sent[intercom->tx_frame.channel % IntercomChannelMax]++;
    intercom_tx_done(intercom);
}

static void intercom_on_data_available(Intercom* intercom) {
    intercom->tx_in_flight = true;
    // tx_complete is cleared before the transfer starts, so the watchdog can tell this frame's
    // completion from an earlier one.
    intercom->tx_complete = false;
    zova_event_loop_timer_start(intercom->tx_timer, INTERCOM_TX_WATCHDOG_MS);
    zova_hal_serial_dma_tx(
        intercom->serial, reinterpret_cast<const uint8_t*>(&intercom->tx_frame), INTERCOM_FRAME_SIZE);
}

static void intercom_custom_event_callback(uint32_t events, void* context) {
    auto* intercom = static_cast<Intercom*>(context);
    // Several events can arrive in one call; they are handled in this order.
    if(events & IntercomCustomEventSyncRequested) intercom_on_sync_requested(intercom);
    if(events & IntercomCustomEventFrameSent) intercom_on_frame_sent(intercom);
    if(events & IntercomCustomEventDataAvailable) intercom_on_data_available(intercom);
}

// The peer held the frame back for a second: it is dropped and the link synchronised again.
static void intercom_tx_timer_callback(void* context) {
    auto* intercom = static_cast<Intercom*>(context);
    // A transfer that completed while its FrameSent event is still queued is not a timeout.
    if(!intercom->tx_in_flight || intercom->tx_complete.load()) return;  // FrameSent is on its way
    intercom->counters.tx_timeouts++;
    // With error handling off, the timeout is only logged and nothing is reset.
    if(!intercom_error_handler(intercom, IntercomErrorTransmit)) return;
    // Discards the held frame, then synchronises at once. sync_pending is cleared because this
    // attempt serves any queued request.
    zova_hal_serial_clear(intercom->serial, ZovaHalSerialDirectionTx);
    intercom->pulse_needed = true;
    intercom->tx_in_flight = false;
    intercom->sync_pending = false;
    intercom_sync_owned(intercom);
}

static void intercom_retry_timer_callback(void* context) {
    auto* intercom = static_cast<Intercom*>(context);
    intercom_sync_owned(intercom);
}

static void intercom_serial_tx_callback(ZovaHalSerialHandle* handle, uint32_t event, void* context) {
    (void)handle;
    auto* intercom = static_cast<Intercom*>(context);
    if(event == ZovaHalSerialTxEventComplete) {
        // Set here, before the event loop learns of it, so the watchdog sees the completion even
        // if it fires first.
        intercom->tx_complete = true;
        zova_event_loop_set_custom_event(intercom->event_loop, IntercomCustomEventFrameSent);
    }
}

static void intercom_serial_rx_callback(ZovaHalSerialHandle* handle, uint32_t event, void* context) {
    (void)handle;
    auto* intercom = static_cast<Intercom*>(context);
    if(event == ZovaHalSerialRxEventData) {
        // Only wakes the receive thread; the frame is checked there.
        zova_thread_flags_set(zova_thread_get_id(intercom->rx_thread), IntercomThreadFlagFrameReceived);
    }
}

// ---- Receive thread -------------------------------------------------------------------------

static void intercom_rx_start(Intercom* intercom) {
    zova_hal_serial_dma_rx_start(
        intercom->serial, reinterpret_cast<uint8_t*>(&intercom->rx_frame), INTERCOM_FRAME_SIZE);
}

static void intercom_rx_frame(Intercom* intercom) {
    const IntercomFrame* frame = &intercom->rx_frame;
    if(!intercom_frame_is_valid(frame)) {
        // Counted as corrupted whether or not error handling is on.
        intercom->counters.frames_corrupted++;
        if(intercom_error_handler(intercom, IntercomErrorFraming)) {
            // Every later block would be misaligned: reception waits for the handshake.
            intercom->pulse_needed = true;
            zova_event_loop_set_custom_event(intercom->event_loop, IntercomCustomEventSyncRequested);
            return;
        }
    } else {
        intercom->counters.frames_received++;
        IntercomRxCallback callback = nullptr;
        void* callback_context = nullptr;
        // A channel out of range counts only in frames_dropped, since it has no per-channel slot.
        if(frame->channel < IntercomChannelMax) {
            intercom->counters.channel_received[frame->channel]++;
            // Read as a pair under the same critical section as intercom_set_rx_callback.
            ZOVA_CRITICAL_ENTER();
            callback = intercom->channels[frame->channel].rx_callback;
            callback_context = intercom->channels[frame->channel].callback_context;
            ZOVA_CRITICAL_EXIT();
        }
        if(callback) {
            // data points into rx_frame, which the next intercom_rx_start refills. A callback must
            // copy what it keeps, and no further frame is received until it returns.
            callback(frame->data, frame->data_size, callback_context);
        } else {
            intercom->counters.frames_dropped++;
            if(frame->channel < IntercomChannelMax) intercom->counters.channel_dropped[frame->channel]++;
        }
    }
    intercom_rx_start(intercom);
}

static int32_t intercom_rx_thread(void* context) {
    auto* intercom = static_cast<Intercom*>(context);
    for(;;) {
        // Several flags can arrive together and are handled in this order: the received frame
        // first, then sync start, then sync end.
        uint32_t flags = zova_thread_flags_wait(
            IntercomThreadFlagFrameReceived | IntercomThreadFlagSyncStarted |
                IntercomThreadFlagSyncFinished,
            ZovaFlagWaitAny, ZovaWaitForever);
        zova_check(!(flags & ZovaFlagError));
        if(flags & IntercomThreadFlagFrameReceived) intercom_rx_frame(intercom);
        if(flags & IntercomThreadFlagSyncStarted) {
            zova_hal_serial_dma_rx_stop(intercom->serial);
            // Each release acknowledges one flag to the side waiting on sync_semaphore.
            zova_semaphore_release(intercom->sync_semaphore);
        }
        if(flags & IntercomThreadFlagSyncFinished) {
            intercom_rx_start(intercom);
            zova_semaphore_release(intercom->sync_semaphore);
        }
    }
    return 0;
}

// ---- Start-up -------------------------------------------------------------------------------

static Intercom* intercom_alloc(void) {
    // Constructed in place in zova_malloc memory, so members with constructors, such as the
    // atomics, start initialised.
    auto* intercom = new(zova_malloc(sizeof(Intercom))) Intercom();
    intercom->rx_thread =
        zova_thread_alloc_ex("IntercomRxSrv", INTERCOM_RX_STACK_SIZE, intercom_rx_thread, intercom);
    zova_thread_set_priority(intercom->rx_thread, ZovaThreadPriorityHigh);
    intercom->sync_semaphore = zova_semaphore_alloc(1, 0);
    intercom->event_loop = zova_event_loop_alloc();
    intercom->tx_semaphore = zova_semaphore_alloc(1, 0);
    intercom->tx_timer = zova_event_loop_timer_alloc(
        intercom->event_loop, intercom_tx_timer_callback, ZovaEventLoopTimerTypeOnce, intercom);
    intercom->retry_timer = zova_event_loop_timer_alloc(
        intercom->event_loop, intercom_retry_timer_callback, ZovaEventLoopTimerTypeOnce, intercom);
    intercom->pubsub = zova_pubsub_alloc();
    intercom->error_handling_disabled = false;
    zova_event_loop_set_custom_event_callback(
        intercom->event_loop, intercom_custom_event_callback, intercom);

    // The serial port is set up only after the event loop, timers and semaphores exist, so its
    // callbacks find every member they use.
    intercom->serial = zova_hal_serial_control_acquire(ZovaHalSerialIdUsart1);
    zova_check(intercom->serial);
    zova_hal_serial_init(intercom->serial, INTERCOM_BAUD_RATE);
    zova_hal_serial_set_hw_flow_control(intercom->serial, ZovaHalSerialHwFlowControlRtsCts);
    zova_hal_serial_set_tx_callback(intercom->serial, intercom_serial_tx_callback, intercom);
    zova_hal_serial_set_rx_callback(intercom->serial, intercom_serial_rx_callback, intercom);

    // The record is published before the first handshake. Other services can open it and block in
    // intercom_tx until tx_semaphore is released below.
    zova_thread_start(intercom->rx_thread);
    zova_record_create(RECORD_INTERCOM, intercom);

    // Until the first handshake succeeds nothing may be sent; senders wait on tx_semaphore.
    for(;;) {
        // The event loop is not running yet, so this first loop waits with zova_delay_tick instead
        // of the retry timer.
        intercom->pulse_needed = true;
        if(intercom_try_sync(intercom)) break;
        ZOVA_LOG_E(TAG, "Initial sync failed, retrying in %ld ms", static_cast<long>(INTERCOM_SYNC_RETRY_MS));
        zova_delay_tick(INTERCOM_SYNC_RETRY_MS);
    }
    zova_semaphore_release(intercom->tx_semaphore);
    return intercom;
}

int32_t intercom_srv(void* p) {
    (void)p;
    Intercom* intercom = intercom_alloc();
    // Never returns: all custom events and both timers run on this thread.
    zova_event_loop_run(intercom->event_loop);
    return 0;
}

// ---- Interface ------------------------------------------------------------------------------

size_t intercom_tx(
    Intercom* instance, IntercomChannel channel, const void* data, size_t data_size,
    uint32_t timeout) {
    zova_check(instance);
    zova_check(data);
    zova_check(data_size > 0);
    zova_check(static_cast<uint32_t>(channel) < IntercomChannelMax);
    // ZovaWaitForever is capped at INTERCOM_TX_TIMEOUT_MAX_MS, so even an unbounded call ends.
    if(timeout == ZovaWaitForever) timeout = INTERCOM_TX_TIMEOUT_MAX_MS;
    const uint32_t start = zova_get_tick();
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t sent = 0;
    // Splits data into frames of up to INTERCOM_FRAME_DATA_MAX bytes; a message of twice that plus
    // 1 goes out as three frames, the last holding 1 byte. Each frame waits for the transmitter
    // with what is left of the one overall timeout.
    while(sent < data_size) {
        uint32_t elapsed = zova_get_tick() - start;
        uint32_t left = elapsed >= timeout ? 0 : timeout - elapsed;
        // On timeout, the pieces already queued stay sent and the count so far is returned, so
        // callers compare it with data_size.
        if(zova_semaphore_acquire(instance->tx_semaphore, left) != ZovaStatusOk) break;
        size_t piece = data_size - sent;
        if(piece > INTERCOM_FRAME_DATA_MAX) piece = INTERCOM_FRAME_DATA_MAX;
        // tx_frame is written only while holding tx_semaphore, which the event loop returns after
        // the frame has left, so a frame on the wire is never overwritten.
        IntercomFrame* frame = &instance->tx_frame;
        memcpy(frame->data, bytes + sent, piece);
        frame->data_size = static_cast<uint16_t>(piece);
        frame->channel = static_cast<uint8_t>(channel);
        frame->check = intercom_frame_get_checksum(frame);
        zova_event_loop_set_custom_event(instance->event_loop, IntercomCustomEventDataAvailable);
        sent += piece;
        // With timeout 0 this break comes after the first piece, so at most one frame is sent.
        if(zova_get_tick() - start >= timeout) break;
    }
    // Counts bytes handed to the event loop, not bytes the peer confirmed.
    return sent;
}

void intercom_set_rx_callback(
    Intercom* instance, IntercomChannel channel, IntercomRxCallback callback, void* context) {
    zova_check(instance);
    zova_check(static_cast<uint32_t>(channel) < IntercomChannelMax);
    // The receive thread reads the pair; it must never see a callback with a stale context.
    ZOVA_CRITICAL_ENTER();
    // A null callback makes the receive thread drop and count this channel's frames.
    instance->channels[channel].rx_callback = callback;
    instance->channels[channel].callback_context = context;
    ZOVA_CRITICAL_EXIT();
}

ZovaPubSub* intercom_get_pubsub(Intercom* instance) {
    zova_check(instance);
    return instance->pubsub;
}

void intercom_error_handling_disable(Intercom* instance) {
    zova_check(instance);
    instance->error_handling_disabled = true;
}

void intercom_error_handling_enable(Intercom* instance) {
    zova_check(instance);
    instance->error_handling_disabled = false;
}

bool intercom_is_in_sync(Intercom* instance) {
    zova_check(instance);
    return instance->is_in_sync.load();
}

// For a channel receiver that rejects a frame's contents; counted like a frame with no callback.
void intercom_channel_count_dropped(Intercom* instance, IntercomChannel channel) {
    zova_check(instance);
    zova_check(static_cast<uint32_t>(channel) < IntercomChannelMax);
    instance->counters.frames_dropped++;
    instance->counters.channel_dropped[channel]++;
}

void intercom_get_stats(Intercom* instance, IntercomStats* stats) {
    zova_check(instance && stats);
    // Counters are copied one at a time without a lock, so the snapshot may mix values from
    // slightly different moments.
    const IntercomCounters& c = instance->counters;
    stats->frames_sent = c.frames_sent;
    stats->frames_received = c.frames_received;
    stats->frames_dropped = c.frames_dropped;
    stats->frames_corrupted = c.frames_corrupted;
    stats->tx_timeouts = c.tx_timeouts;
    stats->syncs = c.syncs;
    stats->sync_failures = c.sync_failures;
    for(size_t i = 0; i < IntercomChannelMax; i++) {
        stats->channel_sent[i] = c.channel_sent[i];
        stats->channel_received[i] = c.channel_received[i];
        stats->channel_dropped[i] = c.channel_dropped[i];
    }
}

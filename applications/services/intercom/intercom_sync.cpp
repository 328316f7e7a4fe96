// The synchronisation handshake: both ends agree where frames begin.
#include "services/intercom/intercom_i.h"
#include "zova/core/check.h"
#include "zova/core/kernel/kernel.h"
#include "zova/core/log/log.h"
#include "zova_hal/cortex/zova_hal_cortex.h"
#include "zova_hal/gpio/zova_hal_gpio.h"

// Each of the two sequences gets its own 1000 ms, so one complete attempt can last at most about
// two seconds.
#define INTERCOM_SYNC_STEP_MS 1000u
#define INTERCOM_SYNC_TX_TIMEOUT_MS 1000u
#define INTERCOM_SYNC_PULSE_US 10u

// 0x55 lets the coprocessor measure the rate; 0xAA then marks the frame boundary.
static const IntercomSyncSequence intercom_sync_sequences[] = {
    {.leader = 0x55, .interval = 5, .repeat_leader = true},
    {.leader = 0xAA, .interval = 1, .repeat_leader = false},
};

// Sends the leader and then polls for the same byte coming back; success means the peer has echoed
// it. For 0x55 the byte goes out again on every pass, that is every 5 ticks, while 0xAA is sent
// once and then only awaited. A transmit error or 1000 ms without an echo fails the attempt.
static bool intercom_sync_sequence(Intercom* intercom, const IntercomSyncSequence* sequence) {
    const uint32_t start = zova_get_tick();
    bool sending = true;
    for(;;) {
        if(sending) {
            if(zova_hal_serial_tx(intercom->serial, &sequence->leader, 1, INTERCOM_SYNC_TX_TIMEOUT_MS) != 1) {
                return false;
            }
            if(!zova_hal_serial_tx_wait_complete(intercom->serial, INTERCOM_SYNC_TX_TIMEOUT_MS)) {
                return false;
            }
            if(!sequence->repeat_leader) sending = false;
        }
        // Stray bytes are consumed one per poll.
        if(zova_hal_serial_rx_available(intercom->serial) &&
           zova_hal_serial_rx(intercom->serial) == sequence->leader) {
            return true;
        }
        // The interval paces both the repeated leaders and the polls: with 0x55 at 5 ticks, one
        // step sends up to about 200 leaders.
        zova_delay_tick(sequence->interval);
        if(zova_get_tick() - start >= INTERCOM_SYNC_STEP_MS) return false;
    }
}

// 0x55 must succeed before 0xAA is tried; the first sequence that fails ends the attempt.
bool intercom_sync_serial(Intercom* intercom) {
    for(const IntercomSyncSequence& sequence : intercom_sync_sequences) {
        if(!intercom_sync_sequence(intercom, &sequence)) return false;
    }
    return true;
}

// Drives the line low for 10 µs as an open-drain output and then makes it an input again, so that
// the line is released for the coprocessor's own falling-edge requests.
void intercom_sync_request(void) {
    zova_hal_gpio_init_simple(&gpio_917_irq, GpioModeOutputOpenDrain);
    zova_hal_gpio_write(&gpio_917_irq, false);
    zova_hal_cortex_delay_us(INTERCOM_SYNC_PULSE_US);
    zova_hal_gpio_write(&gpio_917_irq, true);
    zova_hal_gpio_init_simple(&gpio_917_irq, GpioModeInput);
}

// A change to "in sync" is always published, while "lost" is published only if the link was in
// sync before; repeated failures therefore publish a single "0".
void intercom_publish_sync_state_change(Intercom* intercom, bool is_in_sync) {
    if(is_in_sync || intercom->is_in_sync.load()) {
        IntercomEvent event = {};
        event.type = IntercomEventTypeSyncStateChanged;
        event.is_in_sync = is_in_sync;
        zova_pubsub_publish(intercom->pubsub, &event);
    }
    intercom->is_in_sync.store(is_in_sync);
}

// The coprocessor asks for the handshake: one shot until the next successful one re-arms it.
static void intercom_sync_irq_callback(void* context) {
    // Removing the callback first stops further edges from posting more requests until a
    // successful handshake re-arms it.
    auto* intercom = static_cast<Intercom*>(context);
    zova_hal_gpio_remove_int_callback(&gpio_917_irq);
    zova_event_loop_set_custom_event(intercom->event_loop, IntercomCustomEventSyncRequested);
}

// The receive thread stops reading and releases sync_semaphore, and only then does the handshake
// use the port; the second acquire waits until that thread has resumed. Without the first wait,
// both threads would read the port at once.
bool intercom_try_sync(Intercom* intercom) {
    // Reception stops so that the handshake alone reads the port.
    zova_thread_flags_set(zova_thread_get_id(intercom->rx_thread), IntercomThreadFlagSyncStarted);
    zova_check(zova_semaphore_acquire(intercom->sync_semaphore, ZovaWaitForever) == ZovaStatusOk);

    if(intercom->pulse_needed.exchange(false)) intercom_sync_request();
    bool ok = intercom_sync_serial(intercom);
    if(ok) {
        // Remove before add, so the pin never carries two callbacks after repeated handshakes.
        zova_hal_gpio_init_simple(&gpio_917_irq, GpioModeInterruptFall);
        zova_hal_gpio_remove_int_callback(&gpio_917_irq);
        zova_hal_gpio_add_int_callback(&gpio_917_irq, intercom_sync_irq_callback, intercom);
        // Clears anything left from the handshake in both directions, so that the first byte
        // received afterwards starts a frame.
        zova_hal_serial_clear(intercom->serial, ZovaHalSerialDirectionTxRx);
        intercom_publish_sync_state_change(intercom, true);
        intercom->is_initial_sync_done = true;
        intercom->counters.syncs++;
        ZOVA_LOG_I(TAG, "Link synchronised");
        // The 100 ms quiet comes before the receive thread is told to restart, so both ends begin
        // on a frame boundary.
        zova_delay_tick(INTERCOM_SYNC_QUIET_MS);
    } else {
        intercom->counters.sync_failures++;
    }

    // Reception restarts on a frame boundary.
    zova_thread_flags_set(zova_thread_get_id(intercom->rx_thread), IntercomThreadFlagSyncFinished);
    zova_check(zova_semaphore_acquire(intercom->sync_semaphore, ZovaWaitForever) == ZovaStatusOk);
    return ok;
}

// The intercom's service object and the helpers shared by its files.
#pragma once

#include <atomic>

#include "services/intercom/intercom.h"
#include "zova/core/event_loop/event_loop.h"
#include "zova/core/sync/semaphore.h"
#include "zova/core/thread/thread.h"
#include "zova_hal/serial_port/zova_hal_serial.h"

#define TAG "IntercomSrv"

#define INTERCOM_BAUD_RATE 11250000u
#define INTERCOM_TX_WATCHDOG_MS 1000u
#define INTERCOM_SYNC_RETRY_MS 500u
#define INTERCOM_SYNC_QUIET_MS 100u

typedef enum {
    IntercomCustomEventSyncRequested = 1,
    IntercomCustomEventFrameSent = 2,
    IntercomCustomEventDataAvailable = 4,
} IntercomCustomEvent;

typedef enum {
    IntercomThreadFlagFrameReceived = 1,
    IntercomThreadFlagSyncStarted = 2,
    IntercomThreadFlagSyncFinished = 4,
} IntercomThreadFlag;

typedef struct {
    uint8_t leader;
    uint32_t interval;
    bool repeat_leader;
} IntercomSyncSequence;

typedef struct {
    IntercomRxCallback rx_callback;
    void* callback_context;
} IntercomChannelData;

struct IntercomCounters {
    std::atomic<uint32_t> frames_sent{0}, frames_received{0}, frames_dropped{0},
        frames_corrupted{0}, tx_timeouts{0}, syncs{0}, sync_failures{0};
    std::atomic<uint32_t> channel_sent[IntercomChannelMax]{}, channel_received[IntercomChannelMax]{},
        channel_dropped[IntercomChannelMax]{};
};

struct Intercom {
    ZovaThread* rx_thread;
    ZovaSemaphore* sync_semaphore;
    ZovaEventLoop* event_loop;
    ZovaSemaphore* tx_semaphore;
    ZovaEventLoopTimer* tx_timer;
    ZovaEventLoopTimer* retry_timer;  // next attempt after a failed re-synchronisation
    ZovaHalSerialHandle* serial;
    ZovaPubSub* pubsub;
    bool is_initial_sync_done;
    std::atomic<bool> error_handling_disabled;
    std::atomic<bool> is_in_sync;
    IntercomChannelData channels[IntercomChannelMax];
    IntercomFrame tx_frame;
    IntercomFrame rx_frame;

    // Service thread only.
    bool tx_in_flight;    // a frame is on the wire
    bool tx_held;         // the service thread holds tx_semaphore for a synchronisation
    bool sync_pending;    // a synchronisation waits for the frame on the wire
    std::atomic<bool> tx_complete;  // set by the transmit-complete interrupt
    std::atomic<bool> pulse_needed; // this side asks the coprocessor for the handshake
    IntercomCounters counters;
};

// intercom_sync.cpp
bool intercom_sync_serial(Intercom* intercom);
void intercom_sync_request(void);
void intercom_publish_sync_state_change(Intercom* intercom, bool is_in_sync);
// One attempt on the service thread, which must own the transmitter (or the link never
// synchronised yet). True on success.
bool intercom_try_sync(Intercom* intercom);

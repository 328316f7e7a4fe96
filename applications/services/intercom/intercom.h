// The intercom: the framed serial link to the wireless coprocessor.
//
// Everything crosses the link in 1024-byte frames, each carrying one message of up to 1019
// bytes for one channel. Services register one receive callback per channel (run on the
// receive thread; copy and return quickly) and send with intercom_tx from any thread.
// The link re-synchronises by itself after a corrupt frame, a stalled peer or a request of the
// coprocessor; sync changes and errors are published on the intercom's pubsub channel.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zova/core/base.h"
#include "zova/core/record/pubsub.h"

#define RECORD_INTERCOM "intercom"

#define INTERCOM_FRAME_SIZE 1024u
#define INTERCOM_FRAME_DATA_MAX 1019u
// Longest wait of a sender that asks for ZovaWaitForever: a silent coprocessor must not hold
// its callers for ever.
#define INTERCOM_TX_TIMEOUT_MAX_MS 10000u

typedef enum {
    IntercomChannelInput = 0,
    IntercomChannelWifi = 1,
    IntercomChannelWifiData = 2,
    IntercomChannelStatusLights = 3,
    IntercomChannelCli = 4,
    IntercomChannelBle = 5,
    IntercomChannelCryptoBackup = 6,
    IntercomChannelMatter = 7,
    IntercomChannelDebug = 15,
    IntercomChannelMax = 16,
} IntercomChannel;

// The unit on the wire; multi-byte fields little-endian.
typedef struct __attribute__((packed)) {
    uint8_t channel;
    uint16_t data_size;  // 1..1019 meaningful bytes of data
    uint8_t data[INTERCOM_FRAME_DATA_MAX];
    uint16_t check;  // CRC-16 over channel, data_size and data_size bytes of data
} IntercomFrame;
static_assert(sizeof(IntercomFrame) == INTERCOM_FRAME_SIZE, "frames are 1024 bytes");

// A channel's listener: the message bytes are valid only during the call.
typedef void (*IntercomRxCallback)(const void* data, size_t size, void* context);

typedef enum {
    IntercomEventTypeError = 0,
    IntercomEventTypeSyncStateChanged = 1,
} IntercomEventType;

typedef struct {
    IntercomEventType type;
    union {
        const char* message;  // Error: what failed
        bool is_in_sync;      // SyncStateChanged
    };
} IntercomEvent;

typedef enum {
    IntercomErrorSync = 0,
    IntercomErrorFraming = 1,
    IntercomErrorTransmit = 2,
} IntercomError;

// Counters of the link since start.
typedef struct {
    uint32_t frames_sent;
    uint32_t frames_received;
    uint32_t frames_dropped;    // valid, but nobody listens (or the listener could not take it)
    uint32_t frames_corrupted;  // bad size or checksum
    uint32_t tx_timeouts;       // the peer held a frame back for a second
    uint32_t syncs;             // successful handshakes
    uint32_t sync_failures;     // failed handshakes
    uint32_t channel_sent[IntercomChannelMax];
    uint32_t channel_received[IntercomChannelMax];
    uint32_t channel_dropped[IntercomChannelMax];
} IntercomStats;

typedef struct Intercom Intercom;

// The service thread "IntercomSrv": creates the record "intercom" and runs the link for ever.
int32_t intercom_srv(void* p);

// Sends `data_size` bytes (data non-null, size non-zero) on `channel`, cut into frames of at
// most 1019 bytes. `timeout` ms bounds the whole call (ZovaWaitForever: at most
// INTERCOM_TX_TIMEOUT_MAX_MS). Returns the bytes handed to the link; fewer than `data_size`
// means the time ran out. Any thread.
size_t intercom_tx(
    Intercom* instance, IntercomChannel channel, const void* data, size_t data_size,
    uint32_t timeout);

// Sets the listener of `channel` (at most 15; null removes it). One per channel.
void intercom_set_rx_callback(
    Intercom* instance, IntercomChannel channel, IntercomRxCallback callback, void* context);

// The channel carrying IntercomEvent.
ZovaPubSub* intercom_get_pubsub(Intercom* instance);

// While disabled, link errors are only logged and the link carries on as it is.
void intercom_error_handling_disable(Intercom* instance);
void intercom_error_handling_enable(Intercom* instance);

// Whether the link is synchronised now.
bool intercom_is_in_sync(Intercom* instance);

// A listener that had to drop a message (its queue full) counts it here.
void intercom_channel_count_dropped(Intercom* instance, IntercomChannel channel);

// A copy of the counters.
void intercom_get_stats(Intercom* instance, IntercomStats* stats);

// The frame's CRC-16 (polynomial 0x0007, initial 0, no reflection) over its first
// 3 + data_size bytes (data_size limited to 1019).
uint16_t intercom_frame_get_checksum(const IntercomFrame* frame);

// The same CRC over any bytes.
uint16_t intercom_crc16(const void* data, size_t size);

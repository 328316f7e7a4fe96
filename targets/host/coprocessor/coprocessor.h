// The simulated wireless coprocessor: the chip at the far end of the intercom.
//
// It runs on simulated threads of its own ("917Link" serves the link: handshake, frames in and
// out; "917Keys" scans the controls and reports each change), answers the handshake, frames
// its messages exactly as the chip does and keeps one handler per channel for what the
// firmware sends. Channel 0 carries the key, switch and encoder reports; the status lights
// channel keeps the last command. Later channels (Wi-Fi, BLE, Matter, the remote command line,
// backup, firmware update) plug in with coprocessor_set_channel_handler and answer through
// coprocessor_send.
//
// Every call may come from a firmware thread, an interrupt or an outside host thread (tests,
// the simulator's control channel).
#pragma once

#include <cstddef>
#include <cstdint>

// Channels as the chip numbers them (the same numbers as the firmware's).
typedef enum {
    CoprocessorChannelInput = 0,
    CoprocessorChannelWifi = 1,
    CoprocessorChannelWifiData = 2,
    CoprocessorChannelStatusLights = 3,
    CoprocessorChannelCli = 4,
    CoprocessorChannelBle = 5,
    CoprocessorChannelCryptoBackup = 6,
    CoprocessorChannelMatter = 7,
    CoprocessorChannelMax = 16,
} CoprocessorChannel;

typedef enum {
    CoprocessorButtonOk = 0,
    CoprocessorButtonBack = 1,
    CoprocessorButtonStart = 2,
} CoprocessorButton;

typedef enum {
    CoprocessorSwitchMivo = 0,
    CoprocessorSwitchStatus = 1,
    CoprocessorSwitchOff = 2,
    CoprocessorSwitchApps = 3,
    CoprocessorSwitchSettings = 4,
} CoprocessorSwitchPosition;

typedef enum {
    CoprocessorLinkStateOff = 0,       // held in reset, or in its boot loader
    CoprocessorLinkStateHandshake = 1, // waiting for the firmware's handshake
    CoprocessorLinkStateRunning = 2,   // frames flow
    CoprocessorLinkStateSilent = 3,    // hung: answers nothing, takes nothing
} CoprocessorLinkState;

typedef struct {
    uint32_t frames_sent;
    uint32_t frames_received;
    uint32_t frames_corrupted;  // received with a bad size or checksum
    uint32_t frames_dropped;    // a full send queue, or no handler for the channel
    uint32_t handshakes;
    uint32_t boots;
    CoprocessorLinkState state;
} CoprocessorStats;

// A message the firmware sent on `channel`; runs on the link thread, copy and return.
typedef void (*CoprocessorChannelHandler)(const uint8_t* data, size_t size, void* context);

// Powers the chip up on the board's lines and the serial port's far end. Once per program,
// before or after the kernel starts.
void coprocessor_start(void);

// Queues one message (1..1019 bytes) to the firmware. False when the queue is full (the
// message is dropped and counted) or the size is out of range.
bool coprocessor_send(CoprocessorChannel channel, const void* data, size_t size);
// Sets the handler of one channel (null removes it).
void coprocessor_set_channel_handler(
    CoprocessorChannel channel, CoprocessorChannelHandler handler, void* context);

// The controls. Each change becomes one 4-byte report on channel 0, sent by the scanner
// thread `delay_ms` after the call (0: at once). False when the scanner's queue is full.
bool coprocessor_button(CoprocessorButton button, bool pressed, uint32_t delay_ms);
bool coprocessor_switch(CoprocessorSwitchPosition position);
bool coprocessor_encoder(int16_t delta);

// The last 12-byte status lights command; false when none came yet.
bool coprocessor_status_lights_get(uint8_t command[12]);

// ---- Scenarios --------------------------------------------------------------------------------

// Hangs (true) or recovers (false). A hung chip stops serving its port, so the firmware's
// frames are held back; on recovery it restarts and asks for the handshake.
void coprocessor_set_silent(bool silent);
// Spoils the checksum of the next frame it sends (after computing it).
void coprocessor_corrupt_next_frame(void);
// Queues bytes that go on the wire as they are, without framing.
bool coprocessor_send_raw(const void* data, size_t size);
// Asks the firmware for the handshake by pulling the shared interrupt line.
void coprocessor_request_sync(void);

CoprocessorStats coprocessor_get_stats(void);

// The chip's own frame checksum (table form of CRC-16, polynomial 0x0007).
uint16_t coprocessor_crc16(const uint8_t* data, size_t size);

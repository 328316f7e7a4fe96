// Simulator options: how the host stands in for the board (state folder, clock, control
// channel, ...). They configure the simulated hardware, not the firmware. The program's entry
// point fills them from its command line before anything else runs; the board models read them.
//
// The state folder holds what the device keeps across resets and power cycles (non-volatile
// registers, one-time-programmable flash, the real-time clock, the device identity), one file
// per model. Files are replaced atomically, so a crash never leaves a torn file behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/kernel.h"

#define ZOVA_HAL_OPTIONS_STATE_DIR_DEFAULT "./zez-state"
#define ZOVA_HAL_OPTIONS_CONTROL_PORT_DEFAULT 2390u
#define ZOVA_HAL_OPTIONS_CONTROL_ADDRESS_DEFAULT "127.0.0.1"
#define ZOVA_HAL_OPTIONS_CARD_SIZE_DEFAULT (8ull << 30)  // 8 GiB
#define ZOVA_HAL_OPTIONS_HTTP_PORT_DEFAULT 8080u
#define ZOVA_HAL_OPTIONS_HTTP_ADDRESS_DEFAULT "127.0.0.1"

typedef struct {
    std::string state_dir;         // folder of the persistent device state
    KernelClockMode clock_mode;    // real time (default) or stepped
    uint16_t control_port;         // simulator control channel; 0 picks a free port
    std::string control_address;   // address the control channel binds to
    uint8_t log_level;             // a ZovaLogLevel forced after start-up; 0 (Default): none
    uint8_t heap_track_mode;       // a ZovaHalMemoryHeapTrackMode
    uint64_t card_size;            // bytes of the simulated SD card
    uint16_t http_port;            // the HTTP server's port (80 on the device); 0 picks a free one
    std::string http_address;      // the Wi-Fi interface's address, where the HTTP server listens
    std::string usb_address;       // the USB network interface's loopback address; "" derives it
                                   // from the USB network settings (127.b.c.d of a.b.c.d)
    std::vector<std::string> argv; // the program's command line, to start it again on reset
} ZovaHalOptions;

// Fills `options` with the defaults.
void zova_hal_options_defaults(ZovaHalOptions* options);

// Replaces the current options (copied). Call before zova_hal_init_early().
void zova_hal_options_set(const ZovaHalOptions* options);

// The current options (the defaults until set).
const ZovaHalOptions* zova_hal_options_get(void);

// ---- State folder -----------------------------------------------------------------------------

// Creates the state folder if needed; false when it cannot be created.
bool zova_hal_state_prepare(void);

// Path of `name` inside the state folder.
std::string zova_hal_state_path(const char* name);

// Reads the whole file `name` of the state folder; false when it does not exist or cannot be
// read.
bool zova_hal_state_read(const char* name, std::string* data);

// Replaces the file `name` of the state folder with `size` bytes: written to a temporary file,
// synced and renamed over the old one. False on any failure (the old file is then intact).
bool zova_hal_state_write(const char* name, const void* data, size_t size);

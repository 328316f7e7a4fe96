// Screen streaming: "/api/screen" answers one frame of a display in Base64, "/api/screen/ws"
// streams run-length coded frames to up to four WebSocket clients.
//
// A capture thread ("FrameUpd") runs while at least one client is connected: about ten times a
// second it copies the chosen display's frame, compresses it and wakes the connections of the
// clients that watch that display; the web server thread then sends the frame. Clients choose a
// display with the text message {"display":0} (front) or {"display":1} (back). A heartbeat pings
// every client every 10 s; a client that has not answered by the next heartbeat is closed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "services/gui/gui.h"
#include "services/web_server/http_handler.h"
#include "zova/core/sync/mutex.h"
#include "zova/core/thread/thread.h"

#define API_STREAMING_CLIENTS_MAX 4u
#define API_STREAMING_HEARTBEAT_MS 10000u
#define API_STREAMING_FRAME_PERIOD_MS 100u
#define API_STREAMING_LOCK_TIMEOUT_MS 10u
#define API_STREAMING_FRONT_FRAME_SIZE (GUI_FRONT_WIDTH * GUI_FRONT_HEIGHT * 3u)  // 3456
#define API_STREAMING_BACK_FRAME_SIZE (GUI_BACK_WIDTH * GUI_BACK_HEIGHT / 2u)     // 6400
#define API_STREAMING_RAW_BUFFER_SIZE 6400u
#define API_STREAMING_COMPRESSED_BUFFER_SIZE 7000u
#define API_STREAMING_DISPLAY_NONE 2u  // a client that has not chosen a display yet

typedef enum {
    StreamClientStateIdle = 0,  // connected, no display chosen
    StreamClientStateActive = 1,
    StreamClientStateRequestingPing = 2,
    StreamClientStateWaitingPong = 3,
    StreamClientStateInvalid = 4,
} StreamClientState;

typedef enum {
    ApiStreamingModeIdle = 0,
    ApiStreamingModeSingleScreen = 1,
    ApiStreamingModeDualScreen = 2,
} ApiStreamingMode;

typedef struct ApiStreamingCtx ApiStreamingCtx;

// One WebSocket client. Touched on the web server thread; display_id also read by the capture
// thread under the module's mutex.
typedef struct {
    struct mg_connection* conn;
    unsigned long conn_id;
    struct mg_timer* heartbeat_timer;
    uint8_t display_id;  // GuiDisplayId, or API_STREAMING_DISPLAY_NONE
    StreamClientState state;
    ApiStreamingCtx* context;
} StreamClientCtx;

// Reads the frame of `display` into `raw` (front: copied, back: packed to 4 bits per pixel).
typedef void (*ApiStreamingFrameReader)(Gui* gui, GuiDisplayId display, uint8_t* raw);

struct ApiStreamingCtx {
    std::vector<StreamClientCtx*> clients;
    uint8_t front_clients_count;
    uint8_t back_clients_count;
    ApiStreamingMode mode;
    ZovaMutex* mutex;  // guards the buffers, the counters, the mode and every display_id
    ZovaThread* thread;
    std::atomic<bool> stop;
    Gui* gui;
    struct mg_mgr* mgr;      // where the capture thread posts its wake-ups
    GuiDisplayId display_id;     // the display being captured
    GuiDisplayId frame_display;  // the display of the frame in compressed_buffer
    size_t frame_size;           // length of that frame; 0 when there is none
    uint8_t* compressed_buffer;  // API_STREAMING_COMPRESSED_BUFFER_SIZE, while capturing
    uint8_t* raw_buffer;         // API_STREAMING_RAW_BUFFER_SIZE, while capturing
    ApiStreamingFrameReader read_frame;  // the GUI's frame buffers; tests put their own
    uint32_t frames_captured;            // since the module was created
};

// The "screen/ws" row's context.
void* api_streaming_alloc(void);
void api_streaming_free(void* context);

// "/api/screen": one frame in Base64, or 400 "Wrong display".
bool http_api_streaming_single_frame_callback(struct mg_str path, struct mg_connection* c,
                                              struct mg_http_message* hm, void* context);
// "/api/screen/ws": the WebSocket upgrade, or 400 "Exceed max clients count".
bool http_api_streaming_ws_callback(struct mg_str path, struct mg_connection* c, struct mg_http_message* hm,
                                    void* context);

// Raw frame length of a display (3456 front, 6400 back).
size_t api_streaming_frame_size(GuiDisplayId display);
// RLE block size of a display's frames (3 front, 2 back).
size_t api_streaming_block_size(GuiDisplayId display);

// The GUI's frame of `display` into `raw`, under the GUI lock.
void api_streaming_read_gui_frame(Gui* gui, GuiDisplayId display, uint8_t* raw);
// Packs 8-bit grey pixels two to a byte, the first of a pair in the low nibble:
// out[i] = (grey[2i+1] & 0xF0) | (grey[2i] >> 4). `pixels` is even.
void api_streaming_pack_grey(const uint8_t* grey, size_t pixels, uint8_t* out);

// Whether the capture thread runs (for tests and the log).
bool api_streaming_is_capturing(ApiStreamingCtx* ctx);

/*
 * Serves the two screen rows and runs the frame pipeline behind the WebSocket one. The ws row's
 * ApiStreamingCtx is shared by the web server thread, which runs every client callback, and by the
 * capture thread, which exists from the first client's open to the last client's close; the mutex
 * guards what both touch. The capture thread fills compressed_buffer and posts one wake-up per
 * client watching that display. Each wake-up lands in client_send_frame on the server thread,
 * which sends a frame, a ping or a close according to the client's state. Text messages move
 * clients between the two display counters, and the counters decide whether capture alternates or
 * stays on one display.
 */
#include "services/web_server/http_api/api_streaming.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstring>

#include "services/network/network.h"
#include "toolbox/rle/rle.h"
#include "zova/core/check.h"
#include "zova/core/log/log.h"
#include "zova/core/memmgr/memmgr.h"
#include "zova/core/record/record.h"

#define TAG "ApiStreaming"

// Raised on the capture thread to end its wait between frames at once.
#define API_STREAMING_FLAG_STOP (1u << 0)

namespace {

// Holds the module's mutex for a scope; `timeout` in ticks.
class StreamingLock {
public:
    // held() is false when the mutex was not taken within the timeout; the destructor then
    // releases nothing, so every caller checks held() before touching shared state.
    StreamingLock(ZovaMutex* mutex, uint32_t timeout) : mutex_(mutex) {
        held_ = zova_mutex_acquire(mutex_, timeout) == ZovaStatusOk;
    }
    ~StreamingLock() {
        if(held_) zova_mutex_release(mutex_);
    }
    StreamingLock(const StreamingLock&) = delete;
    StreamingLock& operator=(const StreamingLock&) = delete;
    bool held() const { return held_; }

private:
    ZovaMutex* mutex_;
    bool held_;
};

// Under the mutex.
void update_mode(ApiStreamingCtx* ctx) {
    // Dual only when both displays have a watcher; no watchers at all also counts as single, which
    // next_display turns into the back display.
    ctx->mode = (ctx->front_clients_count && ctx->back_clients_count) ? ApiStreamingModeDualScreen
                                                                      : ApiStreamingModeSingleScreen;
}

uint8_t* client_count(ApiStreamingCtx* ctx, uint8_t display) {
    // Any value other than front selects the back counter, so callers pass a chosen display and
    // never API_STREAMING_DISPLAY_NONE.
    return display == GuiDisplayIdFront ? &ctx->front_clients_count : &ctx->back_clients_count;
}

// ---- Capture thread ------------------------------------------------------------------------

// The display to capture next (mutex held): dual mode alternates, single mode prefers the front.
GuiDisplayId next_display(ApiStreamingCtx* ctx) {
    if(ctx->mode == ApiStreamingModeDualScreen) {
        // Each call flips the display, so with the 100 ms period each display gets a frame every
        // 200 ms.
        return ctx->display_id == GuiDisplayIdFront ? GuiDisplayIdBack : GuiDisplayIdFront;
    }
    // Single mode with only back watchers, or with none, captures the back display.
    return ctx->front_clients_count ? GuiDisplayIdFront : GuiDisplayIdBack;
}

// One frame: read, compress, wake the clients watching the display. Mutex held.
void capture_frame(ApiStreamingCtx* ctx) {
    const GuiDisplayId display = ctx->display_id;
    const size_t raw_size = api_streaming_frame_size(display);
    ctx->read_frame(ctx->gui, display, ctx->raw_buffer);
    size_t size = 0;
    // Front frames are 3456 bytes coded in 3-byte blocks, back frames 6400 bytes in 2-byte blocks;
    // the call fails when the coded frame would not fit the 7000-byte buffer.
    bool ok = rle_compress(ctx->raw_buffer, raw_size, ctx->compressed_buffer, API_STREAMING_COMPRESSED_BUFFER_SIZE,
                           api_streaming_block_size(display), &size);
    // frame_display and frame_size are set even on failure, so client_send_frame sees size 0 and
    // sends nothing from the previous frame.
    ctx->frame_display = display;
    ctx->frame_size = ok ? size : 0;  // an overflowing frame is skipped
    if(!ok) return;
    ctx->frames_captured++;
    for(StreamClientCtx* client : ctx->clients) {
        // mg_wakeup only posts an event by connection id to the server's manager; the send itself
        // happens later in client_send_frame on the server thread.
        if(client->display_id == display) mg_wakeup(ctx->mgr, client->conn_id, "", 0);
    }
}

int32_t capture_thread(void* context) {
    auto* ctx = static_cast<ApiStreamingCtx*>(context);
    // The network record is opened and set up for this thread before the loop, and released after
    // it ends.
    auto* network = static_cast<Network*>(zova_record_open(RECORD_NETWORK));
    network_init_current_thread(network);
    while(!ctx->stop) {
        {
            // When the mutex is not free within 10 ms this pass captures nothing.
            StreamingLock lock(ctx->mutex, API_STREAMING_LOCK_TIMEOUT_MS);
            if(!lock.held()) continue;
            capture_frame(ctx);
        }
        // The wait runs without the mutex, so the server thread can send the frame meanwhile; it
        // ends after one frame period, or at once when capture_stop raises the stop flag.
        zova_thread_flags_wait(API_STREAMING_FLAG_STOP, ZovaFlagWaitAny, API_STREAMING_FRAME_PERIOD_MS);
        StreamingLock lock(ctx->mutex, API_STREAMING_LOCK_TIMEOUT_MS);
        // The next display is chosen after the wait, so counters changed by a text message during
        // it already count.
        if(lock.held()) ctx->display_id = next_display(ctx);
        memset(ctx->raw_buffer, 0, API_STREAMING_RAW_BUFFER_SIZE);
    }
    network_deinit_current_thread(network);
    zova_record_close(RECORD_NETWORK);
    return 0;
}

// Called on the server thread by client_on_open when the list is empty; the buffers and frame
// state are set up before the thread starts because its first pass uses them.
void capture_start(ApiStreamingCtx* ctx, struct mg_mgr* mgr) {
    ctx->gui = static_cast<Gui*>(zova_record_open(RECORD_GUI));
    ctx->mgr = mgr;
    ctx->raw_buffer = static_cast<uint8_t*>(zova_malloc(API_STREAMING_RAW_BUFFER_SIZE));
    ctx->compressed_buffer = static_cast<uint8_t*>(zova_malloc(API_STREAMING_COMPRESSED_BUFFER_SIZE));
    ctx->frame_size = 0;
    ctx->display_id = GuiDisplayIdFront;
    ctx->stop = false;
    ctx->thread = zova_thread_alloc_ex("FrameUpd", 1024, capture_thread, ctx);
    zova_thread_start(ctx->thread);
    ZOVA_LOG_I(TAG, "Capture started");
}

// The stop flag ends the loop and the thread flag ends its wait at once; the thread, the GUI
// record and both buffers are released only after the join, when nothing reads them. A null thread
// makes api_streaming_is_capturing report false.
void capture_stop(ApiStreamingCtx* ctx) {
    ctx->stop = true;
    zova_thread_flags_set(zova_thread_get_id(ctx->thread), API_STREAMING_FLAG_STOP);
    zova_thread_join(ctx->thread);
    zova_thread_free(ctx->thread);
    ctx->thread = nullptr;
    zova_record_close(RECORD_GUI);
    ctx->gui = nullptr;
    zova_free(ctx->raw_buffer);
    zova_free(ctx->compressed_buffer);
    ctx->raw_buffer = nullptr;
    ctx->compressed_buffer = nullptr;
    ctx->frame_size = 0;
    // Idle until the next text message recomputes the mode.
    ctx->mode = ApiStreamingModeIdle;
    ZOVA_LOG_I(TAG, "Capture stopped");
}

// ---- Clients (web server thread) -------------------------------------------------------------

void heartbeat(void* arg) {
    // Runs from each client's repeating timer. A client still in WaitingPong (or already Invalid)
    // missed the previous ping and becomes Invalid; any other state, Idle included, moves to
    // RequestingPing. The wake-up makes client_send_frame act on the new state.
    auto* client = static_cast<StreamClientCtx*>(arg);
    bool unanswered =
        client->state == StreamClientStateWaitingPong || client->state == StreamClientStateInvalid;
    client->state = unanswered ? StreamClientStateInvalid : StreamClientStateRequestingPing;
    mg_wakeup(client->conn->mgr, client->conn_id, "", 0);
}

void heartbeat_restart(StreamClientCtx* client) {
    // Freeing the old timer first keeps one timer per client, so each ping or pong pushes the next
    // heartbeat a full 10 s away.
    if(client->heartbeat_timer) mg_timer_free(client->conn->mgr, client->heartbeat_timer);
    client->heartbeat_timer =
        mg_timer_add(client->conn->mgr, API_STREAMING_HEARTBEAT_MS, MG_TIMER_REPEAT, heartbeat, client);
}

void reply_text(struct mg_connection* c, const char* text) {
    mg_ws_send(c, text, strlen(text), WEBSOCKET_OP_TEXT);
}

// The "display" member of a control message: 0, 1, or API_STREAMING_DISPLAY_NONE for anything
// else (missing, not a number, not an integer).
long requested_display(struct mg_str data) {
    // Text that is not JSON gives a null tree; cJSON's lookup and type check then find no item, so
    // the result stays API_STREAMING_DISPLAY_NONE.
    cJSON* json = cJSON_ParseWithLength(data.buf, data.len);
    long display = API_STREAMING_DISPLAY_NONE;
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(json, "display");
    // The exact comparisons refuse 5, 0.5 and -1; the string "1" fails the number check.
    if(cJSON_IsNumber(item) && (item->valuedouble == 0.0 || item->valuedouble == 1.0)) {
        display = static_cast<long>(item->valuedouble);
    }
    cJSON_Delete(json);
    return display;
}

void client_on_text(StreamClientCtx* client, struct mg_connection* c, struct mg_str data) {
    ApiStreamingCtx* ctx = client->context;
    long display = requested_display(data);
    // A refused value leaves the client's state and the counters unchanged.
    if(display != GuiDisplayIdFront && display != GuiDisplayIdBack) {
        reply_text(c, "Wrong display value");
        return;
    }
    const auto chosen = static_cast<uint8_t>(display);
    // Whether the client already holds a place in one of the two counters.
    const bool counted = client->display_id != API_STREAMING_DISPLAY_NONE;
    const char* reply;
    // Example: an Active back client sending {"display":0} takes the next branch: the back counter
    // drops, the front one rises, and the reply is "Change screen".
    if(client->state == StreamClientStateActive && counted && client->display_id == chosen) {
        reply_text(c, "Same screen ignore");
        return;
    } else if(client->state == StreamClientStateActive && counted) {
        reply = "Change screen";
    } else if(client->state == StreamClientStateIdle || client->state == StreamClientStateActive) {
        reply = "Start streaming...";
    } else {
        reply_text(c, "Unknown client state");
        return;
    }
    {
        // The counters, display_id and mode change together under the mutex, because the capture
        // thread reads them to choose and send frames.
        StreamingLock lock(ctx->mutex, ZovaWaitForever);
        if(counted) (*client_count(ctx, client->display_id))--;
        (*client_count(ctx, chosen))++;
        client->display_id = chosen;
        update_mode(ctx);
    }
    client->state = StreamClientStateActive;
    reply_text(c, reply);
}

void client_on_message(struct mg_connection* c, struct mg_ws_message* wm, void* context) {
    auto* client = static_cast<StreamClientCtx*>(context);
    // The low four bits of the flags hold the opcode.
    switch(wm->flags & 0x0F) {
    case WEBSOCKET_OP_PING:
    case WEBSOCKET_OP_PONG:
        // A ping or a pong from the client counts as its answer: it becomes Active and the next
        // heartbeat is 10 s away.
        client->state = StreamClientStateActive;
        heartbeat_restart(client);
        break;
    case WEBSOCKET_OP_TEXT:
        client_on_text(client, c, wm->data);
        break;
    default:
        break;
    }
}

// The on_wakeup handler, run on the server thread for every wake-up posted to this connection by
// capture_frame or heartbeat; the payload is empty and the client's state decides the action.
void client_send_frame(struct mg_connection* c, struct mg_str* data, void* context) {
    (void)data;
    auto* client = static_cast<StreamClientCtx*>(context);
    ApiStreamingCtx* ctx = client->context;
    switch(client->state) {
    case StreamClientStateActive: {
        // Short timeout: if the capture thread holds the mutex, this wake-up sends nothing and the
        // client waits for the next frame.
        StreamingLock lock(ctx->mutex, API_STREAMING_LOCK_TIMEOUT_MS);
        // Only a frame of the client's display: in dual mode the buffer may already hold the
        // other display's frame when a late wake-up arrives.
        if(lock.held() && ctx->frame_size > 0 && client->display_id == ctx->frame_display) {
            mg_ws_send(c, ctx->compressed_buffer, ctx->frame_size, WEBSOCKET_OP_BINARY);
        }
        break;
    }
    case StreamClientStateRequestingPing:
        // WaitingPong is set before the ping goes out, so the next heartbeat treats a missing
        // answer as unanswered.
        client->state = StreamClientStateWaitingPong;
        mg_ws_send(c, "", 0, WEBSOCKET_OP_PING);
        break;
    case StreamClientStateInvalid:
        ZOVA_LOG_I(TAG, "Client %lu does not answer: closing", c->id);
        // The connection is marked for closing; client_on_close then removes the client.
        c->is_closing = 1;
        break;
    // Idle and WaitingPong clients get no frames, so frames stop between a ping and its pong.
    default:
        break;
    }
}

void client_on_close(struct mg_connection* c, void* context) {
    auto* client = static_cast<StreamClientCtx*>(context);
    ApiStreamingCtx* ctx = client->context;
    bool last;
    {
        StreamingLock lock(ctx->mutex, ZovaWaitForever);
        // The client leaves the list and its counter under the mutex; whether it was the last one
        // is decided there too.
        ctx->clients.erase(std::remove(ctx->clients.begin(), ctx->clients.end(), client), ctx->clients.end());
        if(client->display_id != API_STREAMING_DISPLAY_NONE) (*client_count(ctx, client->display_id))--;
        update_mode(ctx);
        last = ctx->clients.empty();
    }
    // The timer is freed before the client, since the timer's argument is the client.
    if(client->heartbeat_timer) mg_timer_free(c->mgr, client->heartbeat_timer);
    zova_free(client);
    // Capture stops only after the lock is released and the client freed.
    if(last) capture_stop(ctx);
}

void client_on_open(struct mg_connection* c, struct mg_http_message* hm, void* context) {
    (void)hm;
    auto* ctx = static_cast<ApiStreamingCtx*>(context);
    // Every field is set here before any callback reads it; the heartbeat starts at once, so a
    // client that never chooses a display is pinged too.
    auto* client = static_cast<StreamClientCtx*>(zova_malloc(sizeof(StreamClientCtx)));
    client->conn = c;
    client->conn_id = c->id;
    client->display_id = API_STREAMING_DISPLAY_NONE;
    client->state = StreamClientStateIdle;
    client->context = ctx;
    heartbeat_restart(client);
    // Replaces the ctx that the ws row put in the connection context, so later callbacks receive
    // this client.
    http_connection_context(c)->context = client;
    // The list is only changed on the server thread, so the empty check can go without the lock;
    // capture starts with the first client, before it is in the list.
    if(ctx->clients.empty()) capture_start(ctx, c->mgr);
    StreamingLock lock(ctx->mutex, ZovaWaitForever);
    ctx->clients.push_back(client);
}

bool is_websocket_upgrade(struct mg_http_message* hm) {
    // A GET carrying Sec-WebSocket-Key; any other request returns false and is left to other rows.
    return mg_strcmp(hm->method, mg_str("GET")) == 0 && mg_http_get_header(hm, "Sec-WebSocket-Key") != nullptr;
}

}  // namespace

size_t api_streaming_frame_size(GuiDisplayId display) {
    // Stops on anything but front or back, for example API_STREAMING_DISPLAY_NONE.
    zova_check(display < GuiDisplayIdMax);
    return display == GuiDisplayIdFront ? API_STREAMING_FRONT_FRAME_SIZE : API_STREAMING_BACK_FRAME_SIZE;
}

size_t api_streaming_block_size(GuiDisplayId display) {
    zova_check(display < GuiDisplayIdMax);
    return display == GuiDisplayIdFront ? 3 : 2;
}

void api_streaming_pack_grey(const uint8_t* grey, size_t pixels, uint8_t* out) {
    zova_check(pixels % 2 == 0);
    for(size_t i = 0; i < pixels / 2; i++) {
        // Example: grey 0x10, 0xF0 gives (0xF0 & 0xF0) | (0x10 >> 4) = 0xF1.
        out[i] = static_cast<uint8_t>((grey[2 * i + 1] & 0xF0) | (grey[2 * i] >> 4));
    }
}

void api_streaming_read_gui_frame(Gui* gui, GuiDisplayId display, uint8_t* raw) {
    // The GUI lock is held across the copy, so the frame cannot change halfway through it.
    gui_lock(gui);
    const uint8_t* frame = gui_display_get_frame_buffer(gui, display);
    if(display == GuiDisplayIdFront) {
        memcpy(raw, frame, API_STREAMING_FRONT_FRAME_SIZE);
    } else {
        // The back display's W*H grey bytes become W*H/2 packed bytes, which is the 6400 of its
        // frame size.
        api_streaming_pack_grey(frame, GUI_BACK_WIDTH * GUI_BACK_HEIGHT, raw);
    }
    gui_unlock(gui);
}

void* api_streaming_alloc(void) {
    // Value-initialised: counters 0, thread null, frames_captured 0; read_frame defaults to the
    // GUI reader.
    auto* ctx = new ApiStreamingCtx{};
    ctx->mutex = zova_mutex_alloc(ZovaMutexTypeNormal);
    ctx->read_frame = api_streaming_read_gui_frame;
    return ctx;
}

void api_streaming_free(void* context) {
    auto* ctx = static_cast<ApiStreamingCtx*>(context);
    // Clients must all be gone, since each holds this context.
    zova_check(ctx->clients.empty());
    zova_mutex_free(ctx->mutex);
    delete ctx;
}

bool api_streaming_is_capturing(ApiStreamingCtx* ctx) {
    // Non-null exactly from capture_start to capture_stop.
    return ctx->thread != nullptr;
}

bool http_api_streaming_single_frame_callback(struct mg_str path, struct mg_connection* c,
                                              struct mg_http_message* hm, void* context) {
    (void)context;
    if(path.len != 0) return false;  // "screen/ws" belongs to the next row
    char value[2];
    // value holds one character and its terminator, so only a one-character value gives n == 1;
    // "", "00", "-1" and a missing variable are refused.
    int n = mg_http_get_var(&hm->query, "display", value, sizeof(value));
    if(n != 1 || (value[0] != '0' && value[0] != '1')) {
        http_reply_error(c, 400, "Wrong display");
        return true;
    }
    const auto display = static_cast<GuiDisplayId>(value[0] - '0');
    // The raw buffer is sized for the larger back frame, so either display fits; the GUI record is
    // held only for the read.
    auto* raw = static_cast<uint8_t*>(zova_malloc(API_STREAMING_RAW_BUFFER_SIZE));
    auto* gui = static_cast<Gui*>(zova_record_open(RECORD_GUI));
    api_streaming_read_gui_frame(gui, display, raw);
    zova_record_close(RECORD_GUI);
    // %M calls mg_print_base64 with the length and pointer that follow, so the body is the Base64
    // of the raw frame and then CRLF.
    mg_http_reply(c, 200, HTTP_CORS_HEADERS "Content-Type: image/bmp\r\n", "%M\r\n", mg_print_base64,
                  static_cast<int>(api_streaming_frame_size(display)), raw);
    zova_free(raw);
    return true;
}

bool http_api_streaming_ws_callback(struct mg_str path, struct mg_connection* c, struct mg_http_message* hm,
                                    void* context) {
    auto* ctx = static_cast<ApiStreamingCtx*>(context);
    if(path.len != 0 || !is_websocket_upgrade(hm)) return false;
    size_t clients;
    {
        // The count is read under the mutex and checked before the upgrade, so a fifth client gets
        // a plain HTTP 400 instead of a WebSocket.
        StreamingLock lock(ctx->mutex, ZovaWaitForever);
        clients = ctx->clients.size();
    }
    if(clients >= API_STREAMING_CLIENTS_MAX) {
        http_reply_error(c, 400, "Exceed max clients count");
        return true;
    }
    ConnectionContext* cc = http_connection_context(c);
    cc->ws.on_open = client_on_open;
    cc->ws.on_message = client_on_message;
    cc->on_close = client_on_close;
    cc->on_wakeup = client_send_frame;
    // client_on_open receives this ctx and swaps in its own client.
    cc->context = ctx;
    mg_ws_upgrade(c, hm, nullptr);
    return true;
}

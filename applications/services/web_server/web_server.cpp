/*
 * Runs the HTTP server's single event loop and routes network events either to handler rows or to
 * a connection's take-over callbacks. Startup opens the network and USB network records,
 * initialises the manager and its wakeup channel, registers the root table and listens, then polls
 * forever. HTTP header and message events go through the handler list. Once a handler has filled
 * the connection's ConnectionContext, raw reads, WebSocket events, wakeups and close go to its
 * callbacks. The test WebSocket shows that path: it echoes text frames and sends "Tick" every
 * second through a wakeup.
 */
#include "services/web_server/web_server.h"

#include <atomic>
#include <cstring>

#include "services/network/network.h"
#include "services/usb_network/usb_network.h"
#include "services/web_server/http_api/http_api.h"
#include "zova/core/base.h"
#include "zova/core/log/log.h"
#include "zova/core/record/record.h"

#define TAG "WebSrv"
#define TAG_WS_TEST "WsTest"

namespace {

WebServer g_server = {};
std::atomic<struct mg_mgr*> g_mgr{nullptr};

// Answers the "/api" OPTIONS row with the CORS headers and an empty body; this later row is
// reached because both API root callbacks return false for OPTIONS.
bool http_options_callback(struct mg_str path, struct mg_connection* c, struct mg_http_message* hm,
                           void* context) {
    (void)path;
    (void)hm;
    (void)context;
    mg_http_reply(c, 200, HTTP_CORS_HEADERS, "");
    return true;
}

// ---- The test WebSocket: a "Tick" every second and an echo -------------------------------------

struct WsTest {
    // mgr and id let mg_wakeup find the connection by id; timer stays null until the socket opens.
    struct mg_mgr* mgr;
    unsigned long id;
    struct mg_timer* timer;
};

void ws_test_tick(void* arg) {
    auto* test = static_cast<WsTest*>(arg);
    // The timer fires inside the poll loop; mg_wakeup delivers MG_EV_WAKEUP to the connection with
    // this id, and ws_test_on_wakeup sends the data as a text frame.
    mg_wakeup(test->mgr, test->id, "Tick", 4);
}

void ws_test_on_open(struct mg_connection* c, struct mg_http_message* hm, void* context) {
    (void)hm;
    auto* test = static_cast<WsTest*>(context);
    ZOVA_LOG_I(TAG_WS_TEST, "Open");
    test->timer = mg_timer_add(c->mgr, 1000, MG_TIMER_REPEAT, ws_test_tick, test);
}

void ws_test_on_message(struct mg_connection* c, struct mg_ws_message* wm, void* context) {
    (void)context;
    ZOVA_LOG_D(TAG_WS_TEST, "Msg flags: %02X len: %u", wm->flags, static_cast<unsigned>(wm->data.len));
    // The low four bits of the flags hold the opcode, so only text frames are echoed and control
    // frames are ignored.
    if((wm->flags & 0x0F) == WEBSOCKET_OP_TEXT) mg_ws_send(c, wm->data.buf, wm->data.len, WEBSOCKET_OP_TEXT);
}

void ws_test_on_wakeup(struct mg_connection* c, struct mg_str* data, void* context) {
    (void)context;
    ZOVA_LOG_D(TAG_WS_TEST, "Wakeup");
    mg_ws_send(c, data->buf, data->len, WEBSOCKET_OP_TEXT);
}

void ws_test_on_close(struct mg_connection* c, void* context) {
    auto* test = static_cast<WsTest*>(context);
    ZOVA_LOG_I(TAG_WS_TEST, "Close");
    // The timer is freed before the record it points to is deleted, so no tick fires with a
    // dangling argument.
    if(test->timer) mg_timer_free(c->mgr, test->timer);
    delete test;
}

bool ws_test_callback(struct mg_str path, struct mg_connection* c, struct mg_http_message* hm, void* context) {
    (void)path;
    (void)context;
    // Plain GETs return false and fall through to later rows such as the static directory.
    if(mg_http_get_header(hm, "Sec-WebSocket-Key") == nullptr) return false;
    // The connection owns this record from here on; ws_test_on_close deletes it.
    auto* test = new WsTest{c->mgr, c->id, nullptr};
    ConnectionContext* cc = http_connection_context(c);
    cc->ws.on_open = ws_test_on_open;
    cc->ws.on_message = ws_test_on_message;
    cc->on_close = ws_test_on_close;
    cc->on_wakeup = ws_test_on_wakeup;
    cc->context = test;
    mg_ws_upgrade(c, hm, nullptr);
    return true;
}

// Order matters. The "/api" custom row comes first and declines OPTIONS so the second row answers
// it. The directory row's empty uri matches every GET, so any GET row placed after it would never
// be reached.
const HttpHandler web_srv_root_handlers[] = {
    {.uri = "/api", .method = "*", .type = HttpHandlerCustom, .ctx_alloc = http_api_root_alloc,
     .ctx_free = http_api_root_free, .on_request = http_api_root_callback,
     .on_headers = http_api_root_hdr_callback},
    {.uri = "/api", .method = "OPTIONS", .type = HttpHandlerCustom, .on_request = http_options_callback},
    {.uri = "/ws_test", .method = "GET", .type = HttpHandlerCustom, .on_request = ws_test_callback},
    {.uri = "", .method = "GET", .type = HttpHandlerDir, .path = "/assets/www/",
     .extra_headers = HTTP_CORS_HEADERS},
};

}  // namespace

void web_srv_register_root(WebServer* server) {
    http_handlers_add_table(&server->handlers, web_srv_root_handlers, ZOVA_COUNT_OF(web_srv_root_handlers));
}

void web_srv_event_handler(struct mg_connection* c, int ev, void* ev_data) {
    auto* server = static_cast<WebServer*>(c->fn_data);
    ConnectionContext* cc = http_connection_context(c);
    switch(ev) {
    case MG_EV_HTTP_HDRS: {
        auto* hm = static_cast<struct mg_http_message*>(ev_data);
        // The result is ignored; the API root's header callback sends any refusal itself.
        http_handle_headers(hm->uri, &server->handlers, c, hm);
        break;
    }
    case MG_EV_HTTP_MSG: {
        auto* hm = static_cast<struct mg_http_message*>(ev_data);
        // On taken-over connections, WebSocket messages belong to the ws callbacks, and raw
        // connections with a detached parser are read through MG_EV_READ.
        if(http_connection_is_taken_over(c) && c->is_websocket) break;
        if(http_connection_is_taken_over(c) && c->pfn == nullptr) break;
        if(!http_handle_request(hm->uri, &server->handlers, c, hm)) http_reply_error(c, 400, "Bad Request");
        break;
    }
    case MG_EV_READ:
        // Raw data goes to on_data only for a non-WebSocket connection whose HTTP parser has been
        // detached.
        if(!c->is_websocket && c->pfn == nullptr && cc->raw.on_data) cc->raw.on_data(c, cc->context);
        break;
    case MG_EV_WS_OPEN:
        if(cc->ws.on_open) cc->ws.on_open(c, static_cast<struct mg_http_message*>(ev_data), cc->context);
        break;
    case MG_EV_WS_MSG:
    // Control frames reach the same on_message callback, so it must check the opcode itself.
    case MG_EV_WS_CTL:
        if(cc->ws.on_message) cc->ws.on_message(c, static_cast<struct mg_ws_message*>(ev_data), cc->context);
        break;
    case MG_EV_WAKEUP:
        if(cc->on_wakeup) cc->on_wakeup(c, static_cast<struct mg_str*>(ev_data), cc->context);
        break;
    case MG_EV_CLOSE:
        if(cc->on_close) cc->on_close(c, cc->context);
        break;
    default:
        break;
    }
}

struct mg_mgr* web_srv_get_mgr(void) {
    return g_mgr.load();
}

// Runs as the server thread and never returns, so every handler callback executes on this thread.
int32_t web_srv_start(void* context) {
    (void)context;
    auto* network = static_cast<Network*>(zova_record_open(RECORD_NETWORK));
    network_init_current_thread(network);
    // The USB interface must exist before the listener binds all interfaces.
    zova_record_open(RECORD_USB_NETWORK);
    mg_mgr_init(&g_server.mgr);
    mg_wakeup_init(g_server.mgr);
    web_srv_register_root(&g_server);
    // A failed listen is only logged; the loop still polls.
    if(mg_http_listen(g_server.mgr, "http://0.0.0.0", web_srv_event_handler, &g_server) == nullptr) {
        ZOVA_LOG_E(TAG, "Cannot listen");
    }
    // Published only once setup is done, so web_srv_get_mgr returns null until then.
    g_mgr = g_server.mgr;
    for(;;) mg_mgr_poll(g_server.mgr, 1000);
}

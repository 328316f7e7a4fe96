/*
 * Tests of the web server's routing and API gate: handler tables dispatched by path prefix and
 * method, the X-API-Sem-Ver version check, the access check by client address, access mode and
 * token, and redaction of the token in logged queries. Each test body runs inside the ZovaTest
 * fixture's run callback. Request parses a raw HTTP head into an mg_http_message. FakeConnection
 * supplies a zeroed connection whose send buffer collects any reply. The row handlers append their
 * calls to g_calls, so a case can check which rows ran and with what path.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "services/usb_network/usb_network.h"
#include "services/web_server/http_api/http_api.h"
#include "services/web_server/http_handler.h"
#include "testing/zova_fixture.h"
#include "zova/core/memmgr/memmgr.h"

namespace {

// Parses from the member copy text, so the buffer parsed lives as long as the Request; a parse
// result of zero or less fails the test and prints the head.
struct Request {
    std::string text;
    struct mg_http_message hm;
    char uri[256];
    explicit Request(const std::string& head) : text(head) {
        EXPECT_GT(mg_http_parse(text.c_str(), text.size(), &hm, uri, sizeof(uri)), 0) << head;
    }
};

// Zero-initialised, so send starts empty and a case that replies nothing leaves sent() empty; the
// destructor frees both buffers the code under test may have grown.
struct FakeConnection {
    struct mg_connection c = {};
    ~FakeConnection() {
        mg_iobuf_free(&c.send);
        mg_iobuf_free(&c.recv);
    }
    std::string sent() const { return std::string(reinterpret_cast<char*>(c.send.buf), c.send.len); }
};

// Each row call appends name(path); it is cleared before every case so the string holds only that
// case's calls.
std::string g_calls;

// The returned answer is what dispatch treats as the request having been handled.
bool record(const char* name, struct mg_str path, bool answer) {
    g_calls += std::string(name) + "(" + std::string(path.buf, path.len) + ")";
    return answer;
}
// row_a always declines, row_b answers only when its remaining path is empty, and row_c always
// answers.
bool row_a(struct mg_str p, struct mg_connection*, struct mg_http_message*, void*) { return record("a", p, false); }
bool row_b(struct mg_str p, struct mg_connection*, struct mg_http_message*, void*) { return record("b", p, p.len == 0); }
bool row_c(struct mg_str p, struct mg_connection*, struct mg_http_message*, void*) { return record("c", p, true); }

class WebServerTest : public ZovaTest {};

TEST_F(WebServerTest, DispatchWalksRowsInTableOrderByPrefixAndMethod) {
    run([] {
        // Row order matters: b matches any method under screen, c only GET under screen/ws, and a
        // only POST under s, and b and a carry different body limits.
        const HttpHandler table[] = {
            {.uri = "screen", .method = "*", .type = HttpHandlerCustom, .on_request = row_b, .body_max = 100},
            {.uri = "screen/ws", .method = "GET", .type = HttpHandlerCustom, .on_request = row_c},
            {.uri = "s", .method = "POST", .type = HttpHandlerCustom, .on_request = row_a, .body_max = 7},
        };
        HttpHandlersList_t list = {};
        http_handlers_add_table(&list, table, 3);
        // The request line's URI is always / here; dispatch routes on the separate path argument,
        // and the head supplies only the method.
        struct Case {
            const char* head;
            const char* path;
            bool answered;
            const char* calls;
            size_t body_max;
        } cases[] = {
            {"GET / HTTP/1.1\r\n\r\n", "screen", true, "b()", 100},
            {"GET / HTTP/1.1\r\n\r\n", "screen/ws", true, "b(ws)c()", 100},
            {"POST / HTTP/1.1\r\n\r\n", "screen/ws", false, "b(ws)a(creen/ws)", 100},
            {"POST / HTTP/1.1\r\n\r\n", "screenshot", false, "b(shot)a(creenshot)", 100},
            {"DELETE / HTTP/1.1\r\n\r\n", "status", false, "", 0},
            {"POST / HTTP/1.1\r\n\r\n", "status", false, "a(tatus)", 7},
        };
        // Traces: GET screen/ws gives b(ws), then c(), which answers; POST screen/ws skips the
        // GET-only c, so a sees creen/ws, the path left after its one-letter prefix, and declines;
        // DELETE status matches no row and gets body_max 0.
        for(const Case& tc : cases) {
            Request r(tc.head);
            FakeConnection fc;
            g_calls.clear();
            // True only when some row answered; the walk stops at the first row that does, so GET
            // screen never reaches c.
            EXPECT_EQ(http_handle_request(mg_str(tc.path), &list, &fc.c, &r.hm), tc.answered) << tc.path;
            EXPECT_EQ(g_calls, tc.calls) << tc.path;
            // The limit comes from the first row matching both prefix and method: POST screenshot
            // gets 100 from b, not 7 from a.
            EXPECT_EQ(http_handlers_body_max(mg_str(tc.path), &list, &r.hm), tc.body_max) << tc.path;
        }
        // The header walk sees only rows with a header callback.
        g_calls.clear();
        Request r("GET / HTTP/1.1\r\n\r\n");
        FakeConnection fc;
        // screen matches b by prefix, yet no row here has a header callback, so nothing is
        // recorded and the walk reports false.
        EXPECT_FALSE(http_handle_headers(mg_str("screen"), &list, &fc.c, &r.hm));
        EXPECT_EQ(g_calls, "");
    });
}

// The cases show the rules: no header passes; major 0 passes, as in 0, 0.3.0 and 0.30000;
// /api/version passes whatever is sent; majors 1, 5 and 255 get 405; empty, non-numeric, hex,
// leading-dot or 256 majors get 400. For WebSocket requests the x-api-sem-ver query parameter is
// read and wins over the header, as the 0.3.0 query with header 9 shows.
TEST_F(WebServerTest, VersionCheckTable) {
    run([] {
        struct Case {
            const char* head;
            bool allowed;
            const char* reply;
        } cases[] = {
            {"GET /api/status HTTP/1.1\r\n\r\n", true, ""},
            {"GET /api/status HTTP/1.1\r\nX-API-Sem-Ver: 0.3.0\r\n\r\n", true, ""},
            {"GET /api/status HTTP/1.1\r\nX-API-Sem-Ver: 0\r\n\r\n", true, ""},
            {"GET /api/version HTTP/1.1\r\nX-API-Sem-Ver: 5.0.0\r\n\r\n", true, ""},
            {"GET /api/version HTTP/1.1\r\nX-API-Sem-Ver: x\r\n\r\n", true, ""},
            {"GET /api/status HTTP/1.1\r\nX-API-Sem-Ver: 5.0.0\r\n\r\n", false, "405 Incompatible API version"},
            {"GET /api/status HTTP/1.1\r\nX-API-Sem-Ver: 255.1\r\n\r\n", false, "405 Incompatible API version"},
            {"GET /api/status HTTP/1.1\r\nX-API-Sem-Ver: x\r\n\r\n", false, "400 Bad Request"},
            {"GET /api/status HTTP/1.1\r\nX-API-Sem-Ver: \r\n\r\n", false, "400 Bad Request"},
            {"GET /api/status HTTP/1.1\r\nX-API-Sem-Ver: 256.0\r\n\r\n", false, "400 Bad Request"},
            {"GET /api/status HTTP/1.1\r\nX-API-Sem-Ver: 0x1\r\n\r\n", false, "400 Bad Request"},
            {"GET /api/status HTTP/1.1\r\nX-API-Sem-Ver: .1\r\n\r\n", false, "400 Bad Request"},
            {"GET /api/s?x-api-sem-ver=1.0 HTTP/1.1\r\nSec-WebSocket-Key: k\r\n\r\n", false, "405 Incompatible API version"},
            {"GET /api/s?x-api-sem-ver=0.3.0 HTTP/1.1\r\nSec-WebSocket-Key: k\r\nX-API-Sem-Ver: 9\r\n\r\n", true, ""},
            {"GET /api/s?x-api-sem-ver=0.30000 HTTP/1.1\r\nSec-WebSocket-Key: k\r\n\r\n", true, ""},
        };
        for(const Case& tc : cases) {
            Request r(tc.head);
            FakeConnection fc;
            // Allowed requests must leave the send buffer empty; refused ones must have a full
            // reply written.
            EXPECT_EQ(http_api_is_version_allowed(&fc.c, &r.hm), tc.allowed) << tc.head;
            std::string sent = fc.sent();
            if(tc.allowed) {
                EXPECT_EQ(sent, "") << tc.head;
            } else {
                // The reply text splits at its first space: 400 Bad Request gives code 400 and
                // message Bad Request, so the expected body {"error":"Bad Request"} plus a newline
                // is 24 bytes, with Content-Length: 24.
                std::string code = std::string(tc.reply).substr(0, 3);
                std::string message = std::string(tc.reply).substr(4);
                std::string body = "{\"error\":\"" + message + "\"}\n";
                // HTTP/1.1 plus a space is 9 characters, so the first 12 end with the three-digit
                // code.
                EXPECT_EQ(sent.substr(0, 12), "HTTP/1.1 " + code) << tc.head;
                EXPECT_NE(sent.find(HTTP_JSON_HEADERS "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body),
                          std::string::npos) << sent;
            }
        }
    });
}

TEST_F(WebServerTest, AccessCheckTable) {
    run([] {
        UsbNetwork usb = {};
        const uint8_t usb_ip[4] = {127, 0, 4, 20};
        memcpy(usb.netif_data.ip, usb_ip, 4);
        uint8_t pool[3][4];
        usb_network_pool_addresses(usb_ip, pool);
        for(int i = 0; i < 3; i++) memcpy(usb.dhcp_entries[i].addr, pool[i], 4);
        HttpApiRoot root = {};
        root.access_key = zova_string_alloc_set_str("abcd");
        root.usb_network = &usb;
        enum Client { Device, Usb, UsbOnWifi, Wifi };
        // Only Usb uses the USB address as local; the remote is the local address itself for
        // Device, an unrelated address for Wifi, and pool[1] for both Usb and UsbOnWifi.
        auto set = [&](struct mg_connection* c, Client who) {
            const uint8_t wifi_ip[4] = {127, 0, 0, 1};
            const uint8_t other[4] = {127, 0, 0, 2};
            memcpy(c->loc.ip, who == Usb ? usb_ip : wifi_ip, 4);
            memcpy(c->rem.ip, who == Device ? wifi_ip : (who == Wifi ? other : pool[1]), 4);
        };
        const char* plain = "GET /api/status HTTP/1.1\r\n\r\n";
        const char* token = "GET /api/status HTTP/1.1\r\nX-API-Token: abcd\r\n\r\n";
        const char* wrong = "GET /api/status HTTP/1.1\r\nX-API-Token: abcde\r\n\r\n";
        const char* ws = "GET /api/s?x-api-token=abcd HTTP/1.1\r\nSec-WebSocket-Key: k\r\n\r\n";
        const char* ws_header = "GET /api/s HTTP/1.1\r\nSec-WebSocket-Key: k\r\nX-API-Token: abcd\r\n\r\n";
        struct Case {
            Client who;
            HttpApiAccessMode mode;
            const char* head;
            bool allowed;
        } cases[] = {
            {Device, HttpApiAccessModeDisabled, plain, true},  {Usb, HttpApiAccessModeDisabled, plain, true},
            {UsbOnWifi, HttpApiAccessModeDisabled, plain, false}, {Wifi, HttpApiAccessModeDisabled, plain, false},
            {Wifi, HttpApiAccessModeDisabled, token, false},   {Wifi, HttpApiAccessModeEnabled, plain, true},
            {Wifi, HttpApiAccessModeKey, plain, false},        {Wifi, HttpApiAccessModeKey, token, true},
            {Wifi, HttpApiAccessModeKey, wrong, false},        {Wifi, HttpApiAccessModeKey, ws, true},
            {Wifi, HttpApiAccessModeKey, ws_header, false},    {Usb, HttpApiAccessModeKey, plain, true},
        };
        // Outcomes: with access disabled only Device and Usb pass, and a token does not help Wifi;
        // enabled lets Wifi through; key mode needs the exact token abcd, accepts it in the query
        // of a WebSocket request but not in that request's header, and still lets Usb in without
        // one.
        for(const Case& tc : cases) {
            Request r(tc.head);
            FakeConnection fc;
            set(&fc.c, tc.who);
            // Only the mode changes between cases; the key and the network stay the same.
            root.access_mode = tc.mode;
            EXPECT_EQ(http_api_is_access_allowed(&root, &fc.c, &r.hm), tc.allowed)
                << tc.who << " mode " << tc.mode << " " << tc.head;
        }
        // Frees the key allocated for root at the start.
        zova_string_free(root.access_key);
    });
}

// Every x-api-token parameter, matched without regard to case, has its value replaced by ***,
// including a bare name with no value; other parameters are copied unchanged.
TEST_F(WebServerTest, TheTokenIsHiddenInTheLoggedQuery) {
    run([] {
        ZovaString* out = zova_string_alloc();
        http_api_query_redacted(mg_str("a=1&X-API-Token=secret&b=2&x-api-token"), out);
        EXPECT_STREQ(zova_string_get_cstr(out), "a=1&X-API-Token=***&b=2&x-api-token=***");
        zova_string_free(out);
    });
}

}  // namespace

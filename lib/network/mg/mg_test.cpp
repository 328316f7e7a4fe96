/*
 * Exercises the mg HTTP and WebSocket layer in two ways. Pure functions (request-head parsing,
 * header and query-variable lookup, glob matching, and printf with printer callbacks) are checked
 * against tables of cases. A live server is also driven over loopback sockets. MgServerTest runs
 * the server on its own task, which owns the manager and the poll loop; the test thread talks to
 * it through Client sockets and reads back the atomics that handler stores in Server. SetUp must
 * see Server::ready before any Client connects, since only then is the port known, and TearDown
 * raises stop so the loop exits and frees the manager.
 */
#include "network/mg/mg.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "testing/zova_fixture.h"

namespace {

// One request head and what mg_http_parse should make of it; uri and query are read only when
// result is positive, so the other cases leave them null.
struct ParseCase {
    const char* request;
    int result;         // >0: parsed, 0: incomplete, -1: malformed
    const char* uri;    // decoded path when parsed
    const char* query;
};

TEST(MgHttpParseTest, HeadsAreSplitDecodedAndNormalised) {
    const ParseCase cases[] = {
        {"GET /api/version HTTP/1.1\r\nHost: x\r\n\r\n", 1, "/api/version", ""},
        {"GET /api/version?a=1&b=%20 HTTP/1.1\r\n\r\n", 1, "/api/version", "a=1&b=%20"},
        {"GET /%61pi/version HTTP/1.1\r\n\r\n", 1, "/api/version", ""},
        {"GET //api/./x/../version HTTP/1.0\n\n", 1, "/api/version", ""},
        {"GET /static/%2e%2e/api/access HTTP/1.1\r\n\r\n", 1, "/api/access", ""},
        {"GET / HTTP/1.1\r\n\r\n", 1, "/", ""},
        {"GET /www/ HTTP/1.1\r\n\r\n", 1, "/www/", ""},
        {"GET /api/version HTTP/1.1\r\nHost: x\r\n", 0, nullptr, nullptr},
        {"GET /../etc/passwd HTTP/1.1\r\n\r\n", -1, nullptr, nullptr},
        {"GET /a%00b HTTP/1.1\r\n\r\n", -1, nullptr, nullptr},
        {"GET /a%zz HTTP/1.1\r\n\r\n", -1, nullptr, nullptr},
        {"GET /a% HTTP/1.1\r\n\r\n", -1, nullptr, nullptr},
        {"GET api HTTP/1.1\r\n\r\n", -1, nullptr, nullptr},
        {"GET http://x/api HTTP/1.1\r\n\r\n", -1, nullptr, nullptr},
        {"GET /api HTTP/2.0\r\n\r\n", -1, nullptr, nullptr},
        {"GET /api\r\n\r\n", -1, nullptr, nullptr},
        {" GET /api HTTP/1.1\r\n\r\n", -1, nullptr, nullptr},
        {"GET /api HTTP/1.1\r\nBad Header: 1\r\n\r\n", -1, nullptr, nullptr},
        {"GET /api HTTP/1.1\r\nA: 1\r\n folded\r\n\r\n", -1, nullptr, nullptr},
        {"GET /api HTTP/1.1\r\nA: 1\x01\r\n\r\n", -1, nullptr, nullptr},
    };
    for(const ParseCase& tc : cases) {
        struct mg_http_message hm;
        char uri[256];
        // A positive return is the length of the head consumed; every positive case is a bare
        // head, so it must equal the whole request, e.g. 38 for the first case.
        int n = mg_http_parse(tc.request, strlen(tc.request), &hm, uri, sizeof(uri));
        if(tc.result > 0) {
            ASSERT_EQ(n, static_cast<int>(strlen(tc.request))) << tc.request;
            EXPECT_EQ(std::string(hm.uri.buf, hm.uri.len), tc.uri) << tc.request;
            // Without a '?' the query may have a null buf, which std::string cannot take, so an
            // empty string stands in for it.
            EXPECT_EQ(std::string(hm.query.buf ? hm.query.buf : "", hm.query.len), tc.query) << tc.request;
        } else {
            EXPECT_EQ(n, tc.result) << tc.request;
        }
    }
}

TEST(MgHttpParseTest, HeadersLookupLengthsAndTheHeaderCap) {
    // The token value has spaces on both sides, and the two Content-Length headers differ only in
    // case but agree, which must still give 5.
    const char* text = "POST /x HTTP/1.1\r\nX-API-Token:  abcd \r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\n";
    struct mg_http_message hm;
    char uri[64];
    ASSERT_GT(mg_http_parse(text, strlen(text), &hm, uri, sizeof(uri)), 0);
    // Lookup ignores case: the head spells the name X-API-Token.
    struct mg_str* token = mg_http_get_header(&hm, "x-api-token");
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(std::string(token->buf, token->len), "abcd");
    EXPECT_EQ(mg_http_get_header(&hm, "X-API-Sem-Ver"), nullptr);
    EXPECT_EQ(mg_http_content_length(&hm), 5);

    const char* conflict = "POST /x HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n";
    ASSERT_GT(mg_http_parse(conflict, strlen(conflict), &hm, uri, sizeof(uri)), 0);
    // Disagreeing duplicates and a leading sign both make the length unusable, reported as -1.
    EXPECT_EQ(mg_http_content_length(&hm), -1);
    const char* sign = "POST /x HTTP/1.1\r\nContent-Length: +5\r\n\r\n";
    ASSERT_GT(mg_http_parse(sign, strlen(sign), &hm, uri, sizeof(uri)), 0);
    EXPECT_EQ(mg_http_content_length(&hm), -1);

    std::string many = "GET / HTTP/1.1\r\n";
    // Exactly MG_MAX_HTTP_HEADERS header lines, still without the blank line that ends the head.
    for(unsigned i = 0; i < MG_MAX_HTTP_HEADERS; i++) many += "H" + std::to_string(i) + ": v\r\n";
    // At the cap but unterminated, the head must not be reported malformed.
    EXPECT_GT(mg_http_parse(many.c_str(), many.size() + 0, &hm, uri, sizeof(uri)), -1);
    std::string complete = many + "\r\n";
    EXPECT_GT(mg_http_parse(complete.c_str(), complete.size(), &hm, uri, sizeof(uri)), 0);
    std::string too_many = many + "Extra: 1\r\n\r\n";
    // One header past the cap is malformed even though the head is otherwise complete.
    EXPECT_EQ(mg_http_parse(too_many.c_str(), too_many.size(), &hm, uri, sizeof(uri)), -1);
}

TEST(MgHttpVarTest, VariablesAreDecodedAndBoundedByTheBuffer) {
    // The result is the decoded length, or negative: -1 for an empty query, -2 for a zero-size
    // buffer, -3 for a value that is badly encoded or too long, and -4 for an absent name.
    struct mg_str q = mg_str("mode=key&key=abc%21def&x-api-token=123456789&long=1234567890&plus=a+b&empty=&bad=%g1");
    // Ten bytes hold at most nine characters plus the terminator, so the nine-digit token fits and
    // the ten-digit long value gives -3.
    char buf[10];
    struct Case {
        const char* name;
        int result;
        const char* value;
    } cases[] = {
        {"mode", 3, "key"},        {"MODE", 3, "key"},      {"key", 7, "abc!def"},
        {"x-api-token", 9, "123456789"}, {"long", -3, ""}, {"plus", 3, "a b"},
        {"empty", 0, ""},           {"bad", -3, ""},        {"absent", -4, ""},
        {"mod", -4, ""},
    };
    // Names match whole and regardless of case: MODE finds mode, but mod finds nothing.
    for(const Case& c : cases) {
        // Filling with 'Z' first proves buf is terminated on every outcome, with failures leaving
        // an empty string.
        memset(buf, 'Z', sizeof(buf));
        EXPECT_EQ(mg_http_get_var(&q, c.name, buf, sizeof(buf)), c.result) << c.name;
        EXPECT_STREQ(buf, c.value) << c.name;
    }
    struct mg_str none = mg_str_n(nullptr, 0);
    EXPECT_EQ(mg_http_get_var(&none, "mode", buf, sizeof(buf)), -1);
    EXPECT_EQ(mg_http_get_var(&q, "mode", buf, 0), -2);
}

TEST(MgMatchTest, GlobsMatchWholeStrings) {
    struct Case {
        const char* str;
        const char* pattern;
        bool match;
    } cases[] = {
        {"GET", "*", true},          {"", "*", true},
        {"OPTIONS", "OPTIONS", true}, {"GET", "OPTIONS", false},
        {"GET", "POST", false},       {"/api/version", "*/version", true},
        {"/version", "*/version", true}, {"/api/x/version", "*/version", true},
        {"/api/versions", "*/version", false}, {"/api/version/", "*/version", false},
        {"abc", "a?c", true},         {"ac", "a?c", false},
        {"a/b/c", "a#c", true},       {"aXbXc", "a*b*c", true},
        {"aXbX", "a*b*c", false},
    };
    for(const Case& c : cases) {
        // In these cases * spans any run, including slashes and nothing at all, ? takes exactly
        // one character, and # spans "/b/"; the pattern must cover the string to its end, so a
        // trailing slash or s fails.
        EXPECT_EQ(mg_match(mg_str(c.str), mg_str(c.pattern), nullptr), c.match) << c.str << " ~ " << c.pattern;
    }
}

// Runs mg_vxprintf with a callback that appends each output character to a std::string, so the
// expected text can be compared whole.
std::string xprintf(const char* fmt, ...) {
    std::string out;
    va_list ap;
    va_start(ap, fmt);
    mg_vxprintf([](char c, void* p) { static_cast<std::string*>(p)->push_back(c); }, &out, fmt, &ap);
    va_end(ap);
    return out;
}

TEST(MgPrintfTest, StandardConversionsAndThePrinterExtension) {
    EXPECT_EQ(xprintf("{%s:%d,%u,%5.2f,%x,%zu,%lld,%%,%-3s|,%.*s}", "a", -5, 7u, 3.14159, 255u,
                      static_cast<size_t>(42), 1234567890123LL, "b", 2, "xyz"),
              "{a:-5,7, 3.14,ff,42,1234567890123,%,b  |,xy}");
    const unsigned char bytes[] = {0, 1, 2, 3, 0xFF};
    // %M takes a printer function followed by that printer's arguments, here a length and a byte
    // pointer; five bytes give eight characters ending in one '='.
    EXPECT_EQ(xprintf("{\"d\":\"%M\"}", mg_print_base64, 5, bytes), "{\"d\":\"AAECA/8=\"}");
    EXPECT_EQ(xprintf("%M", mg_print_base64, 0, bytes), "");
    EXPECT_EQ(xprintf("%M", mg_print_base64, 3, bytes), "AAEC");
    // mg_print_esc quotes its text and escapes quote, backslash, newline and control bytes; with
    // length 0 the whole zero-terminated string is escaped, as the expected text shows.
    EXPECT_EQ(xprintf("%M", mg_print_esc, 0, "a\"b\\\n\x01"), "\"a\\\"b\\\\\\n\\u0001\"");
    std::string long_text(300, 'q');
    // A 300-character argument checks that output is not cut short.
    EXPECT_EQ(xprintf("<%s>", long_text.c_str()), "<" + long_text + ">");
    char b64[16];
    EXPECT_EQ(mg_base64_encode(bytes, 5, b64, sizeof(b64)), 8u);
    EXPECT_STREQ(b64, "AAECA/8=");
    // Eight bytes of room hold the eight characters but not the terminator, so 0 comes back.
    EXPECT_EQ(mg_base64_encode(bytes, 5, b64, 8), 0u);
}

// ---- Over real sockets -------------------------------------------------------------------------

class Client {
public:
    // Connects at once to the loopback address; a failure is only recorded, so callers check
    // connected().
    explicit Client(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    ~Client() { ::close(fd_); }
    bool connected() const { return connected_; }
    // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE; a short send fails
    // the test.
    void send(const std::string& bytes) { ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }
    // Reads until `count` bytes arrived, the peer closed, or 5 s passed.
    std::string read(size_t count) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while(buffer_.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            // Polls in 50 ms slices so the deadline is rechecked even when nothing arrives.
            if(::poll(&p, 1, 50) <= 0) continue;
            char chunk[4096];
            ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
            // recv returning 0 means the peer closed; an error is treated the same way.
            if(n <= 0) {
                closed_ = true;
                break;
            }
            buffer_.append(chunk, static_cast<size_t>(n));
        }
        // Only the first count bytes are handed back; any surplus stays in buffer_ for the next
        // call.
        std::string out = buffer_.substr(0, std::min(count, buffer_.size()));
        buffer_.erase(0, out.size());
        return out;
    }
    std::string read_until(const std::string& end) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while(buffer_.find(end) == std::string::npos && !closed_ && std::chrono::steady_clock::now() < deadline) {
            // read takes the whole buffer plus at least one new byte out of buffer_, and
            // prepending puts it back, so each pass grows buffer_ until end appears, the peer
            // closes or time runs out.
            std::string more = read(buffer_.size() + 1);
            buffer_ = more + buffer_;
        }
        size_t at = buffer_.find(end);
        // Returns empty when end never came; bytes already read stay buffered.
        if(at == std::string::npos) return "";
        std::string out = buffer_.substr(0, at + end.size());
        buffer_.erase(0, out.size());
        return out;
    }
    bool wait_closed() {
        // Discards everything until the peer closes or five seconds pass.
        read(SIZE_MAX);
        return closed_;
    }
    // Builds one client frame; the payload size goes straight into the 7-bit length field, so only
    // payloads under 126 bytes are framed correctly, and masking uses the fixed key 1, 2, 3, 4.
    static std::string frame(int op, const std::string& payload, bool fin = true, bool mask = true) {
        std::string f;
        f += static_cast<char>((fin ? 0x80 : 0) | op);
        f += static_cast<char>((mask ? 0x80 : 0) | payload.size());
        const char key[4] = {1, 2, 3, 4};
        if(mask) f.append(key, 4);
        for(size_t i = 0; i < payload.size(); i++) f += static_cast<char>(payload[i] ^ (mask ? key[i % 4] : 0));
        return f;
    }

private:
    int fd_;
    bool connected_ = false;
    bool closed_ = false;
    std::string buffer_;
};

// State shared between the server task and the test thread; the fields the test thread reads while
// the server runs are atomic.
struct Server {
    struct mg_mgr* mgr = nullptr;
    uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::atomic<bool> ready{false};
    std::vector<std::string> events;  // written on the server task only
    // Id of the latest WebSocket connection to open, which the test passes to mg_wakeup.
    std::atomic<unsigned long> ws_id{0};
    // Id of the last connection closed, compared with ws_id to see the WebSocket go.
    std::atomic<unsigned long> closed_id{0};
    // Bytes seen raw on taken-over connections, touched only on the server task.
    size_t raw_bytes = 0;
};

// Event callback for every server connection; fn_data is the Server given to mg_http_listen.
void handler(struct mg_connection* c, int ev, void* ev_data) {
    auto* s = static_cast<Server*>(c->fn_data);
    if(ev == MG_EV_HTTP_HDRS) {
        auto* hm = static_cast<struct mg_http_message*>(ev_data);
        if(mg_strcmp(hm->uri, mg_str("/up")) == 0) {
            // Take the connection over: the body arrives raw.
            mg_iobuf_del(&c->recv, 0, hm->head.len);
            // Clearing pfn leaves later bytes unparsed, so they reach this handler as MG_EV_READ;
            // c->data[0] marks such connections.
            c->pfn = nullptr;
            // Body bytes that came with the head count toward the total, e.g. the 0123 sent along
            // with the header.
            s->raw_bytes += c->recv.len;
            mg_iobuf_del(&c->recv, 0, c->recv.len);
            c->data[0] = 1;
        } else if(mg_strcmp(hm->uri, mg_str("/big")) == 0) {
            // The default limit refuses a 5000-byte body with 413; raising it here lets /big
            // through.
            c->body_max = 100000;
        }
    } else if(ev == MG_EV_READ && c->data[0] == 1) {
        s->raw_bytes += c->recv.len;
        mg_iobuf_del(&c->recv, 0, c->recv.len);
        // Ten is the Content-Length the test sends, e.g. 4 bytes with the head plus 6 later give
        // "got 10".
        if(s->raw_bytes >= 10) {
            mg_http_reply(c, 200, "", "got %zu\n", s->raw_bytes);
            // Draining lets the reply go out and then closes, which the test waits for.
            c->is_draining = 1;
        }
    } else if(ev == MG_EV_HTTP_MSG) {
        auto* hm = static_cast<struct mg_http_message*>(ev_data);
        if(mg_strcmp(hm->uri, mg_str("/ws")) == 0) {
            mg_ws_upgrade(c, hm, nullptr);
        } else {
            // Echoes path and body length, e.g. "/one 0", six bytes, matching Content-Length: 6.
            mg_http_reply(c, 200, "X-A: b\r\n", "%.*s %zu", static_cast<int>(hm->uri.len), hm->uri.buf, hm->body.len);
        }
    } else if(ev == MG_EV_WS_OPEN) {
        s->ws_id = c->id;
    } else if(ev == MG_EV_WS_MSG) {
        auto* wm = static_cast<struct mg_ws_message*>(ev_data);
        // The low four bits of flags are the opcode, so text comes back as text and binary as
        // binary.
        mg_ws_send(c, wm->data.buf, wm->data.len, wm->flags & 0x0F);
    } else if(ev == MG_EV_WAKEUP) {
        auto* data = static_cast<struct mg_str*>(ev_data);
        // ev_data holds the bytes passed to mg_wakeup, sent on as a text frame.
        mg_ws_send(c, data->buf, data->len, WEBSOCKET_OP_TEXT);
    } else if(ev == MG_EV_CLOSE) {
        s->closed_id = c->id;
    }
}

class MgServerTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // All server-side mg calls run on this task; the test thread only calls mg_wakeup.
        server_task_ = spawn("Server", 16, [this] {
            mg_mgr_init(&server_.mgr);
            // Port 0 lets the system pick a free port, which is read back so clients know where to
            // connect.
            ASSERT_NE(mg_http_listen(server_.mgr, "http://127.0.0.1:0", handler, &server_), nullptr);
            server_.port = mg_mgr_listen_port(server_.mgr);
            server_.ready = true;
            while(!server_.stop) mg_mgr_poll(server_.mgr, 20);
            mg_mgr_free(server_.mgr);
        });
        kernel_wait_idle();
        // Waits up to about one second for the port to be published.
        for(int i = 0; i < 500 && !server_.ready; i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(server_.ready);
    }
    void TearDown() override {
        server_.stop = true;  // seen at the next poll, at most 20 ms away
        // Allows about two seconds for the loop to end and free the manager.
        for(int i = 0; i < 1000 && !finished(server_task_); i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(finished(server_task_));
    }
    Server server_;
    Spawned* server_task_ = nullptr;
};

TEST_F(MgServerTest, RepliesInOrderToPipelinedRequestsAndRefusesBadOnes) {
    Client a(server_.port);
    ASSERT_TRUE(a.connected());
    // Two requests in one send, the second carrying a three-byte body; replies must come back in
    // order.
    a.send("GET /one HTTP/1.1\r\n\r\nPOST /two HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_EQ(a.read_until("/one 0"), "HTTP/1.1 200 OK\r\nX-A: b\r\nContent-Length: 6\r\n\r\n/one 0");
    EXPECT_EQ(a.read_until("/two 3"), "HTTP/1.1 200 OK\r\nX-A: b\r\nContent-Length: 6\r\n\r\n/two 3");

    struct Bad {
        std::string request;
        const char* status;
    } bad[] = {
        {"GARBAGE\r\n\r\n", "400"},
        {"GET /a HTTP/1.1\r\nX: " + std::string(MG_HTTP_HEAD_MAX, 'x') + "\r\n\r\n", "431"},
        {"POST /a HTTP/1.1\r\nContent-Length: 5000\r\n\r\n", "413"},
        {"POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "411"},
        {"POST /a HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "400"},
    };
    for(const Bad& b : bad) {
        Client c(server_.port);
        c.send(b.request);
        // Twelve bytes cover "HTTP/1.1 " plus the three-digit status; each bad request must also
        // close its connection.
        EXPECT_EQ(c.read(12), std::string("HTTP/1.1 ") + b.status) << b.request.substr(0, 40);
        EXPECT_TRUE(c.wait_closed());
    }
    // A handler may raise the body limit at the header stage.
    Client big(server_.port);
    // Connection: close makes the server end the connection after replying.
    big.send("POST /big HTTP/1.1\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n" + std::string(5000, 'b'));
    EXPECT_NE(big.read_until("/big 5000"), "");
    EXPECT_TRUE(big.wait_closed());
    // Still serving.
    a.send("GET /three HTTP/1.1\r\n\r\n");
    EXPECT_NE(a.read_until("/three 0"), "");
}

TEST_F(MgServerTest, TakenOverConnectionsGetTheRawBody) {
    Client c(server_.port);
    c.send("POST /up HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123");
    // The pause makes it likely that the head and the first four body bytes are handled before the
    // rest arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    c.send("456789");
    EXPECT_EQ(c.read_until("got 10\n").substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_TRUE(c.wait_closed());
}

TEST_F(MgServerTest, WebSocketEchoPingCloseAndWakeups) {
    Client c(server_.port);
    c.send("GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_EQ(c.read_until("\r\n\r\n"),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    c.send(Client::frame(WEBSOCKET_OP_TEXT, "hello"));
    // Server frames are unmasked: a header byte with FIN and the text opcode, a length byte of 5,
    // then the payload.
    EXPECT_EQ(c.read(7), std::string("\x81\x05hello"));
    // A message in two fragments comes back whole.
    c.send(Client::frame(WEBSOCKET_OP_BINARY, "ab", false) + Client::frame(WEBSOCKET_OP_CONTINUE, "cd"));
    // The reply is one final binary frame carrying the joined payload.
    EXPECT_EQ(c.read(6), std::string("\x82\x04" "abcd"));
    c.send(Client::frame(WEBSOCKET_OP_PING, "p"));
    // A ping is answered with a pong that has the same payload.
    EXPECT_EQ(c.read(3), std::string("\x8A\x01p"));

    // ws_id is set on the server task at MG_EV_WS_OPEN, so the test waits until it is visible.
    for(int i = 0; i < 500 && server_.ws_id == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(mg_wakeup(server_.mgr, server_.ws_id, "Tick", 4));
    EXPECT_EQ(c.read(6), std::string("\x81\x04Tick"));

    // An unmasked frame breaks the protocol: close 1002, then the connection goes.
    c.send(Client::frame(WEBSOCKET_OP_TEXT, "x", true, false));
    EXPECT_EQ(c.read(4), std::string("\x88\x02\x03\xEA"));
    EXPECT_TRUE(c.wait_closed());
    // Waits up to about a second for MG_EV_CLOSE to record the same id.
    for(int i = 0; i < 500 && server_.closed_id != server_.ws_id; i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(server_.closed_id, server_.ws_id);
    // A wake-up for the gone connection is dropped; the server carries on.
    EXPECT_TRUE(mg_wakeup(server_.mgr, server_.ws_id, "late", 4));
    Client d(server_.port);
    d.send("GET /after HTTP/1.1\r\n\r\n");
    EXPECT_NE(d.read_until("/after 0"), "");
}

}  // namespace

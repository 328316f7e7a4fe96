/*
 * Exercises the streaming module end to end: a server task runs the two rows over the kernel's
 * stepped clock, the GUI frame reader is replaced by a pattern generator, and WsClient speaks
 * WebSocket over a plain loopback socket. Each test moves the clock with advance or eventually,
 * then reads what arrived on the sockets in real time and compares decoded frames with every
 * pattern the fake could have produced.
 */
#include "services/web_server/http_api/api_streaming.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services/network/network.h"
#include "services/web_server/web_server.h"
#include "testing/zova_fixture.h"
#include "toolbox/rle/rle.h"
#include "zova/core/memmgr/memmgr.h"
#include "zova/core/record/record.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The frames the fake GUI shows: a pattern per display that changes with every read.
std::atomic<unsigned> g_reads{0};

Bytes fake_frame(GuiDisplayId display, unsigned seed) {
    Bytes frame(api_streaming_frame_size(display));
    // Byte i is (i/40)*(display+1)+seed, cut to eight bits: back display, seed 2, i = 85 gives
    // 2*2+2 = 6. Each 40-byte run is constant, which gives the coder repeats.
    for(size_t i = 0; i < frame.size(); i++) frame[i] = static_cast<uint8_t>((i / 40) * (display + 1) + seed);
    return frame;
}

void fake_read_frame(Gui* gui, GuiDisplayId display, uint8_t* raw) {
    (void)gui;
    // The seed cycles 0..3 over all reads of either display, so every frame sent is one of four
    // known patterns.
    Bytes frame = fake_frame(display, g_reads++ % 4);
    memcpy(raw, frame.data(), frame.size());
}

// A WebSocket client over a plain socket: masked frames out, whole frames in.
class WsClient {
public:
    struct Frame {
        int op = -1;  // -1: nothing arrived (timeout or closed)
        std::string data;
    };

    // Connects and sends the upgrade with a fixed key; if no full response head arrives within
    // fill's waits, response_ stays empty and upgraded() is false.
    WsClient(uint16_t port, const std::string& path) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        send_raw("GET " + path + " HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        size_t end;
        while((end = buffer_.find("\r\n\r\n")) == std::string::npos && fill()) {
        }
        if(end == std::string::npos) return;
        response_ = buffer_.substr(0, end + 4);
        buffer_.erase(0, end + 4);
        if(response_.rfind("HTTP/1.1 101", 0) != 0) {
            // Refused: the body follows its head.
            size_t at = response_.find("Content-Length: ");
            // A refused upgrade carries a JSON error body; its Content-Length (16 is the length of
            // "Content-Length: ") says how much to read so response() holds it.
            size_t length = at == std::string::npos ? 0 : std::stoul(response_.substr(at + 16));
            while(buffer_.size() < length && fill()) {
            }
            response_ += buffer_.substr(0, length);
        }
    }
    ~WsClient() { ::close(fd_); }

    bool upgraded() const { return response_.rfind("HTTP/1.1 101", 0) == 0; }
    const std::string& response() const { return response_; }

    void send(int op, const std::string& payload) {
        std::string f;
        // FIN bit with the opcode, then the length with the mask bit in one byte, so payloads must
        // stay under 126 bytes; the server requires masked client frames, here with a fixed key.
        f += static_cast<char>(0x80 | op);
        f += static_cast<char>(0x80 | payload.size());
        const char key[4] = {9, 8, 7, 6};
        f.append(key, 4);
        for(size_t i = 0; i < payload.size(); i++) f += static_cast<char>(payload[i] ^ key[i % 4]);
        send_raw(f);
    }

    // The next frame, waiting up to `timeout_ms` of real time for each chunk.
    Frame next(int timeout_ms = 2000) {
        for(;;) {
            // Server frames arrive unmasked: a 7-bit length, or 126 followed by a 16-bit length;
            // until enough bytes for the header and payload are buffered, it reads more and
            // returns op -1 on timeout or close.
            if(buffer_.size() >= 2) {
                auto b = reinterpret_cast<const unsigned char*>(buffer_.data());
                size_t len = b[1] & 0x7F;
                size_t head = 2;
                if(len == 126 && buffer_.size() >= 4) {
                    len = (static_cast<size_t>(b[2]) << 8) | b[3];
                    head = 4;
                }
                // With the 126 marker the header is complete only once four bytes are buffered.
                if((b[1] & 0x7F) != 126 || buffer_.size() >= 4) {
                    if(buffer_.size() >= head + len) {
                        Frame f{b[0] & 0x0F, buffer_.substr(head, len)};
                        buffer_.erase(0, head + len);
                        return f;
                    }
                }
            }
            if(!fill(timeout_ms)) return {};
        }
    }

    // The next frame that is not a binary frame.
    Frame next_control() {
        // Binary frames are skipped, so text replies and pings are found between streamed frames.
        Frame f;
        do f = next();
        while(f.op == WEBSOCKET_OP_BINARY);
        return f;
    }

    bool closed() {
        // Reads until the peer closes or a 2 s poll finds nothing; only a close makes the result
        // true.
        while(fill()) {
        }
        return closed_;
    }

private:
    void send_raw(const std::string& bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    bool fill(int timeout_ms = 2000) {
        pollfd p{fd_, POLLIN, 0};
        // poll waits in real time, not on the stepped clock; recv returning 0 or an error marks
        // the socket closed for good.
        if(closed_ || ::poll(&p, 1, timeout_ms) <= 0) return false;
        char chunk[16384];
        ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
        if(n <= 0) {
            closed_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool closed_ = false;
    std::string buffer_;
    std::string response_;
};

Bytes decode(const std::string& coded, GuiDisplayId display) {
    // Room beyond the frame size; the result is resized to the decoded length, or emptied when
    // decoding fails, so a wrong length or failure matches no pattern.
    Bytes out(api_streaming_frame_size(display) + 16);
    size_t len = 0;
    bool ok = rle_decompress(reinterpret_cast<const uint8_t*>(coded.data()), coded.size(), out.data(), out.size(),
                             api_streaming_block_size(display), &len);
    out.resize(ok ? len : 0);
    return out;
}

bool is_fake_frame(const Bytes& frame, GuiDisplayId display) {
    for(unsigned seed = 0; seed < 4; seed++) {
        if(frame == fake_frame(display, seed)) return true;
    }
    return false;
}

// Both rows are custom; only the ws row allocates a context, an ApiStreamingCtx.
const HttpHandler test_root[] = {
    {.uri = "/api/screen", .method = "*", .type = HttpHandlerCustom,
     .on_request = http_api_streaming_single_frame_callback},
    {.uri = "/api/screen/ws", .method = "*", .type = HttpHandlerCustom, .ctx_alloc = api_streaming_alloc,
     .ctx_free = api_streaming_free, .on_request = http_api_streaming_ws_callback},
};

// The streaming rows on a server task of their own, over the stepped clock, with a fake GUI.
class ApiStreamingTest : public ZovaTest {
protected:
    void SetUp() override {
        ZovaTest::SetUp();
        server_task_ = spawn("WebSrv", 16, [this] {
            static int gui_stand_in;
            network_on_system_start();
            // A GUI record exists for capture_start to open; the fake reader never uses its
            // pointer.
            zova_record_create(RECORD_GUI, &gui_stand_in);
            mg_mgr_init(&server_.mgr);
            http_handlers_add_table(&server_.handlers, test_root, 2);
            // ctx_ reads the second handler instance's context, and the fake reader is installed
            // before the listener exists, so every capture uses it.
            ctx_ = static_cast<ApiStreamingCtx*>(server_.handlers.head->next->context);
            ctx_->read_frame = fake_read_frame;
            // Port 0 lets the system pick a free port; mg_mgr_listen_port reads it back for the
            // clients.
            ASSERT_NE(mg_http_listen(server_.mgr, "http://127.0.0.1:0", web_srv_event_handler, &server_), nullptr);
            port_ = mg_mgr_listen_port(server_.mgr);
            while(!stop_) mg_mgr_poll(server_.mgr, 5);
            mg_mgr_free(server_.mgr);
            // Frees the handler instances, calling ctx_free where a row has one, which checks that
            // no client remains.
            while(HttpHandlerInstance* i = server_.handlers.head) {
                server_.handlers.head = i->next;
                if(i->handler->ctx_free) i->handler->ctx_free(i->context);
                zova_free(i);
            }
        });
        kernel_wait_idle();
        // SetUp waits up to about 2 s of real time for the port.
        for(int i = 0; i < 1000 && port_ == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_NE(port_, 0);
    }
    void TearDown() override {
        stop_ = true;
        // The clock moves 1 ms per step so the server's poll returns and sees stop_; up to 2000
        // steps.
        for(int i = 0; i < 2000 && !finished(server_task_); i++) {
            kernel_clock_advance(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(finished(server_task_));
        ZovaTest::TearDown();
    }

    std::unique_ptr<WsClient> connect() { return std::make_unique<WsClient>(port_, "/api/screen/ws"); }

    // Sends a control message and returns the text reply.
    static std::string choose(WsClient& client, const std::string& message) {
        client.send(WEBSOCKET_OP_TEXT, message);
        WsClient::Frame f = client.next_control();
        EXPECT_EQ(f.op, WEBSOCKET_OP_TEXT) << message;
        return f.data;
    }

    // Moves the stepped clock on by `ms` in frame periods, letting the server send in between.
    void advance(uint32_t ms) {
        // One frame period per step, with 3 ms of real time for the threads to act; advance(300)
        // is three capture periods.
        for(uint32_t t = 0; t < ms; t += API_STREAMING_FRAME_PERIOD_MS) {
            kernel_clock_advance(API_STREAMING_FRAME_PERIOD_MS);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    }

    // Waits (real time) until the server task has seen what the clients did.
    // Waits until `predicate` holds, moving the stepped clock on a little at a time (a thread
    // join polls on the clock).
    template <typename Predicate>
    bool eventually(Predicate predicate, uint32_t step_ms = 5) {
        // Up to 500 tries; a step of 0 waits without moving the clock, used where the next
        // heartbeat must not come due.
        for(int i = 0; i < 500; i++) {
            kernel_wait_idle();
            if(predicate()) return true;
            kernel_clock_advance(step_ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return predicate();
    }

    WebServer server_{};
    ApiStreamingCtx* ctx_ = nullptr;
    std::atomic<uint16_t> port_{0};
    std::atomic<bool> stop_{false};
    Spawned* server_task_ = nullptr;
};

TEST(ApiStreamingFrameTest, GreyPixelsPackTwoToAByteFirstInTheLowNibble) {
    const uint8_t grey[] = {0x10, 0xF0, 0xFF, 0x0F, 0x80, 0x7F, 0x00, 0x00};
    uint8_t packed[4] = {};
    api_streaming_pack_grey(grey, 8, packed);
    // 0xFF, 0x0F gives 0x00 | 0x0F = 0x0F; 0x80, 0x7F gives 0x70 | 0x08 = 0x78.
    EXPECT_EQ(Bytes(packed, packed + 4), (Bytes{0xF1, 0x0F, 0x78, 0x00}));
    EXPECT_EQ(api_streaming_frame_size(GuiDisplayIdFront), 3456u);
    EXPECT_EQ(api_streaming_frame_size(GuiDisplayIdBack), 6400u);
}

TEST(ApiStreamingFrameTest, SnapshotRefusesAnyOtherDisplayValue) {
    for(const char* query : {"", "display=2", "display=00", "display=", "display=a", "screen=0", "display=-1"}) {
        std::string text = std::string("GET /api/screen?") + query + " HTTP/1.1\r\n\r\n";
        struct mg_http_message hm;
        char uri[64];
        ASSERT_GT(mg_http_parse(text.c_str(), text.size(), &hm, uri, sizeof(uri)), 0);
        // A zero-filled connection: the reply is written into c.send, which the test reads back
        // and frees.
        struct mg_connection c = {};
        EXPECT_TRUE(http_api_streaming_single_frame_callback(mg_str(""), &c, &hm, nullptr));
        std::string sent(reinterpret_cast<char*>(c.send.buf), c.send.len);
        EXPECT_EQ(sent.substr(0, 12), "HTTP/1.1 400") << query;
        const std::string body = "{\"error\":\"Wrong display\"}\n";
        EXPECT_EQ(sent.substr(sent.size() - body.size()), body) << query;
        mg_iobuf_free(&c.send);
    }
}

TEST_F(ApiStreamingTest, ControlMessagesChooseAndChangeTheDisplay) {
    auto client = connect();
    ASSERT_TRUE(client->upgraded()) << client->response();
    // Refused values leave the counters alone; the same display twice is ignored, and a change
    // moves the client between counters.
    EXPECT_EQ(choose(*client, "{\"display\":5}"), "Wrong display value");
    EXPECT_EQ(choose(*client, "{}"), "Wrong display value");
    EXPECT_EQ(choose(*client, "{\"display\":\"1\"}"), "Wrong display value");
    EXPECT_EQ(choose(*client, "not json"), "Wrong display value");
    EXPECT_EQ(choose(*client, "{\"display\":1}"), "Start streaming...");
    EXPECT_EQ(choose(*client, "{\"display\":1}"), "Same screen ignore");
    kernel_wait_idle();
    EXPECT_EQ(ctx_->back_clients_count, 1);
    EXPECT_EQ(choose(*client, "{\"display\":0}"), "Change screen");
    kernel_wait_idle();
    EXPECT_EQ(ctx_->front_clients_count, 1);
    EXPECT_EQ(ctx_->back_clients_count, 0);
    EXPECT_EQ(ctx_->mode, ApiStreamingModeSingleScreen);

    // Frames of the chosen display, run-length coded.
    advance(300);
    // After three periods in single mode only front frames are captured, so the first frame
    // decodes as a front pattern.
    WsClient::Frame frame = client->next();
    ASSERT_EQ(frame.op, WEBSOCKET_OP_BINARY);
    EXPECT_TRUE(is_fake_frame(decode(frame.data, GuiDisplayIdFront), GuiDisplayIdFront));
}

TEST_F(ApiStreamingTest, DualModeAlternatesAndEachClientGetsOnlyItsDisplay) {
    auto front = connect();
    auto back = connect();
    ASSERT_TRUE(front->upgraded() && back->upgraded());
    EXPECT_EQ(choose(*front, "{\"display\":0}"), "Start streaming...");
    EXPECT_EQ(choose(*back, "{\"display\":1}"), "Start streaming...");
    kernel_wait_idle();
    EXPECT_EQ(ctx_->mode, ApiStreamingModeDualScreen);
    const uint32_t captured = ctx_->frames_captured;
    advance(2000);  // 20 frame periods: 10 frames of each display
    kernel_wait_idle();
    EXPECT_NEAR(ctx_->frames_captured - captured, 20, 1);
    for(auto [client, display] : {std::pair{front.get(), GuiDisplayIdFront}, std::pair{back.get(), GuiDisplayIdBack}}) {
        int frames = 0;
        // The first frame may wait 2 s, later ones 200 ms each, until none arrives; each client
        // sees only its display because client_send_frame matches frame_display.
        for(WsClient::Frame f = client->next(); f.op == WEBSOCKET_OP_BINARY; f = client->next(200)) {
            EXPECT_TRUE(is_fake_frame(decode(f.data, display), display)) << display;
            frames++;
        }
        EXPECT_NEAR(frames, 10, 1) << display;
    }
}

TEST_F(ApiStreamingTest, AFifthClientIsRefusedAndCaptureRunsExactlyWhileClientsAreConnected) {
    kernel_wait_idle();
    // No thread runs before the first client.
    EXPECT_FALSE(api_streaming_is_capturing(ctx_));
    std::vector<std::unique_ptr<WsClient>> clients;
    for(int i = 0; i < 4; i++) {
        clients.push_back(connect());
        ASSERT_TRUE(clients.back()->upgraded()) << i;
    }
    kernel_wait_idle();
    // Capture started with the first open though no display was chosen.
    EXPECT_TRUE(api_streaming_is_capturing(ctx_));
    auto fifth = connect();
    EXPECT_FALSE(fifth->upgraded());
    // The fifth request is answered with HTTP 400 before any upgrade.
    EXPECT_EQ(fifth->response().substr(0, 12), "HTTP/1.1 400");
    EXPECT_NE(fifth->response().find("{\"error\":\"Exceed max clients count\"}\n"), std::string::npos);

    // One leaves: there is room again.
    clients.pop_back();
    ASSERT_TRUE(eventually([&] { return ctx_->clients.size() == 3; }));
    clients.push_back(connect());
    EXPECT_TRUE(clients.back()->upgraded());

    // Closing every client makes the last close stop capture, after which the counter no longer
    // moves.
    clients.clear();
    EXPECT_TRUE(eventually([&] { return !api_streaming_is_capturing(ctx_); }));
    EXPECT_NE(log_text().find("Capture stopped"), std::string::npos);
    const uint32_t captured = ctx_->frames_captured;
    advance(500);
    kernel_wait_idle();
    EXPECT_EQ(ctx_->frames_captured, captured);
}

TEST_F(ApiStreamingTest, HeartbeatPingsAndClosesAClientThatNeverAnswers) {
    auto client = connect();
    ASSERT_TRUE(client->upgraded());
    EXPECT_EQ(choose(*client, "{\"display\":0}"), "Start streaming...");

    // A ping every 10 s; the pong keeps the client.
    advance(API_STREAMING_HEARTBEAT_MS);
    WsClient::Frame ping = client->next_control();
    EXPECT_EQ(ping.op, WEBSOCKET_OP_PING);
    client->send(WEBSOCKET_OP_PONG, "");
    // A step of 0 keeps the clock still while the pong makes the client Active again.
    ASSERT_TRUE(eventually([&] { return ctx_->clients[0]->state == StreamClientStateActive; }, 0));
    advance(API_STREAMING_HEARTBEAT_MS);
    EXPECT_EQ(client->next_control().op, WEBSOCKET_OP_PING);

    // No pong: no frames after the ping, and the connection is closed at the next heartbeat.
    advance(API_STREAMING_HEARTBEAT_MS / 2);
    WsClient::Frame after = client->next(200);
    EXPECT_EQ(after.op, -1);
    // The next heartbeat, 10 s after the ping, marks the client Invalid and closes it; as the last
    // client, it also stops capture.
    advance(API_STREAMING_HEARTBEAT_MS / 2);
    EXPECT_TRUE(client->closed());
    EXPECT_TRUE(eventually([&] { return !api_streaming_is_capturing(ctx_); }));
}

}  // namespace

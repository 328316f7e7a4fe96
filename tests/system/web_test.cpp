// Whole-device tests of the HTTP server: the real program on loopback ports, driven by curl and
// by a WebSocket client of the test's own, from the device's own address (127.0.0.1), a Wi-Fi
// neighbour (127.0.0.2) and a USB-attached computer (a DHCP pool address of the USB network).
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "http_client.h"
#include "zez_process.h"

namespace {

// The test searches the answer's headers for this whole string, so these four headers must appear
// together and in this order.
const char kJsonHeaders[] =
    "Access-Control-Allow-Origin: *\r\nAccess-Control-Allow-Methods: GET, POST, PUT, DELETE\r\n"
    "Access-Control-Allow-Headers: *\r\nContent-Type: application/json\r\n";

// The kinds of peer the requests come from, told apart only by the addresses that Device::request
// picks.
enum class Client { Device, Wifi, Usb };

using Answer = HttpAnswer;

// Starts the program and remembers its HTTP port; an ASSERT in start() only returns from start(),
// so tests wrap the call in ASSERT_NO_FATAL_FAILURE.
class Device {
public:
    void start(ZezProcess& zez) {
        zez.start({"--http-port", "0"});
        auto line = zez.wait_line("HTTP server on 127.0.0.1:");
        ASSERT_TRUE(line) << zez.output();
        port_ = std::stoi(line->substr(line->rfind(':') + 1));
        ASSERT_TRUE(zez.wait_line("Startup complete")) << zez.output();
    }
    int port() const { return port_; }

    // One request with curl from the given kind of client.
    Answer request(Client who, const std::string& method, const std::string& path,
                   const std::vector<std::string>& headers = {}, const std::string& body = "") {
        // A USB client reaches the device's USB-side address from a pool address, a Wi-Fi client
        // reaches loopback from a second loopback source, and the device talks to itself on
        // 127.0.0.1.
        std::string host = who == Client::Usb ? "127.0.4.20" : "127.0.0.1";
        std::string source = who == Client::Wifi ? "127.0.0.2" : (who == Client::Usb ? "127.0.4.22" : "127.0.0.1");
        return http_request("http://" + host + ":" + std::to_string(port_) + path, method, headers, body, source);
    }

private:
    int port_ = 0;
};

// A raw TCP client (for WebSockets and deliberately broken requests).
class Raw {
public:
    Raw(int port, const char* source = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, source, &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        // A failed connect leaves connected_ false instead of throwing, so tests assert
        // connected() before they send.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    ~Raw() { ::close(fd_); }
    bool connected() const { return connected_; }
    void send(const std::string& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Everything until `end` appears, the peer closes, or `ms` pass.
    std::string read_until(const std::string& end, int ms = 3000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // Reads until the first of three things happens: `end` is in the buffer, the peer has
        // closed, or the deadline passes.
        while(buffer_.find(end) == std::string::npos && !closed_ && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            // Polling in 20 ms slices means the deadline is checked at least that often, even when
            // nothing arrives.
            if(::poll(&p, 1, 20) <= 0) continue;
            char chunk[4096];
            ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
            if(n <= 0) {
                // Both an orderly close (0) and an error count as closed; bytes already buffered
                // are still returned below.
                closed_ = true;
                break;
            }
            buffer_.append(chunk, static_cast<size_t>(n));
        }
        size_t at = buffer_.find(end);
        // With a match, the result runs through the first `end` and anything after it stays
        // buffered for the next call; with none, the whole buffer is returned and cleared.
        std::string out = at == std::string::npos ? buffer_ : buffer_.substr(0, at + end.size());
        buffer_.erase(0, out.size());
        return out;
    }
    bool closed_by_peer(int ms = 3000) {
        // The marker is not expected in any reply, so the call reads until the peer closes or `ms`
        // pass, and what arrived is thrown away.
        read_until(std::string(1, '\0') + "never", ms);
        return closed_;
    }
    // Builds a final frame with opcode `op` and a one-byte length, so payloads must stay under 126
    // bytes; when masked, each byte is XORed with key[i % 4] of a fixed key.
    static std::string frame(int op, const std::string& payload, bool mask = true) {
        std::string f(1, static_cast<char>(0x80 | op));
        f += static_cast<char>((mask ? 0x80 : 0) | payload.size());
        const char key[4] = {0x11, 0x22, 0x33, 0x44};
        if(mask) f.append(key, 4);
        for(size_t i = 0; i < payload.size(); i++) f += static_cast<char>(payload[i] ^ (mask ? key[i % 4] : 0));
        return f;
    }
    // A minimal WebSocket upgrade request for `path`, sent whole with no body.
    static std::string upgrade(const std::string& path) {
        return "GET " + path + " HTTP/1.1\r\nHost: d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    }

private:
    int fd_;
    bool connected_ = false;
    bool closed_ = false;
    std::string buffer_;
};

// Expected JSON bodies end with a newline.
std::string json(const std::string& body) {
    return body + "\n";
}

class WebTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ZezProcess zez_;
    Device device_;
};

TEST_F(WebTest, AccessMatrixVersionMatrixAndAccessSettingsAcrossARestart) {
    ASSERT_NO_FATAL_FAILURE(device_.start(zez_));
    const std::string ok = json(R"({"result":"OK"})");
    const std::string forbidden = json(R"({"error":"Forbidden"})");
    const std::string bad = json(R"({"error":"Bad Request"})");
    const std::string version = json(R"({"api_semver":"0.3.0"})");

    // Set-up steps run from the device itself; each row: who, request, headers -> status, body.
    struct Row {
        const char* step;  // access change made first (from the device), or ""
        long step_status;
        Client who;
        const char* method;
        const char* path;
        std::vector<std::string> headers;
        long status;
        std::string body;
    };
    const std::string tok = "X-API-Token: abcd";
    // The rows run in order against one device, and each step changes the access settings seen by
    // every row after it: three-character keys, a missing key and an unknown mode are refused,
    // while a four-character key is accepted.
    const std::vector<Row> rows = {
        // mode disabled (fresh card)
        {"", 0, Client::Device, "GET", "/api/access", {}, 200, json(R"({"mode":"disabled","key_valid":false})")},
        {"", 0, Client::Usb, "GET", "/api/version", {}, 200, version},
        {"", 0, Client::Wifi, "GET", "/api/version", {}, 403, forbidden},
        {"", 0, Client::Wifi, "GET", "/api/version", {tok}, 403, forbidden},
        {"", 0, Client::Wifi, "GET", "/api/%76ersion", {}, 403, forbidden},
        {"", 0, Client::Wifi, "GET", "//api/./version", {}, 403, forbidden},
        {"", 0, Client::Wifi, "GET", "/x/../api/version", {}, 403, forbidden},
        {"", 0, Client::Wifi, "POST", "/api/access?mode=enabled", {}, 403, forbidden},
        {"", 0, Client::Wifi, "OPTIONS", "/api/version", {}, 200, ""},
        // transitions
        {"/api/access?mode=key&key=abc", 400, Client::Device, "GET", "/api/access", {}, 200, json(R"({"mode":"disabled","key_valid":false})")},
        {"/api/access?mode=key", 400, Client::Device, "GET", "/api/access", {}, 200, json(R"({"mode":"disabled","key_valid":false})")},
        {"/api/access?mode=open", 400, Client::Device, "GET", "/api/access", {}, 200, json(R"({"mode":"disabled","key_valid":false})")},
        {"/api/access?mode=key&key=abcd", 200, Client::Device, "GET", "/api/access", {}, 200, json(R"({"mode":"key","key_valid":false})")},
        // mode key, key "abcd"
        {"", 0, Client::Wifi, "GET", "/api/version", {}, 403, forbidden},
        {"", 0, Client::Wifi, "GET", "/api/version", {tok}, 200, version},
        {"", 0, Client::Wifi, "GET", "/api/version", {"X-API-Token: abcde"}, 403, forbidden},
        {"", 0, Client::Wifi, "GET", "/api/version", {"X-API-Token: abc"}, 403, forbidden},
        {"", 0, Client::Wifi, "GET", "/api/version?x-api-token=abcd", {}, 403, forbidden},
        {"", 0, Client::Wifi, "OPTIONS", "/api/anything", {}, 200, ""},
        {"", 0, Client::Usb, "GET", "/api/version", {}, 200, version},
        {"", 0, Client::Device, "GET", "/api/version", {}, 200, version},
        // the version matrix (allowed client)
        {"", 0, Client::Wifi, "GET", "/api/version", {tok, "X-API-Sem-Ver: 5.0.0"}, 200, version},
        {"", 0, Client::Wifi, "GET", "/api/status", {tok, "X-API-Sem-Ver: 5.0.0"}, 405, json(R"({"error":"Incompatible API version"})")},
        {"", 0, Client::Wifi, "GET", "/api/status", {tok, "X-API-Sem-Ver: x"}, 400, bad},
        {"", 0, Client::Wifi, "POST", "/api/nothing", {tok, "X-API-Sem-Ver: 0.3.0"}, 400, bad},
        {"", 0, Client::Wifi, "GET", "/api/nothing", {tok}, 404, "Not found\n"},
        {"", 0, Client::Wifi, "DELETE", "/api/access", {tok}, 400, bad},
        {"", 0, Client::Wifi, "POST", "/api/access?mode=key&key=abcde", {tok}, 200, ok},
        {"", 0, Client::Wifi, "GET", "/api/access", {"X-API-Token: abcde"}, 200, json(R"({"mode":"key","key_valid":true})")},
        // mode enabled, and back to disabled with a key kept
        {"/api/access?mode=enabled", 200, Client::Wifi, "GET", "/api/version", {}, 200, version},
        {"/api/access?mode=enabled&key=12345678901", 200, Client::Wifi, "GET", "/api/access", {}, 200, json(R"({"mode":"enabled","key_valid":true})")},
        {"/api/access?mode=disabled&key=123456789", 200, Client::Wifi, "GET", "/api/version", {}, 403, forbidden},
        {"", 0, Client::Device, "GET", "/api/access", {}, 200, json(R"({"mode":"disabled","key_valid":true})")},
        {"/api/access?mode=key", 400, Client::Wifi, "GET", "/api/version", {"X-API-Token: 123456789"}, 403, forbidden},
        {"/api/access?mode=key&key=123456789", 200, Client::Wifi, "GET", "/api/version", {"X-API-Token: 123456789"}, 200, version},
        // unknown paths
        {"", 0, Client::Device, "POST", "/nothing", {}, 400, bad},
        {"", 0, Client::Device, "GET", "/nothing.html", {}, 404, "Not found\n"},
        {"", 0, Client::Device, "GET", "/ws_test", {}, 404, "Not found\n"},
    };
    for(const Row& row : rows) {
        std::string what = std::string(row.step) + " | " + row.method + " " + row.path;
        // An empty step means no set-up request for that row.
        if(row.step[0] != '\0') {
            Answer step = device_.request(Client::Device, "POST", row.step);
            EXPECT_EQ(step.status, row.step_status) << what;
        }
        Answer a = device_.request(row.who, row.method, row.path, row.headers);
        EXPECT_EQ(a.status, row.status) << what;
        EXPECT_EQ(a.body, row.body) << what;
        // 404 answers and OPTIONS replies are exempt from the JSON header check.
        if(row.status != 404 && row.method != std::string("OPTIONS")) {
            EXPECT_NE(a.headers.find(kJsonHeaders), std::string::npos) << what << "\n" << a.headers;
        }
    }
    // The token never reaches the log, not even at debug level.
    EXPECT_EQ(zez_.output().find("abcd"), std::string::npos);

    // What survives a restart: mode "key" and its key.
    EXPECT_EQ(zez_.command("quit"), "OK");
    // The program must exit with status 0 before the restart, which reuses the same state
    // directory because ZezProcess keeps it across start() calls.
    ASSERT_EQ(zez_.wait_exit(), 0);
    ASSERT_NO_FATAL_FAILURE(device_.start(zez_));
    // After the restart the last settings apply: mode key with key 123456789.
    EXPECT_EQ(device_.request(Client::Wifi, "GET", "/api/version", {}).status, 403);
    EXPECT_EQ(device_.request(Client::Wifi, "GET", "/api/version", {"X-API-Token: 123456789"}).status, 200);
    EXPECT_EQ(device_.request(Client::Device, "GET", "/api/access").body, json(R"({"mode":"key","key_valid":true})"));
}

TEST_F(WebTest, RefusedBodiesAreNotReadAndTheConnectionCloses) {
    ASSERT_NO_FATAL_FAILURE(device_.start(zez_));
    Raw wifi(device_.port(), "127.0.0.2");
    ASSERT_TRUE(wifi.connected());
    // A refused request with a body, followed on the same connection by a request that the body
    // would smuggle in: the answer is one 403 and the connection closes.
    std::string smuggled = "GET /api/version HTTP/1.1\r\n\r\n";
    // Content-Length equals the size of the second request, so that whole request is the body of
    // the first.
    wifi.send("POST /api/access?mode=enabled HTTP/1.1\r\nContent-Length: " + std::to_string(smuggled.size()) +
              "\r\n\r\n" + smuggled);
    // Reads through the end of the JSON error body.
    std::string answer = wifi.read_until("}\n");
    EXPECT_EQ(answer.substr(0, 22), "HTTP/1.1 403 Forbidden");
    EXPECT_TRUE(wifi.closed_by_peer());
    // The mode is still disabled, so the refused POST changed nothing.
    EXPECT_EQ(device_.request(Client::Device, "GET", "/api/access").body, json(R"({"mode":"disabled","key_valid":false})"));
    // A body beyond the endpoint's limit is refused before it is read.
    Raw big(device_.port());
    // Only the head is sent, so a 413 shows the size is judged from Content-Length without waiting
    // for the 100000000 bytes.
    big.send("POST /api/access HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n");
    EXPECT_EQ(big.read_until("\r\n").substr(0, 12), "HTTP/1.1 413");
    EXPECT_TRUE(big.closed_by_peer());
}

TEST_F(WebTest, TestSocketTicksEchoesAndTheServerSurvivesACorpusOfBrokenInput) {
    ASSERT_NO_FATAL_FAILURE(device_.start(zez_));
    {
        // No access check on the test socket, even from a Wi-Fi client.
        Raw ws(device_.port(), "127.0.0.2");
        ws.send(Raw::upgrade("/ws_test"));
        EXPECT_NE(ws.read_until("\r\n\r\n").find("101 Switching Protocols"), std::string::npos);
        // Client frames are masked; the echo comes back unmasked as a final text frame of 7 bytes
        // (0x81, 0x07).
        ws.send(Raw::frame(1, "echo me"));
        EXPECT_EQ(ws.read_until("echo me"), std::string("\x81\x07") + "echo me");
        // A Tick text frame arrives on its own within 2.5 s.
        EXPECT_EQ(ws.read_until("Tick", 2500), std::string("\x81\x04") + "Tick");
        // Opcode 9 is a ping, and the answer is a pong (0x8A) with the same payload.
        ws.send(Raw::frame(9, "hi"));
        EXPECT_EQ(ws.read_until("hi"), std::string("\x8A\x02") + "hi");
        // Opcode 8 is a close with status 1000 (0x03E8); the server echoes the close and then
        // drops the connection.
        ws.send(Raw::frame(8, "\x03\xE8"));
        EXPECT_NE(ws.read_until(std::string("\x88\x02\x03\xE8")).find(std::string("\x88\x02\x03\xE8")), std::string::npos);
        EXPECT_TRUE(ws.closed_by_peer());
    }
    // The logged line has a terminal colour reset sequence after the tag, so the searched text
    // includes it.
    ASSERT_TRUE(zez_.wait_line("[WsTest] \x1b[0mClose")) << zez_.output();

    // A generated corpus: malformed request lines and headers, oversized heads, bad queries and
    // broken WebSocket frames. After each, a good request still gets its answer.
    std::mt19937 random(1234);
    std::vector<std::string> corpus = {
        "\r\n\r\n", "GET\r\n\r\n", "GET / HTTP/9.9\r\n\r\n", "GET /%zz HTTP/1.1\r\n\r\n",
        "GET /../../etc/passwd HTTP/1.1\r\n\r\n", "GET /a%00 HTTP/1.1\r\n\r\n",
        "GET /api/version HTTP/1.1\r\nX-API-Sem-Ver: " + std::string(5000, '9') + "\r\n\r\n",
        "GET /api/version HTTP/1.1\r\n" + std::string(20000, 'A') + "\r\n\r\n",
        "GET /api/access?mode=%%%&key=%ZZ&&&=&mode HTTP/1.1\r\n\r\n",
        "POST /api/access?" + std::string(3000, '&') + " HTTP/1.1\r\n\r\n",
        "POST /api/access HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\n",
        "POST /api/access HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
        "POST /api/access HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
        "GET / HTTP/1.1\r\n folded: x\r\n\r\n",
        Raw::upgrade("/ws_test") + Raw::frame(1, "x", false),
        Raw::upgrade("/ws_test") + std::string("\x81\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10),
        Raw::upgrade("/ws_test") + std::string("\xF1\x80\x00\x00\x00\x00", 6),
        Raw::upgrade("/ws_test") + std::string("\x89\xFE\x01\x00\x00\x00\x00\x00", 8),
        Raw::upgrade("/ws_test") + Raw::frame(0, "continuation without a start"),
        Raw::upgrade("/ws_test") + std::string("\x01\x81\x00\x00\x00\x00", 6) + Raw::frame(1, "x"),
        "GET /ws_test HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: \r\n\r\n",
    };
    // The fixed seed 1234 makes the 60 noise inputs the same on every run; odd i sends raw bytes,
    // while even i wraps them in a request line and a header line.
    for(int i = 0; i < 60; i++) {
        // Each noise string is 0 to 299 bytes of any value.
        std::string noise(static_cast<size_t>(random() % 300), '\0');
        for(char& c : noise) c = static_cast<char>(random());
        corpus.push_back(i % 2 ? noise : "GET /" + noise + " HTTP/1.1\r\n" + noise + "\r\n\r\n");
    }
    for(const std::string& input : corpus) {
        Raw bad(device_.port(), "127.0.0.2");
        bad.send(input);
        // Each input gets up to 100 ms to be closed; whether it closes is not checked, only that
        // the device still answers afterwards.
        bad.closed_by_peer(100);
    }
    // Three good answers and a clean exit with status 0 show the server kept running through the
    // corpus.
    for(int i = 0; i < 3; i++) {
        Answer a = device_.request(Client::Device, "GET", "/api/version");
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body, json(R"({"api_semver":"0.3.0"})"));
    }
    EXPECT_EQ(zez_.command("quit"), "OK");
    EXPECT_EQ(zez_.wait_exit(), 0) << zez_.output();
}

}  // namespace

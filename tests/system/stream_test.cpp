// Whole-device tests of screen streaming: snapshots over HTTP against the control channel's PNG
// files, and the WebSocket stream with its client limit, single and dual mode.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <spng.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http_client.h"
#include "stream_client.h"
#include "zez_process.h"

namespace {

using Answer = HttpAnswer;

HttpAnswer get(int port, const std::string& path) {
    return http_request("http://127.0.0.1:" + std::to_string(port) + path);
}

// The pixels of a PNG file as stored (RGB or grey, 8 bits).
Bytes png_pixels(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The unique_ptr frees the spng context on every return path, including the early failures.
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
    size_t size = 0;
    if(spng_set_png_buffer(ctx.get(), data.data(), data.size()) != 0 ||
       spng_decoded_image_size(ctx.get(), SPNG_FMT_PNG, &size) != 0) {
        // A file that cannot be read or parsed gives an empty vector, which then fails any size or
        // content comparison.
        return {};
    }
    Bytes pixels(size);
    // SPNG_FMT_PNG keeps the file's own channel layout and bit depth, so this call and the size
    // query above must use the same format.
    if(spng_decode_image(ctx.get(), pixels.data(), size, SPNG_FMT_PNG, 0) != 0) return {};
    return pixels;
}

class StreamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { curl_global_init(CURL_GLOBAL_DEFAULT); }

    void SetUp() override {
        zez_.start({"--http-port", "0"});
        auto line = zez_.wait_line("HTTP server on 127.0.0.1:");
        ASSERT_TRUE(line) << zez_.output();
        // The port is the digits after the last colon of the announcement line.
        port_ = std::stoi(line->substr(line->rfind(':') + 1));
        ASSERT_TRUE(zez_.wait_line("Startup complete")) << zez_.output();
    }

    // The display as the control channel's PNG snapshot shows it, in the stream's raw form:
    // front pixels blue, green, red; back pixels packed two to a byte, the first in the low nibble.
    Bytes control_frame(bool front) {
        const std::string path = zez_.state_dir() + (front ? "/front.png" : "/back.png");
        std::string answer;
        // Tries up to 200 times at 10 ms intervals (about 2 s) while the control channel reports
        // that the GUI has not started; any other answer ends the loop.
        for(int attempt = 0; attempt < 200; attempt++) {
            answer = zez_.command(std::string("snapshot ") + (front ? "front " : "back ") + path);
            if(answer != "ERR the GUI has not started") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(answer, "OK " + path);
        Bytes pixels = png_pixels(path);
        if(front) {
            // PNG stores red, green, blue, so swapping bytes 0 and 2 of each triple gives the
            // stream's blue, green, red.
            for(size_t i = 0; i + 2 < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);
            return pixels;
        }
        // Each pair of grey bytes keeps its top four bits: grey 0xA7 then 0x3C packs to (0x3C &
        // 0xF0) | (0xA7 >> 4) = 0x3A.
        Bytes packed(pixels.size() / 2);
        for(size_t i = 0; i < packed.size(); i++) {
            packed[i] = static_cast<uint8_t>((pixels[2 * i + 1] & 0xF0) | (pixels[2 * i] >> 4));
        }
        return packed;
    }

    Bytes snapshot(int display) {
        Answer a = get(port_, "/api/screen?display=" + std::to_string(display));
        EXPECT_EQ(a.status, 200);
        EXPECT_NE(a.headers.find("Content-Type: image/bmp\r\n"), std::string::npos) << a.headers;
        EXPECT_NE(a.headers.find("Access-Control-Allow-Origin: *\r\n"), std::string::npos) << a.headers;
        // The body is Base64 followed by CRLF; for a body shorter than two bytes the guard starts
        // substr at 0, so it cannot start past the end.
        EXPECT_EQ(a.body.substr(a.body.size() < 2 ? 0 : a.body.size() - 2), "\r\n");
        return stream_base64_decode(a.body.substr(0, a.body.size() < 2 ? 0 : a.body.size() - 2));
    }

    ZezProcess zez_;
    int port_ = 0;
};

TEST_F(StreamTest, SnapshotsAreTheCurrentFramesInBase64) {
    const Bytes front = control_frame(true);
    const Bytes back = control_frame(false);
    // 3456 bytes are 1152 three-byte front pixels, and 6400 packed bytes hold 12800 grey back
    // pixels.
    ASSERT_EQ(front.size(), 3456u);
    ASSERT_EQ(back.size(), 6400u);
    EXPECT_EQ(snapshot(0), front);
    EXPECT_EQ(snapshot(1), back);
    // A display number out of range, zero-padded, empty or not a number each gets 400 with the
    // same JSON body.
    for(const char* bad : {"2", "00", "", "x"}) {
        Answer a = get(port_, std::string("/api/screen?display=") + bad);
        EXPECT_EQ(a.status, 400) << bad;
        EXPECT_EQ(a.body, "{\"error\":\"Wrong display\"}\n") << bad;
    }
}

TEST_F(StreamTest, FourClientsStreamEitherDisplayAndCaptureStopsWhenTheLastLeaves) {
    std::vector<std::unique_ptr<StreamClient>> clients;
    for(int i = 0; i < 4; i++) {
        clients.push_back(std::make_unique<StreamClient>(port_, "/api/screen/ws"));
        ASSERT_TRUE(clients.back()->upgraded()) << clients.back()->response();
    }
    // The capture must be logged as started before the fifth connection is tried.
    ASSERT_TRUE(zez_.wait_line("Capture started"));
    StreamClient fifth(port_, "/api/screen/ws");
    // For a refused upgrade, StreamClient also reads the body by its Content-Length, so response()
    // contains the JSON error.
    EXPECT_EQ(fifth.response().substr(0, 12), "HTTP/1.1 400");
    EXPECT_NE(fifth.response().find("{\"error\":\"Exceed max clients count\"}\n"), std::string::npos);

    // Single mode: the front display's frames.
    StreamClient& front = *clients[0];
    front.send_text("{\"display\":0}");
    EXPECT_EQ(front.next_text(), "Start streaming...");
    StreamClient::Frame f = front.next();
    ASSERT_EQ(f.op, 2);
    // Front frames are coded in 3-byte blocks (one blue, green, red pixel), so once decoded they
    // match the raw snapshot.
    EXPECT_EQ(stream_rle_decode(f.data, 3), snapshot(0));

    // Dual mode: each client gets frames of its own display only.
    StreamClient& back = *clients[1];
    back.send_text("{\"display\":1}");
    EXPECT_EQ(back.next_text(), "Start streaming...");
    // Asking again for the display the client already has gives a text notice rather than a second
    // start.
    back.send_text("{\"display\":1}");
    EXPECT_EQ(back.next_text(), "Same screen ignore");
    // Both snapshots are taken once, so every one of the three rounds below must match this same
    // content.
    const Bytes front_frame = snapshot(0);
    const Bytes back_frame = snapshot(1);
    for(int i = 0; i < 3; i++) {
        StreamClient::Frame b = back.next();
        ASSERT_EQ(b.op, 2);
        // Back frames are coded in 2-byte blocks, that is four packed grey pixels per block.
        EXPECT_EQ(stream_rle_decode(b.data, 2), back_frame);
        StreamClient::Frame a = front.next();
        ASSERT_EQ(a.op, 2);
        EXPECT_EQ(stream_rle_decode(a.data, 3), front_frame);
    }
    // Idle clients get nothing.
    EXPECT_EQ(clients[2]->next(300).op, -1);

    // Destroying the clients closes their sockets; once none remain the device logs that capture
    // stopped, and a new client is accepted again.
    clients.clear();
    EXPECT_TRUE(zez_.wait_line("Capture stopped")) << zez_.output();
    // There is room again.
    StreamClient again(port_, "/api/screen/ws");
    EXPECT_TRUE(again.upgraded());
}

}  // namespace

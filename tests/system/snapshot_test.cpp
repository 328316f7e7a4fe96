// Both displays as PNG files through the control channel of the running device.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "zez_process.h"

namespace {

struct PngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    int bit_depth = -1;
    int color_type = -1;  // 0 grey, 2 RGB
};

uint32_t be32(const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

// The signature and the IHDR chunk that every PNG file starts with.
PngHeader read_png_header(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    PngHeader header;
    if(data.size() < 33 || data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || data.compare(12, 4, "IHDR") != 0) {
        return header;
    }
    header.width = be32(data, 16);
    header.height = be32(data, 20);
    header.bit_depth = uint8_t(data[24]);
    header.color_type = uint8_t(data[25]);
    return header;
}

// The GUI creates its record a moment after the start-up line: ask again until it is there.
std::string snapshot(ZezProcess& zez, const std::string& args) {
    std::string answer;
    for(int attempt = 0; attempt < 200; attempt++) {
        answer = zez.command("snapshot " + args);
        if(answer != "ERR the GUI has not started") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return answer;
}

TEST(SnapshotSystemTest, BothDisplaysSnapshotAsPngFiles) {
    ZezProcess zez;
    zez.start();
    ASSERT_TRUE(zez.wait_line("Startup complete")) << zez.output();

    const std::string front = zez.state_dir() + "/front.png";
    EXPECT_EQ(snapshot(zez, "front " + front), "OK " + front);
    PngHeader f = read_png_header(front);
    EXPECT_EQ(f.width, 72u);
    EXPECT_EQ(f.height, 16u);
    EXPECT_EQ(f.bit_depth, 8);
    EXPECT_EQ(f.color_type, 2);

    const std::string back = zez.state_dir() + "/snapshot-back.png";
    EXPECT_EQ(snapshot(zez, "back"), "OK " + back);
    PngHeader b = read_png_header(back);
    EXPECT_EQ(b.width, 160u);
    EXPECT_EQ(b.height, 80u);
    EXPECT_EQ(b.bit_depth, 8);
    EXPECT_EQ(b.color_type, 0);

    EXPECT_NE(zez.command("help").find("snapshot front|back [path]"), std::string::npos);
    EXPECT_EQ(zez.command("quit"), "OK");
    EXPECT_EQ(zez.wait_exit(), 0);
}

}  // namespace

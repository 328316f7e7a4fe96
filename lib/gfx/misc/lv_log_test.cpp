// The renderer's log hook: a registered callback, else the system log under "Gui".
#include "gfx/misc/lv_log.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/zova_fixture.h"

namespace {

// Captureless callbacks cannot carry state, so the registered callback stores the last line and
// level here.
std::string g_line;
lv_log_level_t g_level;

// A WARN message is formatted printf-style, and the callback gets the whole line with a trailing
// newline and the same level.
TEST(GfxLogHookTest, ARegisteredCallbackGetsTheWholeLine) {
    lv_log_register_print_cb([](lv_log_level_t level, const char* buf) {
        g_level = level;
        g_line = buf;
    });
    LV_LOG_WARN("bad %s", "thing");
    EXPECT_EQ(g_line, "bad thing\n");
    EXPECT_EQ(g_level, LV_LOG_LEVEL_WARN);
    // Unregisters the callback so that later tests fall back to the system log.
    lv_log_register_print_cb(nullptr);
}

class GfxLogBridgeTest : public ZovaTest {};

TEST_F(GfxLogBridgeTest, WithoutACallbackLinesReachTheSystemLogUnderGui) {
    run([] {
        lv_log_add(LV_LOG_LEVEL_WARN, "abc");
        lv_log_add(LV_LOG_LEVEL_ERROR, "broken");
    });
    std::string log = log_text();
    // The system log puts the level letter and the Gui tag in front of the text and ends each line
    // with CRLF.
    EXPECT_NE(log.find("[W][Gui] \x1b[0m" "abc\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[E][Gui] \x1b[0m" "broken\r\n"), std::string::npos) << log;
}

}  // namespace

// Whole-device test of a key press on the device's own road: control channel -> simulated
// coprocessor -> intercom frame -> input service -> "input_events".
#include <gtest/gtest.h>

#include "zez_process.h"

TEST(InputSystemTest, KeysFromTheControlChannelBecomeInputEvents) {
    ZezProcess zez;
    // Debug level is needed because input events appear only as [D] lines. Waiting for link sync
    // makes sure the coprocessor channel carries the keys.
    zez.start({"--log-level", "debug"});
    ASSERT_TRUE(zez.wait_line("[I][IntercomSrv] \x1b[0mLink synchronised")) << zez.output();
    ASSERT_TRUE(zez.wait_line("Startup complete")) << zez.output();

    EXPECT_EQ(zez.command("key click ok"), "OK");
    // A click gives Press, Short and Release. The trailing number rises by one per command (1 to 4
    // below).
    for(const char* type : {"Press", "Short", "Release"}) {
        ASSERT_TRUE(zez.wait_line(std::string("[D][Input] \x1b[0mInputKeyOk InputType") + type + " 1"))
            << zez.output();
    }
    EXPECT_EQ(zez.command("key hold back 400"), "OK");
    ASSERT_TRUE(zez.wait_line("InputKeyBack InputTypeLong 2")) << zez.output();
    ASSERT_TRUE(zez.wait_line("InputKeyBack InputTypeRelease 2")) << zez.output();
    EXPECT_EQ(zez.command("switch settings"), "OK");
    ASSERT_TRUE(zez.wait_line("InputKeySettings InputTypePress 3")) << zez.output();
    EXPECT_EQ(zez.command("encoder -2"), "OK");
    ASSERT_TRUE(zez.wait_line("InputKeyDown InputTypeRelease 4")) << zez.output();

    // Bad arguments get an "ERR usage:" answer naming the command; rfind at 0 tests that prefix.
    EXPECT_EQ(zez.command("key press sideways").rfind("ERR usage: key", 0), 0u);
    EXPECT_EQ(zez.command("switch upside-down").rfind("ERR usage: switch", 0), 0u);
    EXPECT_EQ(zez.command("encoder 40000").rfind("ERR usage: encoder", 0), 0u);
    EXPECT_EQ(zez.command("quit"), "OK");
    EXPECT_EQ(zez.wait_exit(), 0);
}

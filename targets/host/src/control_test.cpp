/*
 * Tests the control channel's command handling by calling control_execute directly, with no TCP
 * involved. One ordered table of lines and expected answers covers the clock and NVM commands, and
 * then the NVM state those lines leave behind is checked. Separate tests check that reset, quit
 * and crash answer first and hand back their action, and that registering a command name twice is
 * refused.
 */
#include "control.h"

#include "zova_hal/nvm/zova_hal_nvm.h"
#include "zova_hal/options/zova_hal_state_fixture.h"

using ControlTest = ZovaHalStateTest;

namespace {

// Drops the after-callback, so a command's deferred action, such as a reset, is never run here.
std::string execute(const std::string& line) {
    void (*after)(void) = nullptr;
    return control_execute(line, &after);
}

}  // namespace

TEST_F(ControlTest, CommandsAnswerOneLineOkOrErr) {
    zova_hal_nvm_init();
    // Expected tick answers are built from the clock as found, so the cases do not depend on the
    // fixture's starting tick; "advance 250" must land on exactly start + 250.
    const std::string start = std::to_string(kernel_tick_get());
    const std::string later = std::to_string(kernel_tick_get() + 250);
    struct Case {
        std::string line;
        std::string answer;
    };
    // Cases run in order and share state: the later tick and nvm answers depend on the earlier
    // advance and set lines. The padded advance line checks trimming and repeated spaces, and
    // 4294967296 is one past the 32-bit maximum, so it must be refused.
    const Case cases[] = {
        {"tick", "OK " + start},
        {"  advance   250  ", "OK " + later},
        {"tick", "OK " + later},
        {"advance", "ERR usage: advance <ms>"},
        {"advance 4294967296", "ERR usage: advance <ms>"},
        {"nvm flag 0 get", "OK 0"},
        {"nvm flag 0 set", "OK 1"},
        {"nvm flag 2 set", "OK 1"},
        {"nvm flag 0 reset", "OK 0"},
        {"nvm flag 2 get", "OK 1"},
        {"nvm bootmode", "OK 0"},
        {"nvm bootmode 1", "OK 1"},
        {"nvm bootmode 2", "ERR usage: nvm flag <0-2> set|reset|get | nvm bootmode [0|1]"},
        {"nvm flag 3 set", "ERR usage: nvm flag <0-2> set|reset|get | nvm bootmode [0|1]"},
        {"nvm flag 1 toggle", "ERR usage: nvm flag <0-2> set|reset|get | nvm bootmode [0|1]"},
        {"frobnicate", "ERR unknown command 'frobnicate' (try help)"},
    };
    for(const Case& c : cases) {
        EXPECT_EQ(execute(c.line), c.answer) << c.line;
    }
    // Flag 2 was set and never reset, and bootmode 1 was left in place, so the NVM still holds
    // both; the test expects flag index 2 to be this flag and bootmode 1 to be Update.
    EXPECT_TRUE(zova_hal_nvm_is_flag_set(ZovaHalNvmFlagStorageFormatInternal));
    EXPECT_EQ(zova_hal_nvm_get_boot_mode(), ZovaHalNvmBootModeUpdate);
    EXPECT_EQ(execute("help").rfind("OK help", 0), 0u);
}

TEST_F(ControlTest, ResetAndQuitAnswerFirstAndActAfterwards) {
    for(const char* line : {"reset", "quit", "crash"}) {
        void (*after)(void) = nullptr;
        // Each of these answers a bare OK and returns its action for after the answer; the test
        // never calls it, so the process keeps running.
        EXPECT_EQ(control_execute(line, &after), "OK") << line;
        EXPECT_NE(after, nullptr) << line;
    }
}

TEST_F(ControlTest, RegisteredCommandsJoinTheTableOnce) {
    // Static, because control_command_register keeps the pointer and the row must outlive the
    // test.
    static const ControlCommand echo = {
        "echo", "<text>", "answer the text", [](const char* args, ControlReply* reply) {
            reply->text = args;
            return true;
        }};
    EXPECT_TRUE(control_command_register(&echo));
    EXPECT_FALSE(control_command_register(&echo));
    // The handler gets the rest of the line with the surrounding spaces trimmed, so "  two words "
    // arrives as "two words".
    EXPECT_EQ(execute("echo  two words "), "OK two words");
    // Help lists each registered command as its name, usage, a colon and its help text.
    EXPECT_NE(execute("help").find("echo <text>: answer the text"), std::string::npos);
}

/*
 * Tests the loader's start-up. The first test gives loader_run_system_start_hooks three hooks. The
 * first hook polls an atomic flag that only the last hook sets, so the call finishes only if the
 * hooks run concurrently. The log then has to show each hook's line between the start and end
 * messages, with the last hook's line ahead of the first's. The second test starts loader_srv on
 * its own thread, opens its record, and checks that this build ran the start hooks but no autorun
 * application.
 */
#include "services/loader/loader.h"

#include <atomic>
#include <string>

#include "services/loader/loader_i.h"
#include "testing/zova_fixture.h"
#include "zova/core/kernel/kernel.h"
#include "zova/core/log/log.h"
#include "zova/core/record/record.h"

using LoaderTest = ZovaTest;

namespace {

// Atomic because one hook thread sets it while another polls it.
std::atomic<bool> last_hook_ran;

void hook_waiting_for_the_last() {
    // Finishes only if the last hook runs meanwhile: the hooks must run together.
    while(!last_hook_ran) zova_delay_tick(1);
    ZOVA_LOG_I("Test", "first hook done");
}

void hook_middle() {
    ZOVA_LOG_I("Test", "middle hook done");
}

void hook_last() {
    // Delays the flag so the first hook really has to wait.
    zova_delay_tick(5);
    last_hook_ran = true;
    ZOVA_LOG_I("Test", "last hook done");
}

}  // namespace

TEST_F(LoaderTest, StartHooksRunTogetherAndAllReturnBeforeTheLoaderGoesOn) {
    // The flag is a global, so each run resets it.
    last_hook_ran = false;
    static const VantorOnSystemStart hooks[] = {hook_waiting_for_the_last, hook_middle, hook_last};
    run([] { loader_run_system_start_hooks(hooks, 3); }, 16, 10000);

    std::string log = log_text();
    size_t begin = log.find("Executing system start hooks");
    size_t end = log.find("All start hooks returned");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    for(const char* line : {"first hook done", "middle hook done", "last hook done"}) {
        size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_LT(begin, at) << line;
        EXPECT_LT(at, end) << line;
    }
    // Proves the first hook was still waiting when the last one finished.
    EXPECT_LT(log.find("last hook done"), log.find("first hook done"));
}

TEST_F(LoaderTest, ServiceCreatesItsRecordThenRunsTheStartUpOfThisBuild) {
    run([] {
        ZovaThread* thread = zova_thread_alloc_ex("LoaderSrv", 2048, loader_srv, nullptr);
        zova_thread_start(thread);
        EXPECT_NE(zova_record_open(RECORD_LOADER), nullptr);
        zova_record_close(RECORD_LOADER);
        zova_delay_tick(10);
    });
    std::string log = log_text();
    // Matching on the tagged prefix means only the loader's own message counts.
    size_t begin = log.find("[Loader] \x1b[0mExecuting system start hooks");
    ASSERT_NE(begin, std::string::npos) << log;
    EXPECT_NE(log.find("All start hooks returned", begin), std::string::npos);
    // No autorun application in this build.
    EXPECT_EQ(log.find("Starting autorun app"), std::string::npos);
}

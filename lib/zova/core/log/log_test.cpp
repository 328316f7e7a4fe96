/*
 * Tests of the logger on a stepped test kernel. The fixture initialises the kernel and the log,
 * registers a Capture handler and starts the kernel. Each test then logs through the fixture's run
 * and spawn helpers, or straight from the test thread, and compares the bytes the Capture
 * collected. The tests cover level filtering and the line format, handler identity and order, the
 * level table and number output, the lock's behaviour around a blocking handler, logging before
 * the scheduler starts, and crashes on misuse.
 */
#include "zova/core/log/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

#include "kernel/kernel.h"
#include "testing/zova_fixture.h"

namespace {

// Collects everything a handler receives, from any host thread.
struct Capture {
    // Guards text and calls, because handlers run on kernel task threads while the test thread
    // reads the results through take().
    std::mutex mutex;
    std::string text;
    // Counts handler invocations; a single zova_log_tx reaches the handler as exactly one call.
    int calls = 0;

    static void callback(const uint8_t* data, size_t size, void* context) {
        auto* capture = static_cast<Capture*>(context);
        std::lock_guard<std::mutex> lock(capture->mutex);
        capture->text.append(reinterpret_cast<const char*>(data), size);
        capture->calls++;
    }
    // Handlers compare by callback and context, so two Captures give unequal handlers even though
    // they share one callback.
    ZovaLogHandler handler() { return {callback, this}; }
    // Swaps the text out, so each check sees only the bytes received since the previous take.
    std::string take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::string out;
        out.swap(text);
        return out;
    }
};

class LogTest : public KernelTest {
protected:
    // Order matters: zova_log_init creates the log mutex, so the kernel must be initialised first,
    // and the handler is added before kernel_start, while logging still runs as a single flow.
    void SetUp() override {
        init_kernel(nullptr);
        zova_log_init();
        ASSERT_TRUE(zova_log_add_handler(capture.handler()));
        kernel_start();
    }
    Capture capture;
};

TEST_F(LogTest, LevelsFilterLinesAndLinesHaveTheirFormat) {
    struct Case {
        ZovaLogLevel current;
        ZovaLogLevel line;
        bool shown;
    };
    // A line passes when its level is at most the stored level: Warn (3) drops Info (4) but passes
    // Error (2), and None (1) drops Error (2) but passes Default (0).
    const Case cases[] = {
        {ZovaLogLevelWarn, ZovaLogLevelInfo, false},
        {ZovaLogLevelWarn, ZovaLogLevelError, true},
        {ZovaLogLevelWarn, ZovaLogLevelWarn, true},
        {ZovaLogLevelInfo, ZovaLogLevelDebug, false},
        {ZovaLogLevelTrace, ZovaLogLevelTrace, true},
        {ZovaLogLevelNone, ZovaLogLevelError, false},
        {ZovaLogLevelNone, ZovaLogLevelDefault, true},  // Default lines always pass
        {ZovaLogLevelDefault, ZovaLogLevelInfo, true},  // Default is stored as Info
        {ZovaLogLevelDefault, ZovaLogLevelDebug, false},
    };
    for(const Case& c : cases) {
        run([&] {
            zova_log_set_level(c.current);
            zova_log_print_format(c.line, "Tag", "v=%d", 7);
        });
        // Any captured text at all means the line was shown.
        EXPECT_EQ(!capture.take().empty(), c.shown)
            << "current " << int(c.current) << " line " << int(c.line);
    }

    // Trace passes every decoration row below, Default included.
    zova_log_set_level(ZovaLogLevelTrace);
    struct Decoration {
        ZovaLogLevel level;
        const char* expected;
    };
    const Decoration decorations[] = {
        {ZovaLogLevelError, "1234 \x1b[0;31m[E][Storage] \x1b[0mopen 'a' -2\r\n"},
        {ZovaLogLevelWarn, "1234 \x1b[0;33m[W][Storage] \x1b[0mopen 'a' -2\r\n"},
        {ZovaLogLevelInfo, "1234 \x1b[0;32m[I][Storage] \x1b[0mopen 'a' -2\r\n"},
        {ZovaLogLevelDebug, "1234 \x1b[0;34m[D][Storage] \x1b[0mopen 'a' -2\r\n"},
        {ZovaLogLevelTrace, "1234 \x1b[0;35m[T][Storage] \x1b[0mopen 'a' -2\r\n"},
        {ZovaLogLevelDefault, "1234 \x1b[0m[ ][Storage] \x1b[0mopen 'a' -2\r\n"},
    };
    // Sets the tick to 1234, so every header starts with "1234".
    kernel_clock_advance(1234 - now());
    for(const Decoration& d : decorations) {
        run([&] { zova_log_print_format(d.level, "Storage", "open '%s' %d", "a", -2); });
        EXPECT_EQ(capture.take(), d.expected);
    }

    // The convenience forms and a message longer than any fixed buffer.
    const std::string long_text(1000, 'x');
    run([&] {
        ZOVA_LOG_E("T", "e");
        // 1000 characters exceed Formatted's 256-byte stack buffer, so this takes the heap-vector
        // path.
        ZOVA_LOG_I("T", "%s", long_text.c_str());
    });
    EXPECT_EQ(capture.take(), "1234 \x1b[0;31m[E][T] \x1b[0me\r\n1234 \x1b[0;32m[I][T] \x1b[0m" +
                                  long_text + "\r\n");
}

TEST_F(LogTest, HandlersAreKeptOnceAndCalledInOrder) {
    Capture second;
    // SetUp already added this exact handler.
    EXPECT_FALSE(zova_log_add_handler(capture.handler()));  // equal handler
    EXPECT_TRUE(zova_log_add_handler(second.handler()));
    // Same callback, other context: a different handler.
    Capture third;
    EXPECT_TRUE(zova_log_add_handler(third.handler()));

    run([] { zova_log_puts("abc"); });
    // One call, not three: puts passes "abc" through a single zova_log_tx.
    EXPECT_EQ(capture.calls, 1);
    EXPECT_EQ(capture.take(), "abc");
    EXPECT_EQ(second.take(), "abc");
    EXPECT_EQ(third.take(), "abc");

    EXPECT_TRUE(zova_log_remove_handler(second.handler()));
    // Nothing equal is left, so erase_if removes zero entries.
    EXPECT_FALSE(zova_log_remove_handler(second.handler()));
    run([] { zova_log_puts("d"); });
    EXPECT_EQ(capture.take(), "d");
    EXPECT_EQ(second.take(), "");
    EXPECT_EQ(third.take(), "d");
}

TEST_F(LogTest, LevelTableAndNumbers) {
    for(const ZovaLogLevelDescription& row : ZOVA_LOG_LEVEL_DESCRIPTIONS) {
        ZovaLogLevel level = ZovaLogLevelNone;
        const char* text = nullptr;
        EXPECT_TRUE(zova_log_level_from_string(row.str, &level));
        EXPECT_EQ(level, row.level);
        EXPECT_TRUE(zova_log_level_to_string(row.level, &text));
        EXPECT_STREQ(text, row.str);
    }
    ZovaLogLevel level = ZovaLogLevelNone;
    EXPECT_TRUE(zova_log_level_from_string("trace", &level));
    EXPECT_EQ(level, 6);
    // Matching is an exact strcmp, so a different case, an empty text, an unknown word and a
    // trailing space all fail.
    for(const char* text : {"TRACE", "", "verbose", "info "}) {
        EXPECT_FALSE(zova_log_level_from_string(text, &level)) << text;
    }
    const char* text = "unchanged";
    // 7 is not a level in the table, so to_string leaves text as it was.
    EXPECT_FALSE(zova_log_level_to_string(static_cast<ZovaLogLevel>(7), &text));
    EXPECT_STREQ(text, "unchanged");

    zova_log_set_level(ZovaLogLevelDefault);
    EXPECT_EQ(zova_log_get_level(), ZovaLogLevelInfo);

    run([] {
        zova_log_putu32(0);
        zova_log_puts("|");
        // 4294967295 is the largest uint32 and has ten digits, which with the terminator exactly
        // fill text[11].
        zova_log_putu32(4294967295u);
        zova_log_puts("|");
        zova_log_puthex32(0);
        zova_log_puts("|");
        zova_log_puthex32(0xDEADBEEFu);
        zova_log_puts("|");
        // 0xF0 prints as "f0": lowercase, no prefix.
        zova_log_puthex32(0xF0u);
    });
    EXPECT_EQ(capture.take(), "0|4294967295|0|deadbeef|f0");
}

// A handler that blocks in the middle of a line keeps the log lock: another task's line waits
// for the whole first line, interrupt context and outside threads drop their bytes, and a
// handler may log on its own thread.
struct SlowHandler {
    std::atomic<bool> armed{true};
    static void callback(const uint8_t* data, size_t size, void* context) {
        auto* slow = static_cast<SlowHandler*>(context);
        const std::string piece(reinterpret_cast<const char*>(data), size);
        // The message is written as its own handler call, so "slow" arrives whole; exchange makes
        // the delay and the nested log happen only once.
        if(piece == "slow" && slow->armed.exchange(false)) {
            kernel_task_delay(100);
            // The mutex is recursive and depth goes from 1 to 2, so busy is not taken a second
            // time.
            zova_log_puts("+nested");  // same thread, lock held: recursion works
        }
    }
};

TEST_F(LogTest, LockSerialisesLinesAndDropsInterruptOutput) {
    SlowHandler slow;
    ASSERT_TRUE(zova_log_add_handler({SlowHandler::callback, &slow}));

    Spawned* first = spawn("First", 16, [] { ZOVA_LOG_I("A", "slow"); });
    // First logged at tick 0 and now sleeps 100 ticks inside its handler, holding the log lock.
    kernel_clock_advance(10);  // First now blocks inside its handler, holding the lock
    Spawned* second = spawn("Second", 17, [] { ZOVA_LOG_I("B", "fast"); });
    kernel_clock_advance(10);
    // Second is not in interrupt context and the scheduler is not suspended, so it waits forever
    // on the mutex.
    EXPECT_FALSE(finished(second));

    // Inside the ISR LogLock finds First holding the mutex and gives up, so both outputs are
    // dropped.
    kernel_isr_enter(3);
    zova_log_puts("[isr]");
    ZOVA_LOG_E("Isr", "dropped");
    kernel_isr_exit(false);
    // The test thread is no kernel task, so log_context treats it as interrupt context and it is
    // dropped the same way.
    zova_log_puts("[outside]");  // an outside host thread counts as interrupt context

    kernel_clock_advance(200);
    ASSERT_TRUE(finished(first));
    ASSERT_TRUE(finished(second));
    // Second's header reads the tick only once it holds the lock, when First releases it at tick
    // 100.
    EXPECT_EQ(capture.take(),
              "0 \x1b[0;32m[I][A] \x1b[0mslow+nested\r\n"
              "100 \x1b[0;32m[I][B] \x1b[0mfast\r\n");

    // With the lock free, interrupt context reaches the handlers.
    kernel_isr_enter(3);
    // The mutex has no holder now, so busy_try_acquire succeeds.
    zova_log_puts("[isr]");
    kernel_isr_exit(false);
    zova_log_puts("[outside]");
    EXPECT_EQ(capture.take(), "[isr][outside]");
}

// The kernel is initialised but not started, so logging takes the single-flow path with no
// locking, at tick 0.
TEST(LogSingleFlowTest, LogsBeforeTheSchedulerStarts) {
    KernelConfig config = {};
    config.clock_mode = KernelClockStepped;
    kernel_init(&config);
    zova_log_init();
    Capture capture;
    zova_log_add_handler(capture.handler());
    ZOVA_LOG_W("Boot", "early %u", 1u);
    EXPECT_EQ(capture.take(), "0 \x1b[0;33m[W][Boot] \x1b[0mearly 1\r\n");
}

// No handler: the crash report goes to standard error, where the death tests read it.
class LogDeathTest : public KernelTest {
protected:
    // No handler is added, so the crash report goes to standard error, where EXPECT_EXIT looks for
    // its text.
    void SetUp() override {
        init_kernel(nullptr);
        zova_log_init();
        kernel_start();
    }
};

TEST_F(LogDeathTest, MisuseCrashes) {
    // 7 equals ZOVA_LOG_LEVEL_COUNT and fails the range check.
    EXPECT_EXIT(zova_log_set_level(static_cast<ZovaLogLevel>(7)), testing::ExitedWithCode(86),
                "zova_check failed");
    // add_handler checks for a non-null callback.
    EXPECT_EXIT(zova_log_add_handler({nullptr, nullptr}), testing::ExitedWithCode(86),
                "zova_check failed");
}

}  // namespace

/*
 * Death tests for the crash routine. Each case starts a kernel whose asserts enter the routine,
 * then crashes on a task, in an interrupt or on the test's own thread. The whole report on
 * standard error is matched against a regular expression built from the pieces below. The cases
 * cover the message texts, the context label, a log lock held by another task or by the crashing
 * one, a crash inside the report, and the kernel assert and abort entries. Each expects the
 * board's crash exit status.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "kernel/kernel.h"
#include "testing/zova_fixture.h"
#include "zova/core/check.h"
#include "zova/core/log/crash.h"
#include "zova/core/log/log.h"
#include "zova_hal/debug/zova_hal_debug.h"
#include "zova_hal/interrupt/zova_hal_interrupt.h"

namespace {

// The report after the context and message, with host register values.
const std::string kRegisters =
    "\r\n\tr0 : [0-9a-f]+\r\n\tr1 : [0-9a-f]+\r\n\tr2 : [0-9a-f]+\r\n\tr3 : [0-9a-f]+"
    "\r\n\tr4 : [0-9a-f]+\r\n\tr5 : [0-9a-f]+\r\n\tr6 : [0-9a-f]+\r\n\tr7 : [0-9a-f]+"
    "\r\n\tr8 : [0-9a-f]+\r\n\tr9 : [0-9a-f]+\r\n\tr10 : [0-9a-f]+\r\n\tr11 : [0-9a-f]+"
    "\r\n\tlr : [0-9a-f]+";
// The trailing $ forbids any output after the halt text, and the default handler's line shows no
// other crash handler is linked in.
const std::string kHeapAndEnd =
    "\r\n\t     heap total: [0-9]+\r\n\t      heap free: [0-9]+\r\n\t heap watermark: [0-9]+"
    "\r\n\nNo additional crash handler defined.\r\n"
    "\r\nSystem halted. Connect debugger for more info\r\n\x1b\\[0m\r\n$";

// A report from a task carries a stack watermark line; the thread name is placed into the pattern
// as given.
std::string report_on_thread(const std::string& thread, const std::string& message) {
    return "\r\n\x1b\\[0;31m\\[CRASH\\]\\[" + thread + "\\] " + message + kRegisters +
           "\r\n\tstack watermark: [0-9]+" + kHeapAndEnd;
}

// Without a task there is no stack line; the context is passed in already escaped for the pattern.
std::string report_without_thread(const std::string& context, const std::string& message) {
    return "\r\n\x1b\\[0;31m\\[CRASH\\]" + context + " " + message + kRegisters + kHeapAndEnd;
}

void write_stderr(const uint8_t* data, size_t size, void*) {
    (void)!write(STDERR_FILENO, data, size);
}

// A started kernel whose misuse enters the crash routine, and a logger without handlers (the
// report then goes to standard error).
class CrashDeathTest : public KernelTest {
protected:
    void SetUp() override {
        // The kernel gets zova_crash_kernel_assert as its assert hook, so kernel misuse enters the
        // crash routine.
        init_kernel(zova_crash_kernel_assert);
        zova_log_init();
        kernel_start();
    }

    // Runs `body` on a task called `name` until the process ends.
    void crash_on(const char* name, std::function<void()> body) {
        spawn(name, 16, std::move(body));
        // Advancing the kernel clock gives the spawned task its chance to run.
        kernel_clock_advance(1000);
    }
};

TEST_F(CrashDeathTest, ReportNamesTheThreadAndTheMessage) {
    struct Case {
        const char* message;
        const char* text;
    };
    const Case cases[] = {
        {ZOVA_CRASH_MESSAGE_NONE, "Fatal Error"},
        {ZOVA_CRASH_MESSAGE_ASSERT, "zova_assert failed"},
        {ZOVA_CRASH_MESSAGE_CHECK, "zova_check failed"},
        {"disk on fire", "disk on fire"},
    };
    for(const Case& c : cases) {
        EXPECT_EXIT(
            crash_on("Gui", [&] { zova_crash(c.message); }),
            testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS), report_on_thread("Gui", c.text));
    }
    // A failed zova_check reports the check marker's text.
    EXPECT_EXIT(
        crash_on("Gui", [] { zova_check(1 + 1 == 3); }),
        testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS),
        report_on_thread("Gui", "zova_check failed"));
}

TEST_F(CrashDeathTest, ReportOutsideAThread) {
    // An outside host thread (the test's) has no task: "main", no stack figure.
    EXPECT_EXIT(
        zova_crash("early"), testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS),
        report_without_thread("\\[main\\]", "early"));
    // An interrupt is shown by its board name, or by its number when it has none.
    EXPECT_EXIT(
        {
            kernel_isr_enter(ZovaHalInterruptIdSpi);
            zova_crash("in isr");
        },
        testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS),
        report_without_thread("\\[ISR Spi\\]", "in isr"));
    // Interrupt 99 has no board name, so the report falls back to its decimal number.
    EXPECT_EXIT(
        {
            kernel_isr_enter(99);
            zova_crash("in isr");
        },
        testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS),
        report_without_thread("\\[ISR 99\\]", "in isr"));
}

// The report must not be swallowed by the log lock, whoever holds it.
struct BlockingHandler {
    static void callback(const uint8_t* data, size_t size, void*) {
        const std::string piece(reinterpret_cast<const char*>(data), size);
        // "hold" parks the logging task inside the handler, and so under the log lock, for a very
        // long delay.
        if(piece == "hold") kernel_task_delay(1000000);
        if(piece == "die") zova_crash("died in handler");
    }
};

TEST_F(CrashDeathTest, ReportPassesAHeldLogLock) {
    // Here another task holds the log lock when the Gui task crashes; the report must still appear
    // in full.
    EXPECT_EXIT(
        {
            zova_log_add_handler({write_stderr, nullptr});
            zova_log_add_handler({BlockingHandler::callback, nullptr});
            spawn("Holder", 16, [] { ZOVA_LOG_I("H", "hold"); });
            kernel_clock_advance(10);
            crash_on("Gui", [] { zova_crash("while held"); });
        },
        testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS),
        report_on_thread("Gui", "while held"));
    // Here the crashing task itself is inside the handler. The line logged before the crash
    // reaches standard error first, so the expected text starts with it.
    EXPECT_EXIT(
        {
            zova_log_add_handler({write_stderr, nullptr});
            zova_log_add_handler({BlockingHandler::callback, nullptr});
            crash_on("Gui", [] { ZOVA_LOG_I("H", "die"); });
        },
        testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS),
        "\\[I\\]\\[H\\] \x1b\\[0mdie" + report_on_thread("Gui", "died in handler"));
}

void crash_again(const uint8_t*, size_t, void*) {
    // Crashes on each write, so the report's first output re-enters the routine on the crashing
    // thread.
    zova_crash("again");
}

TEST_F(CrashDeathTest, CrashDuringTheReportHalts) {
    // The empty pattern matches any output, so only the exit status is checked.
    EXPECT_EXIT(
        {
            zova_log_add_handler({crash_again, nullptr});
            crash_on("Gui", [] { zova_crash("first"); });
        },
        testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS), "");
}

TEST_F(CrashDeathTest, KernelAssertAndAbortEnterTheRoutine) {
    // The out-of-range slot makes the kernel call its assert hook, whose message comes as an error
    // line ahead of the report.
    EXPECT_EXIT(
        crash_on("Gui", [] { kernel_task_tls_get(nullptr, 9); }),
        testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS),
        "\\[E\\]\\[Kernel\\] \x1b\\[0mtask-local slot out of range\r\n" +
            report_on_thread("Gui", "FreeRTOS Assert"));
    // Once the handler is installed, abort() enters the routine with the "AbortHandler" message.
    EXPECT_EXIT(
        {
            zova_crash_install_abort_handler();
            crash_on("Gui", [] { abort(); });
        },
        testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS),
        report_on_thread("Gui", "AbortHandler"));
}

}  // namespace

/*
 * Brings up the core runtime for ZovaTest on top of the kernel fixture. The kernel gets the crash
 * module's assert hook, and a log handler copies every byte into a mutex-guarded string and to
 * stderr. Records and thread bookkeeping are then initialized and a reaper task is created before
 * the kernel starts. log_text() and clear_log() read and reset the text under the same mutex.
 */
#include <unistd.h>

#include <mutex>

#include "testing/zova_fixture.h"
#include "zova/core/log/crash.h"
#include "zova/core/log/log.h"
#include "zova/core/record/record.h"
#include "zova/core/thread/thread.h"

namespace {

std::mutex g_log_mutex;
std::string g_log_text;

void capture_log(const uint8_t* data, size_t size, void* context) {
    (void)context;
    {
        std::lock_guard<std::mutex> guard(g_log_mutex);
        g_log_text.append(reinterpret_cast<const char*>(data), size);
    }
    // Death tests match standard error.
    ssize_t written = write(STDERR_FILENO, data, size);
    (void)written;
}

KernelTaskStorage g_reaper_storage;

void reaper_entry(void* argument) {
    (void)argument;
    zova_thread_scrub();
}

}  // namespace

void ZovaTest::SetUp() {
    init_kernel(zova_crash_kernel_assert);
    zova_log_init();
    zova_log_add_handler(ZovaLogHandler{capture_log, nullptr});
    zova_record_init();
    zova_thread_init();
    // Created before kernel_start() at priority 4, in static storage that every test's SetUp
    // reuses.
    kernel_task_create(&g_reaper_storage, reaper_entry, nullptr, "Init", 4, nullptr, 1024);
    kernel_start();
}

void ZovaTest::TearDown() {}

std::string ZovaTest::log_text() const {
    std::lock_guard<std::mutex> guard(g_log_mutex);
    return g_log_text;
}

void ZovaTest::clear_log() {
    std::lock_guard<std::mutex> guard(g_log_mutex);
    g_log_text.clear();
}

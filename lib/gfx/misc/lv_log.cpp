/*
 * Formats renderer log lines into a 256-byte buffer, ends each with a newline and passes it to the
 * registered print callback. Without a callback, the line goes to the system log at the matching
 * level with the newline dropped. The callback is stored atomically, so registering and logging
 * from different threads never see a torn pointer.
 */
#include "gfx/misc/lv_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "zova/core/log/log.h"

namespace {

std::atomic<lv_log_print_g_cb_t> g_print_cb{nullptr};

void print_to_system_log(lv_log_level_t level, const char* buf) {
    // TRACE, USER and any other level go out as debug.
    ZovaLogLevel zl = ZovaLogLevelDebug;
    if(level == LV_LOG_LEVEL_INFO) zl = ZovaLogLevelInfo;
    if(level == LV_LOG_LEVEL_WARN) zl = ZovaLogLevelWarn;
    if(level == LV_LOG_LEVEL_ERROR) zl = ZovaLogLevelError;
    size_t n = strlen(buf);
    if(n > 0 && buf[n - 1] == '\n') n--;
    zova_log_print_format(zl, "Gui", "%.*s", static_cast<int>(n), buf);
}

}  // namespace

void lv_log_register_print_cb(lv_log_print_g_cb_t cb) { g_print_cb = cb; }

void lv_log_add(lv_log_level_t level, const char* format, ...) {
    // NONE and higher levels are dropped.
    if(level >= LV_LOG_LEVEL_NONE) return;
    char buf[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buf, sizeof(buf) - 1, format, args);
    va_end(args);
    if(n < 0) return;
    // Capping at 254 characters leaves room for the newline and terminator in 256 bytes. Longer
    // text is cut.
    size_t len = strnlen(buf, sizeof(buf) - 2);
    buf[len] = '\n';
    buf[len + 1] = '\0';
    // The callback is read once, so this line reaches a single consistent target.
    lv_log_print_g_cb_t cb = g_print_cb;
    if(cb != nullptr) {
        cb(level, buf);
    } else {
        print_to_system_log(level, buf);
    }
}

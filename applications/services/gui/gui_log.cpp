/*
 * Forwards the renderer's log lines to the system log under the tag "Gui", dropping one trailing
 * newline and mapping levels.
 */
#include "services/gui/gui_log.h"

#include <cstring>

#include "zova/core/log/log.h"

void gui_log_print(lv_log_level_t level, const char* line) {
    if(line == nullptr) return;
    size_t length = strlen(line);
    if(length > 0 && line[length - 1] == '\n') length--;
    // An empty line (with or without its line end) says nothing.
    if(length == 0) return;

    ZovaLogLevel zova_level = ZovaLogLevelDebug;
    switch(level) {
    case LV_LOG_LEVEL_INFO:
        zova_level = ZovaLogLevelInfo;
        break;
    case LV_LOG_LEVEL_WARN:
        zova_level = ZovaLogLevelWarn;
        break;
    case LV_LOG_LEVEL_ERROR:
        zova_level = ZovaLogLevelError;
        break;
    default:
        break;
    }
    // %.*s prints only `length` bytes, so the trimmed newline is left out without copying the
    // line.
    zova_log_print_format(zova_level, "Gui", "%.*s", static_cast<int>(length), line);
}

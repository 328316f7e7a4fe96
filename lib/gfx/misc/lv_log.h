// The renderer's log hook. Lines end with a line end; a registered print callback receives them
// whole. Without one, lines go to the system log under the tag "Gui".
#pragma once

#include <cstdint>

enum lv_log_level_t : int8_t {
    LV_LOG_LEVEL_TRACE = 0,
    LV_LOG_LEVEL_INFO = 1,
    LV_LOG_LEVEL_WARN = 2,
    LV_LOG_LEVEL_ERROR = 3,
    LV_LOG_LEVEL_USER = 4,
    LV_LOG_LEVEL_NONE = 5,
};

typedef void (*lv_log_print_g_cb_t)(lv_log_level_t level, const char* buf);

// Routes every later line to `cb` (null: back to the system log).
void lv_log_register_print_cb(lv_log_print_g_cb_t cb);

// Formats one line (the text plus a line end) and hands it to the print callback.
void lv_log_add(lv_log_level_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

#define LV_LOG_TRACE(...) lv_log_add(LV_LOG_LEVEL_TRACE, __VA_ARGS__)
#define LV_LOG_INFO(...) lv_log_add(LV_LOG_LEVEL_INFO, __VA_ARGS__)
#define LV_LOG_WARN(...) lv_log_add(LV_LOG_LEVEL_WARN, __VA_ARGS__)
#define LV_LOG_ERROR(...) lv_log_add(LV_LOG_LEVEL_ERROR, __VA_ARGS__)

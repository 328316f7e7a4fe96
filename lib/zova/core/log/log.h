// Logging: one global logger that formats tagged, levelled, time-stamped lines and hands the
// bytes to a list of output handlers (the log serial port, a command-line session, a test).
//
// A line looks like "<tick> <colour>[<letter>][<tag>] \x1b[0m<message>\r\n". One recursive
// mutex serialises all lines and handler calls, so lines from different threads never
// interleave and a handler may log on the same thread. Output from an interrupt never blocks:
// it is dropped while a thread holds the log lock.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

typedef enum : uint8_t {
    ZovaLogLevelDefault = 0,  // stored as Info; lines at Default always pass
    ZovaLogLevelNone = 1,
    ZovaLogLevelError = 2,
    ZovaLogLevelWarn = 3,
    ZovaLogLevelInfo = 4,
    ZovaLogLevelDebug = 5,
    ZovaLogLevelTrace = 6,
} ZovaLogLevel;

// One row of the level table: text and level.
typedef struct {
    const char* str;
    ZovaLogLevel level;
} ZovaLogLevelDescription;

#define ZOVA_LOG_LEVEL_COUNT 7u

// "default", "none", "error", "warn", "info", "debug", "trace" with their levels, in order.
extern const ZovaLogLevelDescription ZOVA_LOG_LEVEL_DESCRIPTIONS[ZOVA_LOG_LEVEL_COUNT];

typedef void (*ZovaLogHandlerCallback)(const uint8_t* data, size_t size, void* context);

// An output handler. Two handlers are equal when both fields are equal.
typedef struct {
    ZovaLogHandlerCallback callback;
    void* context;
} ZovaLogHandler;

// Level Info, the log lock created, no handlers. Call once before any logging (again after a
// fresh kernel_init() in tests).
void zova_log_init(void);

// Appends a handler. The callback must be non-null (crash). False if an equal handler is
// already present.
bool zova_log_add_handler(ZovaLogHandler handler);

// Removes every equal handler. True if one was removed.
bool zova_log_remove_handler(ZovaLogHandler handler);

// Sets the current level (crash when above Trace); Default is stored as Info.
void zova_log_set_level(ZovaLogLevel level);

// The current level (a plain read, safe from any context).
ZovaLogLevel zova_log_get_level(void);

// Level to its table text. False (and *str untouched) when the level is not in the table.
bool zova_log_level_to_string(ZovaLogLevel level, const char** str);

// Table text to its level (exact, case-sensitive). False when the text is not in the table.
bool zova_log_level_from_string(const char* str, ZovaLogLevel* level);

// One formatted line at `level` under `tag`, dropped when the level is above the current one.
void zova_log_print_format(ZovaLogLevel level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The same with a va_list.
void zova_log_print_vformat(ZovaLogLevel level, const char* tag, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

#define ZOVA_LOG_E(tag, format, ...) \
    zova_log_print_format(ZovaLogLevelError, tag, format __VA_OPT__(, ) __VA_ARGS__)
#define ZOVA_LOG_W(tag, format, ...) \
    zova_log_print_format(ZovaLogLevelWarn, tag, format __VA_OPT__(, ) __VA_ARGS__)
#define ZOVA_LOG_I(tag, format, ...) \
    zova_log_print_format(ZovaLogLevelInfo, tag, format __VA_OPT__(, ) __VA_ARGS__)
#define ZOVA_LOG_D(tag, format, ...) \
    zova_log_print_format(ZovaLogLevelDebug, tag, format __VA_OPT__(, ) __VA_ARGS__)
#define ZOVA_LOG_T(tag, format, ...) \
    zova_log_print_format(ZovaLogLevelTrace, tag, format __VA_OPT__(, ) __VA_ARGS__)

// Raw bytes to every handler, in list order, under the log lock (see the header comment for
// interrupt context).
void zova_log_tx(const uint8_t* data, size_t size);

// A zero-terminated text (must be non-null) through zova_log_tx.
void zova_log_puts(const char* str);

// A value in decimal through zova_log_tx.
void zova_log_putu32(uint32_t value);

// A value in lowercase hexadecimal, no prefix, no leading zeros, through zova_log_tx.
void zova_log_puthex32(uint32_t value);

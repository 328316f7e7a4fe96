#include "zova/core/log/log.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "kernel/kernel.h"
#include "zova/core/check.h"
#include "zova/core/log/log_i.h"

const ZovaLogLevelDescription ZOVA_LOG_LEVEL_DESCRIPTIONS[ZOVA_LOG_LEVEL_COUNT] = {
    {"default", ZovaLogLevelDefault},
    {"none", ZovaLogLevelNone},
    {"error", ZovaLogLevelError},
    {"warn", ZovaLogLevelWarn},
    {"info", ZovaLogLevelInfo},
    {"debug", ZovaLogLevelDebug},
    {"trace", ZovaLogLevelTrace},
};

namespace {

// The logger. The kernel mutex serialises tasks (and lets a handler log on its own thread);
// `busy` additionally guards the handler list and the handler calls against interrupt context
// and outside host threads, which on the host really run at the same time as the task that
// holds the CPU. The holder of the mutex keeps `busy` for as long as it holds the mutex.
struct LogState {
    std::atomic<uint8_t> level{ZovaLogLevelInfo};
    KernelMutexStorage mutex_storage{};
    KernelMutex* mutex = nullptr;
    uint32_t depth = 0;  // nesting of the mutex by its holder; changed only by the holder
    std::atomic<bool> busy{false};
    std::vector<ZovaLogHandler> handlers;
};

LogState log_state;

struct LevelDecoration {
    const char* letter;
    const char* colour;
};

LevelDecoration log_decoration(ZovaLogLevel level) {
    switch(level) {
    case ZovaLogLevelError:
        return {"E", "\x1b[0;31m"};
    case ZovaLogLevelWarn:
        return {"W", "\x1b[0;33m"};
    case ZovaLogLevelInfo:
        return {"I", "\x1b[0;32m"};
    case ZovaLogLevelDebug:
        return {"D", "\x1b[0;34m"};
    case ZovaLogLevelTrace:
        return {"T", "\x1b[0;35m"};
    default:
        return {" ", "\x1b[0m"};
    }
}

enum class LogContext {
    Single,     // before the scheduler runs: one flow, no locking
    Task,       // a task holding the CPU with interrupts enabled
    Interrupt,  // interrupt context, masked interrupts, or an outside host thread
};

LogContext log_context() {
    if(!kernel_is_started() || log_state.mutex == nullptr) return LogContext::Single;
    if(kernel_in_isr() || kernel_interrupts_masked()) return LogContext::Interrupt;
    if(kernel_task_get_current() == nullptr) return LogContext::Interrupt;
    return LogContext::Task;
}

void busy_acquire_waiting() {
    bool expected = false;
    while(!log_state.busy.compare_exchange_weak(expected, true, std::memory_order_acquire)) {
        expected = false;
        sched_yield();
    }
}

bool busy_try_acquire() {
    bool expected = false;
    return log_state.busy.compare_exchange_strong(expected, true, std::memory_order_acquire);
}

void busy_release() {
    log_state.busy.store(false, std::memory_order_release);
}

// The log lock for one write or one line. A task waits for it (it only tries when the
// scheduler is suspended, where it must not block); interrupt context never waits and gets
// nothing while a thread holds it.
class LogLock {
public:
    LogLock() {
        switch(log_context()) {
        case LogContext::Single:
            held_ = true;
            break;
        case LogContext::Task: {
            const bool may_wait = !kernel_scheduler_is_suspended();
            if(!kernel_mutex_take(log_state.mutex, may_wait ? KERNEL_WAIT_FOREVER : 0)) {
                zova_check(!may_wait);
                return;
            }
            if(log_state.depth++ == 0) busy_acquire_waiting();
            held_ = true;
            task_ = true;
            break;
        }
        case LogContext::Interrupt:
            if(kernel_mutex_get_holder(log_state.mutex) != nullptr) return;
            held_ = busy_try_acquire();
            busy_ = held_;
            break;
        }
    }
    ~LogLock() {
        if(task_) {
            if(--log_state.depth == 0) busy_release();
            kernel_mutex_give(log_state.mutex);
        } else if(busy_) {
            busy_release();
        }
    }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;
    bool held() const { return held_; }

private:
    bool held_ = false;
    bool task_ = false;
    bool busy_ = false;
};

// Exclusive access to the handler list for adding and removing.
class ListLock {
public:
    ListLock() {
        switch(log_context()) {
        case LogContext::Single:
            break;
        case LogContext::Task:
            task_lock_.emplace();
            break;
        case LogContext::Interrupt:
            // Only an outside host thread may change the list here; it waits for the holder.
            zova_check(!kernel_in_isr() && !kernel_interrupts_masked());
            busy_acquire_waiting();
            busy_ = true;
            break;
        }
    }
    ~ListLock() {
        if(busy_) busy_release();
    }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    std::optional<LogLock> task_lock_;
    bool busy_ = false;
};

// Calls every handler with the bytes; the caller holds the log lock. A handler that removes
// itself while called may make the next one miss this piece.
void handlers_write(const void* data, size_t size) {
    if(size == 0) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for(size_t i = 0; i < log_state.handlers.size(); i++) {
        const ZovaLogHandler handler = log_state.handlers[i];
        handler.callback(bytes, size, handler.context);
    }
}

// printf into a stack buffer, or a host buffer for long texts.
class Formatted {
public:
    Formatted(const char* format, va_list args) __attribute__((format(printf, 2, 0))) {
        va_list copy;
        va_copy(copy, args);
        const int length = vsnprintf(local_, sizeof(local_), format, copy);
        va_end(copy);
        if(length <= 0) return;
        size_ = static_cast<size_t>(length);
        if(size_ < sizeof(local_)) return;
        big_.resize(size_ + 1);
        vsnprintf(big_.data(), big_.size(), format, args);
        data_ = big_.data();
    }
    const char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    char local_[256];
    std::vector<char> big_;
    const char* data_ = local_;
    size_t size_ = 0;
};

Formatted format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
Formatted format_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Formatted text(format, args);
    va_end(args);
    return text;
}

}  // namespace

void zova_log_init(void) {
    log_state.level.store(ZovaLogLevelInfo, std::memory_order_relaxed);
    log_state.mutex = kernel_mutex_create(&log_state.mutex_storage, true);
    log_state.depth = 0;
    log_state.busy.store(false, std::memory_order_relaxed);
    log_state.handlers.clear();
}

bool zova_log_add_handler(ZovaLogHandler handler) {
    zova_check(handler.callback != nullptr);
    ListLock lock;
    for(const ZovaLogHandler& present : log_state.handlers) {
        if(present.callback == handler.callback && present.context == handler.context) {
            return false;
        }
    }
    log_state.handlers.push_back(handler);
    return true;
}

bool zova_log_remove_handler(ZovaLogHandler handler) {
    ListLock lock;
    const size_t removed = std::erase_if(log_state.handlers, [&](const ZovaLogHandler& present) {
        return present.callback == handler.callback && present.context == handler.context;
    });
    return removed > 0;
}

void zova_log_set_level(ZovaLogLevel level) {
    zova_check(level < ZOVA_LOG_LEVEL_COUNT);
    if(level == ZovaLogLevelDefault) level = ZovaLogLevelInfo;
    log_state.level.store(level, std::memory_order_relaxed);
}

ZovaLogLevel zova_log_get_level(void) {
    return static_cast<ZovaLogLevel>(log_state.level.load(std::memory_order_relaxed));
}

bool zova_log_level_to_string(ZovaLogLevel level, const char** str) {
    zova_check(str != nullptr);
    for(const ZovaLogLevelDescription& row : ZOVA_LOG_LEVEL_DESCRIPTIONS) {
        if(row.level == level) {
            *str = row.str;
            return true;
        }
    }
    return false;
}

bool zova_log_level_from_string(const char* str, ZovaLogLevel* level) {
    zova_check(str != nullptr && level != nullptr);
    for(const ZovaLogLevelDescription& row : ZOVA_LOG_LEVEL_DESCRIPTIONS) {
        if(strcmp(row.str, str) == 0) {
            *level = row.level;
            return true;
        }
    }
    return false;
}

void zova_log_print_vformat(ZovaLogLevel level, const char* tag, const char* format, va_list args) {
    if(static_cast<uint8_t>(level) > log_state.level.load(std::memory_order_relaxed)) return;
    const Formatted message(format, args);

    LogLock lock;
    if(!lock.held()) return;
    const LevelDecoration decoration = log_decoration(level);
    const Formatted header = format_text(
        "%lu %s[%s][%s] \x1b[0m", static_cast<unsigned long>(kernel_tick_get()),
        decoration.colour, decoration.letter, tag ? tag : "");
    handlers_write(header.data(), header.size());
    handlers_write(message.data(), message.size());
    handlers_write("\r\n", 2);
}

void zova_log_print_format(ZovaLogLevel level, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    zova_log_print_vformat(level, tag, format, args);
    va_end(args);
}

void zova_log_tx(const uint8_t* data, size_t size) {
    if(size == 0) return;
    zova_check(data != nullptr);
    LogLock lock;
    if(!lock.held()) return;
    handlers_write(data, size);
}

void zova_log_puts(const char* str) {
    zova_check(str != nullptr);
    zova_log_tx(reinterpret_cast<const uint8_t*>(str), strlen(str));
}

void zova_log_putu32(uint32_t value) {
    char text[11];
    const int length = snprintf(text, sizeof(text), "%lu", static_cast<unsigned long>(value));
    zova_log_tx(reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(length));
}

void zova_log_puthex32(uint32_t value) {
    char text[9];
    const int length = snprintf(text, sizeof(text), "%lx", static_cast<unsigned long>(value));
    zova_log_tx(reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(length));
}

void zova_log_crash_tx(const uint8_t* data, size_t size) {
    if(size == 0) return;
    if(log_state.handlers.empty()) {
        while(size > 0) {
            const ssize_t written = write(STDERR_FILENO, data, size);
            if(written <= 0) return;
            data += written;
            size -= static_cast<size_t>(written);
        }
        return;
    }
    handlers_write(data, size);
}

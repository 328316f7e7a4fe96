#include "zova_hal/debug/zova_hal_debug.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> debug_enabled{false};

}  // namespace

void zova_hal_debug_enable(void) {
    debug_enabled.store(true, std::memory_order_relaxed);
}

void zova_hal_debug_disable(void) {
    debug_enabled.store(false, std::memory_order_relaxed);
}

bool zova_hal_debug_is_enabled(void) {
    return debug_enabled.load(std::memory_order_relaxed);
}

// Reads "TracerPid:" from /proc/self/status with plain system calls, so that it also works
// from the crash routine.
bool zova_hal_debug_is_attached(void) {
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if(fd < 0) return false;
    char status[4096];
    const ssize_t length = read(fd, status, sizeof(status) - 1);
    close(fd);
    if(length <= 0) return false;
    status[length] = '\0';
    const char* tracer = strstr(status, "TracerPid:");
    if(tracer == nullptr) return false;
    return strtol(tracer + strlen("TracerPid:"), nullptr, 10) != 0;
}

[[noreturn]] void zova_hal_halt(void) {
    // Hand out what the standard streams still buffer, unless another thread is inside them
    // (waiting for it could hang the halt).
    for(FILE* stream : {stdout, stderr}) {
        if(ftrylockfile(stream) == 0) {
            fflush_unlocked(stream);
            funlockfile(stream);
        }
    }
    _exit(ZOVA_HAL_CRASH_EXIT_STATUS);
}

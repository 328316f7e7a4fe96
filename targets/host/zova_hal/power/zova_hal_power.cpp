#include "zova_hal/power/zova_hal_power.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "kernel/kernel.h"
#include "zova/core/check.h"
#include "zova_hal/options/zova_hal_options.h"

namespace {

enum class Request { None, Reset, Exit };

struct Power {
    std::atomic<uint32_t> insomnia{0};
    std::mutex mutex;
    std::condition_variable changed;
    Request request = Request::None;
    bool running = false;  // the main thread waits for requests: the kernel runs
    int exit_status = 0;
};

Power& power() {
    static Power instance;
    return instance;
}

[[noreturn]] void power_restart_program() {
    const ZovaHalOptions* options = zova_hal_options_get();
    std::vector<char*> argv;
    for(const std::string& argument : options->argv) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::fflush(nullptr);
    // Every descriptor the program opens is close-on-exec, so the new image starts clean.
    if(options->argv.empty() || ::execv("/proc/self/exe", argv.data()) != 0) {
        std::perror("zez: restart failed");
    }
    ::_exit(EXIT_FAILURE);
}

void power_request(Request request, int status) {
    {
        std::lock_guard lock(power().mutex);
        if(power().request == Request::None) {
            power().request = request;
            power().exit_status = status;
        }
    }
    power().changed.notify_all();
}

}  // namespace

void zova_hal_power_reset(void) {
    if(!kernel_is_started()) power_restart_program();
    power_request(Request::Reset, 0);
    // Like a processor held in reset, the caller goes no further; with it holding the CPU
    // nothing else of the firmware runs either until the program starts again.
    for(;;) ::pause();
}

void zova_hal_power_insomnia_enter(void) {
    uint32_t count = power().insomnia.load();
    do {
        zova_check(count < 255u);
    } while(!power().insomnia.compare_exchange_weak(count, count + 1));
}

void zova_hal_power_insomnia_exit(void) {
    uint32_t count = power().insomnia.load();
    do {
        zova_check(count > 0u);
    } while(!power().insomnia.compare_exchange_weak(count, count - 1));
}

uint8_t zova_hal_power_insomnia_get(void) {
    return static_cast<uint8_t>(power().insomnia.load());
}

void zova_hal_power_host_request_reset(void) {
    power_request(Request::Reset, 0);
}

void zova_hal_power_host_request_exit(int status) {
    power_request(Request::Exit, status);
}

void zova_hal_power_host_wait_running(void) {
    std::unique_lock lock(power().mutex);
    power().changed.wait(lock, [] { return power().running; });
}

void zova_hal_power_host_wait(void) {
    std::unique_lock lock(power().mutex);
    power().running = true;
    power().changed.notify_all();
    power().changed.wait(lock, [] { return power().request != Request::None; });
    if(power().request == Request::Reset) {
        lock.unlock();
        power_restart_program();
    }
    int status = power().exit_status;
    lock.unlock();
    std::fflush(nullptr);
    // Firmware threads are still running: leave without static destructors under their feet.
    ::_exit(status);
}

// Thread switch cost: a message-queue ping-pong between two kernel tasks, beside the raw
// baseline of two plain host threads on one core handing a futex word back and forth.
//
// Both report "handoff", the time of one switch from one thread to the other.
#include <benchmark/benchmark.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "kernel/kernel.h"

namespace {

void pin_to(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof(set), &set);
}

// ---- Kernel: the benchmark thread becomes a task and pings an echo task ----------------------

KernelQueueStorage g_ping_storage, g_pong_storage;
uint32_t g_ping_buffer[1], g_pong_buffer[1];
KernelQueue* g_ping;
KernelQueue* g_pong;
KernelTaskStorage g_echo_storage;

void echo_entry(void*) {
    for(;;) {
        uint32_t value = 0;
        kernel_queue_receive(g_ping, &value, KERNEL_WAIT_FOREVER);
        kernel_queue_send(g_pong, &value, KERNEL_WAIT_FOREVER);
    }
}

void kernel_setup() {
    static bool ready = false;
    if(ready) return;
    ready = true;
    pin_to(sched_getcpu());
    KernelConfig config = {};
    config.clock_mode = KernelClockRealTime;
    config.pin_to_one_core = true;
    kernel_init(&config);
    g_ping = kernel_queue_create(&g_ping_storage, 1, sizeof(uint32_t), reinterpret_cast<uint8_t*>(g_ping_buffer));
    g_pong = kernel_queue_create(&g_pong_storage, 1, sizeof(uint32_t), reinterpret_cast<uint8_t*>(g_pong_buffer));
    kernel_task_create(&g_echo_storage, echo_entry, nullptr, "Echo", 16, nullptr, 512);
    kernel_start();
}

void BM_KernelQueuePingPong(benchmark::State& state) {
    kernel_setup();
    KernelHostGuard guard("Bench", 16);
    uint32_t value = 0;
    for(auto _ : state) {
        kernel_queue_send(g_ping, &value, KERNEL_WAIT_FOREVER);
        kernel_queue_receive(g_pong, &value, KERNEL_WAIT_FOREVER);
        value++;
    }
    state.counters["handoff"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 2,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KernelQueuePingPong)->UseRealTime()->MinTime(2.0);

// ---- Raw baseline: two host threads on one core, one futex word each -------------------------

std::atomic<uint32_t> g_word_a{0}, g_word_b{0};
std::atomic<bool> g_stop{false};

long futex(std::atomic<uint32_t>* word, int op, uint32_t value) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, nullptr, nullptr, 0);
}

void hand_to(std::atomic<uint32_t>* word) {
    word->store(1, std::memory_order_release);
    futex(word, FUTEX_WAKE_PRIVATE, 1);
}

void wait_on(std::atomic<uint32_t>* word) {
    while(word->load(std::memory_order_acquire) == 0) futex(word, FUTEX_WAIT_PRIVATE, 0);
    word->store(0, std::memory_order_relaxed);
}

void BM_RawFutexPingPongOneCore(benchmark::State& state) {
    int cpu = sched_getcpu();
    pin_to(cpu);
    g_stop = false;
    std::thread echo([cpu] {
        pin_to(cpu);
        for(;;) {
            wait_on(&g_word_b);
            if(g_stop) break;
            hand_to(&g_word_a);
        }
    });
    for(auto _ : state) {
        hand_to(&g_word_b);
        wait_on(&g_word_a);
    }
    g_stop = true;
    hand_to(&g_word_b);
    echo.join();
    state.counters["handoff"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 2,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RawFutexPingPongOneCore)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();

// Frames through the link and the simulated coprocessor, in each direction, on the stepped
// clock. Two figures per direction: frames per host second (what simulating the link costs)
// and frames per simulated second (the link's pace on the device's clock), to set against the
// 1098.6 frames/s that 11.25 Mbit/s allows for 1024-byte frames of 10-bit bytes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>

#include "coprocessor/coprocessor.h"
#include "kernel/kernel.h"
#include "services/intercom/intercom.h"
#include "zova/core/log/crash.h"
#include "zova/core/log/log.h"
#include "zova/core/record/record.h"
#include "zova/core/thread/thread.h"

namespace {

// Fifty full frames per round keep each measurement long enough to average over many frames while
// staying within the chip's queue, so no send in a round has to wait for space.
constexpr uint32_t kBatch = 50;  // frames per round (the chip queues at most 64)

// Set by setup_task once the record is open; setup_device keeps stepping the clock until it is
// non-null.
Intercom* g_intercom = nullptr;
// Incremented on the intercom's receive thread and read by the benchmark thread, hence atomic;
// BM_CoprocessorToFirmware waits on it to reach each round's target.
std::atomic<uint32_t> g_firmware_received{0};
// Counterpart for the chip's end, incremented by its WifiData handler; BM_FirmwareToCoprocessor
// waits on it.
std::atomic<uint32_t> g_peer_received{0};
std::atomic<uint32_t> g_firmware_sent{0};
KernelTaskStorage g_reaper_storage;
KernelTaskStorage g_sender_storage;
// Target of the batch notifications; null until setup_task has created the sender, which
// setup_device also waits for.
KernelTask* g_sender = nullptr;

void on_firmware_rx(const void*, size_t, void*) {
    g_firmware_received++;
}
void on_peer_rx(const uint8_t*, size_t, void*) {
    g_peer_received++;
}

// Sends a batch of full frames each time it is notified.
[[noreturn]] void sender_task(void*) {
    // A full 1019-byte payload makes each intercom_tx exactly one frame; static keeps it off the
    // sender's small task stack.
    static uint8_t payload[INTERCOM_FRAME_DATA_MAX] = {};
    for(;;) {
        uint32_t count = 0;
        // The notification value, overwritten with kBatch by BM_FirmwareToCoprocessor, arrives in
        // count and sets how many frames this round sends.
        kernel_task_notify_wait(0, 0, UINT32_MAX, &count, KERNEL_WAIT_FOREVER);
        for(uint32_t i = 0; i < count; i++) {
            // A send counts only if all 1019 bytes went within its 1000 ms; a shorter return means
            // the link ran out of time.
            if(intercom_tx(g_intercom, IntercomChannelWifiData, payload, sizeof(payload), 1000) ==
               sizeof(payload)) {
                g_firmware_sent++;
            }
        }
    }
}

// Runs as the "Init" task so that the service, the record and the listener are set up on the
// kernel's own scheduler before the sender starts at priority 16.
[[noreturn]] void setup_task(void*) {
    ZovaThread* thread = zova_thread_alloc_service("IntercomSrv", 2048, intercom_srv, nullptr);
    zova_thread_start(thread);
    g_intercom = static_cast<Intercom*>(zova_record_open(RECORD_INTERCOM));
    intercom_set_rx_callback(g_intercom, IntercomChannelWifiData, on_firmware_rx, nullptr);
    kernel_task_create(&g_sender_storage, sender_task, nullptr, "Sender", 16, nullptr, 512);
    g_sender = reinterpret_cast<KernelTask*>(&g_sender_storage);
    zova_thread_scrub();
}

// Both benchmarks share one simulated device; the static flag makes only the first caller build
// it, and logging is switched off so log output adds nothing to the timings.
void setup_device() {
    static bool ready = false;
    if(ready) return;
    ready = true;
    KernelConfig config = {};
    config.clock_mode = KernelClockStepped;
    config.pin_to_one_core = true;
    config.assert_hook = zova_crash_kernel_assert;
    kernel_init(&config);
    zova_log_init();
    zova_log_set_level(ZovaLogLevelNone);
    zova_record_init();
    zova_thread_init();
    kernel_task_create(&g_reaper_storage, setup_task, nullptr, "Init", 4, nullptr, 1024);
    coprocessor_start();
    coprocessor_set_channel_handler(CoprocessorChannelWifiData, on_peer_rx, nullptr);
    kernel_start();
    // Steps the simulated clock, for at most 10000 ms, until the record is open, the sender exists
    // and the handshake has succeeded.
    kernel_clock_run_until(
        [](void*) { return g_intercom && g_sender && intercom_is_in_sync(g_intercom); }, nullptr, 10000);
    // A successful handshake is followed by INTERCOM_SYNC_QUIET_MS (100 ms) of quiet on the
    // service thread; 200 ms keeps that pause out of the first round's ticks.
    kernel_clock_advance(200);  // past the quiet time
}

// The captureless lambda decays to the plain function pointer the kernel expects and reaches
// `done` through the context pointer; a round that has not finished within 60000 simulated ms
// aborts instead of reporting a figure.
template <typename Done>
void run_until(Done done) {
    if(!kernel_clock_run_until([](void* c) { return (*static_cast<Done*>(c))(); }, &done, 60000)) {
        abort();
    }
}

void BM_FirmwareToCoprocessor(benchmark::State& state) {
    setup_device();
    uint64_t frames = 0;
    uint64_t ticks = 0;
    for(auto _ : state) {
        // The target is relative to the running count, so rounds follow one another without
        // resetting the counters.
        const uint32_t target = g_peer_received + kBatch;
        const KernelTick start = kernel_tick_get();
        // The batch size is posted with the interrupt-side notify; kernel_isr_exit(woken) then
        // lets the scheduler switch to the sender if the notification woke it.
        kernel_isr_enter(0);
        bool woken = false;
        kernel_task_notify_from_isr(g_sender, 0, kBatch, KernelNotifySetValueOverwrite, nullptr, &woken);
        kernel_isr_exit(woken);
        run_until([target] { return g_peer_received >= target; });
        ticks += kernel_tick_get() - start;
        frames += kBatch;
    }
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    // One tick per simulated millisecond: for example, 100 frames over 92 ticks give 1000 × 100 /
    // 92 ≈ 1087 frames/s; zero ticks report 0 instead of dividing.
    state.counters["simulated_frames_per_s"] = ticks ? 1000.0 * static_cast<double>(frames) / static_cast<double>(ticks) : 0;
}
// UseRealTime makes the items-per-second figure measure host wall-clock time, the cost of the
// simulation; simulated_frames_per_s gives the pace on the device's clock.
BENCHMARK(BM_FirmwareToCoprocessor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CoprocessorToFirmware(benchmark::State& state) {
    setup_device();
    static const uint8_t payload[INTERCOM_FRAME_DATA_MAX] = {};
    uint64_t frames = 0;
    uint64_t ticks = 0;
    for(auto _ : state) {
        const uint32_t target = g_firmware_received + kBatch;
        const KernelTick start = kernel_tick_get();
        for(uint32_t i = 0; i < kBatch; i++) {
            // All fifty frames are queued on the chip before the clock runs; a refused send
            // aborts, since the round could never reach its target.
            if(!coprocessor_send(CoprocessorChannelWifiData, payload, sizeof(payload))) abort();
        }
        run_until([target] { return g_firmware_received >= target; });
        ticks += kernel_tick_get() - start;
        frames += kBatch;
    }
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["simulated_frames_per_s"] = ticks ? 1000.0 * static_cast<double>(frames) / static_cast<double>(ticks) : 0;
}
BENCHMARK(BM_CoprocessorToFirmware)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

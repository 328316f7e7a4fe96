// Throughput of the storage service: a 32 MiB file written and read back through the service
// in its 65535-byte chunks, beside plain host file I/O of the same data in the same chunks,
// measured in the same run on the same disk. Both report bytes per second.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "services/storage/storage.h"
#include "zova/core/log/crash.h"
#include "zova/core/log/log.h"
#include "zova/core/memmgr/memmgr.h"
#include "zova/core/record/record.h"
#include "zova/core/thread/thread.h"
#include "zova_hal/options/zova_hal_options.h"
#include "zova_hal/sdmmc/zova_hal_sdmmc.h"

namespace {

// 33554432 bytes is not a multiple of kChunk. The write loop therefore sends 512 full chunks of
// 65535 bytes (33553920 bytes) and then one of 512 bytes.
constexpr size_t kFileBytes = 32u * 1024u * 1024u;
// Equal to the service's per-message limit, so each storage_file_write or storage_file_read call
// in the loop is a single message to the service thread.
constexpr size_t kChunk = 65535;

std::string g_state_dir;

// The payload is built on first use and reused by both benchmarks. Byte i is (i*131+7) mod 256, so
// byte 0 is 7 and byte 1 is 138.
const std::vector<uint8_t>& payload() {
    static std::vector<uint8_t> data = [] {
        std::vector<uint8_t> bytes(kChunk);
        for(size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<uint8_t>(i * 131u + 7u);
        return bytes;
    }();
    return data;
}

// Runs only once per process, whichever benchmark calls it first. It points the hardware state at
// a fresh temporary directory, brings up the kernel and the core services, and starts StorageSrv
// before kernel_start.
void setup_device() {
    static bool ready = false;
    if(ready) return;
    ready = true;
    char pattern[] = "/tmp/zez-storage-bench-XXXXXX";
    if(!mkdtemp(pattern)) abort();
    g_state_dir = pattern;
    ZovaHalOptions options;
    zova_hal_options_defaults(&options);
    options.state_dir = g_state_dir;
    zova_hal_options_set(&options);
    zova_hal_state_prepare();

    KernelConfig config = {};
    config.clock_mode = KernelClockRealTime;
    config.pin_to_one_core = true;
    config.assert_hook = zova_crash_kernel_assert;
    kernel_init(&config);
    zova_log_init();
    zova_record_init();
    zova_thread_init();
    memmgr_install_library_hooks();
    zova_hal_sdmmc_init();
    ZovaThread* service = zova_thread_alloc_service("StorageSrv", 8192, storage_srv, nullptr);
    zova_thread_set_appid(service, "storage");
    zova_thread_start(service);
    kernel_start();
}

void BM_StorageServiceWriteRead32MiB(benchmark::State& state) {
    setup_device();
    KernelHostGuard guard("Bench", 16);
    Storage* storage = static_cast<Storage*>(zova_record_open("storage"));
    std::vector<uint8_t> in(kChunk);
    for(auto _ : state) {
        File* file = storage_file_alloc(storage);
        // FSOM_CREATE_ALWAYS truncates the file left by the previous iteration, so every pass
        // writes all 32 MiB afresh.
        if(!storage_file_open(file, "/ext/bench.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS)) {
            state.SkipWithError(storage_file_get_error_desc(file));
            break;
        }
        for(size_t done = 0; done < kFileBytes; done += kChunk) {
            size_t n = std::min(kChunk, kFileBytes - done);
            if(storage_file_write(file, payload().data(), n) != n) state.SkipWithError("short write");
        }
        storage_file_close(file);
        // The read loop ends on the first short read. Here that is the 513th read, which returns
        // 512 bytes.
        storage_file_open(file, "/ext/bench.bin", FSAM_READ, FSOM_OPEN_EXISTING);
        size_t total = 0;
        for(;;) {
            size_t n = storage_file_read(file, in.data(), kChunk);
            total += n;
            if(n < kChunk) break;
        }
        storage_file_close(file);
        storage_file_free(file);
        if(total != kFileBytes) state.SkipWithError("short read");
    }
    zova_record_close("storage");
    // Each iteration moves the file once out and once back, so it counts twice kFileBytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes * 2));
}
// Real time is measured because the file work happens on the service thread, not on the benchmark
// thread.
BENCHMARK(BM_StorageServiceWriteRead32MiB)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_HostFileWriteRead32MiB(benchmark::State& state) {
    setup_device();
    // The host file sits in the same state directory as the service's data, so both benchmarks use
    // the same disk.
    std::string path = g_state_dir + "/host-bench.bin";
    std::vector<uint8_t> in(kChunk);
    for(auto _ : state) {
        FILE* out = fopen(path.c_str(), "wb");
        for(size_t done = 0; done < kFileBytes; done += kChunk) {
            size_t n = std::min(kChunk, kFileBytes - done);
            if(fwrite(payload().data(), 1, n, out) != n) state.SkipWithError("short write");
        }
        fclose(out);
        FILE* back = fopen(path.c_str(), "rb");
        size_t total = 0;
        for(;;) {
            size_t n = fread(in.data(), 1, kChunk, back);
            total += n;
            if(n < kChunk) break;
        }
        fclose(back);
        if(total != kFileBytes) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes * 2));
}
BENCHMARK(BM_HostFileWriteRead32MiB)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    // The error_code overload reports a failed cleanup without throwing. The cleanup has to run
    // here because _exit below skips every later handler.
    std::filesystem::remove_all(g_state_dir, error);
    // _exit runs neither static destructors nor atexit handlers.
    _exit(0);  // the kernel's task threads stay parked; nothing to tear down
}

// Frames per second that each of four screen-stream clients receives from the running device,
// all on the front display (single mode) and two on each display (dual mode).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "stream_client.h"
#include "zez_process.h"

namespace {

void BM_StreamFourClients(benchmark::State& state) {
    // Arg 0 puts all four clients on display 0; Arg 1 sends the odd-numbered clients (1 and 3) to
    // display 1.
    const bool dual = state.range(0) != 0;
    ZezProcess zez;
    zez.start({"--http-port", "0"});
    auto line = zez.wait_line("HTTP server on 127.0.0.1:");
    if(!line || !zez.wait_line("Startup complete")) {
        state.SkipWithError("the device did not start");
        return;
    }
    const int port = std::stoi(line->substr(line->rfind(':') + 1));
    std::vector<std::unique_ptr<StreamClient>> clients;
    for(int i = 0; i < 4; i++) {
        clients.push_back(std::make_unique<StreamClient>(port, "/api/screen/ws"));
        clients.back()->send_text(dual && i % 2 ? "{\"display\":1}" : "{\"display\":0}");
        // Reads the first text reply, or gives up after 3 s, so that the timed loop counts only
        // the frames that come after it.
        clients.back()->next_text();
    }
    const auto period = std::chrono::seconds(5);
    double slowest = 1e9;
    double fastest = 0;
    for(auto _ : state) {
        std::vector<int> frames(clients.size(), 0);
        const auto start = std::chrono::steady_clock::now();
        while(std::chrono::steady_clock::now() - start < period) {
            // next(1) waits at most 1 ms; op 2 is a binary frame, and anything else, including -1
            // on timeout, moves on to the next client.
            for(size_t i = 0; i < clients.size(); i++) {
                while(clients[i]->next(1).op == 2) frames[i]++;
            }
        }
        // Divides by the measured time, which can run past the 5 s period by the last round of
        // polls.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for(int n : frames) {
            slowest = std::min(slowest, n / seconds);
            fastest = std::max(fastest, n / seconds);
        }
    }
    state.counters["fps_min_per_client"] = slowest;
    state.counters["fps_max_per_client"] = fastest;
}
BENCHMARK(BM_StreamFourClients)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

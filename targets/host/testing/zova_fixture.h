// Test fixtures for firmware code on the simulation kernel.
//
// KernelTest: a fresh kernel on the stepped clock, started, with nothing else.
// ZovaTest:   KernelTest plus the core runtime (logging, records, thread bookkeeping and the
//             reaper task), with every log line captured.
//
// Test bodies run outside the CPU; run() executes code on a task and steps virtual time until
// it returns, so a body that sleeps for an hour finishes in microseconds and identically on
// every run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "kernel/kernel.h"

class KernelTest : public ::testing::Test {
public:
    struct Spawned;

protected:
    void SetUp() override;
    void TearDown() override {}

    // A fresh kernel on the stepped clock, not started yet.
    static void init_kernel(void (*assert_hook)(const char* message));

    // Runs `body` on a new kernel task of `priority` and steps the clock (at most `max_ms`)
    // until it returns. Fails the test if it never does.
    void run(std::function<void()> body, uint32_t priority = 16, uint32_t max_ms = 24u * 3600u * 1000u);

    // Starts `body` on a new task and returns at once; the task is deleted when it returns.
    // finished(handle) tells whether it has. Use with kernel_clock_advance().
    Spawned* spawn(const char* name, uint32_t priority, std::function<void()> body);
    static bool finished(const Spawned* spawned);

    KernelTick now() const { return kernel_tick_get(); }
};

class ZovaTest : public KernelTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Everything logged since SetUp or the last clear_log(). Every line also goes to stderr,
    // where death tests match it.
    std::string log_text() const;
    void clear_log();
};

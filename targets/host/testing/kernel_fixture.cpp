/*
 * Runs test bodies as kernel tasks. spawn() puts the body in a heap record kept in a process-wide
 * list, then creates a task whose entry runs the body, sets the record's done flag and deletes
 * itself. run() spawns a body and steps the virtual clock until that flag is set. SetUp()
 * configures a stepped clock on one core with no assert hook and starts the kernel.
 */
#include <atomic>
#include <memory>
#include <vector>

#include "testing/zova_fixture.h"

struct KernelTest::Spawned {
    KernelTaskStorage storage;
    std::function<void()> body;
    // Atomic because the task sets it while the test thread reads it through finished().
    std::atomic<bool> done{false};
};

namespace {

// Spawned tasks stay allocated for the whole process, exit included: a task that never
// returned, or one still leaving the CPU as the process ends, may still read its record.
std::vector<std::unique_ptr<KernelTest::Spawned>>& spawned_tasks() {
    static auto* tasks = new std::vector<std::unique_ptr<KernelTest::Spawned>>();
    return *tasks;
}

void spawned_entry(void* argument) {
    auto* spawned = static_cast<KernelTest::Spawned*>(argument);
    spawned->body();
    // Set before the task is deleted, so a waiter sees completion even though the task ends on the
    // next line.
    spawned->done.store(true);
    kernel_task_delete(nullptr);
}

}  // namespace

void KernelTest::init_kernel(void (*assert_hook)(const char*)) {
    KernelConfig config = {};
    config.clock_mode = KernelClockStepped;
    config.pin_to_one_core = true;
    config.assert_hook = assert_hook;
    kernel_init(&config);
}

void KernelTest::SetUp() {
    init_kernel(nullptr);
    kernel_start();
}

KernelTest::Spawned* KernelTest::spawn(
    const char* name, uint32_t priority, std::function<void()> body) {
    auto spawned = std::make_unique<Spawned>();
    spawned->body = std::move(body);
    Spawned* raw = spawned.get();
    // The list owns the record before the task exists, so the pointer given to the entry stays
    // valid for the task's whole life.
    spawned_tasks().push_back(std::move(spawned));
    kernel_task_create(&raw->storage, spawned_entry, raw, name, priority, nullptr, 1024);
    return raw;
}

bool KernelTest::finished(const Spawned* spawned) {
    return spawned->done.load();
}

void KernelTest::run(std::function<void()> body, uint32_t priority, uint32_t max_ms) {
    Spawned* spawned = spawn("Test", priority, std::move(body));
    bool done = kernel_clock_run_until(
        [](void* context) { return finished(static_cast<Spawned*>(context)); }, spawned, max_ms);
    ASSERT_TRUE(done) << "the test body did not return within " << max_ms << " ms of virtual time";
}

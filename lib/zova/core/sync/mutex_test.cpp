/*
 * Tests the mutex API on a ZovaTest fixture. MutexTest allocates a mutex and a go semaphore
 * through make, and spawn_holder starts a task that takes the mutex and then blocks on go. This
 * lets a test hold the mutex from another task and free it by releasing go. The tests cover
 * timeouts against a held mutex, recursive versus normal locking, priority inheritance,
 * interrupt-context errors and the checks that crash on misuse.
 */
#include "zova/core/sync/mutex.h"

#include "testing/zova_fixture.h"
#include "zova/core/sync/semaphore.h"
#include "zova/core/sync/sync_test_helpers.h"

namespace {

class MutexTest : public ZovaTest {
protected:
    ZovaMutex* mutex = nullptr;
    ZovaSemaphore* go = nullptr;  // tells a holder task to let go
    // Written by the holder right after its release, so a test can see whether an inherited
    // priority was dropped along with the mutex.
    uint32_t holder_priority_after_release = 0;

    void make(ZovaMutexType type) {
        run([&] {
            mutex = zova_mutex_alloc(type);
            // Maximum 1 and initial 0, so the holder's acquire on go blocks until a test releases
            // it once.
            go = zova_semaphore_alloc(1, 0);
        });
    }

    // A task of `priority` that takes the mutex and keeps it until `go` is released.
    Spawned* spawn_holder(uint32_t priority) {
        Spawned* holder = spawn("holder", priority, [this] {
            EXPECT_EQ(zova_mutex_acquire(mutex, ZovaWaitForever), ZovaStatusOk);
            EXPECT_EQ(zova_semaphore_acquire(go, ZovaWaitForever), ZovaStatusOk);
            EXPECT_EQ(zova_mutex_release(mutex), ZovaStatusOk);
            holder_priority_after_release = kernel_task_get_priority(nullptr);
        });
        // Lets the holder run up to its block on go before returning; the interrupt test relies on
        // the mutex already having an owner here.
        kernel_wait_idle();
        return holder;
    }
};

TEST_F(MutexTest, HeldByAnotherThreadFollowsTheTimeoutRule) {
    make(ZovaMutexTypeNormal);
    Spawned* holder = spawn_holder(16);
    run([&] {
        struct Case {
            uint32_t timeout;
            ZovaStatus status;
        };
        // Timeout 0 fails at once with ErrorResource, while any nonzero timeout waits exactly that
        // many ticks and gives ErrorTimeout, e.g. 25 ticks for the last case.
        for(const Case& c : {Case{0, ZovaStatusErrorResource}, Case{1, ZovaStatusErrorTimeout},
                             Case{25, ZovaStatusErrorTimeout}}) {
            ZovaStatus status = ZovaStatusOk;
            EXPECT_EQ(ticks_taken([&] { status = zova_mutex_acquire(mutex, c.timeout); }), c.timeout);
            EXPECT_EQ(status, c.status) << "timeout " << c.timeout;
        }
        EXPECT_NE(zova_mutex_get_owner(mutex), kernel_task_get_current());
        EXPECT_EQ(zova_mutex_release(mutex), ZovaStatusErrorResource);  // not the holder
        zova_semaphore_release(go);  // the holder lets go once we block
        // go is released before this wait because a task blocked here could not release it; this
        // forever wait then succeeds once the holder has let go.
        EXPECT_EQ(zova_mutex_acquire(mutex, ZovaWaitForever), ZovaStatusOk);
        EXPECT_EQ(zova_mutex_get_owner(mutex), kernel_task_get_current());
        EXPECT_EQ(zova_mutex_release(mutex), ZovaStatusOk);
        EXPECT_EQ(zova_mutex_get_owner(mutex), nullptr);
    });
    kernel_wait_idle();
    EXPECT_TRUE(finished(holder));
}

TEST_F(MutexTest, RecursiveMutexCountsNormalMutexBlocksItsHolder) {
    make(ZovaMutexTypeRecursive);
    run([&] {
        // A recursive mutex counts its acquires: three takes with timeout 0 all succeed, the owner
        // stays this task until the third release, and a fourth release fails with ErrorResource.
        for(int i = 0; i < 3; i++) EXPECT_EQ(zova_mutex_acquire(mutex, 0), ZovaStatusOk);
        for(int i = 0; i < 3; i++) {
            EXPECT_EQ(zova_mutex_get_owner(mutex), kernel_task_get_current());
            EXPECT_EQ(zova_mutex_release(mutex), ZovaStatusOk);
        }
        EXPECT_EQ(zova_mutex_get_owner(mutex), nullptr);
        EXPECT_EQ(zova_mutex_release(mutex), ZovaStatusErrorResource);

        ZovaMutex* normal = zova_mutex_alloc(ZovaMutexTypeNormal);
        EXPECT_EQ(zova_mutex_acquire(normal, 0), ZovaStatusOk);
        // A normal mutex does not count, so its holder's second take fails like anyone else's: at
        // once with timeout 0, and after exactly 5 ticks with a timeout of 5.
        EXPECT_EQ(zova_mutex_acquire(normal, 0), ZovaStatusErrorResource);
        EXPECT_EQ(ticks_taken([&] { EXPECT_EQ(zova_mutex_acquire(normal, 5), ZovaStatusErrorTimeout); }), 5u);
        EXPECT_EQ(zova_mutex_release(normal), ZovaStatusOk);
        zova_mutex_free(normal);
        zova_mutex_free(mutex);
    });
}

TEST_F(MutexTest, LowPriorityHolderRunsAtItsWaitersPriority) {
    make(ZovaMutexTypeNormal);
    Spawned* low = spawn_holder(14);
    Spawned* high = spawn("high", 18, [&] {
        EXPECT_EQ(zova_mutex_acquire(mutex, ZovaWaitForever), ZovaStatusOk);
        EXPECT_EQ(zova_mutex_release(mutex), ZovaStatusOk);
    });
    kernel_wait_idle();
    run([&] {
        KernelTask* holder = zova_mutex_get_owner(mutex);
        ASSERT_NE(holder, nullptr);
        // The holder of base priority 14 runs at 18 because the task of priority 18 is waiting on
        // the mutex.
        EXPECT_EQ(kernel_task_get_priority(holder), 18u);
        EXPECT_EQ(kernel_task_get_base_priority(holder), 14u);
        zova_semaphore_release(go);  // the holder preempts us at priority 18 and lets go
        EXPECT_TRUE(finished(high));
    });
    kernel_wait_idle();
    EXPECT_TRUE(finished(low));
    // Recorded after the release, so 14 shows the inherited priority was given up with the mutex.
    EXPECT_EQ(holder_priority_after_release, 14u);
}

TEST_F(MutexTest, InterruptsGetErrorIsrButMayAskForTheOwner) {
    make(ZovaMutexTypeNormal);
    Spawned* holder = spawn_holder(16);
    KernelTask* owner = nullptr;
    {
        IsrScope isr;
        // From an interrupt, both acquire forms and release return ErrorISR whatever the timeout,
        // while get_owner still answers.
        EXPECT_EQ(zova_mutex_acquire(mutex, 0), ZovaStatusErrorISR);
        EXPECT_EQ(zova_mutex_acquire(mutex, 10), ZovaStatusErrorISR);
        EXPECT_EQ(zova_mutex_release(mutex), ZovaStatusErrorISR);
        owner = zova_mutex_get_owner(mutex);
    }
    EXPECT_NE(owner, nullptr);
    run([&] { zova_semaphore_release(go); });
    kernel_wait_idle();
    EXPECT_TRUE(finished(holder));
}

TEST_F(MutexTest, MisuseCrashes) {
    make(ZovaMutexTypeNormal);
    // Each call breaks a zova_check: a mutex type value of 2, a null mutex for every call, and
    // alloc from interrupt context.
    EXPECT_DEATH(zova_mutex_alloc(static_cast<ZovaMutexType>(2)), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(zova_mutex_acquire(nullptr, 0), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(zova_mutex_release(nullptr), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(zova_mutex_get_owner(nullptr), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(zova_mutex_free(nullptr), ZOVA_CHECK_FAILED);
    EXPECT_DEATH(
        {
            IsrScope isr;
            zova_mutex_alloc(ZovaMutexTypeNormal);
        },
        ZOVA_CHECK_FAILED);
}

}  // namespace

// The global lock between kernel threads.
#include "gfx/misc/lv_os.h"

#include <gtest/gtest.h>

#include "kernel/kernel.h"
#include "testing/zova_fixture.h"
#include "zova/core/thread/thread.h"
#include "zova_hal/debug/zova_hal_debug.h"

namespace {

class GfxLockTest : public ZovaTest {};

TEST_F(GfxLockTest, ATimedTryFailsWhileAnotherThreadHoldsTheLock) {
    run([] {
        lv_lock();
        // Starts true, so a false after the join proves that the other thread wrote it.
        bool other_got_it = true;
        bool other_done = false;
        // The thread body is captureless, so the two flag pointers travel through the thread
        // context, which is set before the thread starts.
        ZovaThread* t = zova_thread_alloc_ex("other", 2048, [](void* ctx) -> int32_t {
            auto* flags = static_cast<bool**>(ctx);
            *flags[0] = lv_lock_timeout(16);
            *flags[1] = true;
            return 0;
        }, nullptr);
        bool* flags[2] = {&other_got_it, &other_done};
        zova_thread_set_context(t, flags);
        zova_thread_start(t);
        // Joining before the checks makes the other thread's writes visible and ensures its 16 ms
        // wait has ended.
        zova_thread_join(t);
        EXPECT_TRUE(other_done);
        EXPECT_FALSE(other_got_it);
        lv_unlock();
        // Once released, the lock is free, so even a try with zero timeout succeeds.
        EXPECT_TRUE(lv_lock_timeout(0));
        lv_unlock();
        zova_thread_free(t);
    });
}

TEST_F(GfxLockTest, GivingBackALockNotHeldIsFatal) {
    // Releasing a mutex that is not held fails zova_check, which ends the process with the crash
    // status. EXPECT_EXIT runs this in a child process.
    EXPECT_EXIT(run([] { lv_unlock(); }), ::testing::ExitedWithCode(ZOVA_HAL_CRASH_EXIT_STATUS), "zova_check failed");
}

}  // namespace

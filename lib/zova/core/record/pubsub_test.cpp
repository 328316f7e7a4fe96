/*
 * Tests the channel from tasks started through run() and spawn(): delivery order and removal, that
 * a running publication holds off a subscribe from another thread until it ends, and that each
 * misuse stops the system with a failed zova_check. Subscriber records each delivery as
 * "<name>:<message> " in a shared log, so one string shows which subscribers ran and in what
 * order.
 */
#include "zova/core/record/pubsub.h"

#include <functional>
#include <string>

#include "testing/zova_fixture.h"

namespace {

#define ZOVA_CHECK_FAILED "zova_check failed"

// Appends "<name>:<message>" for every call.
struct Subscriber {
    const char* name;
    std::string* log;

    static void callback(const void* message, void* context) {
        Subscriber* subscriber = static_cast<Subscriber*>(context);
        *subscriber->log += std::string(subscriber->name) + ":" + static_cast<const char*>(message) + " ";
    }
};

using PubSubTest = ZovaTest;

TEST_F(PubSubTest, NewestSubscriberFirst) {
    run([] {
        std::string log;
        Subscriber first{"first", &log}, second{"second", &log}, third{"third", &log};
        ZovaPubSub* pubsub = zova_pubsub_alloc();
        // With no subscribers, publishing calls nothing and leaves the log empty.
        zova_pubsub_publish(pubsub, "nobody");
        ZovaPubSubSubscription* s1 = zova_pubsub_subscribe(pubsub, Subscriber::callback, &first);
        ZovaPubSubSubscription* s2 = zova_pubsub_subscribe(pubsub, Subscriber::callback, &second);
        ZovaPubSubSubscription* s3 = zova_pubsub_subscribe(pubsub, Subscriber::callback, &third);
        zova_pubsub_publish(pubsub, "a");
        EXPECT_EQ(log, "third:a second:a first:a ");

        log.clear();
        // Removing the middle subscription leaves its neighbours linked in order.
        zova_pubsub_unsubscribe(pubsub, s2);
        zova_pubsub_publish(pubsub, "b");
        EXPECT_EQ(log, "third:b first:b ");

        log.clear();
        // Removing the head and then the last one empties the list, which zova_pubsub_free
        // requires.
        zova_pubsub_unsubscribe(pubsub, s3);
        zova_pubsub_unsubscribe(pubsub, s1);
        zova_pubsub_publish(pubsub, "c");
        EXPECT_EQ(log, "");
        zova_pubsub_free(pubsub);
    });
}

// A publication runs to its end before another thread can change the list.
TEST_F(PubSubTest, SubscribeWaitsForARunningPublication) {
    ZovaPubSub* pubsub = nullptr;
    std::string log;
    Subscriber late{"late", &log};
    auto slow = [](const void* message, void* context) {
        kernel_task_delay(5);  // the other thread tries to subscribe meanwhile
        *static_cast<std::string*>(context) += std::string("slow:") + static_cast<const char*>(message) + " ";
    };
    run([&] {
        pubsub = zova_pubsub_alloc();
        zova_pubsub_subscribe(pubsub, slow, &log);
    });
    const KernelTick start = now();
    KernelTick subscribed_at = 0;
    Spawned* subscriber = spawn("subscriber", 17, [&] {
        kernel_task_delay(1);
        zova_pubsub_subscribe(pubsub, Subscriber::callback, &late);
        subscribed_at = kernel_tick_get();
    });
    kernel_wait_idle();
    run([&] { zova_pubsub_publish(pubsub, "x"); });
    kernel_wait_idle();
    EXPECT_TRUE(finished(subscriber));
    // 5, not the subscriber's own 1-tick delay: it waited on the lock until slow's 5-tick delay
    // ended.
    EXPECT_EQ(subscribed_at - start, 5u);
    // late was added after the publication began, so that publication never calls it.
    EXPECT_EQ(log, "slow:x ");
}

TEST_F(PubSubTest, MisuseCrashes) {
    ZovaPubSub* pubsub = nullptr;
    ZovaPubSub* other = nullptr;
    ZovaPubSubSubscription* subscription = nullptr;
    auto noop = [](const void*, void*) {};
    run([&] {
        pubsub = zova_pubsub_alloc();
        other = zova_pubsub_alloc();
        subscription = zova_pubsub_subscribe(other, noop, nullptr);
    });
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    // Each case dies in its own child process, so the channels set up above are unchanged for the
    // next case.
    const Case cases[] = {
        {"unsubscribe of another channel's subscription", [&] { zova_pubsub_unsubscribe(pubsub, subscription); }},
        {"free with a subscriber", [&] { zova_pubsub_free(other); }},
        {"null callback", [&] { zova_pubsub_subscribe(pubsub, nullptr, nullptr); }},
        {"null channel", [&] { zova_pubsub_publish(nullptr, "x"); }},
        {"null subscription", [&] { zova_pubsub_unsubscribe(pubsub, nullptr); }},
        {"publish from its own callback",
         [&] {
             // The callback publishes on the channel whose lock the publishing thread already
             // holds, which PubSubLock turns into a failed check.
             zova_pubsub_subscribe(
                 pubsub, [](const void*, void* context) { zova_pubsub_publish(static_cast<ZovaPubSub*>(context), "y"); },
                 pubsub);
             zova_pubsub_publish(pubsub, "x");
         }},
    };
    for(const Case& c : cases) {
        EXPECT_DEATH(run(c.call), ZOVA_CHECK_FAILED) << c.name;
    }
    // Publishing from an interrupt, entered directly on the test thread, also ends in a failed
    // check.
    EXPECT_DEATH(
        {
            kernel_isr_enter(3);
            zova_pubsub_publish(pubsub, "x");
        },
        ZOVA_CHECK_FAILED);
}

}  // namespace

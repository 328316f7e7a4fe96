/*
 * Publish/subscribe channel kept as a singly linked list of heap-allocated subscriptions, newest
 * at the head, guarded by one non-recursive mutex per channel. Subscribe and unsubscribe change
 * the list under the lock; publish walks it under the same lock and calls each callback in list
 * order, so a subscribe or unsubscribe from another thread waits until the publication ends. A
 * subscription's memory is allocated before the lock is taken and freed after it is released.
 */
#include "zova/core/record/pubsub.h"

#include "kernel/kernel.h"
#include "zova/core/check.h"
#include "zova/core/memmgr/memmgr.h"
#include "zova/core/sync/mutex.h"

struct ZovaPubSubSubscription {
    ZovaPubSubCallback callback;
    void* callback_context;
    ZovaPubSubSubscription* next;
};

struct ZovaPubSub {
    ZovaPubSubSubscription* items;  // newest first
    ZovaMutex* mutex;
};

namespace {

// Holds the channel lock for its scope. The lock is not recursive: taking it again on the
// thread that holds it (a callback that subscribes, unsubscribes or publishes) would block
// that thread for good, so it stops the system instead.
class PubSubLock {
public:
    explicit PubSubLock(ZovaPubSub* pubsub) : mutex_(pubsub->mutex) {
        // Reading the owner before acquiring is enough here: only the current thread's own hold
        // could make the acquire below block it forever.
        ZovaThreadId owner = zova_mutex_get_owner(mutex_);
        zova_check(owner == nullptr || owner != kernel_task_get_current());
        zova_check(zova_mutex_acquire(mutex_, ZovaWaitForever) == ZovaStatusOk);
    }
    ~PubSubLock() { zova_check(zova_mutex_release(mutex_) == ZovaStatusOk); }
    PubSubLock(const PubSubLock&) = delete;
    PubSubLock& operator=(const PubSubLock&) = delete;

private:
    ZovaMutex* mutex_;
};

}  // namespace

ZovaPubSub* zova_pubsub_alloc(void) {
    // zova_malloc zero-fills, so items starts null and the channel begins without subscribers.
    ZovaPubSub* pubsub = static_cast<ZovaPubSub*>(zova_malloc(sizeof(ZovaPubSub)));
    pubsub->mutex = zova_mutex_alloc(ZovaMutexTypeNormal);
    return pubsub;
}

void zova_pubsub_free(ZovaPubSub* pubsub) {
    zova_check(pubsub);
    // Every subscription must be removed before the channel goes.
    zova_check(pubsub->items == nullptr);
    zova_mutex_free(pubsub->mutex);
    zova_free(pubsub);
}

ZovaPubSubSubscription* zova_pubsub_subscribe(ZovaPubSub* pubsub, ZovaPubSubCallback callback, void* context) {
    zova_check(pubsub);
    zova_check(callback);
    ZovaPubSubSubscription* subscription =
        static_cast<ZovaPubSubSubscription*>(zova_malloc(sizeof(ZovaPubSubSubscription)));
    subscription->callback = callback;
    subscription->callback_context = context;
    PubSubLock lock(pubsub);
    subscription->next = pubsub->items;
    pubsub->items = subscription;
    return subscription;
}

void zova_pubsub_unsubscribe(ZovaPubSub* pubsub, ZovaPubSubSubscription* subscription) {
    zova_check(pubsub);
    zova_check(subscription);
    {
        PubSubLock lock(pubsub);
        // Walks the links themselves, so unlinking the head and unlinking a later node are the
        // same assignment.
        ZovaPubSubSubscription** link = &pubsub->items;
        while(*link != nullptr && *link != subscription) link = &(*link)->next;
        // Reaching the end means the subscription is not in this channel's list, as with one from
        // another channel.
        zova_check(*link != nullptr);
        *link = subscription->next;
    }
    // Freed after the lock is released; the node is already unreachable from the list.
    zova_free(subscription);
}

void zova_pubsub_publish(ZovaPubSub* pubsub, const void* message) {
    zova_check(pubsub);
    PubSubLock lock(pubsub);
    for(ZovaPubSubSubscription* item = pubsub->items; item != nullptr; item = item->next) {
        item->callback(message, item->callback_context);
    }
}

// Publish/subscribe channels: callbacks run synchronously on the publishing thread, newest
// subscriber first, with the channel's lock held. A callback copies what it needs and wakes
// its owner; it must not subscribe, unsubscribe or publish on the same channel.
#pragma once

typedef void (*ZovaPubSubCallback)(const void* message, void* context);

typedef struct ZovaPubSub ZovaPubSub;
typedef struct ZovaPubSubSubscription ZovaPubSubSubscription;

// New channel without subscribers.
ZovaPubSub* zova_pubsub_alloc(void);

// Releases the channel; crashes while it has subscribers.
void zova_pubsub_free(ZovaPubSub* pubsub);

// Adds `callback(message, context)` (non-null) as the newest subscriber; returns its handle.
ZovaPubSubSubscription* zova_pubsub_subscribe(ZovaPubSub* pubsub, ZovaPubSubCallback callback, void* context);

// Removes a subscription of this channel; an unknown one crashes.
void zova_pubsub_unsubscribe(ZovaPubSub* pubsub, ZovaPubSubSubscription* subscription);

// Calls every subscriber with `message`, newest first. The message lives only for the call.
// Thread only.
void zova_pubsub_publish(ZovaPubSub* pubsub, const void* message);

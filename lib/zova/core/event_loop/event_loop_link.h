// The seam between the event loop and the objects it can watch. Every subscribable object
// embeds a ZovaEventLoopLink and calls zova_event_loop_link_notify() after an operation that
// may have made it readable (In) or writable (Out); a contract tells the loop how to find the
// link and read the current level of an object of one type.
#pragma once

#include <cstdint>

typedef struct ZovaEventLoopItem ZovaEventLoopItem;

typedef enum {
    ZovaEventLoopEventIn = 0x00000001u,        // the object has something to take
    ZovaEventLoopEventOut = 0x00000002u,       // the object has room to put
    ZovaEventLoopEventMask = 0x00000003u,
    ZovaEventLoopEventFlagEdge = 0x00000004u,  // call once per notification, not while level
    ZovaEventLoopEventFlagOnce = 0x00000008u,  // unsubscribe before the first callback
    ZovaEventLoopEventFlagMask = 0xFFFFFFFCu,
    ZovaEventLoopEventReserved = 0xFFFFFFFFu,
} ZovaEventLoopEvent;

// At most one In subscriber and one Out subscriber per object, across all loops.
typedef struct {
    ZovaEventLoopItem* item_in;
    ZovaEventLoopItem* item_out;
} ZovaEventLoopLink;

typedef ZovaEventLoopLink* (*ZovaEventLoopContractGetLink)(void* object);
typedef bool (*ZovaEventLoopContractGetLevel)(void* object, ZovaEventLoopEvent event);

typedef struct {
    ZovaEventLoopContractGetLink get_link;
    ZovaEventLoopContractGetLevel get_level;
} ZovaEventLoopContract;

// Queues the subscriber of `event` (In or Out) on its loop, if there is one. Any context,
// interrupts included; takes a critical section itself.
void zova_event_loop_link_notify(ZovaEventLoopLink* link, ZovaEventLoopEvent event);

// Event loop internals shared by the loop and its timers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>

#include "kernel/kernel.h"
#include "zova/core/event_loop/event_loop.h"

// Task-notification index that carries the loop's wake-up bits.
#define ZOVA_EVENT_LOOP_NOTIFY_INDEX 2u

typedef enum {
    ZovaEventLoopFlagEvent = (1u << 0),
    ZovaEventLoopFlagStop = (1u << 1),
    ZovaEventLoopFlagTimer = (1u << 2),
    ZovaEventLoopFlagPending = (1u << 3),
    ZovaEventLoopFlagCustom = (1u << 4),
} ZovaEventLoopFlag;

#define ZOVA_EVENT_LOOP_FLAG_ALL                                                      \
    (ZovaEventLoopFlagEvent | ZovaEventLoopFlagStop | ZovaEventLoopFlagTimer |       \
     ZovaEventLoopFlagPending | ZovaEventLoopFlagCustom)

typedef enum {
    ZovaEventLoopStateStopped = 0,
    ZovaEventLoopStateRunning = 1,
} ZovaEventLoopState;

typedef enum {
    ZovaEventLoopProcessStatusComplete = 0,    // nothing left to do
    ZovaEventLoopProcessStatusIncomplete = 1,  // level still high after the callback
    ZovaEventLoopProcessStatusFreeLater = 2,   // unsubscribed during its own callback
} ZovaEventLoopProcessStatus;

typedef enum {
    ZovaEventLoopTimerRequestNone = 0,
    ZovaEventLoopTimerRequestStart = 1,
    ZovaEventLoopTimerRequestStop = 2,
    ZovaEventLoopTimerRequestFree = 3,
} ZovaEventLoopTimerRequest;

// Links of an intrusive, circular, doubly linked list. A node is in a list while either link
// is set.
typedef struct ZovaEventLoopListNode {
    ZovaEventLoopListNode* prev;
    ZovaEventLoopListNode* next;
} ZovaEventLoopListNode;

// An intrusive list of T whose node lives at byte offset `NodeOffset` of T (standard layout).
// The list head is a sentinel, so the list must stay where it was built.
template <typename T, size_t NodeOffset>
class ZovaEventLoopList {
public:
    ZovaEventLoopList() = default;
    ZovaEventLoopList(const ZovaEventLoopList&) = delete;
    ZovaEventLoopList& operator=(const ZovaEventLoopList&) = delete;

    bool empty() const { return head_.next == &head_; }
    static bool contains(const T* element) {
        const ZovaEventLoopListNode* n = node(element);
        return n->prev != nullptr || n->next != nullptr;
    }

    T* front() const { return empty() ? nullptr : of(head_.next); }
    T* back() const { return empty() ? nullptr : of(head_.prev); }
    // Neighbours; null at the ends.
    T* prev(const T* element) const {
        ZovaEventLoopListNode* p = node(element)->prev;
        return p == &head_ ? nullptr : of(p);
    }

    void push_back(T* element) { link_after(head_.prev, node(element)); }
    void push_front(T* element) { link_after(&head_, node(element)); }
    void insert_after(T* position, T* element) { link_after(node(position), node(element)); }

    static void unlink(T* element) {
        ZovaEventLoopListNode* n = node(element);
        n->prev->next = n->next;
        n->next->prev = n->prev;
        n->prev = nullptr;
        n->next = nullptr;
    }

    T* pop_front() {
        T* element = front();
        if(element) unlink(element);
        return element;
    }

private:
    static ZovaEventLoopListNode* node(const T* element) {
        return reinterpret_cast<ZovaEventLoopListNode*>(
            const_cast<char*>(reinterpret_cast<const char*>(element)) + NodeOffset);
    }
    static T* of(ZovaEventLoopListNode* n) {
        return reinterpret_cast<T*>(reinterpret_cast<char*>(n) - NodeOffset);
    }
    static void link_after(ZovaEventLoopListNode* position, ZovaEventLoopListNode* n) {
        n->prev = position;
        n->next = position->next;
        position->next->prev = n;
        position->next = n;
    }

    ZovaEventLoopListNode head_{&head_, &head_};
};

// One subscription.
struct ZovaEventLoopItem {
    ZovaEventLoop* owner;  // null once unsubscribed during its own callback
    ZovaEventLoopEvent event;
    ZovaEventLoopObject* object;
    const ZovaEventLoopContract* contract;
    ZovaEventLoopEventCallback callback;
    void* callback_context;
    ZovaEventLoopListNode waiting;
};

struct ZovaEventLoopTimer {
    ZovaEventLoop* owner;
    ZovaEventLoopTimerCallback callback;
    void* context;
    uint32_t interval;
    uint32_t start_time;
    uint32_t next_interval;
    ZovaEventLoopListNode timer_list_node;
    ZovaEventLoopListNode timer_queue_node;
    ZovaEventLoopTimerRequest request;
    bool active;
    bool periodic;
};

typedef struct {
    uint32_t interval;
    uint32_t prev_time;
    ZovaEventLoopTickCallback callback;
    void* callback_context;
} ZovaEventLoopTick;

typedef struct {
    uint32_t events;
    ZovaEventLoopCustomEventCallback callback;
    void* context;
} ZovaEventLoopCustom;

using ZovaEventLoopWaitingList =
    ZovaEventLoopList<ZovaEventLoopItem, offsetof(ZovaEventLoopItem, waiting)>;
using ZovaEventLoopTimerList =
    ZovaEventLoopList<ZovaEventLoopTimer, offsetof(ZovaEventLoopTimer, timer_list_node)>;
using ZovaEventLoopTimerQueue =
    ZovaEventLoopList<ZovaEventLoopTimer, offsetof(ZovaEventLoopTimer, timer_queue_node)>;

using ZovaEventLoopPendingQueue = std::deque<std::pair<ZovaEventLoopPendingCallback, void*>>;

struct ZovaEventLoop {
    KernelTask* thread_id;
    volatile ZovaEventLoopState state;
    ZovaEventLoopItem* volatile current_item;
    std::map<ZovaEventLoopObject*, ZovaEventLoopItem*> tree;
    ZovaEventLoopWaitingList waiting_list;
    ZovaEventLoopTimerList timer_list;
    ZovaEventLoopTimerQueue timer_queue;
    ZovaEventLoopPendingQueue pending_queue;
    ZovaEventLoopTick tick;
    ZovaEventLoopCustom custom;
};

// Sets wake-up bits in the owner's notification word, from a thread or an interrupt.
void zova_event_loop_raise(ZovaEventLoop* loop, uint32_t flags);

// Crashes unless the caller is the loop's owner thread (not an interrupt).
void zova_event_loop_check_owner(const ZovaEventLoop* loop);

// Timer side of the loop (event_loop_timer.cpp).
void zova_event_loop_process_timer_queue(ZovaEventLoop* loop);
bool zova_event_loop_process_expired_timers(ZovaEventLoop* loop);
// Ticks until the first active timer is due; KERNEL_WAIT_FOREVER without one.
uint32_t zova_event_loop_get_timer_wait_time(const ZovaEventLoop* loop);

// Tick side of the loop (event_loop_timer.cpp).
void zova_event_loop_tick_restart(ZovaEventLoop* loop);
uint32_t zova_event_loop_get_tick_wait_time(const ZovaEventLoop* loop);
void zova_event_loop_process_tick(ZovaEventLoop* loop);

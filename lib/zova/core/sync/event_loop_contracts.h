// How an event loop watches each subscribable object type: where its link is and whether it
// can be read (In) or written (Out) right now.
#pragma once

#include "zova/core/event_loop/event_loop_link.h"

// In: messages waiting; Out: room for a message.
extern const ZovaEventLoopContract zova_message_queue_event_loop_contract;
// In: bytes available; Out: space available.
extern const ZovaEventLoopContract zova_stream_buffer_event_loop_contract;
// In: count > 0; Out: count below the maximum.
extern const ZovaEventLoopContract zova_semaphore_event_loop_contract;
// In: any bit set; Out: not all 24 bits set.
extern const ZovaEventLoopContract zova_event_flag_event_loop_contract;

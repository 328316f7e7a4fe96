// The IP stack's readiness marker and per-thread registration. On the host the stack is the
// host's own sockets; the record "network" still tells services when they may use it.
#pragma once

#define RECORD_NETWORK "network"

typedef struct Network Network;

// System start hook: brings the stack up and creates the record "network".
void network_on_system_start(void);

// Every thread that uses sockets or an event manager registers before and unregisters after.
void network_init_current_thread(Network* network);
void network_deinit_current_thread(Network* network);

// Whether the calling thread is registered.
bool network_is_current_thread_registered(void);

/*
 * Publishes a static Network, marked up, as the record RECORD_NETWORK from the system start hook.
 * A thread registers by storing a newly allocated semaphore in its thread-local slot 0, which must
 * be empty beforehand. Unregistering frees that semaphore and clears the slot. A thread counts as
 * registered exactly while the slot is non-null.
 */
#include "services/network/network.h"

#include "zova/core/check.h"
#include "zova/core/record/record.h"
#include "zova/core/sync/semaphore.h"
#include "zova/core/thread/thread.h"

// The thread-local slot that holds the thread's private stack semaphore.
#define NETWORK_TLS_SLOT 0u

struct Network {
    bool up;
};

void network_on_system_start(void) {
    // Static, so the pointer held by the record stays valid after the hook returns.
    static Network network = {true};
    zova_record_create(RECORD_NETWORK, &network);
}

void network_init_current_thread(Network* network) {
    zova_check(network);
    zova_check(zova_thread_local_storage_pointer_get(nullptr, NETWORK_TLS_SLOT) == nullptr);
    zova_thread_local_storage_pointer_set(nullptr, NETWORK_TLS_SLOT, zova_semaphore_alloc(1, 0));
}

void network_deinit_current_thread(Network* network) {
    zova_check(network);
    auto* semaphore = static_cast<ZovaSemaphore*>(zova_thread_local_storage_pointer_get(nullptr, NETWORK_TLS_SLOT));
    zova_check(semaphore);
    zova_semaphore_free(semaphore);
    zova_thread_local_storage_pointer_set(nullptr, NETWORK_TLS_SLOT, nullptr);
}

bool network_is_current_thread_registered(void) {
    return zova_thread_local_storage_pointer_get(nullptr, NETWORK_TLS_SLOT) != nullptr;
}

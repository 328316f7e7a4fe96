// Allocation of the synchronisation objects: one zeroed firmware-heap block per object, with
// the kernel storage record first. Heap blocks are 8-aligned, which is all the records need.
#pragma once

#include <cstddef>

#include "zova/core/memmgr/memmgr.h"

namespace zova_sync {

template <typename T>
T* object_alloc(size_t extra = 0) {
    static_assert(alignof(T) <= 8, "sync objects live in 8-aligned heap blocks");
    return static_cast<T*>(zova_malloc(sizeof(T) + extra));
}

inline void object_free(void* object) {
    zova_free(object);
}

}  // namespace zova_sync

// Loader: runs applications, one at a time, each on a thread of its own, and runs the system
// start hooks once at boot. Record "loader".
#pragma once

#include <cstdint>

#define RECORD_LOADER "loader"

typedef struct Loader Loader;

// The loader service: creates the record, runs the start hooks (all at once, each on a
// "Hook thread", waiting for every one), starts the autorun application if there is one,
// then serves requests for ever.
int32_t loader_srv(void* p);

// Named records: services publish their main object under a well-known name; clients open
// it by name, waiting until it has been created, and close it when done.
#pragma once

#include <cstddef>

// Creates the global registry. Called once by the core runtime's start-up; every other call
// crashes until it has run.
void zova_record_init(void);

// Publishes `data` (may be null: a readiness marker) under `name` and wakes every waiting
// opener. A second create of the same name crashes.
void zova_record_create(const char* name, void* data);

// Counts the caller as a holder of `name` and waits (forever) until the record has been
// created; returns its data. Not from an interrupt.
void* zova_record_open(const char* name);

// Ends one open of `name`. A name without entry, or with no open left, crashes.
void zova_record_close(const char* name);

// Removes the record when nobody holds it and returns true; returns false (and changes
// nothing) while it is held. Never waits. A name without entry crashes.
bool zova_record_destroy(const char* name);

// Whether `name` has an entry (a waiting opener makes one too).
bool zova_record_exists(const char* name);

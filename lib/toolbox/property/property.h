// Key/value output for device and power information: the key is built from parts joined
// by a separator, the value from a printf format, and one callback receives the pair.
#pragma once

#include "zova/core/string/string.h"

// Receives one pair; `last` is passed through from the context.
typedef void (*PropertyValueOutCallback)(const char* key, const char* value, bool last, void* context);

typedef struct {
    ZovaString* key;    // work string (the caller allocates and frees it)
    ZovaString* value;  // work string (the caller allocates and frees it)
    PropertyValueOutCallback out;
    char sep;           // joins the key parts
    bool last;          // passed through to `out`
    void* context;      // passed through to `out`
} PropertyValueContext;

// Joins the `nparts` text arguments that follow with ctx->sep into the key; the value is
// `format` applied to the remaining arguments or, with a null format, the next argument
// taken as a plain text. Calls ctx->out(key, value, ctx->last, ctx->context) once.
//   property_value_out(&ctx, "%u", 2, "battery", "level", 87u)  -> "battery.level" = "87"
//   property_value_out(&ctx, NULL, 2, "radio", "mode", "ble")    -> "radio.mode" = "ble"
void property_value_out(PropertyValueContext* ctx, const char* format, unsigned int nparts, ...);

/*
 * Builds one key/value pair from variadic arguments and hands it to the context's callback. The
 * part arguments are read first, so whatever follows them in the argument list is what the format
 * or the plain text consumes.
 */
#include "toolbox/property/property.h"

#include <cstdarg>

#include "zova/core/check.h"

void property_value_out(PropertyValueContext* ctx, const char* format, unsigned int nparts, ...) {
    zova_check(ctx);
    zova_check(ctx->key);
    zova_check(ctx->value);
    zova_check(ctx->out);

    va_list args;
    va_start(args, nparts);
    zova_string_reset(ctx->key);
    for(unsigned int i = 0; i < nparts; i++) {
        const char* part = va_arg(args, const char*);
        zova_check(part);
        if(i > 0) zova_string_push_back(ctx->key, ctx->sep);
        zova_string_cat_str(ctx->key, part);
    }
    if(format) {
        // `args` has already moved past the parts, so the format sees only the value arguments.
        zova_string_vprintf(ctx->value, format, args);
    } else {
        const char* text = va_arg(args, const char*);
        zova_check(text);
        zova_string_set_str(ctx->value, text);
    }
    va_end(args);

    ctx->out(zova_string_get_cstr(ctx->key), zova_string_get_cstr(ctx->value), ctx->last, ctx->context);
}

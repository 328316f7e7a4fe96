/*
 * Keeps handler rows in a singly linked list of instances, each pairing a static row with the
 * context its ctx_alloc made at registration. Dispatch walks the list from the head: a row matches
 * when the path starts with its uri and its method glob matches. Custom callbacks receive the path
 * with that prefix and one '/' removed. The request, header and body-limit lookups each stop at
 * the first row that answers or sets a value, so list order decides precedence.
 */
#include "services/web_server/http_handler.h"

#include <cstring>

#include "services/web_server/mg_fs_vantor.h"
#include "zova/core/check.h"
#include "zova/core/memmgr/memmgr.h"

namespace {

bool starts_with(struct mg_str path, const char* prefix) {
    size_t n = strlen(prefix);
    return path.len >= n && memcmp(path.buf, prefix, n) == 0;
}

// Matching is a plain byte prefix, so uri "/api" matches "/api/version" and also "/apix".
bool row_matches(const HttpHandler* h, struct mg_str path, struct mg_http_message* hm) {
    return starts_with(path, h->uri) && mg_match(hm->method, mg_str(h->method), nullptr);
}

// The path without the row's prefix and one leading "/".
struct mg_str remaining(const HttpHandler* h, struct mg_str path) {
    // E.g. uri "/api" with path "/api/screen/ws" gives "screen/ws", and path "/api" gives an empty
    // string.
    size_t n = strlen(h->uri);
    struct mg_str rest = mg_str_n(path.buf + n, path.len - n);
    if(rest.len > 0 && rest.buf[0] == '/') rest = mg_str_n(rest.buf + 1, rest.len - 1);
    return rest;
}

}  // namespace

void http_handler_add(HttpHandlersList_t* list, const HttpHandler* handler) {
    zova_check(list && handler && handler->uri && handler->method);
    // A custom row needs at least one callback; file and dir rows use path instead.
    zova_check(handler->type != HttpHandlerCustom || handler->on_request || handler->on_headers);
    auto* instance = static_cast<HttpHandlerInstance*>(zova_malloc(sizeof(HttpHandlerInstance)));
    instance->handler = handler;
    // The context is created once per registration; file and dir rows never get one.
    instance->context = (handler->type == HttpHandlerCustom && handler->ctx_alloc) ? handler->ctx_alloc() : nullptr;
    instance->next = list->head;
    list->head = instance;
}

void http_handlers_add_table(HttpHandlersList_t* list, const HttpHandler* table, size_t count) {
    // E.g. rows A, B, C are inserted as C, B, A and then run as A, B, C.
    for(size_t i = count; i > 0; i--) http_handler_add(list, &table[i - 1]);
}

bool http_handle_request(struct mg_str path, HttpHandlersList_t* list, struct mg_connection* c,
                         struct mg_http_message* hm) {
    for(HttpHandlerInstance* i = list->head; i; i = i->next) {
        const HttpHandler* h = i->handler;
        if(!row_matches(h, path, hm)) continue;
        // These options use the storage-backed file system, but only file and dir rows use them.
        struct mg_http_serve_opts opts = {h->path, h->extra_headers, h->mime_types_custom, &mg_fs_vantor};
        switch(h->type) {
        case HttpHandlerFile:
            mg_http_serve_file(c, hm, h->path, &opts);
            return true;
        case HttpHandlerDir:
            mg_http_serve_dir(c, hm, &opts);
            return true;
        case HttpHandlerCustom:
            // A custom row that returns false lets the walk go on, so several rows can share a
            // prefix; file and dir rows always end it.
            if(h->on_request && h->on_request(remaining(h, path), c, hm, i->context)) return true;
            break;
        }
    }
    return false;
}

bool http_handle_headers(struct mg_str path, HttpHandlersList_t* list, struct mg_connection* c,
                         struct mg_http_message* hm) {
    for(HttpHandlerInstance* i = list->head; i; i = i->next) {
        const HttpHandler* h = i->handler;
        if(h->type != HttpHandlerCustom || h->on_headers == nullptr || !row_matches(h, path, hm)) continue;
        if(h->on_headers(remaining(h, path), c, hm, i->context)) return true;
    }
    return false;
}

size_t http_handlers_body_max(struct mg_str path, HttpHandlersList_t* list, struct mg_http_message* hm) {
    for(HttpHandlerInstance* i = list->head; i; i = i->next) {
        if(i->handler->body_max && row_matches(i->handler, path, hm)) return i->handler->body_max;
    }
    return 0;
}

ConnectionContext* http_connection_context(struct mg_connection* c) {
    return reinterpret_cast<ConnectionContext*>(c->data);
}

bool http_connection_is_taken_over(struct mg_connection* c) {
    void* first;
    // Reads the first pointer-sized word of the user area, which overlays both ws.on_open and
    // raw.on_data.
    memcpy(&first, c->data, sizeof(first));
    return first != nullptr;
}

void http_connection_refuse_body(struct mg_connection* c, struct mg_http_message* hm) {
    // Removes the parsed head from the receive buffer. With pfn cleared the HTTP parser no longer
    // handles what follows, and is_draining closes the connection once the reply has been sent.
    mg_iobuf_del(&c->recv, 0, hm->head.len);
    c->pfn = nullptr;
    c->is_draining = 1;
}

void http_reply_error(struct mg_connection* c, int code, const char* message) {
    mg_http_reply(c, code, HTTP_JSON_HEADERS, "{\"error\":\"%s\"}\n", message);
}

void http_reply_ok(struct mg_connection* c) {
    mg_http_reply(c, 200, HTTP_JSON_HEADERS, "{\"result\":\"OK\"}\n");
}

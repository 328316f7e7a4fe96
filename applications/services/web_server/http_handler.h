// Handler tables of the HTTP server: rows matched by path prefix and method glob, the two
// dispatchers, the per-connection take-over record and the common JSON answers.
#pragma once

#include <cstddef>

#include "network/mg/mg.h"

// Headers of every JSON answer, and the three CORS lines alone (preflight, static files).
#define HTTP_CORS_HEADERS                                      \
    "Access-Control-Allow-Origin: *\r\n"                       \
    "Access-Control-Allow-Methods: GET, POST, PUT, DELETE\r\n" \
    "Access-Control-Allow-Headers: *\r\n"
#define HTTP_JSON_HEADERS HTTP_CORS_HEADERS "Content-Type: application/json\r\n"

typedef enum {
    HttpHandlerCustom = 0,
    HttpHandlerFile = 1,
    HttpHandlerDir = 2,
} HttpHandlerType;

// (remaining path, connection, message, context): true when answered or taken over.
typedef bool (*HttpHandlerCallback)(struct mg_str path, struct mg_connection* c,
                                    struct mg_http_message* hm, void* context);

typedef struct {
    const char* uri;     // path prefix (plain string prefix)
    const char* method;  // glob over the method; "*" is any
    HttpHandlerType type;
    void* (*ctx_alloc)(void);  // custom: optional, called once at registration
    void (*ctx_free)(void* context);
    HttpHandlerCallback on_request;  // custom: required
    HttpHandlerCallback on_headers;  // custom: optional, before the body
    const char* path;                // file or folder handlers
    const char* mime_types_custom;
    const char* extra_headers;
    size_t body_max;  // longest request body the endpoint takes; 0: MG_BODY_MAX_DEFAULT
} HttpHandler;

typedef struct HttpHandlerInstance {
    const HttpHandler* handler;
    void* context;
    struct HttpHandlerInstance* next;
} HttpHandlerInstance;

typedef struct {
    HttpHandlerInstance* head;
} HttpHandlersList_t;

// Registers one row at the head of the list (ctx_alloc runs now).
void http_handler_add(HttpHandlersList_t* list, const HttpHandler* handler);
// Registers a table so that the list runs in table order (last row first, head insertion).
void http_handlers_add_table(HttpHandlersList_t* list, const HttpHandler* table, size_t count);

// Request dispatch: the first matching row that answers. True when one did.
bool http_handle_request(struct mg_str path, HttpHandlersList_t* list, struct mg_connection* c,
                         struct mg_http_message* hm);
// Header dispatch over custom rows with on_headers.
bool http_handle_headers(struct mg_str path, HttpHandlersList_t* list, struct mg_connection* c,
                         struct mg_http_message* hm);
// The body limit of the first matching row that sets one (0: none does).
size_t http_handlers_body_max(struct mg_str path, HttpHandlersList_t* list, struct mg_http_message* hm);

// A handler that takes a connection over fills this record in the connection's user area.
// A non-zero first word marks the connection as taken over.
typedef struct {
    union {
        struct {
            void (*on_open)(struct mg_connection* c, struct mg_http_message* hm, void* context);
            void (*on_message)(struct mg_connection* c, struct mg_ws_message* wm, void* context);
        } ws;
        struct {
            // Consumes what it takes from c->recv.
            void (*on_data)(struct mg_connection* c, void* context);
        } raw;
    };
    void (*on_close)(struct mg_connection* c, void* context);
    void (*on_wakeup)(struct mg_connection* c, struct mg_str* data, void* context);
    void* context;
} ConnectionContext;
static_assert(sizeof(ConnectionContext) <= MG_DATA_SIZE, "fits the connection's user area");

ConnectionContext* http_connection_context(struct mg_connection* c);
bool http_connection_is_taken_over(struct mg_connection* c);

// Drops the request's head, detaches the HTTP parser and closes after the answer: the body of
// the request is never processed.
void http_connection_refuse_body(struct mg_connection* c, struct mg_http_message* hm);

// {"error":"<message>"}\n and {"result":"OK"}\n with the JSON headers.
void http_reply_error(struct mg_connection* c, int code, const char* message);
void http_reply_ok(struct mg_connection* c);

// The API root under "/api": access control, the API version check and the API table.
#pragma once

#include <cstdint>

#include "services/usb_network/usb_network.h"
#include "services/web_server/http_handler.h"
#include "zova/core/string/string.h"

#define HTTP_API_ACCESS_PATH "/data/access.json"
#define HTTP_API_VERSION_MAJOR 0u
#define HTTP_API_VERSION_MINOR 3u
#define HTTP_API_VERSION_PATCH 0u

typedef enum {
    HttpApiAccessModeDisabled = 0,  // only the USB network and the device itself
    HttpApiAccessModeEnabled = 1,   // every client
    HttpApiAccessModeKey = 2,       // other clients present the key
} HttpApiAccessMode;

typedef struct {
    HttpHandlersList_t handlers;  // the API table
    HttpApiAccessMode access_mode;
    ZovaString* access_key;
    UsbNetwork* usb_network;  // for the USB clients' addresses; may be null
} HttpApiRoot;

// The "/api" row's context: reads the stored access settings and registers the API table.
void* http_api_root_alloc(void);
void http_api_root_free(void* context);

// Header stage: log, access check, version check, then the API table's header callbacks.
bool http_api_root_hdr_callback(struct mg_str path, struct mg_connection* c, struct mg_http_message* hm,
                                void* context);
// Request stage: "access", else the API table.
bool http_api_root_callback(struct mg_str path, struct mg_connection* c, struct mg_http_message* hm,
                            void* context);

bool http_api_is_access_allowed(HttpApiRoot* root, struct mg_connection* c, struct mg_http_message* hm);
// False when refused; the refusal has then been answered.
bool http_api_is_version_allowed(struct mg_connection* c, struct mg_http_message* hm);

// The query with the value of "x-api-token" hidden, for the log.
void http_api_query_redacted(struct mg_str query, ZovaString* out);

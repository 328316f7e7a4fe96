// The HTTP server: the thread "WebSrv" owns the event manager and every connection.
#pragma once

#include <cstdint>

#include "network/mg/mg.h"
#include "services/web_server/http_handler.h"

typedef struct {
    HttpHandlersList_t handlers;  // the root table
    struct mg_mgr* mgr;
} WebServer;

// Service thread entry.
int32_t web_srv_start(void* context);

// The server's manager, for mg_wakeup from other threads; null before the server runs.
struct mg_mgr* web_srv_get_mgr(void);

// The connection event handler (one for all connections).
void web_srv_event_handler(struct mg_connection* c, int ev, void* ev_data);

// Builds the root table into `server` (used by web_srv_start and by tests).
void web_srv_register_root(WebServer* server);

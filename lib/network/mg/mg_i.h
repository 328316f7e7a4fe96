// The layer's private records.
#pragma once

#include <libwebsockets.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "network/mg/mg.h"

struct MgConnHost {
    struct lws* wsi = nullptr;
    bool accept_pending = false;  // MG_EV_OPEN and MG_EV_ACCEPT not delivered yet
    bool closed = false;          // the socket is gone
    size_t rx_new = 0;            // bytes received since the last MG_EV_READ
    size_t sent_new = 0;          // bytes sent since the last MG_EV_WRITE
    // HTTP
    bool hdrs_delivered = false;  // MG_EV_HTTP_HDRS went out for the request in recv
    std::string uri;              // decoded path of the current request
    // WebSocket message being reassembled from fragments
    bool ws_fragmented = false;
    uint8_t ws_fragment_op = 0;
    std::string ws_fragments;
    // File answer in progress
    void* file = nullptr;
    struct mg_fs* fs = nullptr;
    uint64_t file_left = 0;
};

struct MgListener {
    struct lws_vhost* vhost;
    struct mg_connection* conn;
};

struct MgWakeup {
    unsigned long id;
    std::string data;
};

struct mg_timer {
    uint64_t period;
    uint64_t due;
    unsigned flags;
    void (*fn)(void* arg);
    void* arg;
    bool removed;
};

struct mg_mgr {
    struct lws_context* ctx = nullptr;
    struct mg_connection* conns = nullptr;
    unsigned long next_id = 0;
    std::vector<MgListener> listeners;
    uint16_t listen_port = 0;
    std::vector<struct mg_timer*> timers;
    std::mutex wakeup_mutex;
    std::vector<MgWakeup> wakeups;
    bool freeing = false;
    lws_sorted_usec_list_t sul{};
    std::vector<unsigned char> stage;  // LWS_PRE headroom for writes
};

// A new connection at the head of the manager's list.
struct mg_connection* mg_connection_alloc(struct mg_mgr* mgr);

// Opens the listeners of `url` with protocol handler `pfn`.
struct mg_connection* mg_listen_urls(struct mg_mgr* mgr, const char* url, mg_event_handler_t pfn,
                                     mg_event_handler_t fn, void* fn_data);

// A small embedded networking layer: event managers, connections, HTTP/1.1 and WebSocket
// servers, timers and cross-thread wake-ups. Sockets, accept and the poll wait come from
// libwebsockets (raw sockets); requests and frames are parsed here.
//
// One manager per thread: mg_mgr_poll() runs on the thread that owns the manager, and every
// event handler runs there, on the kernel's CPU. The poll wait itself runs off the CPU. Other
// threads reach a connection only through mg_wakeup().
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#define MG_DATA_SIZE (8u * sizeof(void*))  // user area: eight words, 32 bytes on the device
#define MG_MAX_HTTP_HEADERS 30u    // more headers than this: 400
#define MG_HTTP_HEAD_MAX 8192u     // request line and headers; more: 431
#define MG_BODY_MAX_DEFAULT 4096u  // request body limit until a handler sets c->body_max
#define MG_WS_MESSAGE_MAX 65536u   // largest WebSocket message accepted
#define MG_RECV_MAX (1u << 20)     // unconsumed receive bytes before the connection is closed

// ---- Strings ---------------------------------------------------------------------------------

struct mg_str {
    const char* buf;
    size_t len;
};

// The function shares the record's name, as callers expect.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
struct mg_str mg_str(const char* text);  // null gives {null, 0}
#pragma GCC diagnostic pop
struct mg_str mg_str_n(const char* buf, size_t len);
int mg_strcmp(struct mg_str a, struct mg_str b);      // memcmp order, shorter first
int mg_strcasecmp(struct mg_str a, struct mg_str b);  // ASCII case-insensitive

// Glob match of the whole string: '?' one character, '*' and '#' any run of characters
// (slashes included), so "*/version" matches every path that ends in "/version". Captures are
// not kept: caps, when given, receives one empty entry.
bool mg_match(struct mg_str str, struct mg_str pattern, struct mg_str* caps);

// Percent-decodes src into dst (zero-terminated). With `is_form`, '+' becomes a space.
// Returns the decoded length, or -1 when dst is too small or an escape is malformed.
int mg_url_decode(const char* src, size_t src_len, char* dst, size_t dst_len, bool is_form);

// ---- Formatting ------------------------------------------------------------------------------

// Character sink and the signature of %M printers: a printer takes its own arguments from `ap`
// and returns the number of characters it wrote.
typedef void (*mg_pfn_t)(char c, void* param);
typedef size_t (*mg_pm_t)(mg_pfn_t out, void* param, va_list* ap);

// printf with one extension: %M takes an mg_pm_t and then that printer's arguments.
size_t mg_vxprintf(mg_pfn_t out, void* param, const char* fmt, va_list* ap);
size_t mg_xprintf(mg_pfn_t out, void* param, const char* fmt, ...);

// %M printers: Base64 of (int length, const void* data); a JSON string with quotes and
// escapes of (const char* text) (mg_print_esc: (int length or 0 for zero-terminated, text)).
size_t mg_print_base64(mg_pfn_t out, void* param, va_list* ap);
size_t mg_print_esc(mg_pfn_t out, void* param, va_list* ap);

// ---- Buffers ---------------------------------------------------------------------------------

struct mg_iobuf {
    unsigned char* buf;
    size_t size;  // allocated
    size_t len;   // used
};

// Appends (offset = len) or inserts `len` bytes; returns the bytes added.
size_t mg_iobuf_add(struct mg_iobuf* io, size_t offset, const void* data, size_t len);
// Removes `len` bytes at `offset`; returns the bytes removed.
size_t mg_iobuf_del(struct mg_iobuf* io, size_t offset, size_t len);
void mg_iobuf_free(struct mg_iobuf* io);

// ---- Managers and connections ------------------------------------------------------------------

enum {
    MG_EV_ERROR,      // const char* message
    MG_EV_OPEN,       // connection created
    MG_EV_POLL,       // every poll; uint64_t* now (ms tick)
    MG_EV_ACCEPT,     // accepted by a listener
    MG_EV_READ,       // long* bytes just received into c->recv
    MG_EV_WRITE,      // long* bytes just sent
    MG_EV_CLOSE,      // about to be freed
    MG_EV_HTTP_HDRS,  // struct mg_http_message*: headers complete, body not yet
    MG_EV_HTTP_MSG,   // struct mg_http_message*: whole request
    MG_EV_WS_OPEN,    // struct mg_http_message*: upgrade done
    MG_EV_WS_MSG,     // struct mg_ws_message*: text or binary message
    MG_EV_WS_CTL,     // struct mg_ws_message*: ping, pong or close frame
    MG_EV_WAKEUP,     // struct mg_str*: data posted by mg_wakeup
    MG_EV_USER,
};

struct mg_connection;
typedef void (*mg_event_handler_t)(struct mg_connection* c, int ev, void* ev_data);

// IPv4 address; port in host byte order.
struct mg_addr {
    uint8_t ip[4];
    uint16_t port;
};

struct mg_mgr;
struct MgConnHost;  // the layer's private part

struct mg_connection {
    struct mg_connection* next;
    struct mg_mgr* mgr;
    unsigned long id;         // unique within the manager, never reused
    struct mg_addr loc;       // local address (the interface the client reached)
    struct mg_addr rem;       // the client
    struct mg_iobuf recv;     // bytes received and not yet consumed
    struct mg_iobuf send;     // bytes waiting to be sent
    mg_event_handler_t fn;    // the user's event handler
    void* fn_data;
    mg_event_handler_t pfn;   // protocol handler (HTTP); null once a handler takes over
    void* pfn_data;
    size_t body_max;          // longest request body accepted (default MG_BODY_MAX_DEFAULT)
    alignas(8) char data[MG_DATA_SIZE];  // user area, zero at first
    unsigned is_listening : 1;
    unsigned is_accepted : 1;
    unsigned is_websocket : 1;
    unsigned is_draining : 1;  // close once `send` is empty; further input is discarded
    unsigned is_closing : 1;   // close now
    struct MgConnHost* host;
};

// Creates a manager for the calling thread. Sockets open only at mg_http_listen.
void mg_mgr_init(struct mg_mgr** mgr);
// Closes every connection (MG_EV_CLOSE each) and frees the manager.
void mg_mgr_free(struct mg_mgr* mgr);

// Waits up to `ms` for network activity, wake-ups or timers (off the CPU), then runs the
// handlers (on it). Call from the owning thread, a kernel task.
void mg_mgr_poll(struct mg_mgr* mgr, int ms);

// Wake-ups are always ready; kept for the interface's sake. Returns true.
bool mg_wakeup_init(struct mg_mgr* mgr);

// From any thread: delivers a copy of `buf` to connection `id` as MG_EV_WAKEUP on the owning
// thread. A wake-up for a connection that has gone is dropped. Returns false only when the
// manager is being freed.
bool mg_wakeup(struct mg_mgr* mgr, unsigned long id, const void* buf, size_t len);

// Appends to c->send; returns true.
bool mg_send(struct mg_connection* c, const void* buf, size_t len);
size_t mg_printf(struct mg_connection* c, const char* fmt, ...);
size_t mg_vprintf(struct mg_connection* c, const char* fmt, va_list* ap);

// The first connection with this id, or null.
struct mg_connection* mg_connection_find(struct mg_mgr* mgr, unsigned long id);

// Connections of the manager (for walks); null-terminated list through `next`.
struct mg_connection* mg_mgr_connections(struct mg_mgr* mgr);

// ---- Host interfaces -------------------------------------------------------------------------

// The host stands in for the device's network interfaces with loopback addresses: a listener
// on all interfaces ("0.0.0.0", port 80 by default) binds the simulator's HTTP address and port,
// and every interface address added here on the same port.
void mg_host_interface_add(const uint8_t ip[4]);
void mg_host_interfaces_clear(void);

// The port the last listener of `mgr` bound (useful with port 0); 0 when none.
uint16_t mg_mgr_listen_port(struct mg_mgr* mgr);

// ---- Timers ----------------------------------------------------------------------------------

#define MG_TIMER_ONCE 0u
#define MG_TIMER_REPEAT 1u
#define MG_TIMER_RUN_NOW 2u

struct mg_timer;
// Runs fn(arg) on the owning thread every `ms` (kernel ticks) or once.
struct mg_timer* mg_timer_add(
    struct mg_mgr* mgr, uint64_t ms, unsigned flags, void (*fn)(void* arg), void* arg);
void mg_timer_free(struct mg_mgr* mgr, struct mg_timer* timer);

// ---- HTTP --------------------------------------------------------------------------------------

struct mg_http_header {
    struct mg_str name;
    struct mg_str value;
};

struct mg_http_message {
    struct mg_str method;   // "GET"
    struct mg_str uri;      // the path, percent-decoded and normalised ("/a/../b" is "/b")
    struct mg_str raw_uri;  // the path as sent
    struct mg_str query;    // after '?', as sent
    struct mg_str proto;    // "HTTP/1.1"
    struct mg_http_header headers[MG_MAX_HTTP_HEADERS];
    struct mg_str body;     // complete only in MG_EV_HTTP_MSG
    struct mg_str head;     // request line and headers, with the blank line
    struct mg_str message;  // head and body
};

// Parses the head at the start of `buf`. Returns the head length, 0 when incomplete, -1 when
// malformed. `uri_storage` receives the decoded path that hm->uri points to.
int mg_http_parse(const char* buf, size_t len, struct mg_http_message* hm, char* uri_storage,
                  size_t uri_storage_len);

// Case-insensitive header lookup; null when absent.
struct mg_str* mg_http_get_header(struct mg_http_message* hm, const char* name);

// Value of `name` in a query string, percent-decoded into dst (at most dst_len - 1 characters).
// Returns its length, or: -1 bad source, -2 bad destination, -3 too long or malformed
// (dst holds ""), -4 absent.
int mg_http_get_var(const struct mg_str* query, const char* name, char* dst, size_t dst_len);

// Content-Length of the request (0 when absent); -1 when malformed.
long long mg_http_content_length(struct mg_http_message* hm);

// Sends "HTTP/1.1 <code> <reason>\r\n<headers>Content-Length: <n>\r\n\r\n<body>", with the body
// formatted as by mg_xprintf (so %M works).
void mg_http_reply(struct mg_connection* c, int code, const char* headers, const char* fmt, ...);

const char* mg_http_status_code_str(int code);

// File operations for mg_http_serve_dir; paths are the device's.
struct mg_fs {
    // Returns MG_FS_READ | MG_FS_WRITE | MG_FS_DIR flags, 0 when the path does not exist.
    int (*st)(const char* path, size_t* size, uint32_t* mtime);
    void (*ls)(const char* path, void (*fn)(const char* name, void* arg), void* arg);
    void* (*op)(const char* path, int flags);  // MG_FS_READ or MG_FS_WRITE
    void (*cl)(void* fd);
    size_t (*rd)(void* fd, void* buf, size_t len);
    size_t (*wr)(void* fd, const void* buf, size_t len);
    size_t (*sk)(void* fd, size_t offset);  // from the start
    bool (*mv)(const char* from, const char* to);
    bool (*rm)(const char* path);
    bool (*mk)(const char* path);
};
#define MG_FS_READ 1
#define MG_FS_WRITE 2
#define MG_FS_DIR 4

struct mg_http_serve_opts {
    const char* root_dir;       // folder the request path is served from
    const char* extra_headers;  // added to every answer
    const char* mime_types;     // "ext=type,ext2=type2" ahead of the built-in table
    struct mg_fs* fs;
};

// Serves hm->uri below opts->root_dir ("index.html" for a folder); 404 when absent.
void mg_http_serve_dir(struct mg_connection* c, struct mg_http_message* hm,
                       const struct mg_http_serve_opts* opts);
// Serves one file.
void mg_http_serve_file(struct mg_connection* c, struct mg_http_message* hm, const char* path,
                        const struct mg_http_serve_opts* opts);

// Listens on "http://ADDRESS[:PORT]" (port 80 by default). Returns the listening connection
// (of the first address), or null on failure.
struct mg_connection* mg_http_listen(struct mg_mgr* mgr, const char* url, mg_event_handler_t fn,
                                     void* fn_data);

// ---- WebSocket ---------------------------------------------------------------------------------

#define WEBSOCKET_OP_CONTINUE 0
#define WEBSOCKET_OP_TEXT 1
#define WEBSOCKET_OP_BINARY 2
#define WEBSOCKET_OP_CLOSE 8
#define WEBSOCKET_OP_PING 9
#define WEBSOCKET_OP_PONG 10

struct mg_ws_message {
    struct mg_str data;
    uint8_t flags;  // the first byte of the (last) frame: FIN bit and opcode
};

// Answers an upgrade request with 101 (extra headers from fmt, may be null) and turns the
// connection into a WebSocket; MG_EV_WS_OPEN follows. Without "Sec-WebSocket-Key": 426.
void mg_ws_upgrade(struct mg_connection* c, struct mg_http_message* hm, const char* fmt, ...);

// Sends one unmasked frame; returns the bytes queued.
size_t mg_ws_send(struct mg_connection* c, const void* buf, size_t len, int op);

// ---- Base64 ------------------------------------------------------------------------------------

// Encodes into dst (zero-terminated); returns the length, 0 when dst is too small.
size_t mg_base64_encode(const unsigned char* src, size_t len, char* dst, size_t dst_len);

// Managers, connections, the poll loop over libwebsockets' raw sockets, timers and wake-ups.
//
// libwebsockets' callbacks run inside lws_service(), off the kernel's CPU: they only move bytes
// between sockets and the connections' buffers and note what happened. Once lws_service()
// returns, mg_mgr_poll() is back on the CPU and runs the event handlers.
#include <arpa/inet.h>
#include <libwebsockets.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "network/mg/mg.h"
#include "network/mg/mg_i.h"
#include "zova_hal/options/zova_hal_options.h"

namespace {

// These addresses are shared by every manager and may be changed from any thread, hence the mutex;
// mg_listen_urls reads them when a listener binds all interfaces.
std::mutex g_interfaces_mutex;
std::vector<std::array<uint8_t, 4>> g_interfaces;

int mg_lws_callback(struct lws* wsi, enum lws_callback_reasons reason, void* user, void* in, size_t len);

// Each listener vhost adopts accepted sockets into this raw protocol, so all socket events reach
// mg_lws_callback.
const struct lws_protocols mg_lws_protocols[] = {
    {"zez-raw", mg_lws_callback, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

void addr_from_sockaddr(const sockaddr_in& sa, struct mg_addr* addr) {
    memcpy(addr->ip, &sa.sin_addr.s_addr, 4);
    addr->port = ntohs(sa.sin_port);
}

// Off the CPU: a new socket from a listener.
void on_adopt(struct mg_mgr* mgr, struct lws* wsi) {
    // The listener is found by the vhost that accepted the socket. With no match, no connection is
    // made, and later callbacks see null user data.
    struct mg_connection* listener = nullptr;
    for(const MgListener& l : mgr->listeners) {
        if(l.vhost == lws_get_vhost(wsi)) listener = l.conn;
    }
    if(listener == nullptr) return;
    // The new connection takes over both handlers and their data, so HTTP parsing and the user's
    // handler run on it as they were set up on the listener.
    auto* c = mg_connection_alloc(mgr);
    c->fn = listener->fn;
    c->fn_data = listener->fn_data;
    c->pfn = listener->pfn;
    c->pfn_data = listener->pfn_data;
    c->is_accepted = 1;
    c->host->wsi = wsi;
    // MG_EV_OPEN and MG_EV_ACCEPT are only noted here; mg_mgr_poll raises them on the CPU after
    // the wait.
    c->host->accept_pending = true;
    int fd = lws_get_socket_fd(wsi);
    sockaddr_in sa{};
    socklen_t sl = sizeof(sa);
    if(::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &sl) == 0) addr_from_sockaddr(sa, &c->loc);
    sl = sizeof(sa);
    if(::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &sl) == 0) addr_from_sockaddr(sa, &c->rem);
    // Links the socket to the connection, so later callbacks find it through the opaque user data.
    lws_set_opaque_user_data(wsi, c);
}

// Off the CPU: sends what is queued, then closes when asked to. Returns -1 to close.
int on_writeable(struct mg_mgr* mgr, struct mg_connection* c) {
    // is_closing wins over queued bytes: -1 makes libwebsockets close the socket, and RAW_CLOSE
    // then marks the connection closed.
    if(c->is_closing) return -1;
    if(c->send.len > 0) {
        // At most 64 KiB goes per callback, staged behind LWS_PRE bytes in the manager's buffer.
        // For example, 100000 queued bytes leave as 65536 now and 34464 on the next writeable
        // callback.
        size_t n = std::min<size_t>(c->send.len, 65536);
        mgr->stage.resize(LWS_PRE + n);
        memcpy(mgr->stage.data() + LWS_PRE, c->send.buf, n);
        int written = lws_write(c->host->wsi, mgr->stage.data() + LWS_PRE, n, LWS_WRITE_RAW);
        if(written < static_cast<int>(n)) return -1;
        mg_iobuf_del(&c->send, 0, n);
        // sent_new adds up the sent bytes for the MG_EV_WRITE that the next handler pass raises.
        c->host->sent_new += n;
    }
    // A draining connection closes only once nothing is queued and no file answer is still open,
    // since file_pump may queue more.
    if(c->send.len > 0) {
        lws_callback_on_writable(c->host->wsi);
    } else if(c->is_draining && c->host->file == nullptr) {
        return -1;
    }
    return 0;
}

int mg_lws_callback(struct lws* wsi, enum lws_callback_reasons reason, void* user, void* in, size_t len) {
    (void)user;
    auto* mgr = static_cast<struct mg_mgr*>(lws_context_user(lws_get_context(wsi)));
    // mgr is the context's user pointer set in mg_mgr_init; c is null until on_adopt links the
    // socket and again after RAW_CLOSE.
    auto* c = static_cast<struct mg_connection*>(lws_get_opaque_user_data(wsi));
    switch(reason) {
    case LWS_CALLBACK_RAW_ADOPT:
        if(mgr) on_adopt(mgr, wsi);
        break;
    case LWS_CALLBACK_RAW_RX:
        // Input on a closing or draining connection is dropped; rx_new counts bytes for the next
        // MG_EV_READ.
        if(c && !c->is_closing && !c->is_draining && len > 0) {
            mg_iobuf_add(&c->recv, c->recv.len, in, len);
            c->host->rx_new += len;
        }
        break;
    case LWS_CALLBACK_RAW_WRITEABLE:
        if(c == nullptr) return -1;
        return on_writeable(mgr, c);
    case LWS_CALLBACK_RAW_CLOSE:
        if(c) {
            // The close is only flagged; mg_mgr_poll raises MG_EV_CLOSE and frees the connection
            // later. Clearing wsi and the user data keeps both sides from reaching the destroyed
            // socket.
            c->host->closed = true;
            c->host->wsi = nullptr;
            lws_set_opaque_user_data(wsi, nullptr);
        }
        break;
    default:
        break;
    }
    return 0;
}

// The scheduled callback does nothing; it only bounds how long lws_service waits.
void sul_noop(lws_sorted_usec_list_t* sul) {
    (void)sul;
}

// The protocol handler sees each event before the user's handler.
void call(struct mg_connection* c, int ev, void* ev_data) {
    if(c->pfn) c->pfn(c, ev, ev_data);
    if(c->fn) c->fn(c, ev, ev_data);
}

// Unlinks c through the pointer to its predecessor's next, closes an unfinished file answer,
// detaches the socket so callbacks no longer find c, then frees buffers, host part and connection.
void connection_free(struct mg_mgr* mgr, struct mg_connection* c) {
    for(struct mg_connection** p = &mgr->conns; *p; p = &(*p)->next) {
        if(*p == c) {
            *p = c->next;
            break;
        }
    }
    if(c->host->file && c->host->fs) c->host->fs->cl(c->host->file);
    if(c->host->wsi) lws_set_opaque_user_data(c->host->wsi, nullptr);
    mg_iobuf_free(&c->recv);
    mg_iobuf_free(&c->send);
    delete c->host;
    delete c;
}

// On the CPU: keeps a file answer's bytes flowing without holding the whole file.
void file_pump(struct mg_connection* c) {
    MgConnHost* h = c->host;
    char chunk[8192];
    // Reads 8 KiB at a time while less than 32 KiB is queued, so a file answer never buffers more
    // than about 40 KiB. For example, 20000 bytes left go as 8192, 8192 and 3616, and the file is
    // then closed.
    while(h->file && c->send.len < 32768 && !c->is_closing) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(h->file_left, sizeof(chunk)));
        size_t got = want ? h->fs->rd(h->file, chunk, want) : 0;
        // A read that returns nothing while bytes remain leaves Content-Length unmet, so the
        // connection closes; the mg_send of zero bytes below adds nothing.
        if(want > 0 && got == 0) {
            c->is_closing = 1;  // the promised length cannot be kept
        }
        mg_send(c, chunk, got);
        h->file_left -= got;
        if(h->file_left == 0 || c->is_closing) {
            h->fs->cl(h->file);
            h->file = nullptr;
            // rx_new = 1 keeps the next poll from waiting and raises MG_EV_READ for them.
            if(c->recv.len > 0) h->rx_new = 1;  // requests that waited behind the file
        }
    }
}

void run_timers(struct mg_mgr* mgr) {
    uint64_t now = kernel_tick_get();
    // The loop indexes rather than iterates, because a callback may add timers. A repeating timer
    // is rescheduled from now, so a late run brings no catch-up runs.
    for(size_t i = 0; i < mgr->timers.size(); i++) {
        struct mg_timer* t = mgr->timers[i];
        if(t->removed || now < t->due) continue;
        if(t->flags & MG_TIMER_REPEAT) {
            t->due = now + t->period;
        } else {
            t->removed = true;
        }
        t->fn(t->arg);
    }
    // Removed timers are deleted only after the walk, so a callback may free any timer, itself
    // included, without breaking the loop.
    auto gone = std::remove_if(mgr->timers.begin(), mgr->timers.end(), [](struct mg_timer* t) {
        if(!t->removed) return false;
        delete t;
        return true;
    });
    mgr->timers.erase(gone, mgr->timers.end());
}

void run_wakeups(struct mg_mgr* mgr) {
    std::vector<MgWakeup> wakeups;
    {
        std::lock_guard lock(mgr->wakeup_mutex);
        // The queue is swapped out under the lock, so handlers run without holding it, and
        // wake-ups they post wait for the next poll.
        wakeups.swap(mgr->wakeups);
    }
    for(MgWakeup& w : wakeups) {
        struct mg_connection* c = mg_connection_find(mgr, w.id);
        if(c == nullptr || c->host->closed || c->is_closing) continue;  // gone: dropped
        struct mg_str data = mg_str_n(w.data.data(), w.data.size());
        call(c, MG_EV_WAKEUP, &data);
    }
}

}  // namespace

struct mg_connection* mg_connection_alloc(struct mg_mgr* mgr) {
    auto* c = new mg_connection{};
    c->host = new MgConnHost{};
    c->mgr = mgr;
    // Ids start at 1 and only grow; new connections go to the head of the list.
    c->id = ++mgr->next_id;
    c->body_max = MG_BODY_MAX_DEFAULT;
    c->next = mgr->conns;
    mgr->conns = c;
    return c;
}

void mg_mgr_init(struct mg_mgr** out) {
    static std::once_flag quiet;
    // The library's logging is silenced once per process, whatever number of managers is made.
    std::call_once(quiet, [] { lws_set_log_level(0, nullptr); });
    auto* mgr = new mg_mgr{};
    lws_context_creation_info info{};
    info.port = CONTEXT_PORT_NO_LISTEN;
    // The context listens on nothing itself; each listener adds its own vhost later. user = mgr
    // lets the callbacks find the manager.
    info.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
    info.protocols = mg_lws_protocols;
    info.user = mgr;
    info.fd_limit_per_thread = 1024;
    info.count_threads = 1;
    mgr->ctx = lws_create_context(&info);
    if(mgr->ctx == nullptr) abort();
    *out = mgr;
}

void mg_mgr_free(struct mg_mgr* mgr) {
    {
        std::lock_guard lock(mgr->wakeup_mutex);
        // freeing is set under the wake-up lock first, so mg_wakeup from other threads refuses
        // from then on.
        mgr->freeing = true;
    }
    while(mgr->conns) {
        struct mg_connection* c = mgr->conns;
        call(c, MG_EV_CLOSE, nullptr);
        connection_free(mgr, c);
    }
    // Pending timers are deleted without running.
    for(struct mg_timer* t : mgr->timers) delete t;
    lws_sul_cancel(&mgr->sul);
    lws_context_destroy(mgr->ctx);
    delete mgr;
}

bool mg_wakeup_init(struct mg_mgr* mgr) {
    (void)mgr;
    return true;
}

bool mg_wakeup(struct mg_mgr* mgr, unsigned long id, const void* buf, size_t len) {
    {
        std::lock_guard lock(mgr->wakeup_mutex);
        if(mgr->freeing) return false;
        const auto* bytes = static_cast<const char*>(buf);
        // The data is copied under the lock; a null buf posts empty data whatever len is.
        mgr->wakeups.push_back(MgWakeup{id, std::string(bytes, bytes ? len : 0)});
    }
    // Interrupts a wait inside lws_service, so the wake-up runs without waiting for the timeout.
    lws_cancel_service(mgr->ctx);
    return true;
}

void mg_mgr_poll(struct mg_mgr* mgr, int ms) {
    // A negative ms counts as 0. The wait shrinks to the earliest due timer, so ms = 100 with a
    // timer due in 30 ms waits 30 ms, and it drops to 0 when work is already noted.
    uint64_t wait_ms = ms < 0 ? 0 : static_cast<uint64_t>(ms);
    uint64_t now = kernel_tick_get();
    for(struct mg_timer* t : mgr->timers) {
        wait_ms = std::min<uint64_t>(wait_ms, t->due > now ? t->due - now : 0);
    }
    for(struct mg_connection* c = mgr->conns; c; c = c->next) {
        if(c->host->rx_new || c->host->accept_pending || c->host->closed) wait_ms = 0;
    }
    {
        std::lock_guard lock(mgr->wakeup_mutex);
        if(!mgr->wakeups.empty()) wait_ms = 0;
    }
    {
        // The wait: off the CPU. Callbacks in here only move bytes (see mg_lws_callback).
        KernelOffCpu off_cpu;
        // 0 ms becomes 1 µs, so lws_service still returns at once.
        lws_sul_schedule(mgr->ctx, 0, &mgr->sul, sul_noop,
                         static_cast<lws_usec_t>(wait_ms == 0 ? 1 : wait_ms * 1000));
        lws_service(mgr->ctx, 0);
    }

    run_wakeups(mgr);
    for(struct mg_connection *c = mgr->conns, *next; c; c = next) {
        next = c->next;
        MgConnHost* h = c->host;
        // Per connection, events run in this order: OPEN and ACCEPT, WRITE, READ, POLL, then the
        // file refill.
        if(h->accept_pending) {
            h->accept_pending = false;
            call(c, MG_EV_OPEN, nullptr);
            call(c, MG_EV_ACCEPT, nullptr);
        }
        if(h->sent_new) {
            long n = static_cast<long>(h->sent_new);
            h->sent_new = 0;
            call(c, MG_EV_WRITE, &n);
        }
        if(h->rx_new && !h->closed) {
            long n = static_cast<long>(h->rx_new);
            h->rx_new = 0;
            call(c, MG_EV_READ, &n);
            // What the handler left unread on a draining or closing connection is thrown away;
            // more than MG_RECV_MAX unread bytes closes the connection.
            if(c->is_draining || c->is_closing) mg_iobuf_del(&c->recv, 0, c->recv.len);
            if(c->recv.len > MG_RECV_MAX) c->is_closing = 1;
        }
        // Listeners receive no MG_EV_POLL.
        if(!c->is_listening) {
            uint64_t tick = kernel_tick_get();
            call(c, MG_EV_POLL, &tick);
        }
        file_pump(c);
    }
    run_timers(mgr);
    for(struct mg_connection *c = mgr->conns, *next; c; c = next) {
        next = c->next;
        MgConnHost* h = c->host;
        // next is saved before the connection can be freed. A surviving connection with bytes to
        // send or a close pending asks for a writeable callback, where on_writeable sends or
        // closes during the next wait.
        if(h->closed) {
            call(c, MG_EV_CLOSE, nullptr);
            connection_free(mgr, c);
        } else if(h->wsi && (c->send.len > 0 || c->is_closing || c->is_draining)) {
            lws_callback_on_writable(h->wsi);
        }
    }
}

bool mg_send(struct mg_connection* c, const void* buf, size_t len) {
    // Nothing is sent here; the bytes leave in a later poll's wait through on_writeable.
    mg_iobuf_add(&c->send, c->send.len, buf, len);
    return true;
}

// The mg_vxprintf sink: each character is appended to the end of the iobuf.
static void iobuf_out(char ch, void* param) {
    auto* io = static_cast<struct mg_iobuf*>(param);
    mg_iobuf_add(io, io->len, &ch, 1);
}

size_t mg_vprintf(struct mg_connection* c, const char* fmt, va_list* ap) {
    return mg_vxprintf(iobuf_out, &c->send, fmt, ap);
}

size_t mg_printf(struct mg_connection* c, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    size_t n = mg_vprintf(c, fmt, &ap);
    va_end(ap);
    return n;
}

struct mg_connection* mg_connection_find(struct mg_mgr* mgr, unsigned long id) {
    for(struct mg_connection* c = mgr->conns; c; c = c->next) {
        if(c->id == id) return c;
    }
    return nullptr;
}

struct mg_connection* mg_mgr_connections(struct mg_mgr* mgr) {
    return mgr->conns;
}

void mg_host_interface_add(const uint8_t ip[4]) {
    std::lock_guard lock(g_interfaces_mutex);
    std::array<uint8_t, 4> a = {ip[0], ip[1], ip[2], ip[3]};
    // An address already present is not added twice.
    if(std::find(g_interfaces.begin(), g_interfaces.end(), a) == g_interfaces.end()) g_interfaces.push_back(a);
}

void mg_host_interfaces_clear(void) {
    std::lock_guard lock(g_interfaces_mutex);
    g_interfaces.clear();
}

uint16_t mg_mgr_listen_port(struct mg_mgr* mgr) {
    return mgr->listen_port;
}

struct mg_timer* mg_timer_add(
    struct mg_mgr* mgr, uint64_t ms, unsigned flags, void (*fn)(void* arg), void* arg) {
    auto* t = new mg_timer{};
    t->period = ms;
    t->flags = flags;
    t->fn = fn;
    t->arg = arg;
    // With MG_TIMER_RUN_NOW the first run comes at the next run_timers; after that the period is
    // ms ticks.
    t->due = kernel_tick_get() + ((flags & MG_TIMER_RUN_NOW) ? 0 : ms);
    mgr->timers.push_back(t);
    return t;
}

void mg_timer_free(struct mg_mgr* mgr, struct mg_timer* timer) {
    (void)mgr;
    if(timer) timer->removed = true;  // swept after the current timer walk
}

// ---- Listening -------------------------------------------------------------------------------

static bool listen_one(struct mg_mgr* mgr, const std::string& address, uint16_t port,
                       struct mg_connection* listener) {
    lws_context_creation_info info{};
    // Vhost names come from the count of listeners so far: zez-0, zez-1 and so on.
    std::string name = "zez-" + std::to_string(mgr->listeners.size());
    info.port = port;
    info.iface = address.c_str();
    info.protocols = mg_lws_protocols;
    info.vhost_name = name.c_str();
    // Accepted sockets are adopted as raw sockets of the zez-raw protocol, and IPv6 is left out.
    info.options = LWS_SERVER_OPTION_ADOPT_APPLY_LISTEN_ACCEPT_CONFIG | LWS_SERVER_OPTION_DISABLE_IPV6;
    info.listen_accept_role = "raw-skt";
    info.listen_accept_protocol = "zez-raw";
    struct lws_vhost* vhost = lws_create_vhost(mgr->ctx, &info);
    if(vhost == nullptr) return false;
    // The port actually bound, which differs from port when port is 0.
    int bound = lws_get_vhost_listen_port(vhost);
    mgr->listeners.push_back(MgListener{vhost, listener});
    mgr->listen_port = static_cast<uint16_t>(bound);
    std::string banner = "HTTP server on " + address + ":" + std::to_string(bound) + "\n";
    // The banner goes to standard output through write(), repeated over partial writes and dropped
    // on error.
    for(size_t written = 0; written < banner.size();) {
        ssize_t n = ::write(STDOUT_FILENO, banner.data() + written, banner.size() - written);
        if(n <= 0) break;
        written += static_cast<size_t>(n);
    }
    return true;
}

struct mg_connection* mg_listen_urls(struct mg_mgr* mgr, const char* url, mg_event_handler_t pfn,
                                     mg_event_handler_t fn, void* fn_data) {
    std::string text = url;
    size_t scheme = text.find("://");
    std::string rest = scheme == std::string::npos ? text : text.substr(scheme + 3);
    std::string host = rest;
    long port = 80;
    if(size_t colon = rest.rfind(':'); colon != std::string::npos) {
        host = rest.substr(0, colon);
        char* end = nullptr;
        port = strtol(rest.c_str() + colon + 1, &end, 10);
        // Trailing characters or a value out of range reject the URL, as with ":80x" or ":70000";
        // an empty port after the colon parses as 0.
        if(*end != '\0' || port < 0 || port > 65535) return nullptr;
    }
    std::vector<std::string> addresses;
    if(host == "0.0.0.0" || host.empty()) {
        // All of the device's interfaces: on the host, the simulator's address and port and
        // the addresses of the modelled interfaces.
        const ZovaHalOptions* options = zova_hal_options_get();
        // Port 80, given or by default, maps to the simulator's configured port. The simulator's
        // address comes first, followed by each interface address other than it.
        if(port == 80) port = options->http_port;
        addresses.push_back(options->http_address);
        std::lock_guard lock(g_interfaces_mutex);
        for(const auto& ip : g_interfaces) {
            char a[16];
            snprintf(a, sizeof(a), "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
            if(addresses[0] != a) addresses.push_back(a);
        }
    } else {
        addresses.push_back(host);
    }
    auto* listener = mg_connection_alloc(mgr);
    // The listener is a connection flagged as listening, and accepted connections copy its
    // handlers.
    listener->is_listening = 1;
    listener->fn = fn;
    listener->fn_data = fn_data;
    listener->pfn = pfn;
    uint16_t chosen = static_cast<uint16_t>(port);
    for(const std::string& address : addresses) {
        if(!listen_one(mgr, address, chosen, listener)) {
            if(address == addresses[0]) {
                connection_free(mgr, listener);
                return nullptr;
            }
            continue;  // a modelled interface that cannot be bound: the rest still serve
        }
        // Later addresses reuse the port the previous one bound, so with port 0 every interface
        // shares the port the system chose. Only the first address's failure frees the listener
        // and returns null.
        chosen = mgr->listen_port;
    }
    return listener;
}

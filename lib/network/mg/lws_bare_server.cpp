// A bare libwebsockets HTTP server answering GET /api/version with the same bytes as the
// device: the yardstick of scripts/bench.sh. Prints its port, serves until killed.
#include <libwebsockets.h>

#include <cstdio>
#include <cstring>

namespace {

// sizeof(body) - 1 leaves out the terminator; it is used both for Content-Length and for the
// write, so the two always agree.
const char body[] = "{\"api_semver\":\"0.3.0\"}\n";

int callback(struct lws* wsi, enum lws_callback_reasons reason, void* user, void* in, size_t len) {
    (void)user;
    (void)in;
    (void)len;
    switch(reason) {
    case LWS_CALLBACK_HTTP: {
        // libwebsockets needs LWS_PRE free bytes ahead of what it writes; end keeps the headers
        // one byte short of the buffer.
        unsigned char buf[LWS_PRE + 1024];
        unsigned char* start = &buf[LWS_PRE];
        unsigned char* p = start;
        unsigned char* end = &buf[sizeof(buf) - 1];
        const char* cors[][2] = {{"Access-Control-Allow-Origin:", "*"},
                                 {"Access-Control-Allow-Methods:", "GET, POST, PUT, DELETE"},
                                 {"Access-Control-Allow-Headers:", "*"}};
        // A nonzero return from any header helper means the buffer ran out, and returning 1 closes
        // the connection.
        if(lws_add_http_header_status(wsi, HTTP_STATUS_OK, &p, end)) return 1;
        for(const auto& h : cors) {
            if(lws_add_http_header_by_name(wsi, reinterpret_cast<const unsigned char*>(h[0]),
                                           reinterpret_cast<const unsigned char*>(h[1]),
                                           static_cast<int>(strlen(h[1])), &p, end)) {
                return 1;
            }
        }
        if(lws_add_http_header_by_token(wsi, WSI_TOKEN_HTTP_CONTENT_TYPE,
                                        reinterpret_cast<const unsigned char*>("application/json"), 16, &p, end) ||
           lws_add_http_header_content_length(wsi, sizeof(body) - 1, &p, end) ||
           lws_finalize_write_http_header(wsi, start, &p, end)) {
            return 1;
        }
        // Only the headers are written here; the body follows in the HTTP_WRITEABLE callback this
        // requests.
        lws_callback_on_writable(wsi);
        return 0;
    }
    case LWS_CALLBACK_HTTP_WRITEABLE: {
        unsigned char buf[LWS_PRE + sizeof(body)];
        memcpy(&buf[LWS_PRE], body, sizeof(body) - 1);
        // The body is copied behind LWS_PRE bytes and sent as the final write of the answer; a
        // short write closes the connection.
        if(lws_write(wsi, &buf[LWS_PRE], sizeof(body) - 1, LWS_WRITE_HTTP_FINAL) != sizeof(body) - 1) return 1;
        // A nonzero result means the connection cannot be kept for another request, and -1 closes
        // it.
        if(lws_http_transaction_completed(wsi)) return -1;
        return 0;
    }
    default:
        break;
    }
    // Every other reason goes to the library's default HTTP handling.
    return lws_callback_http_dummy(wsi, reason, user, in, len);
}

// libwebsockets reads the list up to the all-null entry.
const struct lws_protocols protocols[] = {
    {"http", callback, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

}  // namespace

int main() {
    lws_set_log_level(0, nullptr);
    lws_context_creation_info info{};
    // Port 0 lets the system choose a free port; the bound port is read back from the default
    // vhost below.
    info.port = 0;
    info.iface = "127.0.0.1";
    info.protocols = protocols;
    info.options = LWS_SERVER_OPTION_DISABLE_IPV6;
    struct lws_context* context = lws_create_context(&info);
    if(context == nullptr) return 1;
    struct lws_vhost* vhost = lws_get_vhost_by_name(context, "default");
    printf("Bare server on 127.0.0.1:%d\n", vhost ? lws_get_vhost_listen_port(vhost) : 0);
    // The flush lets a script reading a pipe see the port at once.
    fflush(stdout);
    // Services until lws_service reports an error.
    while(lws_service(context, 0) >= 0) {
    }
    lws_context_destroy(context);
    return 0;
}

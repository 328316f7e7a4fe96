// HTTP/1.1 server protocol, replies, static files and WebSocket framing.
#include <mbedtls/sha1.h>

#include <cstring>
#include <string>

#include "network/mg/mg.h"
#include "network/mg/mg_i.h"

namespace {

void mg_http_pfn(struct mg_connection* c, int ev, void* ev_data);

// Pairs an HTTP status code with the reason phrase that goes into the status line.
struct StatusText {
    int code;
    const char* text;
};

// Lookup table for mg_http_status_code_str, which scans it in order. A code that is not listed
// falls back to "OK".
const StatusText status_texts[] = {
    {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"},
    {202, "Accepted"}, {204, "No Content"}, {206, "Partial Content"}, {301, "Moved Permanently"},
    {302, "Found"}, {304, "Not Modified"}, {400, "Bad Request"}, {401, "Unauthorized"},
    {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"}, {408, "Request Timeout"},
    {409, "Conflict"}, {411, "Length Required"}, {413, "Payload Too Large"},
    {415, "Unsupported Media Type"}, {423, "Locked"}, {426, "Upgrade Required"},
    {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"}, {501, "Not Implemented"}, {503, "Service Unavailable"},
    {507, "Insufficient Storage"},
};

// A request the layer itself refuses: a short text answer, then the connection closes.
void refuse(struct mg_connection* c, int code) {
    mg_http_reply(c, code, "Content-Type: text/plain\r\n", "%s\n", mg_http_status_code_str(code));
    // Draining stops mg_http_pfn's loop. Clearing recv drops the rest of the refused request and
    // anything pipelined after it, so none of it is parsed.
    c->is_draining = 1;
    mg_iobuf_del(&c->recv, 0, c->recv.len);
}

// Searches the whole header value for the token as a case-insensitive substring. For example,
// "Connection: keep-alive, Close" matches "close". A missing header gives false.
bool header_has_token(struct mg_http_message* hm, const char* name, const char* token) {
    struct mg_str* v = mg_http_get_header(hm, name);
    if(v == nullptr) return false;
    size_t tl = strlen(token);
    for(size_t i = 0; i + tl <= v->len; i++) {
        if(mg_strcasecmp(mg_str_n(v->buf + i, tl), mg_str_n(token, tl)) == 0) return true;
    }
    return false;
}

bool wants_close(struct mg_http_message* hm) {
    if(header_has_token(hm, "Connection", "close")) return true;
    // proto was checked by mg_http_parse to be exactly "HTTP/1.0" or "HTTP/1.1", so byte 7 tells
    // the versions apart. HTTP/1.0 closes by default unless keep-alive is asked for.
    bool http10 = hm->proto.len == 8 && hm->proto.buf[7] == '0';
    return http10 && !header_has_token(hm, "Connection", "keep-alive");
}

// Writes a server frame header: FIN is always set, and no mask is used. The length takes 1, 2 or 8
// bytes. For example, len 300 gives h[1]=126, h[2]=1, h[3]=44 and a 4-byte header.
void ws_frame_header(struct mg_connection* c, size_t len, int op) {
    unsigned char h[10];
    size_t n = 2;
    h[0] = static_cast<unsigned char>(0x80 | (op & 0x0F));
    if(len < 126) {
        h[1] = static_cast<unsigned char>(len);
    } else if(len < 65536) {
        h[1] = 126;
        h[2] = static_cast<unsigned char>(len >> 8);
        h[3] = static_cast<unsigned char>(len);
        n = 4;
    } else {
        h[1] = 127;
        for(int i = 0; i < 8; i++) h[2 + i] = static_cast<unsigned char>(static_cast<uint64_t>(len) >> (56 - 8 * i));
        n = 10;
    }
    mg_send(c, h, n);
}

// Sends a close frame whose payload is the status code in big-endian order, e.g. 1002 becomes
// bytes 3 and 234. Then it drains the connection and discards all unread input.
void ws_fail(struct mg_connection* c, uint16_t code) {
    unsigned char payload[2] = {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
    mg_ws_send(c, payload, sizeof(payload), WEBSOCKET_OP_CLOSE);
    c->is_draining = 1;
    mg_iobuf_del(&c->recv, 0, c->recv.len);
}

// Handles one frame at the start of c->recv. Returns false when it is not complete yet.
bool ws_process_frame(struct mg_connection* c) {
    // b points at the frame's first byte. The header grows from 2 to 4 or 10 bytes for 16-bit or
    // 64-bit lengths, and each step returns false until enough bytes are present.
    const unsigned char* b = c->recv.buf;
    size_t len = c->recv.len;
    if(len < 2) return false;
    bool fin = b[0] & 0x80;
    int op = b[0] & 0x0F;
    bool masked = b[1] & 0x80;
    uint64_t plen = b[1] & 0x7F;
    size_t hdr = 2;
    if(plen == 126) {
        if(len < 4) return false;
        plen = (static_cast<uint64_t>(b[2]) << 8) | b[3];
        hdr = 4;
    } else if(plen == 127) {
        if(len < 10) return false;
        plen = 0;
        for(int i = 0; i < 8; i++) plen = (plen << 8) | b[2 + i];
        hdr = 10;
    }
    MgConnHost* h = c->host;
    bool control = op >= 8;
    bool known = op <= 2 || (op >= 8 && op <= 10);
    // Protocol error 1002 is sent when any of these hold: reserved bits are set, the frame is
    // unmasked, the opcode is not 0, 1, 2, 8, 9 or 10, or a control frame is fragmented or longer
    // than 125 bytes.
    if((b[0] & 0x70) != 0 || !masked || !known || (control && (!fin || plen > 125))) {
        ws_fail(c, 1002);
        return true;
    }
    // This check runs before waiting for the payload, so an oversized frame or reassembled message
    // is rejected with 1009 as soon as its length is known, without buffering it.
    if(plen > MG_WS_MESSAGE_MAX || h->ws_fragments.size() + plen > MG_WS_MESSAGE_MAX) {
        ws_fail(c, 1009);
        return true;
    }
    // Adds the 4-byte masking key that every accepted frame carries after the length field.
    hdr += 4;
    if(len < hdr + plen) return false;
    unsigned char* payload = c->recv.buf + hdr;
    const unsigned char* mask = c->recv.buf + hdr - 4;
    // Unmasks in place in recv, so the payload views handed to handlers point at plain bytes.
    for(size_t i = 0; i < plen; i++) payload[i] ^= mask[i % 4];
    size_t frame_len = hdr + static_cast<size_t>(plen);
    uint8_t flags = b[0];

    struct mg_ws_message wm = {mg_str_n(reinterpret_cast<char*>(payload), static_cast<size_t>(plen)), flags};
    // Continuation frames are valid only while a fragmented message is open. The final one
    // delivers the whole message as a single MG_EV_WS_MSG.
    if(op == WEBSOCKET_OP_CONTINUE) {
        if(!h->ws_fragmented) {
            ws_fail(c, 1002);
            return true;
        }
        h->ws_fragments.append(reinterpret_cast<char*>(payload), static_cast<size_t>(plen));
        if(fin) {
            std::string whole;
            whole.swap(h->ws_fragments);
            h->ws_fragmented = false;
            // The reassembled message reports FIN plus the opcode of the first fragment, so
            // handlers see text or binary as originally sent.
            struct mg_ws_message full = {mg_str_n(whole.data(), whole.size()),
                                         static_cast<uint8_t>(0x80 | h->ws_fragment_op)};
            if(c->fn) c->fn(c, MG_EV_WS_MSG, &full);
        }
    } else if(!control) {
        if(h->ws_fragmented) {
            ws_fail(c, 1002);
            return true;
        }
        if(fin) {
            if(c->fn) c->fn(c, MG_EV_WS_MSG, &wm);
        } else {
            h->ws_fragmented = true;
            h->ws_fragment_op = static_cast<uint8_t>(op);
            h->ws_fragments.assign(reinterpret_cast<char*>(payload), static_cast<size_t>(plen));
        }
    } else {
        // Control frames go to the handler first. A ping is then answered with a pong carrying the
        // same payload. A close is answered with at most the peer's 2-byte code, and the
        // connection drains.
        if(c->fn) c->fn(c, MG_EV_WS_CTL, &wm);
        if(op == WEBSOCKET_OP_PING) {
            mg_ws_send(c, payload, static_cast<size_t>(plen), WEBSOCKET_OP_PONG);
        } else if(op == WEBSOCKET_OP_CLOSE) {
            mg_ws_send(c, payload, plen >= 2 ? 2 : 0, WEBSOCKET_OP_CLOSE);
            c->is_draining = 1;
        }
    }
    // If a handler replaced pfn it owns recv, and a draining connection stops the loop. The frame
    // is removed only when neither is the case, so the next frame starts at offset 0.
    if(c->pfn == mg_http_pfn && !c->is_draining) mg_iobuf_del(&c->recv, 0, frame_len);
    return true;
}

// Protocol handler installed by mg_http_listen; only MG_EV_READ matters. It consumes as many
// complete requests or WebSocket frames from recv as it can per read.
void mg_http_pfn(struct mg_connection* c, int ev, void* ev_data) {
    (void)ev_data;
    if(ev != MG_EV_READ) return;
    MgConnHost* h = c->host;
    // The loop stops while a file answer is in progress (host->file set). Later pipelined requests
    // stay in recv until that answer ends.
    while(c->pfn == mg_http_pfn && !c->is_closing && !c->is_draining && c->recv.len > 0 &&
          h->file == nullptr) {
        if(c->is_websocket) {
            if(!ws_process_frame(c)) break;
            continue;
        }
        struct mg_http_message hm;
        // Storage for the decoded, normalised path. hm.uri points into it, so it must stay
        // unchanged until the handlers for this request return.
        h->uri.resize(MG_HTTP_HEAD_MAX);
        int n = mg_http_parse(reinterpret_cast<const char*>(c->recv.buf), c->recv.len, &hm,
                              h->uri.data(), h->uri.size());
        // Zero means the head is incomplete. A head that is still incomplete after more than
        // MG_HTTP_HEAD_MAX bytes is refused with 431, not buffered further.
        if(n == 0) {
            if(c->recv.len > MG_HTTP_HEAD_MAX) refuse(c, 431);
            break;
        }
        if(n < 0) {
            refuse(c, 400);
            break;
        }
        if(static_cast<size_t>(n) > MG_HTTP_HEAD_MAX) {
            refuse(c, 431);
            break;
        }
        long long cl = mg_http_content_length(&hm);
        if(cl < 0) {
            refuse(c, 400);
            break;
        }
        if(mg_http_get_header(&hm, "Transfer-Encoding") != nullptr) {
            refuse(c, 411);  // bodies come with a length
            break;
        }
        size_t available = c->recv.len - static_cast<size_t>(n);
        // The body view is clamped to the bytes already received. For example, with a 100-byte
        // head, Content-Length 30 and 110 bytes in recv, the handler sees 10 bytes.
        hm.body = mg_str_n(hm.head.buf + n, std::min<size_t>(available, static_cast<size_t>(cl)));
        // MG_EV_HTTP_HDRS fires once per request, even when reads arrive in pieces. hdrs_delivered
        // carries that across calls.
        if(!h->hdrs_delivered) {
            h->hdrs_delivered = true;
            // body_max is reset before the handler runs, so the handler can raise or lower the
            // limit for this request only.
            c->body_max = MG_BODY_MAX_DEFAULT;
            if(c->fn) c->fn(c, MG_EV_HTTP_HDRS, &hm);
            if(c->pfn != mg_http_pfn) return;  // taken over: the handler owns recv now
            if(c->is_draining || c->is_closing) {
                mg_iobuf_del(&c->recv, 0, c->recv.len);
                return;
            }
            // Checked after the handler so its body_max choice applies. A larger declared body is
            // refused with 413.
            if(static_cast<unsigned long long>(cl) > c->body_max) {
                refuse(c, 413);
                break;
            }
            // 100 Continue is sent only when a body is expected and not all of it has arrived yet.
            if(cl > 0 && available < static_cast<size_t>(cl) && header_has_token(&hm, "Expect", "100-continue")) {
                mg_printf(c, "HTTP/1.1 100 Continue\r\n\r\n");
            }
        }
        if(available < static_cast<size_t>(cl)) break;  // the body is still coming
        hm.message = mg_str_n(hm.head.buf, static_cast<size_t>(n) + static_cast<size_t>(cl));
        // Evaluated before the handler runs, because the handler may change the connection or its
        // buffers.
        bool close_after = wants_close(&hm);
        // Reset before MG_EV_HTTP_MSG so the next request in recv gets its own MG_EV_HTTP_HDRS.
        h->hdrs_delivered = false;
        if(c->fn) c->fn(c, MG_EV_HTTP_MSG, &hm);
        if(c->pfn != mg_http_pfn) return;
        // Removes exactly this request's head and body. Any pipelined bytes after it move to the
        // front for the next pass.
        mg_iobuf_del(&c->recv, 0, static_cast<size_t>(n) + static_cast<size_t>(cl));
        if(close_after) c->is_draining = 1;
    }
}

// Extension-to-type table, searched case-insensitively after any custom list.
const char* mime_builtin[][2] = {
    {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},   {"js", "text/javascript; charset=utf-8"},
    {"json", "application/json"},         {"png", "image/png"},
    {"jpg", "image/jpeg"},                {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},                 {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},              {"txt", "text/plain; charset=utf-8"},
    {"wasm", "application/wasm"},         {"woff2", "font/woff2"},
};

// The extension is whatever follows the last dot, as long as that dot is in the last path segment.
// For example, "/a.b/c" has none and gets text/plain.
std::string mime_type(const char* path, const char* custom) {
    const char* dot = strrchr(path, '.');
    const char* slash = strrchr(path, '/');
    if(dot == nullptr || (slash && dot < slash)) return "text/plain; charset=utf-8";
    std::string ext = dot + 1;
    // custom entries are checked first, so they override the built-in table. The first entry whose
    // name matches wins, and entries without '=' are skipped.
    if(custom) {
        // "ext=type,ext2=type2"
        std::string list = custom;
        size_t at = 0;
        while(at < list.size()) {
            size_t comma = list.find(',', at);
            std::string entry = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            size_t eq = entry.find('=');
            if(eq != std::string::npos && mg_strcasecmp(mg_str(entry.substr(0, eq).c_str()), mg_str(ext.c_str())) == 0) {
                return entry.substr(eq + 1);
            }
            if(comma == std::string::npos) break;
            at = comma + 1;
        }
    }
    for(const auto& row : mime_builtin) {
        if(mg_strcasecmp(mg_str(row[0]), mg_str(ext.c_str())) == 0) return row[1];
    }
    return "text/plain; charset=utf-8";
}

}  // namespace

// Linear scan of status_texts. Unknown codes return "OK" rather than null, so callers can always
// print the result.
const char* mg_http_status_code_str(int code) {
    for(const StatusText& s : status_texts) {
        if(s.code == code) return s.text;
    }
    return "OK";
}

// The body is formatted into a temporary buffer first so Content-Length can be written before it.
// headers goes in verbatim, so each header line in it must end with CRLF.
void mg_http_reply(struct mg_connection* c, int code, const char* headers, const char* fmt, ...) {
    struct mg_iobuf body = {nullptr, 0, 0};
    va_list ap;
    va_start(ap, fmt);
    mg_vxprintf(
        [](char ch, void* param) {
            auto* io = static_cast<struct mg_iobuf*>(param);
            mg_iobuf_add(io, io->len, &ch, 1);
        },
        &body, fmt, &ap);
    va_end(ap);
    mg_printf(c, "HTTP/1.1 %d %s\r\n%sContent-Length: %zu\r\n\r\n", code, mg_http_status_code_str(code),
              headers ? headers : "", body.len);
    mg_send(c, body.buf, body.len);
    mg_iobuf_free(&body);
}

// Every accepted connection gets mg_http_pfn as its protocol handler, with fn as the user handler.
struct mg_connection* mg_http_listen(struct mg_mgr* mgr, const char* url, mg_event_handler_t fn,
                                     void* fn_data) {
    return mg_listen_urls(mgr, url, mg_http_pfn, fn, fn_data);
}

// st returns 0 for a missing path. Directories and paths that fail to open both get a 404 with the
// extra headers.
void mg_http_serve_file(struct mg_connection* c, struct mg_http_message* hm, const char* path,
                        const struct mg_http_serve_opts* opts) {
    const char* extra = opts->extra_headers ? opts->extra_headers : "";
    size_t size = 0;
    uint32_t mtime = 0;
    int flags = opts->fs->st(path, &size, &mtime);
    void* fd = (flags == 0 || (flags & MG_FS_DIR)) ? nullptr : opts->fs->op(path, MG_FS_READ);
    if(fd == nullptr) {
        mg_http_reply(c, 404, extra, "Not found\n");
        return;
    }
    mg_printf(c, "HTTP/1.1 200 OK\r\nContent-Type: %s\r\n%sContent-Length: %zu\r\n\r\n",
              mime_type(path, opts->mime_types).c_str(), extra, size);
    // HEAD requests and empty files need only the headers, so the file is closed at once.
    if(mg_strcmp(hm->method, mg_str("HEAD")) == 0 || size == 0) {
        opts->fs->cl(fd);
        return;
    }
    // The body is not sent here. The handle, its fs and the byte count are stored on the
    // connection host, and mg_http_pfn reads no further requests while host->file is set.
    c->host->file = fd;
    c->host->fs = opts->fs;
    c->host->file_left = size;
}

void mg_http_serve_dir(struct mg_connection* c, struct mg_http_message* hm,
                       const struct mg_http_serve_opts* opts) {
    // Trailing slashes are stripped from the root so joining with the path, which always starts
    // with '/', gives one separator. For example, root "web/" and uri "/a/" give "web/a/", and if
    // that is a directory, "web/a/index.html".
    std::string path = opts->root_dir ? opts->root_dir : ".";
    while(!path.empty() && path.back() == '/') path.pop_back();
    path.append(hm->uri.buf, hm->uri.len);  // normalised by the parser: no ".." left
    size_t size = 0;
    uint32_t mtime = 0;
    int flags = opts->fs->st(path.c_str(), &size, &mtime);
    // For a directory the index file is served instead. If it is absent, mg_http_serve_file
    // answers 404.
    if(flags & MG_FS_DIR) {
        if(path.back() != '/') path += '/';
        path += "index.html";
    }
    mg_http_serve_file(c, hm, path.c_str(), opts);
}

// ---- WebSocket ---------------------------------------------------------------------------------

void mg_ws_upgrade(struct mg_connection* c, struct mg_http_message* hm, const char* fmt, ...) {
    // A missing, empty or longer-than-64-byte key is refused with 426 and the version header, and
    // the connection drains.
    struct mg_str* key = mg_http_get_header(hm, "Sec-WebSocket-Key");
    if(key == nullptr || key->len == 0 || key->len > 64) {
        mg_http_reply(c, 426, "Sec-WebSocket-Version: 13\r\n", "WS upgrade expected\n");
        c->is_draining = 1;
        return;
    }
    // The fixed WebSocket GUID. The accept value is base64 of SHA-1 over the key followed by this
    // string.
    static const char guid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    std::string material(key->buf, key->len);
    material += guid;
    unsigned char digest[20];
    mbedtls_sha1_ret(reinterpret_cast<const unsigned char*>(material.data()), material.size(), digest);
    char accept[32];
    // 20 digest bytes encode to 28 characters plus the terminator, which fits the 32-byte buffer.
    mg_base64_encode(digest, sizeof(digest), accept, sizeof(accept));
    mg_printf(c, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Accept: %s\r\n", accept);
    // fmt can add extra response header lines, each ending in CRLF, before the blank line that
    // closes the head.
    if(fmt) {
        va_list ap;
        va_start(ap, fmt);
        mg_vprintf(c, fmt, &ap);
        va_end(ap);
    }
    mg_printf(c, "\r\n");
    // From here on, mg_http_pfn passes incoming bytes to ws_process_frame instead of the HTTP
    // parser.
    c->is_websocket = 1;
    if(c->fn) c->fn(c, MG_EV_WS_OPEN, hm);
}

// Returns the bytes added to the send buffer, header included. For example, 5 bytes of payload
// give 7.
size_t mg_ws_send(struct mg_connection* c, const void* buf, size_t len, int op) {
    size_t before = c->send.len;
    ws_frame_header(c, len, op);
    mg_send(c, buf, len);
    return c->send.len - before;
}

/*
 * Guards and dispatches every request under the API root. The header stage logs the request with
 * the token value hidden and lets OPTIONS through to the preflight row. It then checks access and
 * the client's declared API major version, and only after both pass hands the headers to the API
 * table. The request stage answers "access" itself and otherwise dispatches to the table. The root
 * record holds the access mode and key, loaded from the JSON settings file at allocation and
 * rewritten by POST access, plus an optional USB network record whose clients bypass the access
 * check.
 */
#include "services/web_server/http_api/http_api.h"

#include <cstring>

#include "services/storage/storage.h"
#include "services/web_server/http_api/api_streaming.h"
#include "services/usb_network/usb_network.h"
#include "toolbox/json_config/json_config.h"
#include "zova/core/base.h"
#include "zova/core/log/log.h"
#include "zova/core/memmgr/memmgr.h"
#include "zova/core/record/record.h"

#define TAG "HttpApi"

namespace {

// Answers only the bare "version" path with {"api_semver":"0.3.0"}; any longer remaining path
// returns false so the dispatcher tries later rows.
bool http_api_version_callback(struct mg_str path, struct mg_connection* c, struct mg_http_message* hm,
                               void* context) {
    (void)hm;
    (void)context;
    if(path.len != 0) return false;
    mg_http_reply(c, 200, HTTP_JSON_HEADERS, "{%s}\n", "\"api_semver\":\"0.3.0\"");
    return true;
}

// The API table, in registration order. Endpoint groups add their rows here as they come.
const HttpHandler http_api_handlers[] = {
    {.uri = "version", .method = "GET", .type = HttpHandlerCustom, .on_request = http_api_version_callback},
    {.uri = "screen", .method = "*", .type = HttpHandlerCustom,
     .on_request = http_api_streaming_single_frame_callback},
    {.uri = "screen/ws", .method = "*", .type = HttpHandlerCustom, .ctx_alloc = api_streaming_alloc,
     .ctx_free = api_streaming_free, .on_request = http_api_streaming_ws_callback},
};

// For requests that pass this test, the token and version are read from the query string rather
// than from headers.
bool is_websocket_upgrade(struct mg_http_message* hm) {
    return mg_strcmp(hm->method, mg_str("GET")) == 0 && mg_http_get_header(hm, "Sec-WebSocket-Key") != nullptr;
}

// Compares without stopping at the first difference.
bool same_secret(struct mg_str given, const char* key) {
    // Only a length mismatch returns early; otherwise every byte pair is XORed into diff, which
    // stays 0 only when all bytes match, e.g. "abcd" against "abce" leaves diff at 1.
    size_t n = strlen(key);
    if(given.len != n) return false;
    unsigned char diff = 0;
    for(size_t i = 0; i < n; i++) diff |= static_cast<unsigned char>(given.buf[i] ^ key[i]);
    return diff == 0;
}

// Indexed by HttpApiAccessMode value, so 0, 1 and 2 map to these names both in the GET answer and
// when parsing the POST mode parameter.
const char* const mode_names[] = {"disabled", "enabled", "key"};

// Starts from Disabled, so a missing file leaves remote clients refused. A stored mode outside
// 0..2, or a key shorter than 4 or longer than 10 characters, also falls back to Disabled; e.g.
// mode 2 with a 3-character key loads as Disabled. The key read is kept in access_key either way.
void access_load(HttpApiRoot* root) {
    root->access_mode = HttpApiAccessModeDisabled;
    // The storage record is opened only for the existence test and closed at once.
    auto* storage = static_cast<Storage*>(zova_record_open(RECORD_STORAGE));
    bool exists = storage_file_exists(storage, HTTP_API_ACCESS_PATH);
    zova_record_close(RECORD_STORAGE);
    if(!exists) return;
    int32_t mode = 0;
    const int32_t mode_default = 0;
    json_config_read_single_int(HTTP_API_ACCESS_PATH, "access_mode", &mode, &mode_default);
    json_config_read_single_str(HTTP_API_ACCESS_PATH, "access_key", root->access_key, nullptr);
    size_t key_length = zova_string_size(root->access_key);
    if(mode < 0 || mode > 2 || key_length < 4 || key_length > 10) mode = HttpApiAccessModeDisabled;
    root->access_mode = static_cast<HttpApiAccessMode>(mode);
}

// Updates memory first and then persists only the mode; callers write the key separately.
void access_set_mode(HttpApiRoot* root, HttpApiAccessMode mode) {
    root->access_mode = mode;
    json_config_write_single_int(HTTP_API_ACCESS_PATH, "access_mode", mode);
}

// GET reports the mode name and whether the stored key is 5 to 9 characters long, never the key
// itself. POST sets the mode, and optionally the key, from query parameters. Other methods return
// false and are not answered here.
bool http_api_access_callback(HttpApiRoot* root, struct mg_connection* c, struct mg_http_message* hm) {
    if(mg_strcmp(hm->method, mg_str("GET")) == 0) {
        size_t key_length = zova_string_size(root->access_key);
        bool key_valid = key_length >= 5 && key_length <= 9;
        mg_http_reply(c, 200, HTTP_JSON_HEADERS, "{\"mode\":\"%s\",\"key_valid\":%s}\n",
                      mode_names[root->access_mode], key_valid ? "true" : "false");
        return true;
    }
    if(mg_strcmp(hm->method, mg_str("POST")) != 0) return false;
    char mode_text[11];
    char key[10];
    // A negative result means the parameter was absent or did not fit; with key[10], keys of up to
    // 9 characters are read.
    int mode_length = mg_http_get_var(&hm->query, "mode", mode_text, sizeof(mode_text));
    int key_length = mg_http_get_var(&hm->query, "key", key, sizeof(key));
    int mode = -1;
    // The names are compared only when a mode value was read; otherwise mode stays -1.
    for(int i = 0; i < 3 && mode_length > 0; i++) {
        if(strcmp(mode_text, mode_names[i]) == 0) mode = i;
    }
    bool key_given = key_length >= 0;  // longer than 9 characters counts as absent
    // Rejected with 400: an unknown or missing mode, a key under 4 characters, including an empty
    // one, or mode "key" with no key. E.g. mode=key&key=abc fails, while mode=enabled alone passes
    // and keeps the old key.
    if(mode < 0 || (key_given && key_length < 4) || (!key_given && mode == HttpApiAccessModeKey)) {
        http_reply_error(c, 400, "Bad Request");
        return true;
    }
    // The key is stored in memory and in the file before the mode changes, so a switch to key mode
    // already uses the new key.
    if(key_given) {
        zova_string_set_str(root->access_key, key);
        json_config_write_single_str(HTTP_API_ACCESS_PATH, "access_key", key);
    }
    access_set_mode(root, static_cast<HttpApiAccessMode>(mode));
    // Wipes the stack copy of the key once it is stored.
    memset(key, 0, sizeof(key));
    http_reply_ok(c);
    return true;
}

}  // namespace

// Serves as the ctx_alloc of the "/api" root row, so it runs once when the server's root table is
// registered. The USB network record is opened only if it exists and stays open until the root is
// freed, which closes it on the same condition.
void* http_api_root_alloc(void) {
    auto* root = static_cast<HttpApiRoot*>(zova_malloc(sizeof(HttpApiRoot)));
    root->access_key = zova_string_alloc();
    access_load(root);
    if(zova_record_exists(RECORD_USB_NETWORK)) {
        root->usb_network = static_cast<UsbNetwork*>(zova_record_open(RECORD_USB_NETWORK));
    }
    http_handlers_add_table(&root->handlers, http_api_handlers, ZOVA_COUNT_OF(http_api_handlers));
    return root;
}

void http_api_root_free(void* context) {
    auto* root = static_cast<HttpApiRoot*>(context);
    // Pops each instance from the head and releases its context with its own row's ctx_free before
    // freeing the node; rows without ctx_free own no context.
    while(HttpHandlerInstance* i = root->handlers.head) {
        root->handlers.head = i->next;
        if(i->handler->ctx_free) i->handler->ctx_free(i->context);
        zova_free(i);
    }
    if(root->usb_network) zova_record_close(RECORD_USB_NETWORK);
    zova_string_free(root->access_key);
    zova_free(root);
}

// Rebuilds the query entry by entry, splitting at '&'. An entry whose key equals x-api-token, in
// any case, is written as key=*** and every other entry is copied unchanged; e.g.
// "a=1&X-API-Token=abc" becomes "a=1&X-API-Token=***".
void http_api_query_redacted(struct mg_str query, ZovaString* out) {
    zova_string_reset(out);
    const char* p = query.buf;
    const char* end = query.buf + query.len;
    while(p < end) {
        const char* amp = static_cast<const char*>(memchr(p, '&', static_cast<size_t>(end - p)));
        const char* entry_end = amp ? amp : end;
        const char* eq = static_cast<const char*>(memchr(p, '=', static_cast<size_t>(entry_end - p)));
        const char* key_end = eq ? eq : entry_end;
        // The separator goes before every entry but the first, so empty entries keep their place:
        // "a&&b" stays "a&&b".
        if(p != query.buf) zova_string_push_back(out, '&');
        if(mg_strcasecmp(mg_str_n(p, static_cast<size_t>(key_end - p)), mg_str("x-api-token")) == 0) {
            zova_string_cat_printf(out, "%.*s=***", static_cast<int>(key_end - p), p);
        } else {
            zova_string_cat_printf(out, "%.*s", static_cast<int>(entry_end - p), p);
        }
        p = entry_end + 1;
    }
}

// Checks run in order. First, a USB network client passes: the connection arrived on the USB
// interface's address and usb_network_is_dhcp_addr accepts the remote address. Next the loopback
// address passes, then the stored mode decides. Only Key mode looks at a token; Disabled refuses
// every other client.
bool http_api_is_access_allowed(HttpApiRoot* root, struct mg_connection* c, struct mg_http_message* hm) {
    if(root->usb_network && memcmp(c->loc.ip, root->usb_network->netif_data.ip, 4) == 0 &&
       usb_network_is_dhcp_addr(root->usb_network, c->rem.ip)) {
        return true;
    }
    const uint8_t device[4] = {127, 0, 0, 1};
    if(memcmp(c->rem.ip, device, 4) == 0) return true;
    if(root->access_mode == HttpApiAccessModeEnabled) return true;
    if(root->access_mode != HttpApiAccessModeKey) return false;
    const char* key = zova_string_get_cstr(root->access_key);
    // An upgrade reads its token from the x-api-token query parameter into a 10-byte buffer. A
    // token that cannot be read, or is empty, is refused, and the copy is wiped before returning.
    if(is_websocket_upgrade(hm)) {
        char token[10];
        int n = mg_http_get_var(&hm->query, "x-api-token", token, sizeof(token));
        bool ok = n > 0 && same_secret(mg_str_n(token, static_cast<size_t>(n)), key);
        memset(token, 0, sizeof(token));
        return ok;
    }
    // Other requests must send the X-API-Token header; a request without it is refused.
    struct mg_str* token = mg_http_get_header(hm, "X-API-Token");
    return token != nullptr && same_secret(*token, key);
}

// Requests with no version header or query parameter pass, as does any URI ending in "/version".
// Otherwise the text up to the first '.' must be one or more decimal digits worth at most 255 and
// must equal HTTP_API_VERSION_MAJOR. E.g. "0.3" and "0" pass, "1.0" gets 405, and "v0" or an empty
// value gets 400.
bool http_api_is_version_allowed(struct mg_connection* c, struct mg_http_message* hm) {
    char buffer[8];
    struct mg_str version = mg_str_n(nullptr, 0);
    if(is_websocket_upgrade(hm)) {
        int n = mg_http_get_var(&hm->query, "x-api-sem-ver", buffer, sizeof(buffer));
        // A negative result leaves version unset, so the request passes as if no version had been
        // sent.
        if(n >= 0) version = mg_str_n(buffer, static_cast<size_t>(n));
    } else if(struct mg_str* header = mg_http_get_header(hm, "X-API-Sem-Ver")) {
        version = *header;
    }
    if(version.buf == nullptr) return true;
    if(mg_match(hm->uri, mg_str("*/version"), nullptr)) return true;
    size_t digits = 0;
    unsigned major = 0;
    while(digits < version.len && version.buf[digits] != '.') {
        char ch = version.buf[digits];
        // The major > 255 test stops accumulating early so a long digit run cannot overflow. The
        // readable test then rejects it: "2560" stops after "256" with a digit still left.
        if(ch < '0' || ch > '9' || major > 255) break;
        major = major * 10 + static_cast<unsigned>(ch - '0');
        digits++;
    }
    bool readable = digits > 0 && (digits == version.len || version.buf[digits] == '.') && major <= 255;
    if(!readable) {
        http_reply_error(c, 400, "Bad Request");
        return false;
    }
    if(major != HTTP_API_VERSION_MAJOR) {
        http_reply_error(c, 405, "Incompatible API version");
        return false;
    }
    return true;
}

// Runs on the headers event, before any body is read. A refusal sends its answer here, and
// http_connection_refuse_body keeps the body from being processed. An allowed request gets the
// matching row's body limit, if one is set, before the table's own header callbacks run.
bool http_api_root_hdr_callback(struct mg_str path, struct mg_connection* c, struct mg_http_message* hm,
                                void* context) {
    auto* root = static_cast<HttpApiRoot*>(context);
    ZOVA_LOG_D(TAG, "%.*s %.*s", static_cast<int>(hm->method.len), hm->method.buf,
               static_cast<int>(hm->uri.len), hm->uri.buf);
    // Only the redacted form of the query is logged, so the token value never reaches the log.
    if(hm->query.len > 0) {
        ZovaString* query = zova_string_alloc();
        http_api_query_redacted(hm->query, query);
        ZOVA_LOG_D(TAG, "Query %s", zova_string_get_cstr(query));
        zova_string_free(query);
    }
    // The CORS preflight carries no credentials and reveals nothing: it is answered by the
    // preflight row whatever the access mode.
    if(mg_strcmp(hm->method, mg_str("OPTIONS")) == 0) return false;
    if(!http_api_is_access_allowed(root, c, hm)) {
        http_reply_error(c, 403, "Forbidden");
        http_connection_refuse_body(c, hm);
        return true;
    }
    if(!http_api_is_version_allowed(c, hm)) {
        http_connection_refuse_body(c, hm);
        return true;
    }
    size_t body_max = http_handlers_body_max(path, &root->handlers, hm);
    // A zero result leaves the connection's existing body_max as it was.
    if(body_max) c->body_max = body_max;
    return http_handle_headers(path, &root->handlers, c, hm);
}

// "access" is handled here rather than by a table row; the header stage's access and version
// checks have already applied to it.
bool http_api_root_callback(struct mg_str path, struct mg_connection* c, struct mg_http_message* hm,
                            void* context) {
    auto* root = static_cast<HttpApiRoot*>(context);
    if(mg_strcmp(hm->method, mg_str("OPTIONS")) == 0) return false;  // the preflight row answers
    if(mg_strcmp(path, mg_str("access")) == 0) return http_api_access_callback(root, c, hm);
    return http_handle_request(path, &root->handlers, c, hm);
}

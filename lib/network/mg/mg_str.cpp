// Strings, glob matching, URL decoding, formatting, buffers and the HTTP head parser: the parts
// of the layer that need no sockets.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "network/mg/mg.h"

// A null text gives an empty view with a null buf.
struct mg_str mg_str(const char* text) {
    return mg_str_n(text, text ? strlen(text) : 0);
}

struct mg_str mg_str_n(const char* buf, size_t len) {
    struct mg_str s = {buf, len};
    return s;
}

// Byte order, with a shorter string that is a prefix of the other sorting first. For example, "ab"
// is less than "abc".
int mg_strcmp(struct mg_str a, struct mg_str b) {
    size_t n = a.len < b.len ? a.len : b.len;
    int r = n ? memcmp(a.buf, b.buf, n) : 0;
    if(r != 0) return r;
    return a.len < b.len ? -1 : (a.len > b.len ? 1 : 0);
}

// Compares case-insensitively and returns the difference of the first unequal lowercased bytes.
// Otherwise, as in mg_strcmp, the shorter string sorts first.
int mg_strcasecmp(struct mg_str a, struct mg_str b) {
    size_t n = a.len < b.len ? a.len : b.len;
    for(size_t i = 0; i < n; i++) {
        int x = tolower(static_cast<unsigned char>(a.buf[i]));
        int y = tolower(static_cast<unsigned char>(b.buf[i]));
        if(x != y) return x - y;
    }
    return a.len < b.len ? -1 : (a.len > b.len ? 1 : 0);
}

// '*' and '#' both match any run of characters, '/' included, and '?' matches exactly one. Only
// caps[0] is touched, and it is set empty.
bool mg_match(struct mg_str str, struct mg_str pattern, struct mg_str* caps) {
    // Backtracking glob: on a mismatch the last wildcard takes one more character.
    if(caps) caps[0] = mg_str_n(nullptr, 0);
    size_t i = 0, p = 0, star_p = SIZE_MAX, star_i = 0;
    while(i < str.len || p < pattern.len) {
        if(p < pattern.len && (pattern.buf[p] == '*' || pattern.buf[p] == '#')) {
            star_p = p++;
            star_i = i;
            continue;
        }
        if(p < pattern.len && i < str.len && (pattern.buf[p] == '?' || pattern.buf[p] == str.buf[i])) {
            i++;
            p++;
            continue;
        }
        // Example: "abcbd" against "a*bd". After 'b' matches and 'd' fails against 'c', the star
        // is retried from 'c', then from 'b', and the rest matches.
        if(star_p != SIZE_MAX && star_i < str.len) {
            p = star_p + 1;
            i = ++star_i;
            continue;
        }
        return false;
    }
    return true;
}

// Returns -1 for anything that is not a hex digit, which mg_url_decode treats as a bad escape.
static int hex_value(int c) {
    if(c >= '0' && c <= '9') return c - '0';
    c = tolower(c);
    if(c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Returns the decoded length without the terminator, or -1 when dst is missing or too small, or an
// escape is cut short or not hex. Whenever -1 follows a dst check that passed, dst holds an empty
// string. For example, "a%20b" gives "a b" and returns 3.
int mg_url_decode(const char* src, size_t src_len, char* dst, size_t dst_len, bool is_form) {
    if(dst == nullptr || dst_len == 0) return -1;
    size_t j = 0;
    for(size_t i = 0; i < src_len; i++, j++) {
        // Keeps one byte free so the terminator always fits.
        if(j + 1 >= dst_len) {
            dst[0] = '\0';
            return -1;
        }
        char ch = src[i];
        if(ch == '%') {
            // A '%' needs two more characters in src. "%4" at the end fails.
            if(i + 2 >= src_len) {
                dst[0] = '\0';
                return -1;
            }
            int a = hex_value(static_cast<unsigned char>(src[i + 1]));
            int b = hex_value(static_cast<unsigned char>(src[i + 2]));
            if(a < 0 || b < 0) {
                dst[0] = '\0';
                return -1;
            }
            dst[j] = static_cast<char>((a << 4) | b);
            i += 2;
        } else if(is_form && ch == '+') {
            dst[j] = ' ';
        } else {
            dst[j] = ch;
        }
    }
    dst[j] = '\0';
    return static_cast<int>(j);
}

// ---- Formatting ------------------------------------------------------------------------------

namespace {

// Sends n bytes one at a time and returns n, so callers can add it to their output count.
size_t out_str(mg_pfn_t out, void* param, const char* s, size_t n) {
    for(size_t i = 0; i < n; i++) out(s[i], param);
    return n;
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// Each conversion is rebuilt as its own small format string and handed, with one argument, to
// snprintf. Returns the total number of characters passed to out.
size_t mg_vxprintf(mg_pfn_t out, void* param, const char* fmt, va_list* ap) {
    size_t n = 0;
    std::string conversion;
    std::string text;
    for(const char* f = fmt; *f;) {
        if(*f != '%') {
            out(*f++, param);
            n++;
            continue;
        }
        const char* start = f++;
        if(*f == '%') {
            out('%', param);
            n++;
            f++;
            continue;
        }
        conversion.clear();
        conversion.push_back('%');
        while(*f && strchr("-+ #0", *f)) conversion += *f++;
        // A '*' width or precision is taken from the arguments now and written into the rebuilt
        // spec as digits.
        if(*f == '*') {
            conversion += std::to_string(va_arg(*ap, int));
            f++;
        } else {
            while(isdigit(static_cast<unsigned char>(*f))) conversion += *f++;
        }
        if(*f == '.') {
            conversion += *f++;
            if(*f == '*') {
                conversion += std::to_string(va_arg(*ap, int));
                f++;
            } else {
                while(isdigit(static_cast<unsigned char>(*f))) conversion += *f++;
            }
        }
        std::string length;
        while(*f && strchr("hljztL", *f)) length += *f++;
        // A lone '%' at the end of fmt leaves conv empty and falls to the default case, which
        // prints it as written.
        char conv = *f ? *f++ : '\0';
        // %M takes a printer function from the arguments. The printer then reads its own arguments
        // from the same list, and any flags or width are ignored.
        if(conv == 'M') {
            mg_pm_t printer = va_arg(*ap, mg_pm_t);
            n += printer(out, param, ap);
            continue;
        }
        conversion += length;
        conversion += conv;
        int len = 0;
        // Most results fit in 64 bytes. Longer ones are formatted a second time into text at their
        // exact size. A negative snprintf result prints nothing.
        char small[64];
        auto format = [&](auto value) {
            len = snprintf(small, sizeof(small), conversion.c_str(), value);
            if(len >= static_cast<int>(sizeof(small))) {
                text.resize(static_cast<size_t>(len) + 1);
                snprintf(text.data(), text.size(), conversion.c_str(), value);
                n += out_str(out, param, text.data(), static_cast<size_t>(len));
            } else if(len > 0) {
                n += out_str(out, param, small, static_cast<size_t>(len));
            }
        };
        // 'z' and 't' read a signed ptrdiff_t for d and i, and an unsigned size_t for u, x, X and
        // o.
        switch(conv) {
        case 'd':
        case 'i':
            if(length == "l") format(va_arg(*ap, long));
            else if(length == "ll") format(va_arg(*ap, long long));
            else if(length == "z" || length == "t") format(va_arg(*ap, ptrdiff_t));
            else if(length == "j") format(va_arg(*ap, intmax_t));
            else format(va_arg(*ap, int));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if(length == "l") format(va_arg(*ap, unsigned long));
            else if(length == "ll") format(va_arg(*ap, unsigned long long));
            else if(length == "z" || length == "t") format(va_arg(*ap, size_t));
            else if(length == "j") format(va_arg(*ap, uintmax_t));
            else format(va_arg(*ap, unsigned));
            break;
        case 'c':
            format(va_arg(*ap, int));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if(length == "L") format(va_arg(*ap, long double));
            else format(va_arg(*ap, double));
            break;
        case 's': {
            const char* s = va_arg(*ap, const char*);
            // A null string prints as "(null)" instead of being passed to snprintf.
            format(s ? s : "(null)");
            break;
        }
        case 'p':
            format(va_arg(*ap, void*));
            break;
        default:
            // Unknown conversion: print it as written.
            n += out_str(out, param, start, static_cast<size_t>(f - start));
            break;
        }
    }
    return n;
}
#pragma GCC diagnostic pop

// Variadic form of mg_vxprintf with the same return value.
size_t mg_xprintf(mg_pfn_t out, void* param, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    size_t n = mg_vxprintf(out, param, fmt, &ap);
    va_end(ap);
    return n;
}

static const char base64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each group of 3 input bytes becomes 4 characters, and missing bytes at the end become '='. For
// example, 2 bytes give 3 characters and one '='. Returns 4 per started group.
static size_t base64_out(const unsigned char* src, size_t len, mg_pfn_t out, void* param) {
    size_t n = 0;
    for(size_t i = 0; i < len; i += 3) {
        uint32_t v = static_cast<uint32_t>(src[i]) << 16;
        if(i + 1 < len) v |= static_cast<uint32_t>(src[i + 1]) << 8;
        if(i + 2 < len) v |= src[i + 2];
        out(base64_alphabet[(v >> 18) & 63], param);
        out(base64_alphabet[(v >> 12) & 63], param);
        out(i + 1 < len ? base64_alphabet[(v >> 6) & 63] : '=', param);
        out(i + 2 < len ? base64_alphabet[v & 63] : '=', param);
        n += 4;
    }
    return n;
}

// %M printer: reads an int length and then a byte pointer. A length of zero or less prints
// nothing.
size_t mg_print_base64(mg_pfn_t out, void* param, va_list* ap) {
    int len = va_arg(*ap, int);
    const unsigned char* data = va_arg(*ap, const unsigned char*);
    return base64_out(data, len > 0 ? static_cast<size_t>(len) : 0, out, param);
}

// %M printer that writes the text as a double-quoted string with backslash escapes. The length is
// read first, and zero or less means the text's strlen.
size_t mg_print_esc(mg_pfn_t out, void* param, va_list* ap) {
    int len = va_arg(*ap, int);
    const char* text = va_arg(*ap, const char*);
    size_t size = len > 0 ? static_cast<size_t>(len) : (text ? strlen(text) : 0);
    size_t n = 0;
    out('"', param);
    n++;
    for(size_t i = 0; i < size; i++) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        const char* esc = nullptr;
        switch(ch) {
        case '"': esc = "\\\""; break;
        case '\\': esc = "\\\\"; break;
        case '\n': esc = "\\n"; break;
        case '\r': esc = "\\r"; break;
        case '\t': esc = "\\t"; break;
        case '\b': esc = "\\b"; break;
        case '\f': esc = "\\f"; break;
        default: break;
        }
        if(esc) {
            n += out_str(out, param, esc, 2);
        } else if(ch < 0x20) {
            char u[8];
            snprintf(u, sizeof(u), "\\u%04x", ch);
            n += out_str(out, param, u, 6);
        } else {
            out(static_cast<char>(ch), param);
            n++;
        }
    }
    out('"', param);
    // The count includes the opening and closing quotes.
    return n + 1;
}

// need is the padded length, e.g. 20 bytes need 28 characters. dst must hold need plus a
// terminator, or nothing is written and 0 is returned.
size_t mg_base64_encode(const unsigned char* src, size_t len, char* dst, size_t dst_len) {
    size_t need = (len + 2) / 3 * 4;
    if(dst == nullptr || dst_len < need + 1) return 0;
    struct Sink {
        char* at;
    } sink = {dst};
    base64_out(src, len, [](char c, void* p) { *static_cast<Sink*>(p)->at++ = c; }, &sink);
    *sink.at = '\0';
    return need;
}

// ---- Buffers ---------------------------------------------------------------------------------

size_t mg_iobuf_add(struct mg_iobuf* io, size_t offset, const void* data, size_t len) {
    // An offset past the end is clamped, so adding then appends.
    if(offset > io->len) offset = io->len;
    if(io->len + len > io->size) {
        // Capacity starts at 256 and doubles until the data fits. For example, with len 200 and
        // size 256, adding 100 grows it to 512. A failed realloc aborts.
        size_t size = io->size ? io->size : 256;
        while(size < io->len + len) size *= 2;
        auto* buf = static_cast<unsigned char*>(realloc(io->buf, size));
        if(buf == nullptr) abort();
        io->buf = buf;
        io->size = size;
    }
    // When inserting before the end, the tail moves up first to open a gap of len bytes.
    if(offset < io->len) memmove(io->buf + offset + len, io->buf + offset, io->len - offset);
    // A null data pointer still grows len, leaving a gap whose contents are not set.
    if(data && len) memcpy(io->buf + offset, data, len);
    io->len += len;
    return len;
}

// An offset past the end removes nothing. A range past the end is cut at len. Returns the bytes
// removed.
size_t mg_iobuf_del(struct mg_iobuf* io, size_t offset, size_t len) {
    if(offset > io->len) return 0;
    if(offset + len > io->len) len = io->len - offset;
    if(offset + len < io->len) memmove(io->buf + offset, io->buf + offset + len, io->len - offset - len);
    io->len -= len;
    return len;
}

// Releases the storage and zeroes the fields so the buffer can be reused or freed again.
void mg_iobuf_free(struct mg_iobuf* io) {
    free(io->buf);
    io->buf = nullptr;
    io->size = io->len = 0;
}

// ---- HTTP head ---------------------------------------------------------------------------------

namespace {

// HTTP token characters, used for method names and header names.
bool is_tchar(unsigned char c) {
    return isalnum(c) || strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// "/a//b/./c/../d" -> "/a/b/d"; false when ".." climbs above the root.
bool normalise_path(const char* in, size_t len, char* out, size_t out_len) {
    std::string result;
    size_t i = 0;
    while(i < len) {
        while(i < len && in[i] == '/') i++;
        size_t start = i;
        while(i < len && in[i] != '/') i++;
        size_t n = i - start;
        if(n == 0 || (n == 1 && in[start] == '.')) continue;
        if(n == 2 && in[start] == '.' && in[start + 1] == '.') {
            // ".." with no segment left to drop makes the whole path invalid. "/a/../b" is fine,
            // but "/.." is not.
            if(result.empty()) return false;
            result.resize(result.rfind('/'));
            continue;
        }
        result.push_back('/');
        result.append(in + start, n);
    }
    // A trailing slash in the input is kept, and a path that reduces to nothing becomes "/".
    if(result.empty() || (len > 1 && in[len - 1] == '/')) result.push_back('/');
    if(result.size() + 1 > out_len) return false;
    memcpy(out, result.c_str(), result.size() + 1);
    return true;
}

}  // namespace

// Returns 0 for an incomplete head, -1 for a malformed one, or the head length including the blank
// line. hm->uri points into uri_storage, which must outlive hm.
int mg_http_parse(const char* buf, size_t len, struct mg_http_message* hm, char* uri_storage,
                  size_t uri_storage_len) {
    // Zeroing leaves unused header slots with empty names, which ends the scans in
    // mg_http_get_header and mg_http_content_length.
    memset(hm, 0, sizeof(*hm));
    size_t at = 0;
    while(at < len && (buf[at] == '\r' || buf[at] == '\n')) at++;  // stray blank lines
    // Find the end of the head.
    size_t end = 0;
    // The end is the first empty line, found as "\n\n" or "\n\r\n". Bytes before it that are NUL,
    // DEL or control characters other than CR, LF and tab fail the parse.
    for(size_t i = at; i < len; i++) {
        if(buf[i] == '\n' && ((i + 1 < len && buf[i + 1] == '\n') ||
                              (i + 2 < len && buf[i + 1] == '\r' && buf[i + 2] == '\n'))) {
            end = i + (buf[i + 1] == '\n' ? 2 : 3);
            break;
        }
        unsigned char c = static_cast<unsigned char>(buf[i]);
        if(c == 0 || (c < 0x20 && c != '\r' && c != '\n' && c != '\t') || c == 0x7F) return -1;
    }
    // No blank line yet. Bytes after the scanned range are checked again on the next call.
    if(end == 0) return 0;

    auto line_end = [&](size_t from) {
        size_t e = from;
        while(e < end && buf[e] != '\n') e++;
        return e;
    };
    auto trim_cr = [&](size_t from, size_t e) { return (e > from && buf[e - 1] == '\r') ? e - 1 : e; };

    // Request line: METHOD SP TARGET SP HTTP/1.x
    size_t le = line_end(at);
    size_t stop = trim_cr(at, le);
    size_t p = at;
    while(p < stop && is_tchar(static_cast<unsigned char>(buf[p]))) p++;
    // The method is one or more token characters followed by exactly one space.
    if(p == at || p >= stop || buf[p] != ' ') return -1;
    hm->method = mg_str_n(buf + at, p - at);
    size_t target = ++p;
    while(p < stop && buf[p] != ' ') p++;
    if(p == target || p >= stop) return -1;
    size_t target_end = p;
    size_t proto = p + 1;
    hm->proto = mg_str_n(buf + proto, stop - proto);
    // Only exactly "HTTP/1.0" or "HTTP/1.1" is accepted.
    if(hm->proto.len != 8 || memcmp(hm->proto.buf, "HTTP/1.", 7) != 0 ||
       (hm->proto.buf[7] != '0' && hm->proto.buf[7] != '1')) {
        return -1;
    }
    // Only origin-form targets starting with '/' are accepted.
    if(buf[target] != '/') return -1;
    size_t q = target;
    while(q < target_end && buf[q] != '?' && buf[q] != '#') q++;
    // raw_uri excludes the query and any fragment. query excludes the '?' and stops at a '#'.
    hm->raw_uri = mg_str_n(buf + target, q - target);
    if(q < target_end && buf[q] == '?') {
        size_t qe = q + 1;
        while(qe < target_end && buf[qe] != '#') qe++;
        hm->query = mg_str_n(buf + q + 1, qe - q - 1);
    }
    std::string decoded(hm->raw_uri.len + 1, '\0');
    int n = mg_url_decode(hm->raw_uri.buf, hm->raw_uri.len, decoded.data(), decoded.size(), false);
    // An escaped NUL such as "%00" makes the request malformed.
    if(n < 0 || memchr(decoded.data(), 0, static_cast<size_t>(n)) != nullptr) return -1;
    if(!normalise_path(decoded.data(), static_cast<size_t>(n), uri_storage, uri_storage_len)) return -1;
    hm->uri = mg_str(uri_storage);

    // Header lines.
    size_t count = 0;
    // Each header line needs a token name and a colon. Whitespace around the value is trimmed, and
    // more than MG_MAX_HTTP_HEADERS lines fail the parse.
    for(size_t line = le + 1; line < end;) {
        size_t e = line_end(line);
        size_t s = trim_cr(line, e);
        if(s == line) break;  // the blank line
        if(buf[line] == ' ' || buf[line] == '\t') return -1;  // folded lines are not accepted
        size_t colon = line;
        while(colon < s && is_tchar(static_cast<unsigned char>(buf[colon]))) colon++;
        if(colon == line || colon >= s || buf[colon] != ':') return -1;
        if(count >= MG_MAX_HTTP_HEADERS) return -1;
        size_t v = colon + 1;
        while(v < s && (buf[v] == ' ' || buf[v] == '\t')) v++;
        size_t ve = s;
        while(ve > v && (buf[ve - 1] == ' ' || buf[ve - 1] == '\t')) ve--;
        hm->headers[count].name = mg_str_n(buf + line, colon - line);
        hm->headers[count].value = mg_str_n(buf + v, ve - v);
        count++;
        line = e + 1;
    }
    // head, message and body all start as views into buf. mg_http_pfn later extends body and
    // message to cover the received body.
    hm->head = mg_str_n(buf, end);
    hm->message = hm->head;
    hm->body = mg_str_n(buf + end, 0);
    return static_cast<int>(end);
}

// Returns the value of the first header whose name matches case-insensitively, or null.
struct mg_str* mg_http_get_header(struct mg_http_message* hm, const char* name) {
    struct mg_str key = mg_str(name);
    for(size_t i = 0; i < MG_MAX_HTTP_HEADERS && hm->headers[i].name.len > 0; i++) {
        if(mg_strcasecmp(hm->headers[i].name, key) == 0) return &hm->headers[i].value;
    }
    return nullptr;
}

// Returns 0 with no Content-Length, -1 for an empty, non-digit or over-15-digit value, else the
// length.
long long mg_http_content_length(struct mg_http_message* hm) {
    long long result = 0;
    bool seen = false;
    for(size_t i = 0; i < MG_MAX_HTTP_HEADERS && hm->headers[i].name.len > 0; i++) {
        if(mg_strcasecmp(hm->headers[i].name, mg_str("Content-Length")) != 0) continue;
        const struct mg_str& v = hm->headers[i].value;
        // Fifteen decimal digits stay below 10^15, so the value cannot overflow a long long.
        if(v.len == 0 || v.len > 15) return -1;
        long long value = 0;
        for(size_t k = 0; k < v.len; k++) {
            if(!isdigit(static_cast<unsigned char>(v.buf[k]))) return -1;
            value = value * 10 + (v.buf[k] - '0');
        }
        if(seen && value != result) return -1;  // two lengths that disagree
        result = value;
        seen = true;
    }
    return result;
}

// Returns the decoded length, or an error code: -2 for no usable dst, -1 for an empty or missing
// query or name, -3 when decoding fails, and -4 when the name is absent. For example, "a=1&b=x+y"
// with name "b" gives "x y" and returns 3.
int mg_http_get_var(const struct mg_str* query, const char* name, char* dst, size_t dst_len) {
    if(dst == nullptr || dst_len == 0) return -2;
    dst[0] = '\0';
    if(query == nullptr || query->buf == nullptr || name == nullptr || query->len == 0) return -1;
    struct mg_str key = mg_str(name);
    const char* p = query->buf;
    const char* end = query->buf + query->len;
    while(p < end) {
        const char* amp = static_cast<const char*>(memchr(p, '&', static_cast<size_t>(end - p)));
        const char* entry_end = amp ? amp : end;
        const char* eq = static_cast<const char*>(memchr(p, '=', static_cast<size_t>(entry_end - p)));
        const char* k_end = eq ? eq : entry_end;
        // Names match case-insensitively. An entry without '=' matches with an empty value.
        if(mg_strcasecmp(mg_str_n(p, static_cast<size_t>(k_end - p)), key) == 0) {
            const char* v = eq ? eq + 1 : entry_end;
            int n = mg_url_decode(v, static_cast<size_t>(entry_end - v), dst, dst_len, true);
            if(n < 0) {
                dst[0] = '\0';
                return -3;
            }
            return n;
        }
        // Moves past the '&'. After the last entry this passes end, which ends the loop.
        p = entry_end + 1;
    }
    return -4;
}

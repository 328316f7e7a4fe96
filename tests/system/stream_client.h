// A client of the device's screen stream, written from the wire format alone: a WebSocket over a
// plain socket, Base64 and the block run-length code of the frames.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

class StreamClient {
public:
    struct Frame {
        int op = -1;  // -1: nothing arrived in time, or closed
        std::string data;
    };

    // Connects and asks for `path` with a WebSocket upgrade; response() holds the answer's head
    // (and body when refused).
    StreamClient(int port, const std::string& path) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if(::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return;
        send_raw("GET " + path + " HTTP/1.1\r\nHost: d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        size_t end;
        while((end = buffer_.find("\r\n\r\n")) == std::string::npos && fill(3000)) {
        }
        if(end == std::string::npos) return;
        response_ = buffer_.substr(0, end + 4);
        buffer_.erase(0, end + 4);
        if(!upgraded()) {
            size_t at = response_.find("Content-Length: ");
            size_t length = at == std::string::npos ? 0 : std::stoul(response_.substr(at + 16));
            while(buffer_.size() < length && fill(3000)) {
            }
            response_ += buffer_.substr(0, length);
        }
    }
    ~StreamClient() { ::close(fd_); }
    StreamClient(const StreamClient&) = delete;
    StreamClient& operator=(const StreamClient&) = delete;

    bool upgraded() const { return response_.rfind("HTTP/1.1 101", 0) == 0; }
    const std::string& response() const { return response_; }

    // A masked text frame.
    void send_text(const std::string& text) {
        std::string f(1, static_cast<char>(0x81));
        f += static_cast<char>(0x80 | text.size());
        const char key[4] = {0x11, 0x22, 0x33, 0x44};
        f.append(key, 4);
        for(size_t i = 0; i < text.size(); i++) f += static_cast<char>(text[i] ^ key[i % 4]);
        send_raw(f);
    }

    // The next whole frame, waiting at most `ms` for more bytes.
    Frame next(int ms = 3000) {
        for(;;) {
            if(buffer_.size() >= 2) {
                auto b = reinterpret_cast<const unsigned char*>(buffer_.data());
                size_t len = b[1] & 0x7F;
                size_t head = 2;
                if(len == 126) {
                    len = buffer_.size() >= 4 ? ((static_cast<size_t>(b[2]) << 8) | b[3]) : SIZE_MAX - 8;
                    head = 4;
                }
                if(buffer_.size() >= head + len) {
                    Frame f{b[0] & 0x0F, buffer_.substr(head, len)};
                    buffer_.erase(0, head + len);
                    return f;
                }
            }
            if(!fill(ms)) return {};
        }
    }

    // The next text frame (frames and pings before it are skipped).
    std::string next_text(int ms = 3000) {
        for(Frame f = next(ms); f.op != -1; f = next(ms)) {
            if(f.op == 1) return f.data;
        }
        return "";
    }

    bool closed() const { return closed_; }

private:
    void send_raw(const std::string& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    bool fill(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if(closed_ || ::poll(&p, 1, ms) <= 0) return false;
        char chunk[16384];
        ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
        if(n <= 0) {
            closed_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool closed_ = false;
    std::string buffer_;
    std::string response_;
};

// Decodes a run-length coded frame of `block`-byte blocks: a control byte with bit 7 set is
// followed by that many (low 7 bits) blocks as they are, one without it by one block repeated
// that many times. Empty on malformed input.
inline Bytes stream_rle_decode(const std::string& coded, size_t block) {
    Bytes out;
    for(size_t i = 0; i < coded.size();) {
        const auto control = static_cast<uint8_t>(coded[i++]);
        const size_t count = control & 0x7F;
        const size_t payload = (control & 0x80) ? count * block : block;
        if(count == 0 || coded.size() - i < payload) return {};
        for(size_t r = 0; r < ((control & 0x80) ? 1 : count); r++) out.insert(out.end(), coded.begin() + i, coded.begin() + i + payload);
        i += payload;
    }
    return out;
}

inline Bytes stream_base64_decode(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes out;
    uint32_t bits = 0;
    int have = 0;
    for(char ch : text) {
        if(ch == '=') break;
        size_t v = alphabet.find(ch);
        if(v == std::string::npos) return {};
        bits = (bits << 6) | static_cast<uint32_t>(v);
        have += 6;
        if(have >= 8) {
            have -= 8;
            out.push_back(static_cast<uint8_t>(bits >> have));
        }
    }
    return out;
}

/*
 * Encodes bytes as standard base64 text with '=' padding, and decodes such text back, rejecting
 * any text that is not the one canonical encoding of some bytes. A 256-entry table built at
 * compile time from the alphabet maps each character to its 6-bit value for decoding, while
 * encoding indexes the alphabet directly. The size functions let callers size buffers first, and
 * encode and decode both check those sizes before writing.
 */
#include "toolbox/base64/base64.h"

#include <array>

#include "zova/core/check.h"

namespace {

constexpr char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t BASE64_INVALID = 0xFF;

// Character -> 6-bit value, BASE64_INVALID outside the alphabet.
constexpr std::array<uint8_t, 256> base64_values = [] {
    std::array<uint8_t, 256> values{};
    values.fill(BASE64_INVALID);
    // Only the 64 alphabet characters get a value, so '=' and every other byte stay invalid.
    for(uint8_t i = 0; i < 64; i++) values[static_cast<uint8_t>(base64_alphabet[i])] = i;
    return values;
}();

} // namespace

size_t base64_encode_size(size_t size) {
    // Each started group of three bytes becomes four characters, e.g. 5 bytes give (1 + 1) * 4 =
    // 8.
    return (size / 3 + (size % 3 ? 1 : 0)) * 4;
}

bool base64_encode(const void* data, size_t size, char* text, size_t text_size) {
    zova_check(data || size == 0);
    zova_check(text);
    // One more byte than the encoded size is needed for the terminator, so 5 bytes need a
    // text_size of 9.
    if(text_size <= base64_encode_size(size)) return false;

    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    char* out = text;
    for(size_t i = 0; i < size; i += 3) {
        const size_t left = size - i;
        // Packs up to three bytes into 24 bits; missing bytes stay zero and their characters
        // become '='.
        uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
        if(left > 1) group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if(left > 2) group |= bytes[i + 2];
        *out++ = base64_alphabet[(group >> 18) & 0x3F];
        *out++ = base64_alphabet[(group >> 12) & 0x3F];
        *out++ = left > 1 ? base64_alphabet[(group >> 6) & 0x3F] : '=';
        *out++ = left > 2 ? base64_alphabet[group & 0x3F] : '=';
    }
    *out = '\0';
    return true;
}

size_t base64_decode_size(const char* text, size_t length) {
    zova_check(text || length == 0);
    if(length % 4 != 0) return 0;
    size_t size = length / 4 * 3;
    // Each trailing '=' removes one byte, e.g. 8 characters ending in one '=' give 6 - 1 = 5.
    if(length > 0 && text[length - 1] == '=') size--;
    if(length > 1 && text[length - 2] == '=') size--;
    return size;
}

bool base64_decode(const char* text, size_t length, uint8_t* data, size_t data_size, size_t* result_len) {
    zova_check(text || length == 0);
    zova_check(data || data_size == 0);
    zova_check(result_len);
    *result_len = 0;
    if(length % 4 != 0 || base64_decode_size(text, length) > data_size) return false;

    size_t out = 0;
    for(size_t i = 0; i < length; i += 4) {
        const bool last = i + 4 == length;
        // Padding is allowed only as the last one or two characters of the text.
        const size_t padding = last ? (text[i + 3] == '=') + (text[i + 3] == '=' && text[i + 2] == '=') : 0;
        uint32_t group = 0;
        for(size_t k = 0; k < 4; k++) {
            uint8_t value = 0;
            if(k < 4 - padding) {
                value = base64_values[static_cast<uint8_t>(text[i + k])];
                if(value == BASE64_INVALID) return false;
            }
            // Four 6-bit values fill 24 bits, with padded positions contributing zeros.
            group = (group << 6) | value;
        }
        // Bits below the last whole byte must be zero, so each text has one decoding.
        if((padding == 1 && (group & 0xFF)) || (padding == 2 && (group & 0xFFFF))) return false;
        // The top byte is always written; the lower two only when padding has not replaced them.
        data[out++] = static_cast<uint8_t>(group >> 16);
        if(padding < 2) data[out++] = static_cast<uint8_t>(group >> 8);
        if(padding < 1) data[out++] = static_cast<uint8_t>(group);
    }
    *result_len = out;
    return true;
}

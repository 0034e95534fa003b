/*
 * Groups digits, parses integers leniently, copies text into bounded buffers and masks control
 * characters, either byte by byte or by UTF-8 character. Latin-1 fields are turned into UTF-8 in
 * place.
 */
#include "frame/text.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "aspi/utf8.h"
#include "frame/format.h"

void FormatThousands(std::uint64_t value, char* out) {
    // Built from the right: the format's conversions take 32 bits only.
    char text[32];
    std::size_t pos = sizeof text;
    text[--pos] = '\0';
    // The digits == 0 test makes zero print as "0". For 1234567 a comma goes before every third
    // digit from the right, giving "1,234,567".
    for (int digits = 0; digits == 0 || value != 0; ++digits) {
        if (digits > 0 && digits % 3 == 0) text[--pos] = ',';
        text[--pos] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    // out must take up to 27 bytes: 20 digits, 6 commas and the terminator.
    std::memcpy(out, text + pos, sizeof text - pos);
}

std::int32_t ParseInteger(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= 9 && *p <= 13)) ++p;
    while (*p != '\0' && *p != '-' && (*p < '0' || *p > '9')) ++p;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    std::uint32_t value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10u + static_cast<std::uint32_t>(*p++ - '0');
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

void ToLowerAscii(char* text) {
    for (; *text != '\0'; ++text)
        if (*text >= 'A' && *text <= 'Z') *text = static_cast<char>(*text + 32);
}

const char* FindText(const char* text, const char* pattern) { return std::strstr(text, pattern); }

void FillBytes(void* block, std::uint8_t value, std::size_t length) { std::memset(block, value, length); }

std::int32_t RoundToInteger(float value) { return static_cast<std::int32_t>(std::nearbyint(value)); }

void CopyText(char* out, std::size_t capacity, const char* text) {
    if (capacity == 0) return;
    std::size_t n = std::strlen(text);
    if (n >= capacity) n = capacity - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

void MaskControlBytes(std::span<char> text) {
    for (char& c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        // C0 controls, DEL and the C1 range are masked byte by byte, so UTF-8 bytes from 0x80 to
        // 0x9F become '_' too.
        if (byte < 0x20 || (byte >= 0x7F && byte <= 0x9F)) c = '_';
    }
}

void CopyUtf8Text(char* out, std::size_t capacity, const char* text) {
    if (capacity == 0) return;
    const std::size_t n = utf8::BoundedLength(text, capacity - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

void MaskUtf8Text(std::span<char> text) {
    const std::string_view view(text.data(), text.size());
    char32_t code = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8::CharacterLength(view.substr(at), code);
        const bool control = length != 0 && (code < 0x20 || (code >= 0x7F && code <= 0x9F));
        // A byte that starts no valid character is masked alone and scanning resumes after it. A
        // control character is masked over all its bytes, so the text keeps its length.
        if (length == 0 || control) {
            const std::size_t masked = length == 0 ? 1 : length;
            for (std::size_t k = 0; k < masked; ++k) text[at + k] = '_';
            at += masked;
        } else {
            at += length;
        }
    }
}

void Latin1ToUtf8(char* field, std::size_t capacity) {
    if (capacity == 0) return;
    // The text is converted in a separate string, since UTF-8 can need more bytes than the Latin-1
    // text, then copied back within capacity.
    std::string converted;
    utf8::AppendLatin1(converted, field);
    CopyUtf8Text(field, capacity, converted.c_str());
}

// UTF-8, the encoding of names on Linux, and ISO 8859-1, the one of CD-TEXT:
// the program writes its names in the first, a disc (and the virtual drive
// that stands in for one) carries texts in the second. Shared by both sides
// so the two agree on what counts as valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace utf8 {

// The bytes of the one valid UTF-8 character at the start of text, 0 when
// they are none: a stray continuation byte, a character cut short, an
// overlong form (which could hide a control byte), a surrogate or a value
// past U+10FFFF. code receives the character's value when valid.
inline std::size_t CharacterLength(std::string_view text, char32_t& code) {
    if (text.empty()) return 0;
    const auto lead = static_cast<std::uint8_t>(text[0]);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    const std::size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || text.size() < length) return 0;
    char32_t value = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<std::uint8_t>(text[k]);
        if ((next & 0xC0) != 0x80) return 0;
        value = (value << 6) | (next & 0x3F);
    }
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    code = value;
    return length;
}

inline bool IsValid(std::string_view text) {
    char32_t code = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = CharacterLength(text.substr(at), code);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// The longest start of text that holds at most limit bytes and ends on a
// character boundary: a cut never leaves the first bytes of a character
// behind. A byte that is no part of a valid character counts as one.
inline std::size_t BoundedLength(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    char32_t code = 0;
    std::size_t at = 0;
    for (;;) {
        const std::size_t length = CharacterLength(text.substr(at), code);
        const std::size_t step = length == 0 ? 1 : length;
        if (at + step > limit) return at;
        at += step;
    }
}

// Each ISO 8859-1 byte as the UTF-8 of the character it is (one or two bytes).
inline void AppendLatin1(std::string& out, std::string_view latin1) {
    for (const char c : latin1) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
}

}  // namespace utf8

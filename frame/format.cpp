/*
 * Walks the format once, copying plain characters and, at each '%', parsing flags and width into a
 * Spec and then converting the next argument from the list. All output goes through Output, which
 * stops storing when one byte is left, so the text is cut, never overrun, and the terminator fits.
 * Missing arguments read as a default FormatArg: zero for numbers, a null text printed as
 * "(null)".
 */
#include "frame/format.h"

namespace {

struct Output {
    std::span<char> buffer;
    std::size_t length = 0;

    // Full keeps the last byte for the terminator that FormatText writes.
    bool Full() const { return length + 1 >= buffer.size(); }
    void Put(char c) {
        if (!Full()) buffer[length++] = c;
    }
    void Repeat(char c, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) Put(c);
    }
};

struct Spec {
    bool leftAlign = false;
    bool zeroPad = false;
    std::size_t width = 0;
};

FormatArg Next(std::span<const FormatArg> args, std::size_t& index) {
    return index < args.size() ? args[index++] : FormatArg();
}

void PutField(Output& out, const Spec& spec, const char* text, std::size_t length, bool numeric) {
    // Width only pads; text longer than the width is never cut.
    std::size_t pad = spec.width > length ? spec.width - length : 0;
    if (spec.leftAlign) {
        for (std::size_t i = 0; i < length; ++i) out.Put(text[i]);
        out.Repeat(' ', pad);
        return;
    }
    bool zeros = spec.zeroPad && numeric;
    std::size_t start = 0;
    // With zero padding the sign comes first: %05d of -42 has pad 2, so it prints "-", "00", "42"
    // as "-0042". Left alignment ignores '0' and pads with spaces after the text.
    if (zeros && length > 0 && text[0] == '-') {  // sign before the zeros
        out.Put('-');
        start = 1;
    }
    out.Repeat(zeros ? '0' : ' ', pad);
    for (std::size_t i = start; i < length; ++i) out.Put(text[i]);
}

void PutNumber(Output& out, const Spec& spec, std::uint32_t value, bool negative, unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Twelve bytes hold any 32-bit value: at most ten decimal digits and a sign.
    char reversed[12];
    std::size_t n = 0;
    // A do-while loop, so zero prints as "0".
    do {
        reversed[n++] = digits[value % base];
        value /= base;
    } while (value != 0);
    char text[12];
    std::size_t length = 0;
    if (negative) text[length++] = '-';
    while (n > 0) text[length++] = reversed[--n];
    PutField(out, spec, text, length, true);
}

void PutText(Output& out, const Spec& spec, const char* text) {
    if (text == nullptr) text = "(null)";
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    PutField(out, spec, text, length, false);
}

const char* ParseSpec(const char* p, Spec& spec) {
    for (;; ++p) {
        if (*p == '-') spec.leftAlign = true;
        else if (*p == '0') spec.zeroPad = true;
        else break;
    }
    while (*p >= '0' && *p <= '9') spec.width = spec.width * 10 + static_cast<std::size_t>(*p++ - '0');
    // One length modifier is skipped, since both sizes convert 32 bits.
    if (*p == 'l' || *p == 'h') ++p;
    return p;
}

// One conversion; p points at the conversion character. Returns the position after it.
const char* Convert(Output& out, const char* p, const Spec& spec, std::span<const FormatArg> args, std::size_t& index) {
    const char c = *p;
    switch (c) {
    case 's': PutText(out, spec, Next(args, index).text); break;
    case 'c': {
        char ch = static_cast<char>(Next(args, index).bits);
        PutField(out, spec, &ch, 1, false);
        break;
    }
    case 'd':
    case 'i': {
        // The low 32 bits are read as signed: a passed 4294967295u prints as -1 with %d.
        auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(Next(args, index).bits));
        std::uint32_t magnitude =
            value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
        PutNumber(out, spec, magnitude, value < 0, 10, false);
        break;
    }
    case 'u': PutNumber(out, spec, static_cast<std::uint32_t>(Next(args, index).bits), false, 10, false); break;
    case 'x':
    case 'X': PutNumber(out, spec, static_cast<std::uint32_t>(Next(args, index).bits), false, 16, c == 'X'); break;
    // Returns p itself so the loop sees the terminator and stops.
    case '\0': return p;         // a lone '%' at the end prints nothing
    default: out.Put(c); break;  // '%%' and unknown conversions print the character
    }
    return p + 1;
}

}  // namespace

std::size_t FormatText(std::span<char> buffer, const char* format, std::span<const FormatArg> args) {
    if (buffer.empty()) return 0;
    Output out{buffer};
    std::size_t index = 0;
    const char* p = format;
    // The loop stops once the buffer is full, so the rest of the format is not scanned.
    while (*p != '\0' && !out.Full()) {
        if (*p != '%') {
            out.Put(*p++);
            continue;
        }
        Spec spec;
        p = ParseSpec(p + 1, spec);
        p = Convert(out, p, spec, args, index);
    }
    buffer[out.length] = '\0';
    return out.length;
}

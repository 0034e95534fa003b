// Text formatting with the wsprintf conventions: %s %c %d %i %u %x %X %%,
// flags '-' and '0', a width, an optional 'l' or 'h' (both 32 bits, as on
// Windows). Arguments are passed as a typed list, so a conversion can never
// read a wider argument than the caller gave; %d, %u and %x take the low 32
// bits of whatever integer was passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct FormatArg {
    enum class Kind : std::uint8_t { None, Integer, Text };
    Kind kind = Kind::None;
    std::uint64_t bits = 0;
    const char* text = nullptr;

    constexpr FormatArg() = default;
    constexpr FormatArg(const char* t) : kind(Kind::Text), text(t) {}
    constexpr FormatArg(char c) : kind(Kind::Integer), bits(static_cast<std::uint64_t>(static_cast<std::int64_t>(c))) {}
    constexpr FormatArg(signed char v) : FormatArg(static_cast<long long>(v)) {}
    constexpr FormatArg(unsigned char v) : FormatArg(static_cast<unsigned long long>(v)) {}
    constexpr FormatArg(short v) : FormatArg(static_cast<long long>(v)) {}
    constexpr FormatArg(unsigned short v) : FormatArg(static_cast<unsigned long long>(v)) {}
    constexpr FormatArg(int v) : FormatArg(static_cast<long long>(v)) {}
    constexpr FormatArg(unsigned v) : FormatArg(static_cast<unsigned long long>(v)) {}
    constexpr FormatArg(long v) : FormatArg(static_cast<long long>(v)) {}
    constexpr FormatArg(unsigned long v) : FormatArg(static_cast<unsigned long long>(v)) {}
    constexpr FormatArg(long long v) : kind(Kind::Integer), bits(static_cast<std::uint64_t>(v)) {}
    constexpr FormatArg(unsigned long long v) : kind(Kind::Integer), bits(v) {}
};

// The console and report buffers: text beyond them is cut.
constexpr std::size_t kFormatBufferSize = 1024;
constexpr std::size_t kReportBufferSize = 1280;

// Formats into out (always terminated when out is not empty); returns the
// length of the text stored, at most out.size() - 1.
std::size_t FormatText(std::span<char> out, const char* format, std::span<const FormatArg> args);

template <typename... Args>
std::size_t FormatInto(std::span<char> out, const char* format, const Args&... args) {
    const FormatArg list[sizeof...(Args) + 1] = {FormatArg(args)...};
    return FormatText(out, format, std::span<const FormatArg>(list, sizeof...(Args)));
}

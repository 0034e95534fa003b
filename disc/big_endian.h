// Multi-byte fields of drive replies are big-endian; these read them from
// their bytes whatever the host's order, without alignment assumptions.
#pragma once

#include <bit>
#include <cstdint>

constexpr std::uint16_t LoadBigEndian16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

constexpr std::uint32_t LoadBigEndian32(const std::uint8_t* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
}

constexpr void StoreBigEndian16(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value >> 8);
    bytes[1] = static_cast<std::uint8_t>(value);
}

constexpr void StoreBigEndian32(std::uint8_t* bytes, std::uint32_t value) {
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

// A 32-bit field read straight out of a reply holds the bytes in the drive's
// order; this gives its value (the conversion is its own inverse).
constexpr std::uint32_t BigEndianToHost32(std::uint32_t raw) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(raw);
    return raw;
}

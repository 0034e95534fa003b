// Multi-byte fields of command blocks and replies are big-endian byte arrays;
// the program and every device-command layer read and write them only
// through these helpers, so the records mean the same on every host.
#pragma once

#include <cstdint>

inline void PutBigEndian16(std::uint8_t* field, std::uint16_t value) {
    field[0] = static_cast<std::uint8_t>(value >> 8);
    field[1] = static_cast<std::uint8_t>(value);
}

inline void PutBigEndian24(std::uint8_t* field, std::uint32_t value) {
    field[0] = static_cast<std::uint8_t>(value >> 16);
    field[1] = static_cast<std::uint8_t>(value >> 8);
    field[2] = static_cast<std::uint8_t>(value);
}

inline void PutBigEndian32(std::uint8_t* field, std::uint32_t value) {
    field[0] = static_cast<std::uint8_t>(value >> 24);
    field[1] = static_cast<std::uint8_t>(value >> 16);
    field[2] = static_cast<std::uint8_t>(value >> 8);
    field[3] = static_cast<std::uint8_t>(value);
}

inline std::uint16_t GetBigEndian16(const std::uint8_t* field) {
    return static_cast<std::uint16_t>((field[0] << 8) | field[1]);
}

inline std::uint32_t GetBigEndian24(const std::uint8_t* field) {
    return (static_cast<std::uint32_t>(field[0]) << 16) | (static_cast<std::uint32_t>(field[1]) << 8) | field[2];
}

inline std::uint32_t GetBigEndian32(const std::uint8_t* field) {
    return (static_cast<std::uint32_t>(field[0]) << 24) | (static_cast<std::uint32_t>(field[1]) << 16) |
           (static_cast<std::uint32_t>(field[2]) << 8) | field[3];
}

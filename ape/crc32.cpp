/*
 * Table-driven CRC-32 that takes eight bytes per step and then finishes any remainder one byte at
 * a time. All eight 256-entry tables are built at compile time. Crc32Update neither inverts its
 * input state nor its result, so it can be called on consecutive pieces of data, with the caller
 * starting and ending the state as the header describes.
 */
#include "ape/crc32.h"

#include <array>

namespace ape {
namespace {

using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

// Slicing-by-8: table k gives the effect of a byte followed by k zero bytes.
constexpr CrcTables MakeTables() {
    CrcTables tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        // Table 0 holds the bitwise reflected CRC of each single byte value n.
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        tables[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n) {
        for (int k = 1; k < 8; ++k) {
            const std::uint32_t prev = tables[k - 1][n];
            // Table k is table k-1 advanced by one more zero byte, which lets one lookup cover a
            // byte that sits k places ahead.
            tables[k][n] = (prev >> 8) ^ tables[0][prev & 0xFF];
        }
    }
    return tables;
}

constexpr CrcTables kTables = MakeTables();

inline std::uint32_t LoadLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

std::uint32_t Crc32Update(std::uint32_t state, const std::uint8_t* data, std::size_t size) {
    std::uint32_t c = state;
    while (size >= 8) {
        const std::uint32_t lo = LoadLe32(data) ^ c;
        const std::uint32_t hi = LoadLe32(data + 4);
        // The running CRC is folded into the first four bytes, which take the tables with the most
        // lookahead (7 down to 4). The last four bytes use tables 3 down to 0. Data is read
        // little-endian whatever the host.
        c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
            kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
            kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
        data += 8;
        size -= 8;
    }
    while (size--) c = (c >> 8) ^ kTables[0][(c ^ *data++) & 0xFF];
    return c;
}

}  // namespace ape

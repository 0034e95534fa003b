/*
 * Renders bytes, their zlib CRC32 and their libcrypto SHA-1 as lower-case hex text, which tests
 * compare with what the program wrote or logged.
 */
#include "tests/support/digests.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>

std::string HexText(const std::uint8_t* bytes, std::size_t count) {
    std::string out;
    char two[3];
    for (std::size_t i = 0; i < count; ++i) {
        // Each byte gives two digits, and the buffer's third char holds snprintf's terminator.
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

std::uint32_t Crc32Of(std::span<const std::uint8_t> bytes) {
    // zlib takes at most 4 GiB a call; test data stays far below.
    return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

std::string Crc32Hex(std::span<const std::uint8_t> bytes) {
    const std::uint32_t crc = Crc32Of(bytes);
    // The bytes go most significant first, so a CRC of 0x0A0B0C0D reads "0a0b0c0d".
    const std::uint8_t c[4] = {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                               static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)};
    return HexText(c, 4);
}

std::string Sha1Hex(std::span<const std::uint8_t> bytes) {
    unsigned char sha[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // On failure the result is the empty string. Otherwise length is the digest's size in bytes
    // and yields twice as many hex digits.
    if (EVP_Digest(bytes.data(), bytes.size(), sha, &length, EVP_sha1(), nullptr) != 1) return "";
    return HexText(sha, length);
}

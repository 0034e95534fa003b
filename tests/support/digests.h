// Hashes and hex text of bytes as the tests compare them with what the
// program wrote or logged: lower-case hex, CRC32 by zlib, SHA-1 by libcrypto.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

std::string HexText(const std::uint8_t* bytes, std::size_t count);
std::uint32_t Crc32Of(std::span<const std::uint8_t> bytes);
// The CRC32 as a DAT writes it: eight hex digits, most significant first.
std::string Crc32Hex(std::span<const std::uint8_t> bytes);
std::string Sha1Hex(std::span<const std::uint8_t> bytes);

// MD5 (RFC 1321). The file descriptor carries one over the stored frame data,
// the final header and the seek table, which the official decoder checks on a
// quick verify.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ape {

struct Md5 {
    std::array<std::uint32_t, 4> state;
    std::uint64_t length;  // bytes taken in so far
    std::array<std::uint8_t, 64> block;
};

using Md5Digest = std::array<std::uint8_t, 16>;

void Md5Init(Md5& md5);
void Md5Update(Md5& md5, const std::uint8_t* data, std::size_t size);
Md5Digest Md5Final(Md5& md5);

}  // namespace ape

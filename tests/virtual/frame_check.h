// An independent check of raw Mode 1 frames, written from ECMA-130 without
// the layer's encoder: the EDC by long division with the generator polynomial
// multiplied out here, and the P and Q parity by LFSR division with a bitwise
// GF(2^8) multiply and by the parity-check syndromes.
#pragma once

#include <cstdint>
#include <string>

namespace vtest {

std::uint32_t SlowEdc(const std::uint8_t* data, std::size_t length);
// The 172 P bytes and 104 Q bytes of a frame whose bytes 12-2075 are set,
// in frame order (2076-2351).
void SlowParity(const std::uint8_t* frame, std::uint8_t* parity276);
// Empty when `frame` is a correct Mode 1 frame of `lba`, else what is wrong.
std::string CheckMode1Frame(const std::uint8_t* frame, std::uint32_t lba);

}  // namespace vtest

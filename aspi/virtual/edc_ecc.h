// Error detection and correction bytes of CD-ROM data sectors (ECMA-130):
// the 32-bit EDC and the P and Q Reed-Solomon parity of Mode 1 sectors, and
// the whole raw frame of a Mode 1 sector built around 2048 user bytes. Also
// the 16-bit CRC that closes sub-channel Q data and CD-TEXT packs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vdrive {

// EDC over `length` bytes: cd::SectorEdc, the check the program makes of
// the raw sectors it reads.
std::uint32_t ComputeEdc(const std::uint8_t* data, std::size_t length);

// Fills bytes 2076-2351 of a raw sector (P then Q parity) from bytes 12-2075.
void ComputeEccParity(std::uint8_t* sector);

// Writes the complete raw Mode 1 frame of `lba` into `frame` (2352 bytes):
// sync, BCD header with the 150-sector lead-in offset, mode 1, the user data
// already at frame + 16, EDC, eight zero bytes, P and Q parity.
void CompleteMode1Frame(std::uint8_t* frame, std::uint32_t lba);

// Sync pattern and header (BCD minutes, seconds, frames, mode) of `lba`.
void WriteSyncAndHeader(std::uint8_t* frame, std::uint32_t lba, std::uint8_t mode);

// CRC over `length` bytes of Q sub-channel data or of a CD-TEXT pack
// (generator x^16+x^12+x^5+1, most significant bit first, preset 0, inverted).
std::uint16_t SubcodeCrc(const std::uint8_t* data, std::size_t length);

}  // namespace vdrive

// CD-TEXT as a disc carries it in the lead-in: block 0, English, ISO 8859-1,
// 18-byte packs of 12 text bytes with texts running on from pack to pack, the
// three size information packs (type 8Fh) last, each pack closed by its CRC.
#pragma once

#include <cstdint>
#include <vector>

#include "aspi/virtual/cue_sheet.h"

namespace vdrive {

// The packs for the sheet's texts, empty when it has none. False when the
// texts need more packs than one block holds.
bool BuildCdTextPacks(const CueSheet& sheet, std::vector<std::uint8_t>& packs);

// CRC-16 of a pack (x^16+x^12+x^5+1 over bytes 0-15, preset 0, inverted).
std::uint16_t CdTextCrc(const std::uint8_t* pack);

}  // namespace vdrive

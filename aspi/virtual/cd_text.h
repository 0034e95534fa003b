// CD-TEXT as a disc carries it in the lead-in: block 0, English, ISO 8859-1
// (a UTF-8 sheet's texts converted to it, as the disc would carry them),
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

}  // namespace vdrive

/*
 * Reads a track's sectors in the form its SectorKind sets. SendRead picks the MMC command for that
 * form, and ReadFrames sends it into the shared transfer buffer, noting each sector's Q when raw
 * P-W comes along. ReadSectorsInto then copies each sector's bytes out of that buffer before the
 * next read overwrites it, counts the bytes its C2 pointers flag, and checks raw data sectors.
 * Offset-corrected audio goes to ReadCorrectedAudio instead.
 */
#include "session/sector_reads.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "aspi/abi.h"
#include "aspi/cd.h"
#include "aspi/mmc_cdb.h"
#include "disc/gap_search.h"
#include "disc/raw_sector.h"
#include "scsi/mmc_commands.h"
#include "scsi/transport.h"
#include "session/extraction.h"

namespace {

// Whatever a sub-channel frame holds beyond the 2352 sector bytes, which is the 96 bytes of raw
// P-W.
constexpr std::uint32_t kSubchannelBytes = kFrameWithSubchannelSize - cd::kRawSectorSize;
// The chunk lengths the rip has always had: 24 sectors with C2 pointers, 25 with the sub-channel;
// 23 with both.
static_assert(kTransferBufferSize / (cd::kRawSectorSize + mmc::kC2PointerBytes) == 24);
static_assert(kTransferBufferSize / kFrameWithSubchannelSize == 25);
static_assert(kTransferBufferSize / (kFrameWithSubchannelSize + mmc::kC2PointerBytes) == 23);

bool WithC2(const SectorKind& kind) { return kind.c2 == C2Layout::Pointers; }
bool WithSubchannel(const SectorKind& kind) { return kind.subchannel == SubchannelLayout::RawPW; }

// Each set bit marks one audio byte the drive could not correct, so 294 bytes of 0xFF would give
// 2352.
std::uint32_t FlaggedBytes(const std::uint8_t* pointers) {
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < mmc::kC2PointerBytes; ++i)
        n += static_cast<std::uint32_t>(std::popcount(pointers[i]));
    return n;
}

// Both extras are tested first, so a form with C2 and sub-channel never falls into a single-extra
// command.
std::uint8_t SendRead(const SectorKind& kind, std::uint32_t lba, std::uint8_t count) {
    if (WithSubchannel(kind) && WithC2(kind)) return ReadCdRawWithC2AndSubchannel(kind.cddaOnly, lba, count);
    if (WithSubchannel(kind)) return ReadCdRawWithSubchannel(kind.cddaOnly, lba, count);
    if (WithC2(kind)) return ReadCdAudioWithC2(lba, count);
    if (kind.cddaOnly) return ReadCdAudioRaw(lba, count);
    return kind.sectorSize == cd::kUserDataSize ? ReadSectors2048(lba, count) : ReadCdAnyRaw(lba, count);
}

}  // namespace

// For example, 2352 bytes with C2 (294) and P-W (96) gives a stride of 2742.
std::uint32_t TransferBytesPerSector(const SectorKind& kind) {
    return kind.sectorSize + (WithC2(kind) ? mmc::kC2PointerBytes : 0) + (WithSubchannel(kind) ? kSubchannelBytes : 0);
}

// The buffer fits 25 sub-channel frames, but a read never exceeds kChunkSectors.
std::uint32_t SectorsPerRead(const SectorKind& kind) {
    const auto fit = static_cast<std::uint32_t>(kTransferBufferSize / TransferBytesPerSector(kind));
    return std::min(fit, kChunkSectors);
}

std::uint8_t ReadFrames(const SectorReads& reads, std::uint32_t lba, std::uint32_t count) {
    const SectorKind& kind = reads.kind;
    const std::uint8_t status = SendRead(kind, lba, static_cast<std::uint8_t>(count));
    // Q is walked only when the form carries P-W and a TrackGaps is given to note into.
    if (status != aspi::SS_COMP || !WithSubchannel(kind) || reads.indexNotes == nullptr) return status;
    // The Q is that of the sector asked for, whatever samples came with it.
    const std::uint8_t* buffer = TransferBuffer();
    const std::uint32_t stride = TransferBytesPerSector(kind);
    // The sub-channel comes after the C2 pointers when both are present.
    const std::uint32_t subchannelAt = kind.sectorSize + (WithC2(kind) ? mmc::kC2PointerBytes : 0);
    for (std::uint32_t i = 0; i < count; ++i)
        NoteIndexPoint(*reads.indexNotes, lba + i, buffer + std::size_t(i) * stride + subchannelAt);
    return status;
}

std::uint8_t ReadSectorsInto(const SectorReads& reads, std::uint32_t lba, std::uint32_t count, std::uint8_t* out,
                             std::uint32_t* flags, std::uint32_t& flagged) {
    flagged = 0;
    // Cleared first, so the offset path and failed reads report no doubt.
    std::fill_n(flags, count, 0u);
    // Corrected audio comes back with no C2 flags and no data-sector check.
    if (reads.offset != nullptr) return ReadCorrectedAudio(*reads.offset, reads, lba, count, out);
    const std::uint8_t status = ReadFrames(reads, lba, count);
    if (status != aspi::SS_COMP) return status;
    const SectorKind& kind = reads.kind;
    const std::uint8_t* buffer = TransferBuffer();
    const std::uint32_t stride = TransferBytesPerSector(kind);
    // With nothing riding along, the sectors lie back to back and are copied in one go.
    if (stride == kind.sectorSize) {
        std::memcpy(out, buffer, std::size_t(count) * kind.sectorSize);
    } else {
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* sector = buffer + std::size_t(i) * stride;
            std::memcpy(out + std::size_t(i) * kind.sectorSize, sector, kind.sectorSize);
            if (!WithC2(kind)) continue;
            flags[i] = FlaggedBytes(sector + kind.sectorSize);
            if (flags[i] != 0) ++flagged;
        }
    }
    // A checkedMode of 0 means the sectors are not checked.
    if (kind.checkedMode == 0) return status;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t at = lba + i;
        const std::uint8_t faults =
            CheckRawDataSector(out + std::size_t(i) * kind.sectorSize, at, kind.checkedMode, at < kind.pregapEnd);
        if (faults == 0) continue;
        // The check's faults replace any C2 count for that sector.
        flags[i] = kFailedCheck | faults;
        ++flagged;
    }
    return status;
}

#include "session/sector_rereads.h"

#include <array>
#include <bit>
#include <cstring>

#include "aspi/abi.h"
#include "aspi/cd.h"
#include "aspi/mmc_cdb.h"
#include "frame/abort.h"
#include "frame/console.h"
#include "frame/text.h"
#include "output/rip_record.h"
#include "scsi/mmc_commands.h"

namespace {

struct RereadState {
    RereadSetup setup;
    std::uint32_t bufferKb = 0;
    bool bufferKnown = false;
    bool speedLowered = false;
};
RereadState state;

// Bytes per sector of an audio read with C2 pointers.
constexpr std::uint32_t kC2SectorBytes = cd::kRawSectorSize + mmc::kC2PointerBytes;
constexpr std::uint32_t kC2ChunkSectors = static_cast<std::uint32_t>(kTransferBufferSize / kC2SectorBytes);
static_assert(kC2ChunkSectors == 24);

bool AbortSeen() { return abortRequested.load() != 0; }

bool WithC2(const SectorKind& kind) { return kind.audio && state.setup.c2; }

std::uint32_t FlaggedBytes(const std::uint8_t* pointers) {
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < mmc::kC2PointerBytes; ++i)
        n += static_cast<std::uint32_t>(std::popcount(pointers[i]));
    return n;
}

bool EmptyCacheAround(std::uint32_t lba, std::uint32_t count) {
    if (!state.bufferKnown) {
        state.bufferKb = DriveBufferKb();
        state.bufferKnown = true;
    }
    return EmptyDriveCache(state.bufferKb, state.setup.area, lba, count);
}

// How one sector's re-reads ended.
struct SectorOutcome {
    RereadEnd end = RereadEnd::Recovered;
    std::uint32_t rereads = 0;
    std::uint32_t flaggedBytes = 0;
    // The sector itself failed or was flagged, not only the chunk around it.
    bool singledOut = false;
};

enum class Step : std::uint8_t { Done, Aborted, Abandoned };

// Reads the sector at lba up to the set number of times into dst (sectorSize
// bytes, the chunk's read of it when chunkFlags is not 0). The first read
// follows the emptying of the cache for the whole chunk; every later one
// empties it again and goes at the slowest speed.
Step RereadSector(const SectorKind& kind, std::uint32_t lba, std::uint32_t chunkFlags, std::uint8_t* dst,
                  SectorOutcome& outcome, ChunkRereads& result) {
    std::array<std::uint8_t, cd::kRawSectorSize> clean{}, best{};
    bool haveClean = false;
    bool haveBest = chunkFlags != 0;
    std::uint32_t bestFlags = chunkFlags;
    if (haveBest) std::memcpy(best.data(), dst, kind.sectorSize);
    bool needAgreement = chunkFlags != 0;
    outcome = SectorOutcome{};
    outcome.singledOut = needAgreement;
    std::uint8_t lastStatus = 0;
    SenseInfo lastSense{};
    const std::uint8_t* buffer = TransferBuffer();
    for (std::uint32_t tries = 0; tries < state.setup.retries;) {
        if (tries > 0) {
            if (!EmptyCacheAround(lba, 1)) {
                result.status = aspi::SS_PENDING;
                return AbortSeen() ? Step::Aborted : Step::Abandoned;
            }
            if (!state.speedLowered && state.setup.lowestSpeed != 0) {
                SetCdSpeed(state.setup.lowestSpeed);
                state.speedLowered = true;
            }
        }
        if (AbortSeen()) return Step::Aborted;
        const std::uint8_t status = ReadTrackSectors(kind, lba, 1);
        outcome.rereads = ++tries;
        if (DriveCommandAbandoned()) {
            result.status = status;
            result.sense = senseInfo;
            return AbortSeen() ? Step::Aborted : Step::Abandoned;
        }
        if (status != aspi::SS_COMP) {
            outcome.singledOut = true;
            lastStatus = status;
            lastSense = senseInfo;
            continue;
        }
        const std::uint32_t flags = WithC2(kind) ? FlaggedBytes(buffer + cd::kRawSectorSize) : 0;
        if (flags == 0) {
            if (!needAgreement || (haveClean && std::memcmp(clean.data(), buffer, kind.sectorSize) == 0)) {
                std::memcpy(dst, buffer, kind.sectorSize);
                return Step::Done;
            }
            std::memcpy(clean.data(), buffer, kind.sectorSize);
            haveClean = true;
        } else {
            needAgreement = true;
            outcome.singledOut = true;
            if (!haveBest || flags < bestFlags) {
                std::memcpy(best.data(), buffer, kind.sectorSize);
                bestFlags = flags;
                haveBest = true;
            }
        }
    }
    // Audio that never read clean twice alike is kept as well as it came.
    if (haveClean || haveBest) {
        outcome.end = RereadEnd::Suspicious;
        outcome.flaggedBytes = haveClean ? 0 : bestFlags;
        std::memcpy(dst, haveClean ? clean.data() : best.data(), kind.sectorSize);
        return Step::Done;
    }
    outcome.end = RereadEnd::Unreadable;
    FillBytes(dst, 0, kind.sectorSize);
    ++result.unreadable;
    result.status = lastStatus;
    result.sense = lastSense;
    return Step::Done;
}

bool SameStretch(const SectorOutcome& a, const SectorOutcome& b) {
    return a.end == b.end && a.rereads == b.rereads && a.flaggedBytes == b.flaggedBytes;
}

void Report(std::uint32_t lba, std::uint32_t sectors, const SectorOutcome& o) {
    NoteSectorReread(SectorNote{lba, sectors, o.rereads, o.end, o.flaggedBytes});  // dump log
    if (o.end != RereadEnd::Recovered) return;
    const char* plural = o.rereads == 1 ? "" : "s";
    if (sectors == 1) {
        ConsolePrint("\r\nRecovered: LBA %06lu after %lu re-read%s\r\n", lba, o.rereads, plural);
    } else {
        ConsolePrint("\r\nRecovered: LBA %06lu to %06lu after %lu re-read%s\r\n", lba, lba + sectors - 1, o.rereads,
                     plural);
    }
}

// The sectors read again, as stretches alike: those singled out by a failed
// or flagged read of their own, or the whole chunk when none was (its
// failure passed at the first re-read, wherever in it it lay).
void ReportChunk(std::uint32_t lba, std::uint32_t count, const std::array<SectorOutcome, kChunkSectors>& outcomes,
                 const std::array<bool, kChunkSectors>& reread) {
    bool anySingledOut = false;
    for (std::uint32_t i = 0; i < count; ++i) anySingledOut = anySingledOut || (reread[i] && outcomes[i].singledOut);
    std::uint32_t i = 0;
    while (i < count) {
        if (!reread[i] || (anySingledOut && !outcomes[i].singledOut)) {
            ++i;
            continue;
        }
        std::uint32_t end = i + 1;
        while (end < count && reread[end] && (!anySingledOut || outcomes[end].singledOut) &&
               SameStretch(outcomes[i], outcomes[end]))
            ++end;
        Report(lba + i, end - i, outcomes[i]);
        i = end;
    }
}

}  // namespace

void SetUpRereads(const RereadSetup& setup) { state = RereadState{setup}; }

std::uint8_t RereadRetries() { return state.setup.retries; }

DiscArea RereadArea(const DiscInfo& disc) {
    DiscArea area;
    if (disc.plan == nullptr || disc.plannedTracks == 0) return area;
    const std::uint8_t session = disc.plan[0].sessionNumber;
    area.first = disc.plan[0].firstSector;
    for (std::uint32_t i = 0; i < disc.plannedTracks; ++i) {
        const TrackEntry& e = disc.plan[i];
        if (e.sessionNumber != session) continue;
        if (e.firstSector < area.first) area.first = e.firstSector;
        if (e.lastSector + 1 > area.end) area.end = e.lastSector + 1;
    }
    return area;
}

std::uint32_t ChunkSectorsOf(bool audio) { return audio && state.setup.c2 ? kC2ChunkSectors : kChunkSectors; }

std::uint8_t ReadTrackSectors(const SectorKind& kind, std::uint32_t lba, std::uint32_t count) {
    const auto n = static_cast<std::uint8_t>(count);
    if (kind.audio) return WithC2(kind) ? ReadCdAudioWithC2(lba, n) : ReadCdAudioRaw(lba, n);
    return kind.sectorSize == cd::kUserDataSize ? ReadSectors2048(lba, n) : ReadCdAnyRaw(lba, n);
}

std::uint32_t TakeSectors(const SectorKind& kind, std::uint32_t count, std::uint8_t* out, std::uint32_t* flags) {
    const std::uint8_t* buffer = TransferBuffer();
    if (!WithC2(kind)) {
        std::memcpy(out, buffer, std::size_t(count) * kind.sectorSize);
        for (std::uint32_t i = 0; i < count; ++i) flags[i] = 0;
        return 0;
    }
    std::uint32_t flagged = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* sector = buffer + std::size_t(i) * kC2SectorBytes;
        std::memcpy(out + std::size_t(i) * cd::kRawSectorSize, sector, cd::kRawSectorSize);
        flags[i] = FlaggedBytes(sector + cd::kRawSectorSize);
        if (flags[i] != 0) ++flagged;
    }
    return flagged;
}

ExtractionEnd RereadChunk(const SectorKind& kind, std::uint32_t lba, std::uint32_t count, bool readFailed,
                          const std::uint32_t* flags, std::uint8_t* out, ChunkRereads& result) {
    result = ChunkRereads{};
    std::array<SectorOutcome, kChunkSectors> outcomes{};
    std::array<bool, kChunkSectors> reread{};
    if (count > kChunkSectors) count = kChunkSectors;
    if (state.setup.retries != 0 && !EmptyCacheAround(lba, count)) {
        if (AbortSeen()) return ExtractionEnd::Aborted;
        result.abandoned = true;
        result.status = aspi::SS_PENDING;
        return ExtractionEnd::Failed;
    }
    std::uint32_t sectors = 0;
    Step step = Step::Done;
    for (std::uint32_t i = 0; i < count && step == Step::Done; ++i) {
        const std::uint32_t chunkFlags = readFailed ? 0 : flags[i];
        if (!readFailed && chunkFlags == 0) continue;
        reread[i] = true;
        ++sectors;
        step = RereadSector(kind, lba + i, chunkFlags, out + std::size_t(i) * kind.sectorSize, outcomes[i], result);
    }
    if (state.speedLowered && step != Step::Aborted) {
        SetCdSpeed(state.setup.ripSpeed);
        state.speedLowered = false;
    }
    if (step == Step::Aborted) return ExtractionEnd::Aborted;
    if (step == Step::Abandoned) {
        result.abandoned = true;
        return ExtractionEnd::Failed;
    }
    if (state.setup.retries != 0) NoteReread(sectors, 0);  // dump log
    ReportChunk(lba, count, outcomes, reread);
    return ExtractionEnd::Finished;
}

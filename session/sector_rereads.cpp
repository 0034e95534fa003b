#include "session/sector_rereads.h"

#include <array>
#include <bit>
#include <cstring>

#include "aspi/abi.h"
#include "aspi/cd.h"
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

bool AbortSeen() { return abortRequested.load() != 0; }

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

bool FailedCheck(std::uint32_t flags) { return (flags & kFailedCheck) != 0; }

// How much doubt a read's flags cast: the bytes C2 flags, or the faults a
// raw data sector showed.
std::uint32_t Doubt(std::uint32_t flags) {
    return FailedCheck(flags) ? static_cast<std::uint32_t>(std::popcount(flags & kCheckFaultMask)) : flags;
}

// Reads the sector at lba up to allowed times into dst (sectorSize bytes,
// the chunk's read of it when chunkFlags is not 0). The first read
// follows the emptying of the cache for the whole chunk; every later one
// empties it again and goes at the slowest speed.
Step RereadSector(const SectorReads& reads, std::uint32_t lba, std::uint32_t chunkFlags, std::uint32_t allowed,
                  std::uint8_t* dst, SectorOutcome& outcome, ChunkRereads& result) {
    const SectorKind& kind = reads.kind;
    std::array<std::uint8_t, cd::kRawSectorSize> clean{}, best{}, got{};
    bool haveClean = false;
    bool haveBest = chunkFlags != 0;
    std::uint32_t bestFlags = chunkFlags;
    if (haveBest) std::memcpy(best.data(), dst, kind.sectorSize);
    // Two clean reads must agree after C2 flags; a raw data sector that
    // passes its check is proven by its EDC.
    bool needAgreement = chunkFlags != 0 && !FailedCheck(chunkFlags);
    outcome = SectorOutcome{};
    outcome.singledOut = needAgreement;
    std::uint8_t lastStatus = 0;
    SenseInfo lastSense{};
    for (std::uint32_t tries = 0; tries < allowed;) {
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
        std::uint32_t flags = 0, flagged = 0;
        const std::uint8_t status = ReadSectorsInto(reads, lba, 1, got.data(), &flags, flagged);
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
        if (flags == 0) {
            if (!needAgreement || (haveClean && std::memcmp(clean.data(), got.data(), kind.sectorSize) == 0)) {
                std::memcpy(dst, got.data(), kind.sectorSize);
                return Step::Done;
            }
            std::memcpy(clean.data(), got.data(), kind.sectorSize);
            haveClean = true;
        } else {
            needAgreement = needAgreement || !FailedCheck(flags);
            outcome.singledOut = true;
            if (!haveBest || Doubt(flags) < Doubt(bestFlags)) {
                std::memcpy(best.data(), got.data(), kind.sectorSize);
                bestFlags = flags;
                haveBest = true;
            }
        }
    }
    // Audio that never read clean twice alike is kept as well as it came; a
    // raw data sector that never passed its check is kept as read, the one
    // with the fewest faults.
    if (haveClean || haveBest) {
        const bool failedCheck = !haveClean && FailedCheck(bestFlags);
        outcome.end = failedCheck ? RereadEnd::FailedCheck : RereadEnd::Suspicious;
        outcome.flaggedBytes = haveClean ? 0 : failedCheck ? bestFlags & kCheckFaultMask : bestFlags;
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

bool C2PointersUsed() { return state.setup.c2; }

ExtractionEnd RereadChunk(const SectorReads& reads, std::uint32_t lba, std::uint32_t count, bool readFailed,
                          const std::uint32_t* flags, std::uint8_t* out, ChunkRereads& result, RereadPass pass) {
    result = ChunkRereads{};
    std::array<SectorOutcome, kChunkSectors> outcomes{};
    std::array<bool, kChunkSectors> reread{};
    if (count > kChunkSectors) count = kChunkSectors;
    const bool recovery = pass == RereadPass::Recovery;
    if (!recovery && state.setup.retries != 0 && !EmptyCacheAround(lba, count)) {
        if (AbortSeen()) return ExtractionEnd::Aborted;
        result.abandoned = true;
        result.status = aspi::SS_PENDING;
        return ExtractionEnd::Failed;
    }
    std::uint32_t sectors = 0;
    Step step = Step::Done;
    for (std::uint32_t k = 0; k < count && step == Step::Done; ++k) {
        const std::uint32_t i = recovery ? count - 1 - k : k;
        const std::uint32_t chunkFlags = readFailed ? 0 : flags[i];
        if (!readFailed && chunkFlags == 0) continue;
        reread[i] = true;
        ++sectors;
        step = RereadSector(reads, lba + i, chunkFlags, recovery ? 1 : state.setup.retries,
                            out + std::size_t(i) * reads.kind.sectorSize, outcomes[i], result);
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
    if (recovery) {
        // The recovery reports nothing of its own, but a data sector kept
        // though it failed its check is listed all the same.
        for (std::uint32_t i = 0; i < count; ++i)
            if (reread[i] && outcomes[i].end == RereadEnd::FailedCheck) Report(lba + i, 1, outcomes[i]);
        return ExtractionEnd::Finished;
    }
    if (state.setup.retries != 0) NoteReread(sectors, 0);  // dump log
    ReportChunk(lba, count, outcomes, reread);
    return ExtractionEnd::Finished;
}

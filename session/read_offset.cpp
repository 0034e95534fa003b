/*
 * Reads a track's audio shifted by a read offset given in samples of four bytes each.
 * StartOffsetReader resets the reader and probes the sectors just outside the track that the shift
 * reaches, widening the readable range until one holds no audio. It comes before
 * ReadCorrectedAudio for each track. ReadCorrectedAudio fills each requested byte from the shifted
 * position: zeros outside the readable range, the carried sector when it is needed again, and
 * otherwise runs read in one command.
 */
#include "session/read_offset.h"

#include <algorithm>
#include <cstring>

#include "aspi/abi.h"
#include "scsi/mmc_commands.h"
#include "scsi/transport.h"
#include "session/extraction.h"
#include "session/sector_reads.h"

namespace {

constexpr std::int64_t kFrame = cd::kRawSectorSize;
// "End of user area encountered on this track": a drive's word for a read past the lead-out.
constexpr std::uint8_t kEndOfUserAreaAsc = 0x63;

// Floor division, also for negative bytes: -1 and -2352 give sector -1, and -2353 gives -2.
std::int64_t SectorOf(std::int64_t byte) { return byte >= 0 ? byte / kFrame : -((-byte + kFrame - 1) / kFrame); }

// A sector of another mode, or none at all: not audio to be had, no damage.
bool NoAudioThere() {
    // Only ILLEGAL REQUEST with one of these three codes means no audio; any other error counts as
    // a failure.
    if (senseInfo.senseKey != cd::kSenseIllegalRequest) return false;
    return senseInfo.asc == cd::kIllegalModeForTrack.asc || senseInfo.asc == cd::kLbaOutOfRange.asc ||
           senseInfo.asc == kEndOfUserAreaAsc;
}

enum class Probe : std::uint8_t { Audio, NoAudio, Failed };

Probe ProbeSector(std::int64_t lba, std::uint8_t& status) {
    if (lba < 0) return Probe::NoAudio;
    status = ReadCdAudioRaw(static_cast<std::uint32_t>(lba), 1);
    if (status == aspi::SS_COMP) return Probe::Audio;
    if (!DriveCommandAbandoned() && NoAudioThere()) return Probe::NoAudio;
    return Probe::Failed;
}

// The main channel of consecutive frames of the transfer buffer, from byte
// `within` of the first: n bytes, skipping whatever each frame carries after.
void TakeMainChannel(const std::uint8_t* frames, std::uint32_t stride, std::size_t within, std::size_t n,
                     std::uint8_t* out) {
    while (n > 0) {
        const std::size_t take = std::min(std::size_t(kFrame) - within, n);
        std::memcpy(out, frames + within, take);
        out += take;
        n -= take;
        frames += stride;
        within = 0;
    }
}

}  // namespace

std::uint8_t StartOffsetReader(OffsetReader& r, std::int32_t samples, const TrackEntry& entry,
                               std::uint32_t& failedLba) {
    r = OffsetReader{};
    r.samples = samples;
    r.readableFirst = entry.firstSector;
    r.readableEnd = std::int64_t(entry.lastSector) + 1;
    const std::int64_t shift = 4 * std::int64_t(samples);
    // Example: for a track of sectors 1000 to 1999, +6 samples shifts by 24 bytes, giving
    // needFirst 1000 and needLast 2000, one sector past the end. With -6 samples, needFirst is 999
    // and needLast 1999.
    const std::int64_t needFirst = SectorOf(std::int64_t(entry.firstSector) * kFrame + shift);
    const std::int64_t needLast = SectorOf((std::int64_t(entry.lastSector) + 1) * kFrame + shift - 1);
    std::uint8_t status = aspi::SS_COMP;
    // Outward from the track: past the first sector without audio there is none to be had.
    for (std::int64_t lba = r.readableFirst - 1; lba >= needFirst; --lba) {
        const Probe p = ProbeSector(lba, status);
        if (p == Probe::NoAudio) break;
        failedLba = static_cast<std::uint32_t>(lba);
        // On failure failedLba already names this sector, and the range widened so far is kept.
        if (p == Probe::Failed) return status;
        r.readableFirst = lba;
    }
    for (std::int64_t lba = r.readableEnd; lba <= needLast; ++lba) {
        const Probe p = ProbeSector(lba, status);
        if (p == Probe::NoAudio) break;
        failedLba = static_cast<std::uint32_t>(lba);
        if (p == Probe::Failed) return status;
        r.readableEnd = lba + 1;
    }
    return aspi::SS_COMP;
}

std::uint8_t ReadCorrectedAudio(OffsetReader& r, const SectorReads& reads, std::uint32_t lba, std::uint32_t count,
                                std::uint8_t* out) {
    const std::size_t total = std::size_t(count) * cd::kRawSectorSize;
    const std::uint32_t stride = TransferBytesPerSector(reads.kind);
    const std::int64_t perRead = SectorsPerRead(reads.kind);
    std::int64_t at = std::int64_t(lba) * kFrame + 4 * std::int64_t(r.samples);
    std::size_t done = 0;
    while (done < total) {
        const std::int64_t sector = SectorOf(at);
        const auto within = static_cast<std::size_t>(at - sector * kFrame);
        std::size_t n = std::min(std::size_t(kFrame) - within, total - done);
        if (sector < r.readableFirst || sector >= r.readableEnd) {
            std::memset(out + done, 0, n);
            r.zeroSamples += static_cast<std::uint32_t>(n / 4);
        } else if (r.carried && sector == r.carryLba) {
            std::memcpy(out + done, r.carry.data() + within, n);
        } else {
            // Every sector still needed from here that can be read, in one command.
            const std::int64_t lastNeeded = SectorOf(at + std::int64_t(total - done) - 1);
            // The run ends at the last sector still needed, at the readable end, or at one read's
            // limit, whichever comes first. Example: lba 1000, count 27 and +6 samples start 24
            // bytes into sector 1000 and need up to sector 1027, so when neither limit is closer
            // the run is 28 sectors.
            const std::int64_t run = std::min({lastNeeded + 1, r.readableEnd, sector + perRead}) - sector;
            const std::uint8_t status =
                ReadFrames(reads, static_cast<std::uint32_t>(sector), static_cast<std::uint32_t>(run));
            if (status != aspi::SS_COMP) return status;
            const std::uint8_t* buffer = TransferBuffer();
            n = std::min(std::size_t(run) * cd::kRawSectorSize - within, total - done);
            TakeMainChannel(buffer, stride, within, n, out + done);
            // Only the main channel of the run's last frame is carried; whatever the frame holds
            // after it is left behind.
            std::memcpy(r.carry.data(), buffer + std::size_t(run - 1) * stride, cd::kRawSectorSize);
            r.carried = true;
            r.carryLba = sector + run - 1;
        }
        done += n;
        at += std::int64_t(n);
    }
    return aspi::SS_COMP;
}

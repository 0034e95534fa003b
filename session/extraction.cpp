#include "session/extraction.h"

#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <thread>

#include "aspi/abi.h"
#include "aspi/cd.h"
#include "frame/abort.h"
#include "frame/console.h"
#include "frame/text.h"
#include "output/rip_record.h"
#include "output/track_files.h"
#include "output/track_sink.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "scsi/mmc_commands.h"
#include "scsi/status_messages.h"
#include "scsi/transport.h"
#include "session/chunk_ring.h"
#include "session/read_offset.h"
#include "session/settings.h"

namespace {

constexpr unsigned kRecoveryPolls = 40;
constexpr unsigned kRecoveryPollMilliseconds = 250;

// One track being ripped.
struct TrackJob {
    const TrackEntry& entry;
    std::uint32_t sectorSize;  // bytes per sector as read
    const TrackSink& sink;     // where its sectors go
    TrackSinkState& state;
    OffsetReader* offset;  // an audio track read with the drive's offset corrected; else nullptr
};

bool AbortSeen() { return abortRequested.load() != 0; }

bool IsAudio(const TrackEntry& entry) { return entry.modeCode == kModeAudio; }

Percent SplitPercent(float p) {
    const auto whole = static_cast<std::uint32_t>(p);
    const auto tenths = static_cast<std::uint32_t>((p - static_cast<float>(whole)) * 10.0f);
    return {whole, tenths};
}

std::uint8_t ReadSectors(const TrackJob& job, std::uint32_t lba, std::uint32_t count) {
    const auto n = static_cast<std::uint8_t>(count);
    if (IsAudio(job.entry)) return ReadCdAudioRaw(lba, n);
    return job.sectorSize == cd::kUserDataSize ? ReadSectors2048(lba, n) : ReadCdAnyRaw(lba, n);
}

// A data sector the drive cannot read within the last 31 sectors of a track
// is taken for post-gap or lead-out area, not for damage: it is written as
// zeros. Anywhere else, and on audio tracks, a failed read ends the rip.
bool NearEndRuleApplies(const TrackJob& job, std::uint32_t remainingBeforeRead) {
    if (remainingBeforeRead >= kNearEndSectors || IsAudio(job.entry)) return false;
    if (senseInfo.senseKey == cd::kSenseMediumError) return true;
    // An illegal mode for the track counts whatever its qualifier.
    return senseInfo.senseKey == cd::kIllegalModeForTrack.key && senseInfo.asc == cd::kIllegalModeForTrack.asc;
}

ExtractionEnd ReadFailed(std::uint8_t status) {
    // The wording is taken once: it consumes the sense data it words.
    const char* message = AspiStatusMessage(status, "Unknown read failure");
    ConsolePrint("\r\nRead Error: %s\r\n", message);
    NoteStop(message);  // dump log
    return ExtractionEnd::Failed;
}

// After such a failure the drive often needs a fresh start before it reads
// again: load, speed, seek home, then up to 10 s for it to become ready.
// False when an abort was requested during the wait.
bool RecoverDrive(std::uint16_t speed) {
    LoadMedium();
    SetCdSpeed(speed);
    RezeroUnit();
    for (unsigned poll = 0; poll < kRecoveryPolls; ++poll) {
        SleepMilliseconds(kRecoveryPollMilliseconds);
        if (AbortSeen()) return false;
        // A drive that stopped answering gets no further command to wait for.
        if (TestUnitReady() == aspi::SS_COMP || DriveCommandAbandoned()) break;
    }
    return true;
}

// The failed chunk is read again one sector at a time, so that only the
// sectors that still fail become zeros and the readable ones keep their data.
// Every read lands at the start of the transfer buffer: the sectors are read
// from the last to the first, each moved to its place before the next read.
// A bad sector can keep a drive busy for seconds, so an abort request is
// heeded between the reads. A read given up on ends the chunk: the buffer
// is the layer's from then on. zeroed counts the sectors that stayed unreadable.
ExtractionEnd RereadSectorBySector(const TrackJob& job, std::uint32_t lba, std::uint32_t count, std::uint32_t& zeroed) {
    std::uint8_t* buffer = TransferBuffer();
    zeroed = 0;
    for (std::uint32_t i = count; i-- > 0;) {
        if (AbortSeen()) return ExtractionEnd::Aborted;
        std::uint8_t* slot = buffer + std::size_t(i) * job.sectorSize;
        const std::uint8_t status = ReadSectors(job, lba + i, 1);
        if (DriveCommandAbandoned()) return AbortSeen() ? ExtractionEnd::Aborted : ReadFailed(status);
        if (status != aspi::SS_COMP) {
            FillBytes(slot, 0, job.sectorSize);
            ++zeroed;
        } else if (i > 0) {
            std::memcpy(slot, buffer, job.sectorSize);
        }
    }
    return ExtractionEnd::Finished;
}

// The near-end rule: the drive is started afresh and the chunk read again,
// each sector that stays unreadable written as zeros.
ExtractionEnd RecoverChunk(const TrackJob& job, std::uint16_t recoverySpeed, std::uint32_t lba, std::uint32_t count) {
    if (!RecoverDrive(recoverySpeed)) return ExtractionEnd::Aborted;
    if (DriveCommandAbandoned()) return AbortSeen() ? ExtractionEnd::Aborted : ReadFailed(aspi::SS_PENDING);
    std::uint32_t zeroed = 0;
    const ExtractionEnd end = RereadSectorBySector(job, lba, count, zeroed);
    NoteReread(count, zeroed);  // dump log
    if (end != ExtractionEnd::Finished) return end;
    // Only a sector that stayed unreadable was zeroed; a chunk read whole the
    // second time needs no note.
    if (zeroed > 0) ConsolePrint("Note: Unreadable data sector(s) near Post-gap or Lead-out area were zeroed out\r\n");
    return ExtractionEnd::Finished;
}

void PrintTrackHeader(const TrackEntry& e) {
    ConsolePrint("Ripping: %s Track %02lu (%s Bytes)\r\nSector Range: %06lu to %06lu (%s Sectors)\r\nFile: %s\r\n",
                 IsAudio(e) ? "Audio" : "Data", e.trackNumber, e.byteSizeText, e.firstSector, e.lastSector,
                 e.sectorCountText, e.fileName);
}

void PrintProgress(std::uint32_t remaining, float sectorCount, std::uint32_t lba, std::uint32_t count) {
    const Percent p = TrackPercent(remaining, sectorCount);
    ConsolePrint("Progress: %3lu.%1lu%%, LBA: %06lu to %06lu             \r", p.whole, p.tenths, lba, lba + count - 1);
}

// The output thread: every chunk the reading side hands over goes to the
// track's sink and the dump log, then its progress line is printed. A chunk
// that cannot be written stops the ring after the sink's message.
void WriteChunks(const TrackJob& job, ChunkRing& ring) {
    const auto sectorCount = static_cast<float>(job.entry.sectorCount);
    while (const ChunkSlot* chunk = ring.Next()) {
        if (!job.sink.add(job.state, std::span<const std::uint8_t>(chunk->bytes.data(), chunk->byteCount))) {
            ring.Release(false);
            return;
        }
        NoteChunk(chunk->bytes.data(), chunk->byteCount, chunk->sectors);  // dump log: hashes and timing
        if (!chunk->last) PrintProgress(chunk->remaining, sectorCount, chunk->lba, chunk->sectors);
        ring.Release(true);
    }
}

// The reading side: every chunk read into the transfer buffer and handed
// over. Whatever it prints or notes waits for the chunks before it to be
// written (ring.Drain); an output error stops it at the next hand-off.
ExtractionEnd ReadChunks(const TrackJob& job, std::uint16_t recoverySpeed, ChunkRing& ring) {
    std::uint8_t* buffer = TransferBuffer();
    std::uint32_t lba = job.entry.firstSector;
    std::uint32_t remaining = job.entry.sectorCount;
    while (remaining > 0) {
        ChunkSlot* slot = ring.Claim();
        if (slot == nullptr) return ExtractionEnd::Failed;  // the output's message is out
        const std::uint32_t n = remaining < kChunkSectors ? remaining : kChunkSectors;
        const std::uint32_t byteCount = n * job.sectorSize;
        if (!IsAudio(job.entry) && remaining < kNearEndSectors) FillBytes(buffer, 0, byteCount);
        // A corrected read puts its samples straight into the slot.
        const std::uint8_t status = job.offset != nullptr ? ReadCorrectedAudio(*job.offset, lba, n, slot->bytes.data())
                                                          : ReadSectors(job, lba, n);
        if (status != aspi::SS_COMP) {
            // A chunk that failed to be written ends the rip before this read.
            if (!ring.Drain()) return ExtractionEnd::Failed;
            NoteReadError(lba, n, senseInfo.senseKey, senseInfo.asc, senseInfo.ascq);  // dump log
            // A read given up on while an abort was requested is no read error.
            if (DriveCommandAbandoned() && AbortSeen()) return ExtractionEnd::Aborted;
            if (!NearEndRuleApplies(job, remaining)) return ReadFailed(status);
            const ExtractionEnd recovered = RecoverChunk(job, recoverySpeed, lba, n);
            if (recovered != ExtractionEnd::Finished) return recovered;
        }
        if (job.offset == nullptr) std::memcpy(slot->bytes.data(), buffer, byteCount);
        remaining -= n;
        slot->byteCount = byteCount;
        slot->lba = lba;
        slot->sectors = n;
        slot->remaining = remaining;
        // An abort is looked for once the chunk is read, as it was once the
        // chunk was written: the chunk still goes out, without its progress
        // line, and nothing more is read.
        const bool aborted = AbortSeen();
        slot->last = aborted;
        ring.Publish();
        if (aborted) return ExtractionEnd::Aborted;
        lba += n;
    }
    return ExtractionEnd::Finished;
}

// Reads the track's chunks on this thread while the output thread writes
// them. Both are done when it returns: every chunk read before the end is
// written, or the output stopped on an error, which then is the end.
ExtractionEnd RipChunks(const TrackJob& job, std::uint16_t recoverySpeed, ChunkRing& ring) {
    ring.Reset();
    std::thread output(WriteChunks, std::cref(job), std::ref(ring));
    const ExtractionEnd end = ReadChunks(job, recoverySpeed, ring);
    ring.Close();
    output.join();
    // An output error came before anything the reading side met after it.
    return ring.Failed() ? ExtractionEnd::Failed : end;
}

// The sectors beyond an audio track's edges that the offset correction
// needs are looked at before its first chunk, while no chunk is on its way.
ExtractionEnd StartCorrection(OffsetReader& reader, const TrackEntry& entry, std::int32_t samples) {
    std::uint32_t failedLba = 0;
    const std::uint8_t status = StartOffsetReader(reader, samples, entry, failedLba);
    if (status == aspi::SS_COMP) return ExtractionEnd::Finished;
    NoteReadError(failedLba, 1, senseInfo.senseKey, senseInfo.asc, senseInfo.ascq);  // dump log
    if (DriveCommandAbandoned() && AbortSeen()) return ExtractionEnd::Aborted;
    return ReadFailed(status);
}

ExtractionEnd ExtractTrack(const TrackEntry& entry, TrackOutput output, const TrackSink& sink, const RipSettings& s,
                           std::uint16_t recoverySpeed, int& trackFile, ChunkRing& ring) {
    if (!IsAudio(entry)) dataSectorSize = cd::SectorSize(static_cast<cd::TrackMode>(entry.modeCode));
    TrackSinkState state{entry, s, trackFile};
    OffsetReader reader;
    const bool corrected = IsAudio(entry) && s.readOffsetGiven;
    const TrackJob job{entry, IsAudio(entry) ? cd::kRawSectorSize : dataSectorSize, sink, state,
                       corrected ? &reader : nullptr};
    if (!NoteTrackStart(entry, output)) return ExtractionEnd::Failed;  // dump log
    if (!sink.open(state)) return ExtractionEnd::Failed;
    PrintTrackHeader(entry);
    ExtractionEnd end = corrected ? StartCorrection(reader, entry, s.readOffset) : ExtractionEnd::Finished;
    if (end == ExtractionEnd::Finished) end = RipChunks(job, recoverySpeed, ring);
    if (corrected) NoteOffsetZeros(reader.zeroSamples);  // dump log; the output thread is done
    if (end != ExtractionEnd::Finished) {
        sink.abandon(state);
        NoteTrackEnd(false);  // dump log
        return end;
    }
    const bool finished = sink.finish(state);
    if (!NoteTrackEnd(finished)) return ExtractionEnd::Failed;  // dump log: hashes of the file as it is
    return finished ? ExtractionEnd::Finished : ExtractionEnd::Failed;
}

}  // namespace

Percent TrackPercent(std::uint32_t remaining, float sectorCount) {
    return SplitPercent(100.0f - 100.0f * (static_cast<float>(remaining) / sectorCount));
}

Percent OverallPercent(std::uint32_t processed, std::uint32_t total) {
    if (total == 0) return {0, 0};
    return SplitPercent(static_cast<float>(processed) / static_cast<float>(total) * 100.0f);
}

ExtractionEnd ExtractTracks(const TrackRange& range, const RipSettings& s, std::uint16_t recoverySpeed,
                            int& trackFile) {
    std::uint32_t processed = 0;
    NoteRipSectors(range.first, range.count);  // dump log: timing
    const bool onTerminal = OutputIsTerminal();
    // The slots the chunks pass through on their way to the output thread.
    const auto ring = std::make_unique<ChunkRing>();
    for (std::uint32_t i = 0; i < range.count; ++i) {
        if (AbortSeen()) return ExtractionEnd::Aborted;
        const TrackEntry& entry = range.first[i];
        const TrackOutput output = TrackOutputOf(entry.modeCode, s);
        const TrackSink* sink = TrackSinkOf(output);
        // A skipped data track still counts toward the overall progress.
        ++processed;
        if (sink == nullptr) continue;
        const ExtractionEnd end = ExtractTrack(entry, output, *sink, s, recoverySpeed, trackFile, *ring);
        if (end != ExtractionEnd::Finished) return end;
        const Percent q = OverallPercent(processed, range.overallTotal);
        ConsolePrint("\r\nOverall Progress: %lu.%1lu%% (%lu/%lu tracks)%s\r\n\r\n", q.whole, q.tenths, processed,
                     range.overallTotal, onTerminal ? RipTimingText() : "");
    }
    return ExtractionEnd::Finished;
}

#include "session/extraction.h"

#include <array>
#include <cstring>
#include <memory>
#include <span>

#include "aspi/abi.h"
#include "aspi/cd.h"
#include "disc/gap_search.h"
#include "disc/raw_sector.h"
#include "frame/abort.h"
#include "frame/console.h"
#include "frame/text.h"
#include "output/rip_record.h"
#include "output/track_files.h"
#include "output/track_sink.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "scsi/drive_cache.h"
#include "scsi/mmc_commands.h"
#include "scsi/status_messages.h"
#include "scsi/transport.h"
#include "session/chunk_ring.h"
#include "session/output_thread.h"
#include "session/read_offset.h"
#include "session/sector_reads.h"
#include "session/sector_rereads.h"
#include "session/settings.h"
#include "session/test_and_copy.h"

namespace {

constexpr unsigned kRecoveryPolls = 40;
constexpr unsigned kRecoveryPollMilliseconds = 250;

// One track being ripped.
struct TrackJob {
    const TrackEntry& entry;
    SectorReads reads;           // how its sectors are read
    std::uint32_t chunkSectors;  // sectors per chunk
    const TrackSink& sink;       // where its sectors go
    TrackSinkState& state;
    // Test and copy: the CRC32 of the sectors as read, or nullptr.
    std::uint32_t* crc = nullptr;
    // The test pass: the chunks are read and their CRC32 taken; nothing is
    // written or noted but their progress lines.
    bool testPass = false;
};

// Where the drive's cache is emptied from before a copy pass.
struct TestAndCopyDrive {
    std::uint32_t bufferKb;  // as the drive reports it; 0: none reported
    DiscArea area;
};

bool AbortSeen() { return abortRequested.load() != 0; }

bool IsAudio(const TrackEntry& entry) { return entry.modeCode == kModeAudio; }

Percent SplitPercent(float p) {
    const auto whole = static_cast<std::uint32_t>(p);
    const auto tenths = static_cast<std::uint32_t>((p - static_cast<float>(whole)) * 10.0f);
    return {whole, tenths};
}

std::uint32_t SectorSize(const TrackJob& job) { return job.reads.kind.sectorSize; }

// A data sector the drive cannot read within the last 31 sectors of a track
// is taken for post-gap or lead-out area, not for damage: it is written as
// zeros. Anywhere else, and on audio tracks, a failed read ends the rip.
bool NearEndRuleApplies(const TrackJob& job, std::uint32_t remainingBeforeRead) {
    if (remainingBeforeRead >= kNearEndSectors || IsAudio(job.entry)) return false;
    if (senseInfo.senseKey == cd::kSenseMediumError) return true;
    // An illegal mode for the track counts whatever its qualifier.
    return senseInfo.senseKey == cd::kIllegalModeForTrack.key && senseInfo.asc == cd::kIllegalModeForTrack.asc;
}

bool ReadRefused() {
    return senseInfo.senseKey == cd::kInvalidOperationCode.key && senseInfo.asc == cd::kInvalidOperationCode.asc;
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

// The near-end rule: the drive is started afresh and the chunk read again,
// each sector that stays unreadable written as zeros.
ExtractionEnd RecoverChunk(const TrackJob& job, std::uint16_t recoverySpeed, std::uint32_t lba, std::uint32_t count,
                           std::uint8_t* out) {
    if (!RecoverDrive(recoverySpeed)) return ExtractionEnd::Aborted;
    if (DriveCommandAbandoned()) return AbortSeen() ? ExtractionEnd::Aborted : ReadFailed(aspi::SS_PENDING);
    // One read per sector, so that only the sectors that still fail become
    // zeros and the readable ones keep their data.
    ChunkRereads result;
    const ExtractionEnd end = RereadChunk(job.reads, lba, count, true, nullptr, out, result, RereadPass::Recovery);
    NoteReread(count, result.unreadable);  // dump log
    if (end == ExtractionEnd::Aborted) return end;
    // A read given up on ends the chunk: the buffer is the layer's from then on.
    if (result.abandoned) return AbortSeen() ? ExtractionEnd::Aborted : ReadFailed(result.status);
    // Only a sector that stayed unreadable was zeroed; a chunk read whole the
    // second time needs no note.
    if (result.unreadable > 0)
        ConsolePrint("Note: Unreadable data sector(s) near Post-gap or Lead-out area were zeroed out\r\n");
    return ExtractionEnd::Finished;
}

// A chunk that failed or came with C2 flags, read again sector by sector
// into out. Sectors that stayed unreadable take the near-end rule where it
// applies (the drive started afresh, the sectors left as zeros), else the
// read error ends the rip.
ExtractionEnd RereadFailedChunk(const TrackJob& job, std::uint16_t recoverySpeed, std::uint32_t lba,
                                std::uint32_t count, std::uint32_t remainingBeforeRead, bool readFailed,
                                const std::uint32_t* flags, std::uint8_t* out) {
    ChunkRereads result;
    const ExtractionEnd end = RereadChunk(job.reads, lba, count, readFailed, flags, out, result);
    if (end == ExtractionEnd::Aborted) return end;
    if (result.abandoned) return AbortSeen() ? ExtractionEnd::Aborted : ReadFailed(result.status);
    if (end != ExtractionEnd::Finished || result.unreadable == 0) return end;
    // The sense of the last failed read is the one worded and judged.
    senseInfo = result.sense;
    if (!NearEndRuleApplies(job, remainingBeforeRead)) return ReadFailed(result.status);
    if (!RecoverDrive(recoverySpeed)) return ExtractionEnd::Aborted;
    if (DriveCommandAbandoned()) return AbortSeen() ? ExtractionEnd::Aborted : ReadFailed(aspi::SS_PENDING);
    NoteReread(0, result.unreadable);  // dump log
    ConsolePrint("Note: Unreadable data sector(s) near Post-gap or Lead-out area were zeroed out\r\n");
    return ExtractionEnd::Finished;
}

void PrintTestHeader(const TrackEntry& e) {
    ConsolePrint("Testing: Audio Track %02lu (%s Bytes)\r\nSector Range: %06lu to %06lu (%s Sectors)\r\n",
                 e.trackNumber, e.byteSizeText, e.firstSector, e.lastSector, e.sectorCountText);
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

// The output side: the next chunk the reading side handed over goes to the
// track's sink and the dump log, then its progress line is printed. The test
// pass of test and copy writes nothing. False when there was none, or it
// could not be written (the ring is then stopped, after the sink's message).
bool WriteNextChunk(const TrackJob& job, ChunkRing& ring) {
    const ChunkSlot* chunk = ring.Next();
    if (chunk == nullptr) return false;
    if (job.testPass) {
        NoteTestChunk(chunk->sectors);  // timing
    } else {
        if (!job.sink.add(job.state, std::span<const std::uint8_t>(chunk->bytes.data(), chunk->byteCount))) {
            ring.Release(false);
            return false;
        }
        NoteChunk(chunk->bytes.data(), chunk->byteCount, chunk->sectors);  // dump log: hashes and timing
    }
    if (!chunk->last) {
        PrintProgress(chunk->remaining, static_cast<float>(job.entry.sectorCount), chunk->lba, chunk->sectors);
    }
    ring.Release(true);
    return true;
}

// The output thread: every chunk until the ring is closed or stopped.
struct OutputWork {
    const TrackJob& job;
    ChunkRing& ring;
};

void* WriteChunks(void* work) {
    const auto& w = *static_cast<const OutputWork*>(work);
    while (WriteNextChunk(w.job, w.ring)) {}
    return nullptr;
}

// A drive that builds raw sectors itself (a header address in binary, no
// EDC) fails every sector of a chunk the same way at the first read: the
// rip cannot be had from it, and reading again would not change that.
// The check the whole chunk failed, or 0.
std::uint8_t FaultOfEverySector(const SectorKind& kind, const std::uint32_t* flags, std::uint32_t count) {
    if (kind.checkedMode == 0 || count < 2) return 0;
    std::uint32_t common = kCheckFaultMask;
    for (std::uint32_t i = 0; i < count; ++i) {
        if ((flags[i] & kFailedCheck) == 0) return 0;
        common &= flags[i];
    }
    return static_cast<std::uint8_t>(common);
}

ExtractionEnd RawSectorsNotAsOnTheDisc(std::uint8_t fault, std::uint32_t lba, std::uint32_t count) {
    char check[16];
    RawFaultText(fault, check, sizeof check, true);
    ConsolePrint(
        "\r\nError: The drive does not return raw sectors as they are on the disc:\r\n"
        "every sector of LBA %06lu to %06lu failed its %s check\r\n",
        lba, lba + count - 1, check);
    NoteStop("The drive does not return raw sectors as they are on the disc");  // dump log
    return ExtractionEnd::Failed;
}

// The chunk into out. A corrected read that fails is tried again whole, from
// the reader as it was before it, as often as a failing sector would be: its
// samples span two sectors, which one failed is not known.
std::uint8_t ReadChunk(const TrackJob& job, std::uint32_t lba, std::uint32_t count, std::uint8_t* out,
                       std::uint32_t* flags, std::uint32_t& flagged) {
    if (job.reads.offset == nullptr) return ReadSectorsInto(job.reads, lba, count, out, flags, flagged);
    const OffsetReader before = *job.reads.offset;
    std::uint8_t status = ReadSectorsInto(job.reads, lba, count, out, flags, flagged);
    for (unsigned tries = 0; status != aspi::SS_COMP && tries < RereadRetries(); ++tries) {
        if (AbortSeen() || DriveCommandAbandoned()) break;
        *job.reads.offset = before;
        status = ReadSectorsInto(job.reads, lba, count, out, flags, flagged);
    }
    return status;
}

// The reading side: every chunk read into the transfer buffer and handed
// over. Whatever it prints or notes waits for the chunks before it to be
// written (ring.Drain); an output error stops it at the next hand-off.
// Without an output thread it writes each chunk itself once handed over,
// which leaves the console and the files as the thread would.
ExtractionEnd ReadChunks(const TrackJob& job, std::uint16_t recoverySpeed, ChunkRing& ring, bool threaded) {
    std::uint8_t* buffer = TransferBuffer();
    std::uint32_t lba = job.entry.firstSector;
    std::uint32_t remaining = job.entry.sectorCount;
    const std::uint32_t chunkSectors = job.chunkSectors;
    const bool rereads = RereadRetries() != 0;
    std::array<std::uint32_t, kChunkSectors> flags{};
    while (remaining > 0) {
        ChunkSlot* slot = ring.Claim();
        if (slot == nullptr) return ExtractionEnd::Failed;  // the output's message is out
        const std::uint32_t n = remaining < chunkSectors ? remaining : chunkSectors;
        const std::uint32_t byteCount = n * SectorSize(job);
        if (!IsAudio(job.entry) && remaining < kNearEndSectors)
            FillBytes(buffer, 0, n * TransferBytesPerSector(job.reads.kind));
        std::uint32_t flagged = 0;
        const std::uint8_t status = ReadChunk(job, lba, n, slot->bytes.data(), flags.data(), flagged);
        const bool readFailed = status != aspi::SS_COMP;
        if (readFailed || flagged != 0) {
            // A chunk that failed to be written ends the rip before this read.
            if (!ring.Drain()) return ExtractionEnd::Failed;
        }
        if (const std::uint8_t fault = readFailed ? 0 : FaultOfEverySector(job.reads.kind, flags.data(), n))
            return RawSectorsNotAsOnTheDisc(fault, lba, n);
        if (readFailed) {
            NoteReadError(lba, n, senseInfo.senseKey, senseInfo.asc, senseInfo.ascq);  // dump log
            // A read given up on while an abort was requested is no read error.
            if (DriveCommandAbandoned() && AbortSeen()) return ExtractionEnd::Aborted;
        }
        // The corrected read was tried again whole already, and a command
        // the drive does not know fails however often it is sent.
        if (readFailed && (job.reads.offset != nullptr || ReadRefused())) return ReadFailed(status);
        if (readFailed && !rereads) {
            if (!NearEndRuleApplies(job, remaining)) return ReadFailed(status);
            const ExtractionEnd recovered = RecoverChunk(job, recoverySpeed, lba, n, slot->bytes.data());
            if (recovered != ExtractionEnd::Finished) return recovered;
        } else if (readFailed || flagged != 0) {
            const ExtractionEnd reread =
                RereadFailedChunk(job, recoverySpeed, lba, n, remaining, readFailed, flags.data(), slot->bytes.data());
            if (reread != ExtractionEnd::Finished) return reread;
        }
        if (job.crc != nullptr) *job.crc = AddAudioCrc(*job.crc, std::span(slot->bytes.data(), byteCount));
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
        if (!threaded) WriteNextChunk(job, ring);
        if (aborted) return ExtractionEnd::Aborted;
        lba += n;
    }
    return ExtractionEnd::Finished;
}

// Reads the track's chunks on this thread while the output thread writes
// them, or writes them here when no thread could be started. Both are done
// when it returns: every chunk read before the end is written, or the output
// stopped on an error, which then is the end.
ExtractionEnd RipChunks(const TrackJob& job, std::uint16_t recoverySpeed, ChunkRing& ring) {
    ring.Reset();
    OutputWork work{job, ring};
    OutputThread output;
    const bool threaded = StartOutputThread(output, WriteChunks, &work);
    const ExtractionEnd end = ReadChunks(job, recoverySpeed, ring, threaded);
    ring.Close();
    JoinOutputThread(output);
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

// The gap record of the track whose index points the preservation layout notes.
TrackGaps* IndexNotesOf(const TrackRange& range, const TrackEntry& entry) {
    if (range.indexNotes == nullptr) return nullptr;
    for (std::size_t k = 0; k < range.indexNotes->trackCount; ++k)
        if (range.indexNotes->tracks[k].trackNumber == entry.trackNumber) return &range.indexNotes->tracks[k];
    return nullptr;
}

// The test pass of test and copy: the track read whole for the CRC32 of
// its audio, before its file is created. A pass that does not end (a read
// error, an abort) ends the rip with the track's file untouched: a file of
// its name from an earlier rip is not this rip's, and the log hashes none.
ExtractionEnd TestTrack(const TrackJob& copy, std::uint16_t recoverySpeed, ChunkRing& ring, std::uint32_t& crc) {
    crc = AudioCrcStart();
    TrackJob test = copy;
    test.crc = &crc;
    test.testPass = true;
    PrintTestHeader(copy.entry);
    const ExtractionEnd end = RipChunks(test, recoverySpeed, ring);
    if (end != ExtractionEnd::Finished) {
        NoteTrackNotWritten();  // dump log
        return end;
    }
    ConsolePrint("\r\n");  // the last progress line stays
    return end;
}

// What the test pass read is still in the drive's cache: the copy must come
// from the disc, or a misread would be read back the same and pass.
ExtractionEnd EmptyCacheForCopy(const TrackEntry& entry, const TestAndCopyDrive& drive) {
    if (EmptyDriveCache(drive.bufferKb, drive.area, entry.firstSector, entry.sectorCount))
        return ExtractionEnd::Finished;
    NoteTrackNotWritten();  // dump log
    return AbortSeen() ? ExtractionEnd::Aborted : ReadFailed(aspi::SS_PENDING);
}

// The form of a track's reads. The preservation layout reads every sector
// with its sub-channel and keeps whatever a track's gap holds, audio or data
// (corrected audio excepted: only CD-DA reads are shifted). Audio is read
// with the C2 pointers when the rip uses them, but not when corrected: the
// pointers would mark the bytes as the drive sent them, not the samples
// moved into place.
SectorKind KindOf(const TrackEntry& entry, bool preservation, bool corrected) {
    SectorKind kind;
    kind.audio = IsAudio(entry);
    kind.sectorSize = kind.audio ? cd::kRawSectorSize : dataSectorSize;
    kind.cddaOnly = kind.audio && (corrected || !preservation);
    if (preservation) kind.subchannel = SubchannelLayout::RawPW;
    if (kind.audio && !corrected && C2PointersUsed()) kind.c2 = C2Layout::Pointers;
    // Every raw data sector written is checked; the track's first sector is
    // its INDEX 01 but in the preservation layout, where its pregap leads.
    if (!kind.audio && kind.sectorSize == cd::kRawSectorSize)
        kind.checkedMode = entry.modeCode == kModeMode2Raw ? 2 : 1;
    kind.pregapEnd = entry.firstSector;
    return kind;
}

ExtractionEnd ExtractTrack(const TrackEntry& entry, TrackOutput output, const TrackSink& sink,
                           const RipSettings& options, std::uint16_t recoverySpeed, int& trackFile, ChunkRing& ring,
                           const TestAndCopyDrive& drive, TrackGaps* indexNotes) {
    if (!IsAudio(entry)) dataSectorSize = cd::SectorSize(static_cast<cd::TrackMode>(entry.modeCode));
    TrackSinkState state{entry, options, trackFile};
    OffsetReader reader;
    const bool corrected = IsAudio(entry) && options.readOffsetGiven;
    SectorKind kind = KindOf(entry, indexNotes != nullptr, corrected);
    if (indexNotes != nullptr) kind.pregapEnd = indexNotes->index1;
    // A corrected track is read in chunks as long as its reads would be uncorrected.
    const SectorKind uncorrected = KindOf(entry, indexNotes != nullptr, false);
    TrackJob job{entry, SectorReads{kind, indexNotes, corrected ? &reader : nullptr}, SectorsPerRead(uncorrected), sink,
                 state};
    if (!NoteTrackStart(entry, output)) return ExtractionEnd::Failed;  // dump log
    const bool testAndCopy = options.verify && IsAudio(entry);
    std::uint32_t testCrc = 0;
    std::uint32_t copyCrc = AudioCrcStart();
    if (testAndCopy) {
        ExtractionEnd tested = corrected ? StartCorrection(reader, entry, options.readOffset) : ExtractionEnd::Finished;
        if (tested == ExtractionEnd::Finished) tested = TestTrack(job, recoverySpeed, ring, testCrc);
        if (tested != ExtractionEnd::Finished) return tested;
        reader = OffsetReader{};  // the copy starts afresh
        const ExtractionEnd emptied = EmptyCacheForCopy(entry, drive);
        if (emptied != ExtractionEnd::Finished) return emptied;
        job.crc = &copyCrc;
    }
    if (!sink.open(state)) {
        NoteTrackNotWritten();  // dump log
        return ExtractionEnd::Failed;
    }
    PrintTrackHeader(entry);
    ExtractionEnd end = corrected ? StartCorrection(reader, entry, options.readOffset) : ExtractionEnd::Finished;
    if (end == ExtractionEnd::Finished) end = RipChunks(job, recoverySpeed, ring);
    if (corrected) NoteOffsetZeros(reader.zeroSamples);  // dump log; the output thread is done
    if (end != ExtractionEnd::Finished) {
        sink.abandon(state);
        NoteTrackEnd(false);  // dump log
        return end;
    }
    const bool finished = sink.finish(state);
    if (finished && testAndCopy) ReportTestAndCopy(entry.trackNumber, testCrc, copyCrc);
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
    bool tested = false;                       // an audio track is read twice
    for (std::uint32_t i = 0; s.verify && i < range.count; ++i) {
        if (!IsAudio(range.first[i])) continue;
        NoteTestPassSectors(range.first[i].sectorCount);
        tested = true;
    }
    const bool onTerminal = OutputIsTerminal();
    // The slots the chunks pass through on their way to the output thread.
    const auto ring = std::make_unique<ChunkRing>();
    ResetTestAndCopy();
    // The buffer size is asked for once, and only for a second pass.
    const TestAndCopyDrive drive{tested ? DriveBufferKb() : 0, range.discArea};
    for (std::uint32_t i = 0; i < range.count; ++i) {
        if (AbortSeen()) return ExtractionEnd::Aborted;
        const TrackEntry& entry = range.first[i];
        const TrackOutput output = TrackOutputOf(entry.modeCode, s);
        const TrackSink* sink = TrackSinkOf(output);
        // A skipped data track still counts toward the overall progress.
        ++processed;
        if (sink == nullptr) continue;
        const ExtractionEnd end =
            ExtractTrack(entry, output, *sink, s, recoverySpeed, trackFile, *ring, drive, IndexNotesOf(range, entry));
        if (end != ExtractionEnd::Finished) return end;
        const Percent q = OverallPercent(processed, range.overallTotal);
        ConsolePrint("\r\nOverall Progress: %lu.%1lu%% (%lu/%lu tracks)%s\r\n\r\n", q.whole, q.tenths, processed,
                     range.overallTotal, onTerminal ? RipTimingText() : "");
    }
    return TestAndCopyAgreed() ? ExtractionEnd::Finished : ExtractionEnd::Failed;
}

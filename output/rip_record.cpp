/*
 * Gathers the facts of one rip into the global ripRecord as the extraction reports them, and keeps
 * the progress timing for the terminal line. NoteTrackStart opens a TrackRecord and points the
 * file-local current state at it. The other Note calls add to that record until NoteTrackEnd or
 * NoteTrackNotWritten clears the pointer, so notes that arrive while no track is open are dropped,
 * apart from their timing. ISO and WAV bytes are hashed as they pass; any other output, or a pass
 * that did not finish cleanly, is hashed from the file at the track's end. NoteRipSectors must
 * reset the timing before a rip.
 */
#include "output/rip_record.h"

#include <chrono>
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>

#include "aspi/utf8.h"
#include "frame/format.h"
#include "frame/text.h"
#include "output/track_files.h"
#include "platform/files.h"
#include "scsi/drive_cache.h"

RipRecord ripRecord{};

namespace {

using Clock = std::chrono::steady_clock;

// The track being ripped and the hashes of the bytes that pass to its file.
struct CurrentTrack {
    TrackRecord* record = nullptr;
    TrackOutput output = TrackOutput::Skipped;
    TrackHashes hashes;
    bool hashing = false;        // the bytes passing are the file's bytes
    bool headerPending = false;  // a WAV's header goes before its first chunk
};
// Holds one track at a time; NoteTrackStart replaces it whole.
CurrentTrack current;

struct Timing {
    std::uint32_t totalSectors = 0;
    std::uint32_t doneSectors = 0;
    Clock::time_point start{};
    bool started = false;
    // The speed of the last stretch of reading, so a slow start or a
    // re-read does not weigh on it for the rest of the rip.
    Clock::time_point windowStart{};
    std::uint32_t windowSectors = 0;
    double speed = 0;  // in x
    char text[96]{};
};
Timing timing;

// A CD read at 1x delivers 75 sectors a second, which turns sector rates into speeds in x.
constexpr double kSectorsPerSecondAt1x = 75.0;
constexpr double kSpeedWindowSeconds = 2.0;

// Only these outputs write the handed bytes unchanged, so only their hashes can be taken on the
// way through.
bool PassesThrough(TrackOutput output) { return output == TrackOutput::Iso || output == TrackOutput::Wav; }

// The first call starts both the overall clock and the speed window. The speed is only set once a
// window of at least two seconds closes. Example: 600 sectors in 2.0 s gives 600 / 2 / 75 = 4.0x,
// and the window then restarts empty.
void ClockSectors(std::uint32_t sectors) {
    const Clock::time_point now = Clock::now();
    if (!timing.started) {
        timing.started = true;
        timing.start = now;
        timing.windowStart = now;
    }
    timing.doneSectors += sectors;
    timing.windowSectors += sectors;
    const double window = std::chrono::duration<double>(now - timing.windowStart).count();
    if (window >= kSpeedWindowSeconds) {
        timing.speed = timing.windowSectors / window / kSectorsPerSecondAt1x;
        timing.windowStart = now;
        timing.windowSectors = 0;
    }
}

}  // namespace

// Appends after the field's current text. Example: with a capacity of 260 and 250 bytes already
// held, room is 9, and a 12-byte text is cut to at most 9 bytes on a character boundary. Only the
// appended bytes are masked.
void AppendRecordText(char* field, std::size_t capacity, const char* text, std::size_t length) {
    if (capacity == 0) return;
    std::size_t at = std::strlen(field);
    const std::size_t room = capacity - 1 - at;
    const std::size_t n = utf8::BoundedLength(std::string_view(text, length), room);
    std::memcpy(field + at, text, n);
    field[at + n] = '\0';
    MaskUtf8Text(std::span<char>(field + at, n));
}

// Speeds past the 32 slots are dropped.
void NoteReadSpeed(std::uint32_t speed) {
    if (ripRecord.speedCount < std::size(ripRecord.speeds))
        ripRecord.speeds[ripRecord.speedCount++] = static_cast<std::uint16_t>(speed);
}

// Past 99 tracks nothing is recorded and true is returned. Track 99's pregap fits because pregaps
// has one slot more than tracks. Any hashes left from the previous track are released before
// current is overwritten.
bool NoteTrackStart(const TrackEntry& entry, TrackOutput output) {
    if (ripRecord.trackCount >= kRecordedTracks) return true;
    TrackRecord& t = ripRecord.tracks[ripRecord.trackCount++];
    t = TrackRecord{};
    t.number = entry.trackNumber;
    t.modeCode = entry.modeCode;
    t.firstLba = entry.firstSector;
    t.lastLba = entry.lastSector;
    t.sectorCount = entry.sectorCount;
    t.pregap = entry.trackNumber <= kRecordedTracks ? ripRecord.pregaps[entry.trackNumber] : 0;
    SetRecordText(t.fileName, entry.fileName);
    DropTrackHashes(current.hashes);
    current = CurrentTrack{};
    current.record = &t;
    current.output = output;
    current.hashing = PassesThrough(output);
    current.headerPending = output == TrackOutput::Wav;
    return !current.hashing || InitTrackHashes(current.hashes);
}

// The WAV header is hashed once, just ahead of the first chunk. It is taken as it stands in
// wavHeader then, already patched for this track.
void NoteChunk(const std::uint8_t* bytes, std::uint32_t byteCount, std::uint32_t sectors) {
    ClockSectors(sectors);
    if (current.record == nullptr) return;
    current.record->sectorsRead += sectors;
    if (!current.hashing) return;
    if (current.headerPending) {
        // The header as it went out before the first sector: patched for this track.
        AddToTrackHashes(current.hashes,
                         std::span(reinterpret_cast<const std::uint8_t*>(&wavHeader), sizeof wavHeader));
        current.headerPending = false;
    }
    AddToTrackHashes(current.hashes, std::span(bytes, byteCount), current.output == TrackOutput::Wav);
}

void NoteReadError(std::uint32_t lba, std::uint32_t sectors, std::uint8_t senseKey, std::uint8_t asc,
                   std::uint8_t ascq) {
    if (current.record == nullptr) return;
    TrackRecord& t = *current.record;
    if (t.readErrors < kRecordedReadErrors) t.errors[t.readErrors] = ReadErrorNote{lba, sectors, senseKey, asc, ascq};
    ++t.readErrors;
}

void NoteReread(std::uint32_t sectors, std::uint32_t zeroed) {
    if (current.record == nullptr) return;
    current.record->sectorsReread += sectors;
    current.record->sectorsZeroed += zeroed;
}

// The suspicious and failed-check tallies count every note, including those past the listed ones.
void NoteSectorReread(const SectorNote& note) {
    if (current.record == nullptr) return;
    TrackRecord& t = *current.record;
    if (t.sectorNoteCount < kRecordedSectorNotes) t.sectorNotes[t.sectorNoteCount] = note;
    ++t.sectorNoteCount;
    if (note.end == RereadEnd::Suspicious) t.suspiciousSectors += note.sectors;
    if (note.end == RereadEnd::FailedCheck) t.failedCheckSectors += note.sectors;
}

// Sums only the tracks recorded so far, the unfinished one included.
std::uint32_t SuspiciousSectorCount() {
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < ripRecord.trackCount; ++i) count += ripRecord.tracks[i].suspiciousSectors;
    return count;
}

std::uint32_t FailedCheckSectorCount() {
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < ripRecord.trackCount; ++i) count += ripRecord.tracks[i].failedCheckSectors;
    return count;
}

void NoteTestAndCopy(std::uint32_t testCrc32, std::uint32_t copyCrc32) {
    if (current.record == nullptr) return;
    current.record->tested = true;
    current.record->testCrc32 = testCrc32;
    current.record->copyCrc32 = copyCrc32;
}

// With the pointer cleared, a later NoteTrackEnd returns true without hashing whatever file bears
// the name.
void NoteTrackNotWritten() {
    if (current.record == nullptr) return;
    current.record->complete = false;
    current.record = nullptr;
    DropTrackHashes(current.hashes);
}

void NoteOffsetZeros(std::uint32_t samples) {
    if (current.record == nullptr) return;
    current.record->offsetCorrected = true;
    current.record->offsetZeroSamples += samples;
}

// Each call overwrites cacheKb, so the last buffer size given is the one kept.
void NoteCacheNotEmptied(std::uint32_t bufferKb) {
    ++ripRecord.cacheNotEmptied;
    ripRecord.cacheKb = bufferKb != 0 ? bufferKb : kAssumedBufferKb;
}

void NoteStop(const char* reason) {
    if (ripRecord.stopReason[0] == '\0') SetRecordText(ripRecord.stopReason, reason);
}

// The hashes taken on the way through are kept only when the track completed, was hashed while
// passing and had its header emitted, that is, at least one chunk passed. Every other case rereads
// the file.
bool NoteTrackEnd(bool complete) {
    if (current.record == nullptr) return true;
    TrackRecord& t = *current.record;
    current.record = nullptr;
    t.complete = complete;
    if (complete && current.hashing && !current.headerPending) {
        t.fileSize = current.hashes.bytes;
        FinishTrackHashes(current.hashes, t.hashes, current.output == TrackOutput::Wav);
        t.hashed = true;
        return true;
    }
    DropTrackHashes(current.hashes);
    // What passed is not what the file holds: an encoder's output, a header
    // fitted to a short file, a chunk that did not reach it. A file that an
    // unfinished track never created has nothing to hash.
    if (!complete && FileSizeOrZero(t.fileName) == 0) return true;
    // For WAV files the audio starts after the header, so the hash knows where the samples begin;
    // -1 means the file has no header.
    const std::int64_t audioFrom =
        current.output == TrackOutput::Wav ? static_cast<std::int64_t>(sizeof(WavHeader)) : -1;
    if (!HashFileBack(t.fileName, current.hashes, audioFrom)) return false;
    t.fileSize = current.hashes.bytes;
    FinishTrackHashes(current.hashes, t.hashes, audioFrom >= 0);
    t.hashed = true;
    return true;
}

// Clears started as well, so elapsed time and speed restart for each rip.
void NoteRipSectors(const TrackEntry* first, std::uint32_t count) {
    timing = Timing{};
    for (std::uint32_t i = 0; i < count; ++i) timing.totalSectors += first[i].sectorCount;
}

void NoteTestPassSectors(std::uint32_t sectors) { timing.totalSectors += sectors; }

void NoteTestChunk(std::uint32_t sectors) { ClockSectors(sectors); }

// Example: 130.4 s elapsed gives 2:10. At 4.0x with 3000 sectors left, 3000 / 300 = 10 s gives
// 0:10, and the 40 tenths print as "4.0x".
const char* RipTimingText() {
    if (!timing.started) return "";
    const double elapsed = std::chrono::duration<double>(Clock::now() - timing.start).count();
    const auto seconds = static_cast<std::uint32_t>(elapsed);
    // Before the first measured stretch, the average so far stands in.
    double speed = timing.speed;
    if (speed <= 0 && elapsed > 0) speed = timing.doneSectors / elapsed / kSectorsPerSecondAt1x;
    // Test passes and rereads can push doneSectors past the total, so the count left stops at
    // zero.
    const std::uint32_t left = timing.totalSectors > timing.doneSectors ? timing.totalSectors - timing.doneSectors : 0;
    const auto leftSeconds = speed > 0 ? static_cast<std::uint32_t>(left / (speed * kSectorsPerSecondAt1x)) : 0u;
    const auto tenths = static_cast<std::uint32_t>(speed * 10.0 + 0.5);
    FormatInto(std::span<char>(timing.text), " [elapsed %lu:%02lu, %lu.%lux, left %lu:%02lu]", seconds / 60,
               seconds % 60, tenths / 10, tenths % 10, leftSeconds / 60, leftSeconds % 60);
    return timing.text;
}

/*
 * Writes the preservation layout's cue sheet by handing WriteBinCueBody to SaveCueFile, which
 * opens the file and passes the open handle in. The body first writes the album's CD-TEXT block.
 * Then, for each planned track, it writes a session marker where needed, the FILE and TRACK pair
 * in the track's read mode, the track's CD-TEXT and its index points. Index times come from the
 * disc's gap table and are counted from the track's first sector, so each BINARY file starts at
 * 00:00:00.
 */
#include "output/bin_cue_sheet.h"

#include <span>

#include "aspi/cd.h"
#include "disc/cd_text.h"
#include "frame/format.h"
#include "output/cue_sheet.h"
#include "platform/files.h"

namespace {

constexpr std::size_t kBinCueLineCapacity = 640;

// Converts a sector count relative to the track's file into minutes, seconds and frames and writes
// it as one INDEX line.
bool WriteIndex(int file, std::uint32_t number, std::uint32_t frames) {
    const cd::Msf at = cd::FramesToMsf(frames);
    char line[kBinCueLineCapacity];
    const std::size_t length = FormatInto(std::span<char>(line), "    INDEX %02lu %02lu:%02lu:%02lu\r\n", number,
                                          at.minutes, at.seconds, at.frames);
    return WriteCueLine(file, line, length);
}

// The index points of a track, relative to the first sector of its file.
bool WriteIndexes(int file, const TrackEntry& e, const TrackGaps& gaps) {
    const std::uint32_t first = e.firstSector;
    // INDEX 00 is written only when index 1 lies past the file's first sector, that is, when the
    // file begins with pregap sectors. For example, first 1000 and index1 1150 give INDEX 00 at
    // the file's start and INDEX 01 at 150 sectors in.
    if (gaps.index1 > first && !WriteIndex(file, 0, 0)) return false;
    if (!WriteIndex(file, 1, gaps.index1 - first)) return false;
    // Later indexes are numbered from 2 by their slot and are bounded by both the reported count
    // and the array's capacity.
    for (std::uint32_t i = 0; i < gaps.laterIndexCount && i < kLaterIndexCapacity; ++i) {
        const std::uint32_t at = gaps.laterIndexes[i];
        // A number Q skipped has no line; one out of the file's range is no index of it.
        if (at <= gaps.index1 || at >= first + e.sectorCount) continue;
        if (!WriteIndex(file, i + 2, at - first)) return false;
    }
    return true;
}

bool WriteBinTrack(int file, const DiscInfo& disc, std::size_t k, std::uint8_t& previousSession) {
    const TrackEntry& e = disc.plan[k];
    char line[kBinCueLineCapacity];
    // On a disc with more than one session, the marker goes before the first track and before
    // every track whose session differs from the previous one.
    if (disc.sessionCount > 1 && (k == 0 || e.sessionNumber != previousSession)) {
        const std::size_t length = FormatInto(std::span<char>(line), "\r\nREM SESSION %02lu\r\n\r\n", e.sessionNumber);
        if (!WriteCueLine(file, line, length)) return false;
    }
    previousSession = e.sessionNumber;
    const std::size_t length =
        FormatInto(std::span<char>(line), "FILE \"%s\" BINARY\r\n  TRACK %02lu %s\r\n", e.fileName, e.trackNumber,
                   cd::CueModeName(static_cast<cd::TrackMode>(e.modeCode)));
    if (!WriteCueLine(file, line, length)) return false;
    // CD-TEXT track records are taken by plan position k, the same position used for the gap
    // table.
    if (disc.cdText != nullptr && disc.cdText->tracks != nullptr) {
        const CdTextTrack& text = disc.cdText->tracks[k];
        std::uint32_t lines = 0;
        if (!WriteCdTextLines(file, FieldsOf(text), text.isrc, "    ", lines)) return false;
    }
    return WriteIndexes(file, e, disc.gaps.tracks[k]);
}

bool WriteBinCueBody(int file, const DiscInfo& disc) {
    if (disc.cdText != nullptr && !WriteAlbumBlock(file, *disc.cdText)) return false;
    if (disc.plan == nullptr) return true;
    std::uint8_t previousSession = 0;
    // Stops at the shorter of the plan and the gap table, so disc.gaps.tracks[k] is never read
    // past its count.
    for (std::size_t k = 0; k < disc.plannedTracks && k < disc.gaps.trackCount; ++k)
        if (!WriteBinTrack(file, disc, k, previousSession)) return false;
    return true;
}

}  // namespace

bool WriteBinCueSheet(const char* baseName, const DiscInfo& disc) {
    return SaveCueFile(baseName, disc, WriteBinCueBody);
}

#include "output/cue_sheet.h"

#include <array>
#include <cstring>
#include <span>

#include "aspi/cd.h"
#include "disc/cd_text.h"
#include "frame/console.h"
#include "frame/fault_report.h"
#include "frame/format.h"
#include "frame/text.h"
#include "platform/files.h"

namespace {

// Room for the longest line: a 259-character name or text with its keyword,
// prefix and pregap line.
constexpr std::size_t kCueLineCapacity = 640;

// The FILE line's type, indexed by mode code.
constexpr std::array<const char*, 4> kCueFileTypes = {"WAVE", "BINARY", "BINARY", "BINARY"};

struct CdTextLineKind {
    const char* format;
    const char* CdTextFields::*field;
};

constexpr std::array<CdTextLineKind, 6> kCdTextLines = {{
    {"%sTITLE \"%s\"\r\n", &CdTextFields::title},
    {"%sPERFORMER \"%s\"\r\n", &CdTextFields::performer},
    {"%sSONGWRITER \"%s\"\r\n", &CdTextFields::songwriter},
    {"%sREM COMPOSER \"%s\"\r\n", &CdTextFields::composer},
    {"%sREM ARRANGER \"%s\"\r\n", &CdTextFields::arranger},
    {"%sREM MESSAGE \"%s\"\r\n", &CdTextFields::message},
}};

bool HasText(const char* text) { return text != nullptr && text[0] != '\0'; }

// A value for a quoted field: a double quote inside it would end the field.
void QuotableValue(char (&out)[kCdTextCapacity], const char* value) {
    CopyText(out, sizeof out, value);
    for (char* c = out; *c != '\0'; ++c)
        if (*c == '"') *c = '\'';
}

template <typename... Args>
bool WriteFormattedLine(int file, const char* format, const Args&... args) {
    char line[kCueLineCapacity];
    const std::size_t length = FormatInto(std::span<char>(line), format, args...);
    return WriteCueLine(file, line, length);
}

CdTextFields FieldsOf(const CdTextAlbum& a) {
    return {a.title, a.performer, a.songwriter, a.composer, a.arranger, a.message};
}

}  // namespace

CdTextFields FieldsOf(const CdTextTrack& t) {
    return {t.title, t.performer, t.songwriter, t.composer, t.arranger, t.message};
}

bool WriteAlbumBlock(int file, const CdTextAlbum& album) {
    std::uint32_t lines = 0;
    if (HasText(album.discId)) {
        if (!WriteFormattedLine(file, "CATALOG %s\r\n", album.discId)) return false;
        ++lines;
    }
    if (HasText(album.upcEan)) {
        if (!WriteFormattedLine(file, "REM UPC %s\r\n", album.upcEan)) return false;
        ++lines;
    }
    if (HasText(album.genreName)) {
        char value[kCdTextCapacity];
        QuotableValue(value, album.genreName);
        if (!WriteFormattedLine(file, "REM GENRE \"%s\"\r\n", value)) return false;
        ++lines;
        if (HasText(album.genreDescription)) {
            QuotableValue(value, album.genreDescription);
            if (!WriteFormattedLine(file, "REM GENRE_DESCRIPTION \"%s\"\r\n", value)) return false;
            ++lines;
        }
    }
    std::uint32_t textLines = 0;
    if (!WriteCdTextLines(file, FieldsOf(album), nullptr, "", textLines)) return false;
    if (lines + textLines == 0) return true;
    return WriteCueLine(file, "\r\n", 2);
}

namespace {

// An APE image's cue sheet names the WAV files the APE files decode to.
void NameDecodedWave(char (&name)[kFileNameCapacity]) {
    const std::size_t length = std::strlen(name);
    constexpr std::size_t kExtension = 4;
    if (length >= kExtension && std::strcmp(name + length - kExtension, ".ape") == 0)
        std::memcpy(name + length - kExtension, ".wav", kExtension);
}

const char* FormatGapLine(const char* keyword, std::uint32_t sectors, char (&text)[32]) {
    const cd::Msf gap = cd::FramesToMsf(sectors);
    FormatInto(std::span<char>(text), "    %s %02lu:%02lu:%02lu\r\n", keyword, gap.minutes, gap.seconds, gap.frames);
    return text;
}

// Before a change of kind within a CD session, the sectors between the
// previous track's file and this one's that the plan left out of both (the
// gap as read from the disc, or the standard one, less any sound the files
// kept); 0 elsewhere.
std::uint32_t SectorsLeftOutBefore(const DiscInfo& disc, std::size_t k) {
    if (k == 0) return 0;
    const TrackEntry& track = disc.plan[k];
    const TrackEntry& previous = disc.plan[k - 1];
    const bool audio = track.modeCode == kModeAudio;
    if (audio == (previous.modeCode == kModeAudio) || track.sessionNumber != previous.sessionNumber) return 0;
    const std::uint32_t previousEnd = previous.firstSector + previous.sectorCount;
    return track.firstSector > previousEnd ? track.firstSector - previousEnd : 0;
}

// The pregap line of a track, or "" when it has none. A track whose file
// starts with sound of its pregap has INDEX 00 in its file instead; what the
// plan left out before that sound is declared as the previous track's
// POSTGAP, since readers take a PREGAP beside an INDEX 00 for the same gap.
const char* PregapLine(const DiscInfo& disc, std::size_t k, char (&text)[32]) {
    const TrackEntry& track = disc.plan[k];
    if (k == 0) return track.firstSector > 0 ? FormatGapLine("PREGAP", track.firstSector, text) : "";
    const std::uint32_t sectors = SectorsLeftOutBefore(disc, k);
    return sectors > 0 && track.pregapInFile == 0 ? FormatGapLine("PREGAP", sectors, text) : "";
}

const char* PostgapLine(const DiscInfo& disc, std::size_t k, std::size_t count, char (&text)[32]) {
    if (k + 1 >= count || disc.plan[k + 1].pregapInFile == 0) return "";
    const std::uint32_t sectors = SectorsLeftOutBefore(disc, k + 1);
    return sectors > 0 ? FormatGapLine("POSTGAP", sectors, text) : "";
}

// The index lines of a track after its pregap line: INDEX 01 at the file's
// start, or, when the file starts with sound of its pregap, INDEX 00 there
// and INDEX 01 after it.
const char* IndexLines(const TrackEntry& track, char (&text)[64]) {
    if (track.pregapInFile == 0) return "    INDEX 01 00:00:00\r\n";
    const cd::Msf index1 = cd::FramesToMsf(track.pregapInFile);
    FormatInto(std::span<char>(text), "    INDEX 00 00:00:00\r\n    INDEX 01 %02lu:%02lu:%02lu\r\n", index1.minutes,
               index1.seconds, index1.frames);
    return text;
}

struct TrackWalk {
    std::uint8_t previousSession;
};

bool WriteTrack(int file, const DiscInfo& disc, std::size_t k, std::size_t count, TrackWalk& walk) {
    const TrackEntry& track = disc.plan[k];
    if (track.modeCode >= kCueFileTypes.size()) {
        ConsolePrint("Error: Track Mode Analysis apparently failed\r\n");
        return false;
    }
    char name[kFileNameCapacity];
    CopyText(name, sizeof name, track.fileName);
    if (track.modeCode == kModeAudio) NameDecodedWave(name);

    const bool firstTrack = k == 0;
    char pregapText[32];
    const char* pregap = PregapLine(disc, k, pregapText);
    if (disc.sessionCount > 1 && (firstTrack || track.sessionNumber != walk.previousSession)) {
        if (!WriteFormattedLine(file, "\r\nREM SESSION %02lu\r\n\r\n", track.sessionNumber)) return false;
    }
    if (!WriteFormattedLine(file, "FILE \"%s\" %s\r\n  TRACK %02lu %s\r\n", name, kCueFileTypes[track.modeCode],
                            track.trackNumber, cd::CueModeName(static_cast<cd::TrackMode>(track.modeCode))))
        return false;
    if (disc.cdText != nullptr && disc.cdText->tracks != nullptr) {
        const CdTextTrack& text = disc.cdText->tracks[k];
        std::uint32_t lines = 0;
        if (!WriteCdTextLines(file, FieldsOf(text), text.isrc, "    ", lines)) return false;
    }
    char indexText[64];
    char postgapText[32];
    if (!WriteFormattedLine(file, "%s%s%s", pregap, IndexLines(track, indexText),
                            PostgapLine(disc, k, count, postgapText)))
        return false;
    walk.previousSession = track.sessionNumber;
    return true;
}

bool WriteCueBody(int file, const DiscInfo& disc) {
    if (disc.cdText != nullptr && !WriteAlbumBlock(file, *disc.cdText)) return false;
    if (disc.trackCount == 0 || disc.plan == nullptr) return true;
    TrackWalk walk{disc.plan[0].sessionNumber};
    // The plan holds lastTrack entries; the count never walks past them.
    const std::size_t count = disc.trackCount < disc.lastTrack ? disc.trackCount : disc.lastTrack;
    for (std::size_t k = 0; k < count; ++k)
        if (!WriteTrack(file, disc, k, count, walk)) return false;
    return true;
}

}  // namespace

bool WriteCueLine(int file, const char* line, std::size_t length) {
    if (WriteToFile(file, line, length)) return true;
    ReportError("Error: Write operation failed");
    return false;
}

bool WriteCdTextLines(int file, const CdTextFields& fields, const char* isrc, const char* prefix,
                      std::uint32_t& linesWritten) {
    linesWritten = 0;
    char value[kCdTextCapacity];
    for (const CdTextLineKind& kind : kCdTextLines) {
        const char* text = fields.*kind.field;
        if (!HasText(text)) continue;
        QuotableValue(value, text);
        if (!WriteFormattedLine(file, kind.format, prefix, value)) return false;
        ++linesWritten;
    }
    if (HasText(isrc)) {
        if (!WriteFormattedLine(file, "%sISRC %s\r\n", prefix, isrc)) return false;
        ++linesWritten;
    }
    return true;
}

bool WriteCueSheet(const char* baseName, const DiscInfo& disc) { return SaveCueFile(baseName, disc, WriteCueBody); }

bool SaveCueFile(const char* baseName, const DiscInfo& disc, bool (*writeBody)(int file, const DiscInfo& disc)) {
    char fileName[kFileNameCapacity + 8];
    FormatInto(std::span<char>(fileName), "%s.cue", baseName);
    if (RefuseSourceFile(fileName)) return false;
    const int file = CreateFileForWriting(fileName);
    ConsolePrint("Save CUE: %s\r\n\r\n", fileName);
    if (file < 0) {
        ReportError("Error: Cannot create file for writing");
        return false;
    }
    const bool written = writeBody(file, disc);
    // A delayed write can fail only at the close; the sheet is then not whole.
    if (!CloseWrittenFile(file) && written) {
        ReportError("Error: Write operation failed");
        return false;
    }
    return written;
}

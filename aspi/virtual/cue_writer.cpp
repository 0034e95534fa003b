// Writes a cue sheet in the layout Orvex itself uses, so that a sheet read
// and written again comes out byte for byte the same.
#include "aspi/virtual/cue_sheet.h"

#include <cstdio>

namespace vdrive {
namespace {

std::string Time(std::uint32_t frames) {
    const cd::Msf msf = cd::FramesToMsf(frames);
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", msf.minutes, msf.seconds, msf.frames);
    return text;
}

// An empty value writes no line at all, so a text the sheet never set is not written out as an
// empty quoted string.
void Quoted(std::string& out, const std::string& prefix, const char* keyword, const std::string& value) {
    if (!value.empty()) out += prefix + keyword + " \"" + value + "\"\r\n";
}

void Texts(std::string& out, const std::string& prefix, const CueTexts& t) {
    Quoted(out, prefix, "TITLE", t.title);
    Quoted(out, prefix, "PERFORMER", t.performer);
    Quoted(out, prefix, "SONGWRITER", t.songwriter);
    Quoted(out, prefix, "REM COMPOSER", t.composer);
    Quoted(out, prefix, "REM ARRANGER", t.arranger);
    Quoted(out, prefix, "REM MESSAGE", t.message);
}

// `before` records the output length so that the blank line separating disc-level lines from the
// first FILE is only added when at least one such line was written.
void AlbumBlock(std::string& out, const CueSheet& sheet) {
    std::size_t before = out.size();
    if (!sheet.catalog.empty()) out += "CATALOG " + sheet.catalog + "\r\n";
    if (!sheet.upc.empty()) out += "REM UPC " + sheet.upc + "\r\n";
    // Genre lines are written only when the code has a name; a description without a known genre
    // code is dropped along with it.
    if (cd::GenreName(sheet.genreCode)) {
        Quoted(out, "", "REM GENRE", cd::GenreName(sheet.genreCode));
        Quoted(out, "", "REM GENRE_DESCRIPTION", sheet.genreDescription);
    }
    Texts(out, "", sheet.album);
    if (out.size() != before) out += "\r\n";
}

void FileLine(std::string& out, const CueSheet& sheet, std::uint32_t file) {
    const CueFile& f = sheet.files[file];
    out += "FILE \"" + f.name + "\" " + FileTypeName(f.type) + "\r\n";
}

}  // namespace

std::string FormatCueSheet(const CueSheet& sheet) {
    std::string out;
    AlbumBlock(out, sheet);
    // Reads the last track, so the sheet must hold at least one; the sheet counts as multi-session
    // when that track's session number is above 1.
    bool multiSession = sheet.tracks.back().session > 1;
    // No file has this position, so the first track always gets a FILE line.
    std::uint32_t currentFile = UINT32_MAX;
    for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
        const CueTrack& t = sheet.tracks[i];
        char line[64];
        if (multiSession && (i == 0 || t.session != sheet.tracks[i - 1].session)) {
            std::snprintf(line, sizeof line, "\r\nREM SESSION %02u\r\n\r\n", t.session);
            out += line;
        }
        // A FILE line goes before TRACK when the track's first index lies in a new file; a later
        // index in yet another file (say INDEX 00 in one file, INDEX 01 in the next) gets its FILE
        // line inside the track below.
        if (t.indexes[0].file != currentFile) {
            currentFile = t.indexes[0].file;
            FileLine(out, sheet, currentFile);
        }
        std::snprintf(line, sizeof line, "  TRACK %02u %s\r\n", t.number, cd::CueModeName(t.mode));
        out += line;
        Texts(out, "    ", t.texts);
        if (!t.isrc.empty()) out += "    ISRC " + t.isrc + "\r\n";
        // Flags are always written in the order DCP, 4CH, PRE, and any other bits are not written.
        if (t.flags) {
            out += "    FLAGS";
            if (t.flags & kFlagCopyPermitted) out += " DCP";
            if (t.flags & kFlagFourChannel) out += " 4CH";
            if (t.flags & kFlagPreEmphasis) out += " PRE";
            out += "\r\n";
        }
        // PREGAP is written before the indexes and POSTGAP after them, both in MM:SS:FF form.
        if (t.pregap) out += "    PREGAP " + Time(t.pregap) + "\r\n";
        for (const CueIndex& x : t.indexes) {
            if (x.file != currentFile) {
                currentFile = x.file;
                FileLine(out, sheet, currentFile);
            }
            std::snprintf(line, sizeof line, "    INDEX %02u %s\r\n", x.number, Time(x.frames).c_str());
            out += line;
        }
        if (t.postgap) out += "    POSTGAP " + Time(t.postgap) + "\r\n";
    }
    return out;
}

}  // namespace vdrive

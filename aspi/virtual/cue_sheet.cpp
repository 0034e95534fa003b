/*
 * Parses the text of a cue sheet into a CueSheet: files, tracks with mode, session, indexes, gaps
 * and flags, and the CD-TEXT, catalog, UPC, ISRC and genre values. ParseCueSheet cuts the text
 * into lines, SplitLine breaks each into keyword, arguments and rest, and HandleLine passes it
 * through a keyword table to a handler that updates the sheet through a ParseState. That state
 * records whether a TRACK has been seen, so texts before the first track go to the album and later
 * ones to the latest track. The first failing line stops parsing with its number in the error; a
 * final pass then requires tracks, each with an INDEX 01.
 */
#include "aspi/virtual/cue_sheet.h"

#include <strings.h>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "aspi/utf8.h"

namespace vdrive {
namespace {

struct FileTypeRow {
    const char* name;
    CueFileType type;
};
// FileTypeName falls back to the first row, so BINARY must stay first.
constexpr std::array<FileTypeRow, 3> kFileTypes = {{
    {"BINARY", CueFileType::Binary},
    {"MOTOROLA", CueFileType::Motorola},
    {"WAVE", CueFileType::Wave},
}};

// One line split into its keyword and arguments. A quoted argument keeps its
// blanks; `rest` is everything after the keyword, for unquoted texts.
struct Line {
    std::string keyword;
    std::vector<std::string> args;
    std::string rest;
};

// The keyword is the first run of non-blanks; FILE "My Disc.bin" BINARY gives arguments My
// Disc.bin and BINARY, and rest is everything after FILE.
void SplitLine(const std::string& raw, Line& line) {
    line = Line{};
    std::size_t i = 0;
    auto skip = [&] {
        while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) ++i;
    };
    skip();
    while (i < raw.size() && raw[i] != ' ' && raw[i] != '\t') line.keyword += raw[i++];
    skip();
    line.rest = raw.substr(i);
    while (line.rest.size() && (line.rest.back() == ' ' || line.rest.back() == '\t')) line.rest.pop_back();
    while (i < raw.size()) {
        std::string arg;
        if (raw[i] == '"') {
            std::size_t end = raw.find('"', i + 1);
            if (end == std::string::npos) end = raw.size();
            arg = raw.substr(i + 1, end - i - 1);
            // With no closing quote, end is raw.size(), so i passes the end and the loop stops.
            i = end + 1;
        } else {
            while (i < raw.size() && raw[i] != ' ' && raw[i] != '\t') arg += raw[i++];
        }
        line.args.push_back(arg);
        skip();
    }
}

bool Is(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Nine digits at most keep the value inside 32 bits before it is compared with max; an empty
// string or any non-digit fails.
bool ParseNumber(const std::string& s, std::uint32_t max, std::uint32_t& value) {
    if (s.empty() || s.size() > 9) return false;
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + std::uint32_t(c - '0');
    }
    return value <= max;
}

bool ParseTime(const std::string& s, std::uint32_t& frames) {
    std::uint32_t m, sec, f;
    // The second colon is searched after the first; when there is no first colon, b is npos too.
    std::size_t a = s.find(':'), b = s.find(':', a == std::string::npos ? a : a + 1);
    if (a == std::string::npos || b == std::string::npos) return false;
    // Minutes up to 99, seconds up to 59, frames up to 74.
    if (!ParseNumber(s.substr(0, a), 99, m) || !ParseNumber(s.substr(a + 1, b - a - 1), 59, sec) ||
        !ParseNumber(s.substr(b + 1), 74, f))
        return false;
    frames = cd::MsfToFrames({m, sec, f});
    return true;
}

// The text of a CD-TEXT line: its quoted argument, or the rest of the line
// after `skipWords` words.
std::string TextValue(const Line& line, std::size_t skipWords) {
    // Any quote in the rest selects the quoted argument; otherwise REM COMPOSER Two Words with
    // skipWords 1 gives "Two Words", blanks kept.
    if (line.args.size() > skipWords && line.rest.find('"') != std::string::npos) return line.args[skipWords];
    std::size_t at = 0;
    for (std::size_t w = 0; w < skipWords; ++w) {
        at = line.rest.find_first_of(" \t", at);
        if (at == std::string::npos) return std::string();
        at = line.rest.find_first_not_of(" \t", at);
        if (at == std::string::npos) return std::string();
    }
    return line.rest.substr(at);
}

// CD-TEXT fields: a keyword of their own (TITLE) or a remark (REM COMPOSER).
struct TextKeyword {
    const char* keyword;
    std::string CueTexts::*field;
};
// Each name works both as its own keyword and after REM.
constexpr std::array<TextKeyword, 6> kTextKeywords = {{
    {"TITLE", &CueTexts::title},
    {"PERFORMER", &CueTexts::performer},
    {"SONGWRITER", &CueTexts::songwriter},
    {"COMPOSER", &CueTexts::composer},
    {"ARRANGER", &CueTexts::arranger},
    {"MESSAGE", &CueTexts::message},
}};

// inTrack is set by the first TRACK and never cleared; session starts at 1 and only rises through
// REM SESSION.
struct ParseState {
    CueSheet* sheet;
    std::uint8_t session = 1;
    bool inTrack = false;
    std::uint32_t lineNumber = 0;
    std::string error;
};

CueTexts& CurrentTexts(ParseState& st) { return st.inTrack ? st.sheet->tracks.back().texts : st.sheet->album; }

bool SetGenre(ParseState& st, const std::string& value) {
    std::uint32_t code;
    // A number 0-28 is taken as the code; otherwise a name is matched case-insensitively from
    // index 1, so the name at index 0 never matches.
    if (ParseNumber(value, 28, code)) {
        st.sheet->genreCode = std::uint8_t(code);
        return true;
    }
    for (std::size_t i = 1; i < cd::kGenreNames.size(); ++i) {
        if (strcasecmp(cd::kGenreNames[i], value.c_str()) == 0) {
            st.sheet->genreCode = std::uint8_t(i);
            return true;
        }
    }
    st.error = "unknown REM GENRE";
    return false;
}

bool HandleRem(ParseState& st, const Line& line) {
    if (line.args.empty()) return true;
    const std::string& what = line.args[0];
    std::uint32_t n;
    if (Is(what, "SESSION")) {
        // Before any track the session must be 1; after that each REM SESSION must name the
        // current session or the next one.
        bool first = st.sheet->tracks.empty();
        if (line.args.size() < 2 || !ParseNumber(line.args[1], 99, n) || (first && n != 1) || n < st.session ||
            n > st.session + 1u) {
            st.error = "REM SESSION out of order";
            return false;
        }
        st.session = std::uint8_t(n);
        return true;
    }
    std::string value = TextValue(line, 1);
    // Text remarks go to the album or the current track, like the plain keywords.
    for (const TextKeyword& t : kTextKeywords)
        if (Is(what, t.keyword)) CurrentTexts(st).*t.field = value;
    // UPC, GENRE and GENRE_DESCRIPTION count only before the first track; inside a track they are
    // ignored.
    if (Is(what, "UPC") && !st.inTrack) st.sheet->upc = value;
    else if (Is(what, "GENRE") && !st.inTrack) return SetGenre(st, value);
    else if (Is(what, "GENRE_DESCRIPTION") && !st.inTrack) st.sheet->genreDescription = value;
    return true;  // other remarks (DATE, COMMENT, ...) carry nothing a drive reports
}

bool HandleFile(ParseState& st, const Line& line) {
    if (line.args.size() < 2) {
        st.error = "FILE needs a name and a type";
        return false;
    }
    for (const FileTypeRow& t : kFileTypes) {
        // The type is the last argument and the name the first, so an unquoted name with blanks
        // keeps only its first word; the line number is kept with the file.
        if (Is(line.args.back(), t.name)) {
            st.sheet->files.push_back(CueFile{line.args[0], t.type, st.lineNumber});
            return true;
        }
    }
    st.error = "unsupported FILE type " + line.args.back();
    return false;
}

bool HandleTrack(ParseState& st, const Line& line) {
    std::uint32_t n;
    if (st.sheet->files.empty()) {
        st.error = "TRACK before any FILE";
        return false;
    }
    if (line.args.size() < 2 || !ParseNumber(line.args[0], 99, n) || n == 0) {
        st.error = "TRACK needs a number 1-99 and a mode";
        return false;
    }
    // The first track may carry any number 1-99; each later one must be one higher.
    if (!st.sheet->tracks.empty() && n != st.sheet->tracks.back().number + 1u) {
        st.error = "TRACK numbers must follow each other";
        return false;
    }
    // At least one index is checked here; that one of them is 01 is checked after the last line.
    if (!st.sheet->tracks.empty() && st.sheet->tracks.back().indexes.empty()) {
        st.error = "track without INDEX 01";
        return false;
    }
    CueTrack track;
    track.number = std::uint8_t(n);
    track.session = st.session;
    bool known = false;
    // No break: when several rows match, the last one wins.
    for (const cd::TrackModeRow& m : cd::kTrackModes) {
        if (Is(line.args[1], m.cueName)) {
            track.mode = m.mode;
            known = true;
        }
    }
    if (!known) {
        st.error = "unsupported TRACK mode " + line.args[1];
        return false;
    }
    st.sheet->tracks.push_back(track);
    st.inTrack = true;
    return true;
}

bool HandleIndex(ParseState& st, const Line& line) {
    std::uint32_t n, frames;
    if (!st.inTrack) {
        st.error = "INDEX outside a track";
        return false;
    }
    if (line.args.size() < 2 || !ParseNumber(line.args[0], 99, n) || !ParseTime(line.args[1], frames)) {
        st.error = "INDEX needs a number and mm:ss:ff";
        return false;
    }
    CueTrack& t = st.sheet->tracks.back();
    // An index belongs to the most recent FILE line, not necessarily the one before its TRACK.
    std::uint32_t file = std::uint32_t(st.sheet->files.size() - 1);
    // The first index must be 00 or 01 and each later one one higher, as in 00, 01, 02.
    if (t.indexes.empty() ? (n > 1) : (n != t.indexes.back().number + 1u)) {
        st.error = "INDEX numbers must start at 00 or 01 and follow each other";
        return false;
    }
    // Order is checked only within one file; after a new FILE line the times start again.
    if (!t.indexes.empty() && t.indexes.back().file == file && frames < t.indexes.back().frames) {
        st.error = "INDEX goes backwards";
        return false;
    }
    t.indexes.push_back(CueIndex{std::uint8_t(n), file, frames});
    return true;
}

bool HandleGap(ParseState& st, const Line& line, bool pre) {
    std::uint32_t frames;
    if (!st.inTrack || line.args.empty() || !ParseTime(line.args[0], frames)) {
        st.error = pre ? "PREGAP needs a track and mm:ss:ff" : "POSTGAP needs a track and mm:ss:ff";
        return false;
    }
    CueTrack& t = st.sheet->tracks.back();
    // A PREGAP must come before the first INDEX of its track.
    if (pre && !t.indexes.empty()) {
        st.error = "PREGAP after INDEX";
        return false;
    }
    (pre ? t.pregap : t.postgap) = frames;
    return true;
}

bool HandleFlags(ParseState& st, const Line& line) {
    if (!st.inTrack) {
        st.error = "FLAGS outside a track";
        return false;
    }
    for (const std::string& f : line.args) {
        // Flags other than PRE, DCP and 4CH are skipped without an error.
        if (Is(f, "PRE")) st.sheet->tracks.back().flags |= kFlagPreEmphasis;
        else if (Is(f, "DCP")) st.sheet->tracks.back().flags |= kFlagCopyPermitted;
        else if (Is(f, "4CH")) st.sheet->tracks.back().flags |= kFlagFourChannel;
    }
    return true;
}

bool HandlePregap(ParseState& st, const Line& line) { return HandleGap(st, line, true); }
bool HandlePostgap(ParseState& st, const Line& line) { return HandleGap(st, line, false); }

bool HandleCatalog(ParseState& st, const Line& line) {
    // CATALOG counts only before the first track, ISRC below only inside one; elsewhere both are
    // ignored without an error.
    if (!st.inTrack) st.sheet->catalog = TextValue(line, 0);
    return true;
}

bool HandleIsrc(ParseState& st, const Line& line) {
    if (st.inTrack) st.sheet->tracks.back().isrc = TextValue(line, 0);
    return true;
}

// CDTEXTFILE is accepted, but the file it names is not read.
bool Ignore(ParseState&, const Line&) { return true; }

using LineHandler = bool (*)(ParseState&, const Line&);

struct Keyword {
    const char* keyword;
    LineHandler handle;
};
constexpr std::array<Keyword, 10> kKeywords = {{
    {"REM", HandleRem},
    {"FILE", HandleFile},
    {"TRACK", HandleTrack},
    {"INDEX", HandleIndex},
    {"PREGAP", HandlePregap},
    {"POSTGAP", HandlePostgap},
    {"FLAGS", HandleFlags},
    {"CATALOG", HandleCatalog},
    {"ISRC", HandleIsrc},
    {"CDTEXTFILE", Ignore},
}};

bool HandleLine(ParseState& st, const Line& line) {
    // A blank or whitespace-only line has no keyword and is skipped.
    if (line.keyword.empty()) return true;
    for (const Keyword& k : kKeywords)
        if (Is(line.keyword, k.keyword)) return k.handle(st, line);
    // Text keywords are tried after the command table, so TITLE and the like also work without
    // REM.
    for (const TextKeyword& t : kTextKeywords) {
        if (Is(line.keyword, t.keyword)) {
            CurrentTexts(st).*t.field = TextValue(line, 0);
            return true;
        }
    }
    st.error = "unknown command " + line.keyword;
    return false;
}

bool HasIndexOne(const CueTrack& t) {
    for (const CueIndex& i : t.indexes)
        if (i.number == 1) return true;
    return false;
}

}  // namespace

bool ParseCueSheet(const std::string& text, CueSheet& sheet, std::string& error) {
    sheet = CueSheet{};
    ParseState st;
    st.sheet = &sheet;
    std::size_t pos = 0;
    int lineNumber = 0;
    // The byte order mark is skipped, and utf8 is decided on the whole remaining text before any
    // line is read.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;  // byte order mark
    sheet.utf8 = utf8::IsValid(std::string_view(text).substr(pos));
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string raw = text.substr(pos, end - pos);
        // A CRLF line ending loses its CR here, before splitting.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        pos = end + 1;
        ++lineNumber;
        st.lineNumber = std::uint32_t(lineNumber);
        // A NUL inside a text would end it early in the CD-TEXT packs and move
        // every later text onto the next track; inside a FILE name it would cut
        // the name. Text files hold none (UTF-16 ones hold many).
        if (raw.find('\0') != std::string::npos) {
            error = "line " + DecimalText(lineNumber) + ": holds a NUL byte";
            return false;
        }
        Line line;
        SplitLine(raw, line);
        if (!HandleLine(st, line)) {
            error = "line " + DecimalText(lineNumber) + ": " + st.error;
            return false;
        }
    }
    // Tracks and INDEX 01 are checked only once every line has parsed, since later lines could
    // still supply them.
    if (sheet.tracks.empty()) {
        error = "no TRACK";
        return false;
    }
    for (const CueTrack& t : sheet.tracks) {
        if (!HasIndexOne(t)) {
            error = "track " + DecimalText(t.number) + " has no INDEX 01";
            return false;
        }
    }
    return true;
}

const char* FileTypeName(CueFileType type) {
    for (const FileTypeRow& t : kFileTypes)
        if (t.type == type) return t.name;
    return kFileTypes[0].name;
}

bool IsDataMode(CueTrackMode mode) { return mode != CueTrackMode::Audio; }

std::string DecimalText(std::uint32_t value) {
    // 12 bytes hold the ten digits of the largest 32-bit value plus the terminating NUL.
    char text[12];
    std::snprintf(text, sizeof text, "%u", value);
    return text;
}

}  // namespace vdrive

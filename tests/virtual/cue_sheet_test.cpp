// The cue sheet parser: write -> read -> write round trips of the three
// kinds, and sheets that break one rule each.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "aspi/virtual/cd_text.h"
#include "aspi/virtual/cue_sheet.h"

namespace {

// A multi-session sheet that uses every album-level CD-TEXT and remark field the parser keeps,
// with a WAVE audio track, an ISO data track with a pregap, and a Mode 2 track in the second
// session.
const char* const kOrvexStyle =
    "CATALOG 4988001234567\r\n"
    "REM UPC 0123456789012\r\n"
    "REM GENRE \"Dance\"\r\n"
    "REM GENRE_DESCRIPTION \"Remixes\"\r\n"
    "TITLE \"Album\"\r\n"
    "PERFORMER \"The Band\"\r\n"
    "SONGWRITER \"Writer\"\r\n"
    "REM COMPOSER \"Composer\"\r\n"
    "REM ARRANGER \"Arranger\"\r\n"
    "REM MESSAGE \"Hello\"\r\n"
    "\r\n"
    "\r\nREM SESSION 01\r\n\r\n"
    "FILE \"01 Game.wav\" WAVE\r\n"
    "  TRACK 01 AUDIO\r\n"
    "    TITLE \"Opening\"\r\n"
    "    ISRC JPXX01234567\r\n"
    "    INDEX 01 00:00:00\r\n"
    "FILE \"02 Game.iso\" BINARY\r\n"
    "  TRACK 02 MODE1/2048\r\n"
    "    PREGAP 00:03:00\r\n"
    "    INDEX 01 00:00:00\r\n"
    "\r\nREM SESSION 02\r\n\r\n"
    "FILE \"03 Game.iso\" BINARY\r\n"
    "  TRACK 03 MODE2/2352\r\n"
    "    INDEX 01 00:00:00\r\n";

// One file per track, with FLAGS, an INDEX 00 pregap stored in the file, and a POSTGAP.
const char* const kPerTrackRaw =
    "FILE \"Track 1.bin\" BINARY\r\n"
    "  TRACK 01 MODE1/2352\r\n"
    "    INDEX 01 00:00:00\r\n"
    "FILE \"Track 2.bin\" BINARY\r\n"
    "  TRACK 02 AUDIO\r\n"
    "    FLAGS DCP PRE\r\n"
    "    INDEX 00 00:00:00\r\n"
    "    INDEX 01 00:02:00\r\n"
    "    POSTGAP 00:00:10\r\n";

// One image for all tracks: a PREGAP before track 1, and a data track with INDEX 00, 01 and 02 at
// absolute offsets in the file.
const char* const kSingleFile =
    "FILE \"image.bin\" BINARY\r\n"
    "  TRACK 01 AUDIO\r\n"
    "    PREGAP 00:00:37\r\n"
    "    INDEX 01 00:00:00\r\n"
    "  TRACK 02 MODE1/2352\r\n"
    "    INDEX 00 03:10:20\r\n"
    "    INDEX 01 03:12:20\r\n"
    "    INDEX 02 04:00:00\r\n";

class RoundTrip : public ::testing::TestWithParam<const char*> {};

// The last check only passes if each constant is already in the exact form FormatCueSheet writes,
// down to CRLF endings, indentation and blank lines.
TEST_P(RoundTrip, WriteReadWriteGivesTheSameText) {
    vdrive::CueSheet first, second;
    std::string error;
    ASSERT_TRUE(vdrive::ParseCueSheet(GetParam(), first, error)) << error;
    std::string written = vdrive::FormatCueSheet(first);
    ASSERT_TRUE(vdrive::ParseCueSheet(written, second, error)) << error;
    EXPECT_EQ(vdrive::FormatCueSheet(second), written);
    EXPECT_EQ(written, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Kinds, RoundTrip, ::testing::Values(kOrvexStyle, kPerTrackRaw, kSingleFile));

TEST(CueSheet, KeepsWhatTheDriveNeeds) {
    vdrive::CueSheet s;
    std::string error;
    ASSERT_TRUE(vdrive::ParseCueSheet(kOrvexStyle, s, error)) << error;
    ASSERT_EQ(s.tracks.size(), 3u);
    EXPECT_EQ(s.genreCode, 8);
    EXPECT_EQ(s.album.message, "Hello");
    EXPECT_EQ(s.tracks[0].isrc, "JPXX01234567");
    // PREGAP 00:03:00 is 3 seconds × 75 frames = 225 frames.
    EXPECT_EQ(s.tracks[1].pregap, 225u);
    EXPECT_EQ(s.tracks[1].session, 1);
    // Tracks before the first REM SESSION line are not tested; the two markers number the later
    // tracks 1 and 2.
    EXPECT_EQ(s.tracks[2].session, 2);
    EXPECT_EQ(s.tracks[2].mode, vdrive::CueTrackMode::Mode2Raw);
    ASSERT_TRUE(vdrive::ParseCueSheet(kSingleFile, s, error)) << error;
    // INDEX 00 at 03:10:20 is (3 × 60 + 10) × 75 + 20 = 14270 frames into the file.
    EXPECT_EQ(s.tracks[1].indexes[0].frames, (3u * 60 + 10) * 75 + 20);
    EXPECT_EQ(s.tracks[1].indexes[2].number, 2);
}

TEST(CueSheet, AcceptsLfLinesUnquotedTextsAndOtherRemarks) {
    vdrive::CueSheet s;
    std::string error;
    ASSERT_TRUE(
        vdrive::ParseCueSheet("\xEF\xBB\xBFREM DATE 1992\nTITLE Plain words here\nREM GENRE 8\n"
                              "FILE x.bin BINARY\n track 1 audio\n  index 1 00:00:00\n",
                              s, error))
        << error;
    EXPECT_EQ(s.album.title, "Plain words here");
    EXPECT_EQ(s.files[0].name, "x.bin");
    // A numeric REM GENRE is taken as the code itself, the same 8 that the name in kOrvexStyle
    // gives.
    EXPECT_EQ(s.genreCode, 8);
}

// A sheet that breaks one rule on one line: refused with that line's number
// and the rule.
struct BadLine {
    const char* rule;
    const char* text;
    int line;
    const char* reason;
};

class BrokenRule : public ::testing::TestWithParam<BadLine> {};

TEST_P(BrokenRule, IsRefusedWithALineNumber) {
    vdrive::CueSheet s;
    std::string error;
    EXPECT_FALSE(vdrive::ParseCueSheet(GetParam().text, s, error));
    // The error text is exactly "line N: " followed by the rule, so each row below pins the line
    // number and the wording.
    EXPECT_EQ(error, "line " + std::to_string(GetParam().line) + ": " + GetParam().reason);
}

// The two out-of-range times share the general INDEX message with a malformed time, not a message
// of their own.
INSTANTIATE_TEST_SUITE_P(
    Rules, BrokenRule,
    ::testing::Values(
        BadLine{"TrackBeforeFile", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n", 1, "TRACK before any FILE"},
        BadLine{"TrackNumbersSkip",
                "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 01 00:10:00\n", 4,
                "TRACK numbers must follow each other"},
        BadLine{"UnknownMode", "FILE a.bin BINARY\nTRACK 01 CDG\nINDEX 01 00:00:00\n", 2, "unsupported TRACK mode CDG"},
        BadLine{"UnknownFileType", "FILE a.mp3 MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", 1,
                "unsupported FILE type MP3"},
        BadLine{"IndexStartsAtTwo", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 02 00:00:00\n", 3,
                "INDEX numbers must start at 00 or 01 and follow each other"},
        BadLine{"IndexGoesBackwards", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 00 00:10:00\nINDEX 01 00:05:00\n", 4,
                "INDEX goes backwards"},
        BadLine{"SecondsOutOfRange", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n", 3,
                "INDEX needs a number and mm:ss:ff"},
        BadLine{"FramesOutOfRange", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n", 3,
                "INDEX needs a number and mm:ss:ff"},
        BadLine{"PregapAfterIndex", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nPREGAP 00:02:00\n", 4,
                "PREGAP after INDEX"},
        BadLine{"SessionSkipsOne", "REM SESSION 02\nFILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", 1,
                "REM SESSION out of order"},
        BadLine{"UnknownGenreName",
                "REM GENRE \"Polka Fusion\"\nFILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", 1,
                "unknown REM GENRE"},
        BadLine{"UnknownCommand", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEKS 01 00:00:00\n", 3,
                "unknown command INDEKS"}),
    [](const ::testing::TestParamInfo<BadLine>& info) { return std::string(info.param.rule); });

// What is missing from a sheet read to its end is no fault of one line.
struct BadSheet {
    const char* rule;
    const char* text;
    const char* error;
};

class IncompleteSheet : public ::testing::TestWithParam<BadSheet> {};

TEST_P(IncompleteSheet, IsRefusedForWhatItLacks) {
    vdrive::CueSheet s;
    std::string error;
    // These errors carry no line number, unlike BrokenRule's.
    EXPECT_FALSE(vdrive::ParseCueSheet(GetParam().text, s, error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Rules, IncompleteSheet,
                         ::testing::Values(BadSheet{"NoTrack", "FILE \"a.bin\" BINARY\n", "no TRACK"},
                                           BadSheet{"TrackWithoutIndexOne",
                                                    "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\n",
                                                    "track 1 has no INDEX 01"}),
                         [](const ::testing::TestParamInfo<BadSheet>& info) { return std::string(info.param.rule); });

// A NUL would end a CD-TEXT text early and move every later text onto the
// next track ("cd" would become track 1's title), or cut a FILE name.
struct NulCase {
    const char* name;
    std::string text;
    const char* error;
};

// Lets GoogleTest print a failing case by its name instead of dumping a string holding NULs.
void PrintTo(const NulCase& c, std::ostream* os) { *os << c.name; }

class NulByte : public ::testing::TestWithParam<NulCase> {};

TEST_P(NulByte, RefusesTheSheet) {
    vdrive::CueSheet s;
    std::string error;
    EXPECT_FALSE(vdrive::ParseCueSheet(GetParam().text, s, error));
    EXPECT_EQ(error, GetParam().error);
}

using namespace std::string_literals;

// The s suffix builds each std::string from the whole literal, NULs included. The UTF-16 row has a
// zero after every character, so its first line is refused.
INSTANTIATE_TEST_SUITE_P(
    Places, NulByte,
    ::testing::Values(NulCase{"InAlbumTitle",
                              "TITLE \"Ab\0cd\"\r\nFILE a.bin BINARY\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n"s,
                              "line 1: holds a NUL byte"},
                      NulCase{"InTrackTitle",
                              "FILE a.bin BINARY\r\nTRACK 01 AUDIO\r\nTITLE \"Ab\0cd\"\r\nINDEX 01 00:00:00\r\n"s,
                              "line 3: holds a NUL byte"},
                      NulCase{"InFileName", "FILE \"a.bin\0.wav\" BINARY\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n"s,
                              "line 1: holds a NUL byte"},
                      NulCase{"Utf16Text", "F\0I\0L\0E\0 \0a\0.\0b\0i\0n\0\r\0\n\0"s, "line 1: holds a NUL byte"}),
    [](const ::testing::TestParamInfo<NulCase>& info) { return std::string(info.param.name); });

// The album title a sheet's CD-TEXT packs carry: the bytes of the title
// packs (type 80h) up to the first zero.
std::string ServedAlbumTitle(const std::string& sheetText) {
    vdrive::CueSheet sheet;
    std::string error;
    EXPECT_TRUE(vdrive::ParseCueSheet(sheetText, sheet, error)) << error;
    std::vector<std::uint8_t> packs;
    EXPECT_TRUE(vdrive::BuildCdTextPacks(sheet, packs));
    std::string title;
    for (std::size_t p = 0; p + 18 <= packs.size(); p += 18) {
        if (packs[p] != 0x80) continue;
        for (std::size_t i = 4; i < 16; ++i) {
            if (packs[p + i] == 0) return title;
            title += static_cast<char>(packs[p + i]);
        }
    }
    return title;
}

// A disc carries CD-TEXT in ISO 8859-1: a sheet that is UTF-8 throughout (as
// Orvex writes its sheets) has its texts converted to it, a character
// beyond it served as "?"; any other sheet is ISO 8859-1 already and is
// served byte for byte.
TEST(CueSheetText, IsServedInIso88591) {
    const auto sheet = [](const std::string& title, const std::string& performer) {
        return "TITLE \"" + title + "\"\r\nPERFORMER \"" + performer +
               "\"\r\nFILE \"a.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n";
    };
    const struct {
        const char* what;
        std::string text;
        bool utf8;
        std::string served;
    } cases[] = {
        {"ASCII", sheet("Album", "Band"), true, "Album"},
        {"UTF-8", sheet("Caf\xC3\xA9 \xC3\x80", "Band"), true, "Caf\xE9 \xC0"},
        {"UTF-8 beyond ISO 8859-1", sheet("\xE6\x97\xA5 \xC5\x8C", "Band"), true, "? ?"},
        {"ISO 8859-1", sheet("Caf\xE9", "Band"), false, "Caf\xE9"},
        // One text that is no UTF-8 makes the whole sheet ISO 8859-1.
        {"mixed", sheet("Caf\xC3\xA9", "Bj\xF6rk"), false, "Caf\xC3\xA9"},
        {"UTF-8 after a byte order mark", "\xEF\xBB\xBF" + sheet("\xC3\xA9t\xC3\xA9", "Band"), true, "\xE9t\xE9"},
    };
    // Checks both the flag the parser keeps and the bytes finally served, so a correct flag with a
    // wrong conversion still fails.
    for (const auto& c : cases) {
        vdrive::CueSheet parsed;
        std::string error;
        ASSERT_TRUE(vdrive::ParseCueSheet(c.text, parsed, error)) << c.what << ": " << error;
        EXPECT_EQ(parsed.utf8, c.utf8) << c.what;
        EXPECT_EQ(ServedAlbumTitle(c.text), c.served) << c.what;
    }
}

}  // namespace

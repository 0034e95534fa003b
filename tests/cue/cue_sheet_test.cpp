// The cue sheet writer: exact sheets for the layouts that matter, CD-TEXT,
// names of APE images, failures of creation and of every kind of line.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "output/cue_sheet.h"
#include "tests/cue/cue_support.h"
#include "tests/support/console_text.h"

namespace {

using cuetest::PlanTrack;
using cuetest::TestDisc;
using testsupport::CurrentScratchDir;
using testsupport::ReadFileText;
using testsupport::StdoutCapture;

// Writes the sheet of disc as "Game.cue" in the scratch folder; the file's text.
struct Written {
    // What WriteCueSheet returned, everything it printed to standard output during the call, and
    // the sheet file as read back afterwards.
    bool result;
    std::string output;
    std::string sheet;
};

// The capture covers only the writer's call, and Finish collects the printed text before the file
// is read. The sheet is read whether or not the writer succeeded, so the failure tests can compare
// what reached the file before the stop.
Written WriteGame(const TestDisc& disc) {
    StdoutCapture out;
    const bool result = WriteCueSheet("Game", disc.info());
    std::string said = out.Finish();
    return {result, said, ReadFileText("Game.cue")};
}

// The sheet of the example disc (audio at 0, Mode 1 data at 3590, audio at
// 17842), which a rip of a disc of that layout writes too.
std::string Example() { return testsupport::Golden("cue/example_sheet.golden"); }
// This is the standard layout from TestDisc. The audio before the Mode 1 track at 3590 ends 225
// sectors early, and the data before the audio at 17842 ends 150 sectors early. The sheet must
// match the golden file to the byte.
TEST(CueSheet, TheExampleByteForByte) {
    CurrentScratchDir folder;
    const TestDisc disc({{kModeAudio, 0}, {kModeMode1, 3590}, {kModeAudio, 17842}});
    const Written w = WriteGame(disc);
    EXPECT_TRUE(w.result);
    // The writer announces the sheet's name with CRLF line ends and follows it with one empty
    // line.
    EXPECT_EQ(w.output, "Save CUE: Game.cue\r\n\r\n");
    EXPECT_EQ(w.sheet, Example());
}

TEST(CueSheet, ReplacesAnExistingSheet) {
    CurrentScratchDir folder;
    {
        // The old file is longer than the new sheet. If the writer kept the old contents instead
        // of truncating, trailing 'x' bytes would remain and the comparison below would fail.
        std::FILE* old = std::fopen("Game.cue", "wb");
        ASSERT_NE(old, nullptr);
        std::fputs(std::string(4000, 'x').c_str(), old);
        std::fclose(old);
    }
    const Written w = WriteGame(TestDisc({{kModeAudio, 0}, {kModeMode1, 3590}, {kModeAudio, 17842}}));
    EXPECT_TRUE(w.result);
    EXPECT_EQ(w.sheet, Example());
}

// One track's group as the writer gives it.
std::string Group(int number, const char* name, const char* type, const char* mode, const char* pregap = "") {
    // A group is the FILE line with its type, then TRACK with a two-digit number, then the pregap
    // text as given (already indented and CRLF-ended, or empty), then INDEX 01 at the file's
    // start. For example, Group(3, ...) writes "TRACK 03".
    char text[512];
    std::snprintf(text, sizeof text, "FILE \"%s\" %s\r\n  TRACK %02d %s\r\n%s    INDEX 01 00:00:00\r\n", name, type,
                  number, mode, pregap);
    return text;
}

// The name labels the gtest instance, the tracks and sessionCount build the TestDisc, and the
// sheet is the whole expected file.
struct LayoutCase {
    const char* name;
    std::vector<PlanTrack> tracks;
    std::uint8_t sessionCount;
    std::string sheet;
};

// Lets gtest print a failing parameter by its name instead of its raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, SheetAsExpected) {
    CurrentScratchDir folder;
    // GetParam() returns the same case each time, so the tracks and the session count come from
    // one LayoutCase.
    const TestDisc disc(GetParam().tracks, GetParam().sessionCount);
    const Written w = WriteGame(disc);
    EXPECT_TRUE(w.result);
    EXPECT_EQ(w.sheet, GetParam().sheet);
}

// These are the FILE types the writer uses: data images are BINARY and audio files are WAVE.
const char* const kData = "BINARY";
const char* const kWave = "WAVE";

// Times are MM:SS:FF at 75 frames per second. A first track's PREGAP is its start sector, so 225
// becomes 00:03:00 and 37 becomes 00:00:37. Data after audio gets 225 sectors (00:03:00), audio
// after data gets 150 (00:02:00), and same kinds in a row get none. When only part of a 150 gap is
// kept, 100 sectors give INDEX 01 00:01:25 and 50 become the POSTGAP. When 75 of a 225 gap sit
// earlier, 150 (00:02:00) is left; when all 225 sit earlier, no line.
INSTANTIATE_TEST_SUITE_P(
    Cue, Layouts,
    ::testing::Values(
        LayoutCase{"FirstAt225",
                   {{kModeMode1, 225}, {kModeAudio, 5000}},
                   1,
                   Group(1, "01 Game.iso", kData, "MODE1/2048", "    PREGAP 00:03:00\r\n") +
                       Group(2, "02 Game.wav", kWave, "AUDIO", "    PREGAP 00:02:00\r\n")},
        LayoutCase{
            "FirstAt37", {{kModeAudio, 37}}, 1, Group(1, "01 Game.wav", kWave, "AUDIO", "    PREGAP 00:00:37\r\n")},
        // Minutes, seconds and frames of a long lead-in: 3 * 4500 + 7 * 75 + 9.
        LayoutCase{"FirstAt14034",
                   {{kModeAudio, 14034}},
                   1,
                   Group(1, "01 Game.wav", kWave, "AUDIO", "    PREGAP 03:07:09\r\n")},
        LayoutCase{"FirstAt0", {{kModeMode1, 0}}, 1, Group(1, "01 Game.iso", kData, "MODE1/2048")},
        LayoutCase{"TwoDataInARow",
                   {{kModeMode1, 0}, {kModeMode1, 3000}, {kModeAudio, 6000}},
                   1,
                   Group(1, "01 Game.iso", kData, "MODE1/2048") + Group(2, "02 Game.iso", kData, "MODE1/2048") +
                       Group(3, "03 Game.wav", kWave, "AUDIO", "    PREGAP 00:02:00\r\n")},
        LayoutCase{"TwoAudioInARow",
                   {{kModeAudio, 0}, {kModeAudio, 3000}, {kModeMode1, 6000}},
                   1,
                   Group(1, "01 Game.wav", kWave, "AUDIO") + Group(2, "02 Game.wav", kWave, "AUDIO") +
                       Group(3, "03 Game.iso", kData, "MODE1/2048", "    PREGAP 00:03:00\r\n")},
        // Mode 1 next to Mode 2 is data next to data.
        LayoutCase{"EveryDataMode",
                   {{kModeMode1Raw, 0}, {kModeMode2Raw, 3000}, {kModeMode1, 6000}},
                   1,
                   Group(1, "01 Game.iso", kData, "MODE1/2352") + Group(2, "02 Game.iso", kData, "MODE2/2352") +
                       Group(3, "03 Game.iso", kData, "MODE1/2048")},
        // A track that starts a CD session gets no pregap, whatever its kind;
        // within a session the gaps stay.
        LayoutCase{"TwoSessions",
                   {{kModeAudio, 0, 1}, {kModeMode1, 3000, 1}, {kModeAudio, 20000, 2}, {kModeMode1, 24000, 2}},
                   2,
                   "\r\nREM SESSION 01\r\n\r\n" + Group(1, "01 Game.wav", kWave, "AUDIO") +
                       Group(2, "02 Game.iso", kData, "MODE1/2048", "    PREGAP 00:03:00\r\n") +
                       "\r\nREM SESSION 02\r\n\r\n" + Group(3, "03 Game.wav", kWave, "AUDIO") +
                       Group(4, "04 Game.iso", kData, "MODE1/2048", "    PREGAP 00:03:00\r\n")},
        // The session count decides: one session, no REM SESSION at all.
        LayoutCase{"OneSessionNoRemLine",
                   {{kModeAudio, 0, 1}, {kModeAudio, 3000, 1}},
                   1,
                   Group(1, "01 Game.wav", kWave, "AUDIO") + Group(2, "02 Game.wav", kWave, "AUDIO")},
        // The music of an audio track's pregap kept at the start of its file:
        // INDEX 00 there, INDEX 01 after it, no PREGAP line for the gap.
        LayoutCase{"SoundOfThePregapInTheFile",
                   {{kModeAudio, 0}, {kModeMode1, 3590}, {kModeAudio, 17842, 1, nullptr, 150}},
                   1,
                   Group(1, "01 Game.wav", kWave, "AUDIO") +
                       Group(2, "02 Game.iso", kData, "MODE1/2048", "    PREGAP 00:03:00\r\n") +
                       "FILE \"03 Game.wav\" WAVE\r\n  TRACK 03 AUDIO\r\n    INDEX 00 00:00:00\r\n"
                       "    INDEX 01 00:02:00\r\n"},
        // Only its last 100 sectors kept: the 50 before them are declared as
        // the data track's POSTGAP (a PREGAP beside INDEX 00 reads as the same gap).
        LayoutCase{"PartOfThePregapInTheFile",
                   {{kModeMode1, 0}, {kModeAudio, 17842, 1, nullptr, 100}},
                   1,
                   "FILE \"01 Game.iso\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n"
                   "    POSTGAP 00:00:50\r\n"
                   "FILE \"02 Game.wav\" WAVE\r\n  TRACK 02 AUDIO\r\n"
                   "    INDEX 00 00:00:00\r\n    INDEX 01 00:01:25\r\n"},
        // Sound kept at the end of the audio track before a data track: the
        // data track's PREGAP line declares what is left of the gap, or none.
        LayoutCase{"SoundAtTheEndOfTheTrackBefore",
                   {{kModeAudio, 0}, {kModeMode1, 3590, 1, nullptr, 0, 75}, {kModeAudio, 17842}},
                   1,
                   Group(1, "01 Game.wav", kWave, "AUDIO") +
                       Group(2, "02 Game.iso", kData, "MODE1/2048", "    PREGAP 00:02:00\r\n") +
                       Group(3, "03 Game.wav", kWave, "AUDIO", "    PREGAP 00:02:00\r\n")},
        LayoutCase{"TheWholeGapKeptByTheTrackBefore",
                   {{kModeAudio, 0}, {kModeMode1, 3590, 1, nullptr, 0, 225}},
                   1,
                   Group(1, "01 Game.wav", kWave, "AUDIO") + Group(2, "02 Game.iso", kData, "MODE1/2048")}),
    [](const auto& info) { return std::string(info.param.name); });

// fileName goes into the plan as it stands; listed is the name the sheet must show on the FILE
// line.
struct ApeNameCase {
    const char* name;
    const char* fileName;
    std::uint8_t modeCode;
    const char* listed;
};

void PrintTo(const ApeNameCase& c, std::ostream* os) { *os << c.name; }

class ApeNames : public ::testing::TestWithParam<ApeNameCase> {};

TEST_P(ApeNames, ListedName) {
    CurrentScratchDir folder;
    const ApeNameCase& c = GetParam();
    // The case is a single track at sector 0 in session 1, so the sheet is exactly one group with
    // no pregap.
    const TestDisc disc({{c.modeCode, 0, 1, c.fileName}});
    const Written w = WriteGame(disc);
    EXPECT_TRUE(w.result);
    const bool audio = c.modeCode == kModeAudio;
    // The FILE type and TRACK mode follow the mode code: audio gives WAVE and AUDIO, anything else
    // here gives BINARY and MODE1/2048.
    EXPECT_EQ(w.sheet, Group(1, c.listed, audio ? kWave : kData, audio ? "AUDIO" : "MODE1/2048"));
}

// Taken together, the cases show that only a lower-case ".ape" at the very end of an audio track's
// name becomes ".wav".
INSTANTIATE_TEST_SUITE_P(Cue, ApeNames,
                         ::testing::Values(ApeNameCase{"ApeBecomesWav", "05 Game.ape", kModeAudio, "05 Game.wav"},
                                           // Only the extension is replaced: ".ape" inside the title stays.
                                           ApeNameCase{"TitleWithApeInsideOfApe", "01 Monkey.apeman.ape", kModeAudio,
                                                       "01 Monkey.apeman.wav"},
                                           ApeNameCase{"TitleWithApeInsideOfWav", "01 Monkey.apeman.wav", kModeAudio,
                                                       "01 Monkey.apeman.wav"},
                                           ApeNameCase{"UpperCaseKept", "01 Game.APE", kModeAudio, "01 Game.APE"},
                                           ApeNameCase{"DataNeverRenamed", "01 Game.ape", kModeMode1, "01 Game.ape"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CueSheet, ApeImageNamesTheProgramsOwnWaveNames) {
    CurrentScratchDir folder;
    // The ".ape" audio extension makes the plan's own names for the audio tracks end in ".ape".
    // The sheet must still equal the example, whose audio files end in ".wav".
    const TestDisc disc({{kModeAudio, 0}, {kModeMode1, 3590}, {kModeAudio, 17842}}, 1, ".ape");
    // Confirms that the plan really carries the ".ape" name, so the equality below tests the
    // renaming and not an unchanged ".wav".
    ASSERT_STREQ(disc.info().plan[0].fileName, "01 Game.ape");
    EXPECT_EQ(WriteGame(disc).sheet, Example());
}

// The CD-TEXT used below: every album field, two tracks with their texts.
void FillCdText(TestDisc& disc) {
    // AttachCdText returns a zeroed album with one zeroed text per track, so every field not set
    // here stays empty and writes no line.
    CdTextAlbum& a = disc.AttachCdText();
    std::strcpy(a.discId, "4988001234567");
    std::strcpy(a.upcEan, "0123456789012");
    // genreName is assigned a pointer to a literal, unlike the character arrays filled with
    // strcpy.
    a.genreName = "Dance";
    std::strcpy(a.genreDescription, "Chiptune \"remixes\"");
    std::strcpy(a.title, "Album \"Best\"");
    std::strcpy(a.performer, "The Band");
    std::strcpy(a.composer, "Composer");
    std::strcpy(a.message, "Hi");
    CdTextTrack& t1 = a.tracks[0];
    std::strcpy(t1.title, "Song \"one\"");
    std::strcpy(t1.performer, "Singer");
    std::strcpy(t1.songwriter, "Writer");
    std::strcpy(t1.arranger, "Arranger");
    std::strcpy(t1.isrc, "JPXX01234567");
    CdTextTrack& t2 = a.tracks[1];
    std::strcpy(t2.composer, "Composer Two");
    std::strcpy(t2.message, "Data");
}

// This sheet shows several rules together. Double quotes inside texts come out as single quotes,
// and the disc id is written as CATALOG. The album block ends with one empty line. Track texts
// stand before PREGAP and INDEX, and ISRC is written without quotes.
const std::string kCdTextSheet =
    "CATALOG 4988001234567\r\n"
    "REM UPC 0123456789012\r\n"
    "REM GENRE \"Dance\"\r\n"
    "REM GENRE_DESCRIPTION \"Chiptune 'remixes'\"\r\n"
    "TITLE \"Album 'Best'\"\r\n"
    "PERFORMER \"The Band\"\r\n"
    "REM COMPOSER \"Composer\"\r\n"
    "REM MESSAGE \"Hi\"\r\n"
    "\r\n"
    "FILE \"01 Game.wav\" WAVE\r\n"
    "  TRACK 01 AUDIO\r\n"
    "    TITLE \"Song 'one'\"\r\n"
    "    PERFORMER \"Singer\"\r\n"
    "    SONGWRITER \"Writer\"\r\n"
    "    REM ARRANGER \"Arranger\"\r\n"
    "    ISRC JPXX01234567\r\n"
    "    INDEX 01 00:00:00\r\n"
    "FILE \"02 Game.iso\" BINARY\r\n"
    "  TRACK 02 MODE1/2048\r\n"
    "    REM COMPOSER \"Composer Two\"\r\n"
    "    REM MESSAGE \"Data\"\r\n"
    "    PREGAP 00:03:00\r\n"
    "    INDEX 01 00:00:00\r\n";

TEST(CueSheet, AlbumBlockAndTrackTexts) {
    CurrentScratchDir folder;
    // The Mode 1 track follows audio in the same session, so the expected sheet gives it PREGAP
    // 00:03:00.
    TestDisc disc({{kModeAudio, 0}, {kModeMode1, 3590}});
    FillCdText(disc);
    const Written w = WriteGame(disc);
    EXPECT_TRUE(w.result);
    EXPECT_EQ(w.sheet, kCdTextSheet);
}

struct AlbumCase {
    const char* name;
    // Fills the album that the test has just attached, choosing which album fields are set.
    void (*fill)(CdTextAlbum&);
    std::string block;  // what stands before the first FILE line
};

void PrintTo(const AlbumCase& c, std::ostream* os) { *os << c.name; }

class AlbumBlocks : public ::testing::TestWithParam<AlbumCase> {};

TEST_P(AlbumBlocks, BlockBeforeTheTracks) {
    CurrentScratchDir folder;
    TestDisc disc({{kModeAudio, 0}});
    // The fill runs on the freshly attached, zeroed album, so only the fields the case sets are
    // non-empty.
    GetParam().fill(disc.AttachCdText());
    const Written w = WriteGame(disc);
    EXPECT_TRUE(w.result);
    EXPECT_EQ(w.sheet, GetParam().block + Group(1, "01 Game.wav", kWave, "AUDIO"));
}

// A genre description without a genre name writes nothing. Whenever any album line is written, the
// block ends with one empty line before the first FILE line.
INSTANTIATE_TEST_SUITE_P(Cue, AlbumBlocks,
                         ::testing::Values(
                             // CD-TEXT with nothing for the album: no lines, no empty line.
                             AlbumCase{"Empty", [](CdTextAlbum&) {}, ""},
                             AlbumCase{"DescriptionWithoutGenre",
                                       [](CdTextAlbum& a) { std::strcpy(a.genreDescription, "Lonely description"); },
                                       ""},
                             AlbumCase{"GenreWithoutDescription", [](CdTextAlbum& a) { a.genreName = "Jazz"; },
                                       "REM GENRE \"Jazz\"\r\n\r\n"},
                             AlbumCase{"UpcOnly", [](CdTextAlbum& a) { std::strcpy(a.upcEan, "0123456789012"); },
                                       "REM UPC 0123456789012\r\n\r\n"},
                             AlbumCase{"ArrangerOnly", [](CdTextAlbum& a) { std::strcpy(a.arranger, "Someone"); },
                                       "REM ARRANGER \"Someone\"\r\n\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CueSheet, LongestNamesAndTextsWrittenWhole) {
    CurrentScratchDir folder;
    // The file name is 255 characters long (251 plus ".wav") and the texts are 259. The expected
    // sheet holds them whole, so the writer must not cut either one.
    const std::string longName = std::string(251, 'n') + ".wav";
    const std::string longText(259, 't');
    TestDisc disc({{kModeAudio, 0, 1, longName.c_str()}});
    CdTextAlbum& a = disc.AttachCdText();
    std::strcpy(a.tracks[0].songwriter, longText.c_str());
    std::strcpy(a.arranger, longText.c_str());
    const Written w = WriteGame(disc);
    EXPECT_TRUE(w.result);
    // The arranger belongs to the album and the songwriter to the track. Each must appear in its
    // own block, quoted in full.
    EXPECT_EQ(w.sheet, "REM ARRANGER \"" + longText + "\"\r\n\r\nFILE \"" + longName +
                           "\" WAVE\r\n  TRACK 01 AUDIO\r\n    SONGWRITER \"" + longText +
                           "\"\r\n    INDEX 01 00:00:00\r\n");
}

TEST(CdTextLines, CountsTheLinesItWrote) {
    CurrentScratchDir folder;
    std::FILE* f = std::fopen("lines.txt", "wb");
    ASSERT_NE(f, nullptr);
    // Fields in this order write TITLE, then skip an empty field, then write SONGWRITER, then skip
    // two more, then write REM MESSAGE. Only the non-empty fields produce lines.
    const CdTextFields fields{"T", "", "S", "", "", "M"};
    // Starting from 99 shows that the count is stored, not added to: it goes 99, then 3, then 0,
    // then 1 across the three calls.
    std::uint32_t lines = 99;
    // The "  " indent prefixes each text line, and an empty ISRC adds no line.
    EXPECT_TRUE(WriteCdTextLines(fileno(f), fields, "", "  ", lines));
    EXPECT_EQ(lines, 3u);
    const CdTextFields none{"", "", "", "", "", ""};
    // An ISRC of nullptr is skipped just like an empty one.
    EXPECT_TRUE(WriteCdTextLines(fileno(f), none, nullptr, "", lines));
    EXPECT_EQ(lines, 0u);
    // With no indent, the ISRC is written unquoted after the word ISRC and counts as one line.
    EXPECT_TRUE(WriteCdTextLines(fileno(f), none, "ISRC12345678", "", lines));
    EXPECT_EQ(lines, 1u);
    std::fclose(f);
    // All three calls append to one file, so the second call's zero lines leave no trace between
    // the first call's output and the ISRC.
    EXPECT_EQ(ReadFileText("lines.txt"),
              "  TITLE \"T\"\r\n  SONGWRITER \"S\"\r\n  REM MESSAGE \"M\"\r\nISRC ISRC12345678\r\n");
}

struct BadModeCase {
    const char* name;
    std::uint8_t modeCode;
};

class BadModes : public ::testing::TestWithParam<BadModeCase> {};

TEST_P(BadModes, StopsAtTheTrackAndKeepsTheLinesBefore) {
    CurrentScratchDir folder;
    // The bad mode sits on track 2 between two audio tracks, so exactly one complete group is
    // written before the writer stops.
    const TestDisc disc({{kModeAudio, 0}, {GetParam().modeCode, 3000}, {kModeAudio, 6000}});
    const Written w = WriteGame(disc);
    EXPECT_FALSE(w.result);
    // The writer reports the failed mode analysis after the name line and returns false.
    EXPECT_EQ(w.output, "Save CUE: Game.cue\r\n\r\nError: Track Mode Analysis apparently failed\r\n");
    // The lines of track 1 stay in the file; the sheet is not removed on failure.
    EXPECT_EQ(w.sheet, Group(1, "01 Game.wav", kWave, "AUDIO"));
}

INSTANTIATE_TEST_SUITE_P(Cue, BadModes, ::testing::Values(BadModeCase{"Four", 4}, BadModeCase{"Illegal", 0xFF}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CueSheet, FolderMissingCannotCreate) {
    CurrentScratchDir folder;
    const TestDisc disc({{kModeAudio, 0}});
    StdoutCapture out;
    // The fresh scratch folder has no "missing" subfolder, so creating the sheet fails. The
    // system's reason is printed after " : ".
    EXPECT_FALSE(WriteCueSheet("missing/Game", disc.info()));
    EXPECT_EQ(
        out.Finish(),
        "Save CUE: missing/Game.cue\r\n\r\nError: Cannot create file for writing : No such file or directory\r\n");
}

// A link or a second name left at the sheet's name: the sheet is refused with
// the system's reason and nothing is written through it.
class InTheWayOfTheSheet : public ::testing::TestWithParam<cuetest::InTheWay> {};

TEST_P(InTheWayOfTheSheet, RefusedAndNothingWrittenThroughIt) {
    CurrentScratchDir folder;
    // Places the link or second name at "Game.cue" before the writer runs; the object keeps the
    // file elsewhere to check afterwards.
    const cuetest::LeftInTheWay left(GetParam(), "Game.cue");
    StdoutCapture out;
    // The temporary TestDisc lives until the end of this full expression, so the DiscInfo
    // reference stays valid for the whole call.
    EXPECT_FALSE(WriteCueSheet("Game", TestDisc({{kModeAudio, 0}}).info()));
    // The expected reason depends on what was left at the name, as LeftInTheWay::Reason returns
    // it.
    EXPECT_EQ(out.Finish(), std::string("Save CUE: Game.cue\r\n\r\nError: Cannot create file for writing : ") +
                                cuetest::LeftInTheWay::Reason(GetParam()) + "\r\n");
    // Neither the target file, nor the missing name a dangling link points at, nor the link itself
    // may have changed.
    EXPECT_TRUE(left.NothingChanged());
}

INSTANTIATE_TEST_SUITE_P(Cue, InTheWayOfTheSheet,
                         ::testing::Values(cuetest::InTheWay::Link, cuetest::InTheWay::DanglingLink,
                                           cuetest::InTheWay::HardLink));

// A full disk, as a file-size limit: the sheet is cut at the limit, the
// writer stops at the first line that does not fit and says so.
struct LimitCase {
    const char* name;
    // The text is searched for at its first occurrence in the whole sheet.
    const char* cutAt;  // the limit falls `into` bytes after the start of this text
    // The default of 3 puts the limit inside the line, so the line is cut partway rather than at a
    // line boundary.
    std::size_t into = 3;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class FullDisk : public ::testing::TestWithParam<LimitCase> {};

TEST_P(FullDisk, EveryKindOfLineChecked) {
    CurrentScratchDir folder;
    // Two sessions with full CD-TEXT make the whole sheet contain every kind of line that the
    // cases cut into.
    TestDisc disc({{kModeAudio, 0, 1}, {kModeMode1, 3590, 1}, {kModeAudio, 20000, 2}}, 2);
    FillCdText(disc);
    // Writing once without a limit gives the reference sheet and the byte offsets for the limit.
    const Written whole = WriteGame(disc);
    ASSERT_TRUE(whole.result);
    const std::size_t at = whole.sheet.find(GetParam().cutAt);
    ASSERT_NE(at, std::string::npos);
    // For example, with "REM MESSAGE \"Hi\"\r\n\r\n" and 19, the text's first 18 bytes end the
    // message line and the 19th is the CR of the empty line.
    const std::size_t limit = at + GetParam().into;
    // Removes the reference sheet so that the child's sheet starts from an empty file.
    ASSERT_EQ(std::remove("Game.cue"), 0);

    const cuetest::ChildOutcome child =
        cuetest::RunWithFileSizeLimit(limit, [&] { return WriteCueSheet("Game", disc.info()); });
    // An exit status of 1 means the writer returned false rather than being killed.
    EXPECT_EQ(child.exitStatus, 1);
    EXPECT_EQ(child.output, "Save CUE: Game.cue\r\n\r\nError: Write operation failed : File too large\r\n");
    // The file must hold exactly the first limit bytes of the full sheet, which shows that every
    // write up to the failing one landed whole.
    EXPECT_EQ(ReadFileText("Game.cue"), whole.sheet.substr(0, limit));
}

// "FILE \"02" picks the second track's file line, and "\r\nREM SESSION 02" starts at the empty
// line that comes before the second session's header.
INSTANTIATE_TEST_SUITE_P(Cue, FullDisk,
                         ::testing::Values(LimitCase{"SessionLine", "REM SESSION 01"}, LimitCase{"Catalog", "CATALOG"},
                                           LimitCase{"Genre", "REM GENRE_DESCRIPTION"},
                                           LimitCase{"AlbumText", "PERFORMER \"The Band\""},
                                           // One byte of the empty line that ends the album block.
                                           LimitCase{"EmptyLineAfterAlbum", "REM MESSAGE \"Hi\"\r\n\r\n", 19},
                                           LimitCase{"FileLine", "FILE \"02"}, LimitCase{"TrackText", "    SONGWRITER"},
                                           LimitCase{"Isrc", "    ISRC"},
                                           LimitCase{"IndexWithPregap", "    PREGAP 00:03:00"},
                                           LimitCase{"SecondSession", "\r\nREM SESSION 02"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

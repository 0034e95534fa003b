// The HUGO-X cue sheet: the exact sheet, the names of the flavour's track
// files, a Mode 2 track, failures of creation and of a write.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disc/toc.h"
#include "output/hugox_cue_sheet.h"
#include "output/naming.h"
#include "tests/cue/cue_support.h"

namespace {

using testsupport::CurrentScratchDir;
using testsupport::ReadFileText;
using testsupport::StdoutCapture;

// One track handed to MakeToc: its mode code and the LBA where it starts.
struct TocTrack {
    std::uint8_t modeCode;
    std::uint32_t lba;
};

// An analysed TOC: tracks 1.. with their mode codes, then the lead-out.
TocBuffer MakeToc(const std::vector<TocTrack>& tracks, std::uint32_t leadOut) {
    // Value-initialised, so every descriptor past the lead-out stays zero; tracks are numbered
    // from 1, which makes lastTrack the track count.
    TocBuffer toc{};
    toc.firstTrack = 1;
    toc.lastTrack = static_cast<std::uint8_t>(tracks.size());
    for (std::size_t k = 0; k < tracks.size(); ++k) {
        TocDescriptor& d = toc.descriptors[k];
        d.modeCode = tracks[k].modeCode;
        // 0x14 sets the data-track bit of the control nibble that 0x10 leaves clear, so only audio
        // tracks get 0x10.
        d.adrControl = tracks[k].modeCode == kModeAudio ? 0x10 : 0x14;
        d.trackNumber = static_cast<std::uint8_t>(k + 1);
        d.startAddress = tracks[k].lba;
    }
    // The lead-out sits right after the last track, at index tracks.size(), so the descriptor
    // array needs room for one more entry than there are tracks.
    TocDescriptor& end = toc.descriptors[tracks.size()];
    end.adrControl = 0x10;
    end.trackNumber = kLeadOutTrackNumber;
    end.startAddress = leadOut;
    return toc;
}

// The expected sheet for ExampleToc, with CRLF endings and one FILE per track: audio as .mp3, the
// Mode 1 track as .iso with MODE1/2048. INDEX times are the LBAs at 75 frames a second: 3590 = 47
// × 75 + 65 gives 00:47:65, and 17842 = 237 × 75 + 67 gives 237 s, that is 03:57:67.
const std::string kExample =
    "FILE \"Game-01.mp3\" BINARY\r\n"
    "TRACK 1 AUDIO\r\n"
    "INDEX 1 00:00:00\r\n"
    "FILE \"Game-02.iso\" BINARY\r\n"
    "TRACK 2 MODE1/2048\r\n"
    "INDEX 1 00:47:65\r\n"
    "FILE \"Game-03.mp3\" BINARY\r\n"
    "TRACK 3 AUDIO\r\n"
    "INDEX 1 03:57:67\r\n";

// Audio, Mode 1, audio, with the lead-out at 20000; the lead-out shows nowhere in kExample.
TocBuffer ExampleToc() { return MakeToc({{kModeAudio, 0}, {kModeMode1, 3590}, {kModeAudio, 17842}}, 20000); }

// The sheet's exact bytes and the console line, for a disc with a Mode 1 track between two audio
// tracks.
TEST(HugoxCueSheet, TheExampleByteForByte) {
    CurrentScratchDir folder;
    const TocBuffer toc = ExampleToc();
    StdoutCapture out;
    EXPECT_TRUE(WriteHugoxCueSheet("Game", toc));
    // The console names the sheet, then prints a blank line and nothing more on success.
    EXPECT_EQ(out.Finish(), "Save HUGO-X CUE: Game-HUGOX.cue\r\n\r\n");
    EXPECT_EQ(ReadFileText("Game-HUGOX.cue"), kExample);
}

// The FILE lines name exactly the files the HUGO-X flavour writes.
TEST(HugoxCueSheet, NamesTheFlavoursTrackFiles) {
    CurrentScratchDir folder;
    // SanitizeHugoxName rewrites the buffer in place; the test never spells out its result and
    // instead asks FormatTrackFileName for each expected name.
    char base[] = "Tengai Makyou: Ziria & (Friends)!";
    SanitizeHugoxName(base);
    // Mode 1, audio, then a raw Mode 1 track at LBA 9000, which is 120 s: 02:00:00 and MODE1/2352.
    const TocBuffer toc = MakeToc({{kModeMode1, 0}, {kModeAudio, 4000}, {kModeMode1Raw, 9000}}, 12000);
    StdoutCapture out;
    ASSERT_TRUE(WriteHugoxCueSheet(base, toc));
    out.Finish();
    const std::string sheet = ReadFileText(std::string(base) + "-HUGOX.cue");
    const TrackNaming naming{NameFlavour::Hugox, base, ".mp3"};
    for (std::uint8_t n = 1; n <= 3; ++n) {
        char name[kFileNameCapacity];
        // Whether a track is audio comes from its TOC mode code; only the presence of each FILE
        // line is checked, not its place in the sheet.
        FormatTrackFileName(name, naming, n, toc.descriptors[n - 1].modeCode == kModeAudio, nullptr);
        EXPECT_NE(sheet.find("FILE \"" + std::string(name) + "\" BINARY\r\n"), std::string::npos) << name;
    }
    EXPECT_NE(sheet.find("TRACK 3 MODE1/2352\r\nINDEX 1 02:00:00\r\n"), std::string::npos);
}

TEST(HugoxCueSheet, Mode2TrackStopsTheSheet) {
    CurrentScratchDir folder;
    const TocBuffer toc = MakeToc({{kModeAudio, 0}, {kModeMode2Raw, 3590}, {kModeAudio, 17842}}, 20000);
    StdoutCapture out;
    // A Mode 2 raw track is refused: the call fails at track 2 and prints the mode-analysis error
    // after the usual header.
    EXPECT_FALSE(WriteHugoxCueSheet("Game", toc));
    EXPECT_EQ(out.Finish(), "Save HUGO-X CUE: Game-HUGOX.cue\r\n\r\nError: Track Mode Analysis apparently failed\r\n");
    // What was written before the refusal stays in the file: track 1's three lines, nothing of
    // track 2 or 3.
    EXPECT_EQ(ReadFileText("Game-HUGOX.cue"), "FILE \"Game-01.mp3\" BINARY\r\nTRACK 1 AUDIO\r\nINDEX 1 00:00:00\r\n");
}

TEST(HugoxCueSheet, FolderMissingCannotCreate) {
    CurrentScratchDir folder;
    StdoutCapture out;
    // The folder does not exist, so creating the sheet fails; the printed path keeps the folder
    // part, and the reason is the system's text for ENOENT.
    EXPECT_FALSE(WriteHugoxCueSheet("missing/Game", ExampleToc()));
    EXPECT_EQ(out.Finish(),
              "Save HUGO-X CUE: missing/Game-HUGOX.cue\r\n\r\n"
              "Error: Cannot create file for writing : No such file or directory\r\n");
}

// A link or a second name left at the sheet's name: the sheet is refused with
// the system's reason and nothing is written through it.
class InTheWayOfTheHugoxSheet : public ::testing::TestWithParam<cuetest::InTheWay> {};

TEST_P(InTheWayOfTheHugoxSheet, RefusedAndNothingWrittenThroughIt) {
    CurrentScratchDir folder;
    // Leaves an object of the parameter's kind at the sheet's path before the writer runs.
    const cuetest::LeftInTheWay left(GetParam(), "Game-HUGOX.cue");
    StdoutCapture out;
    EXPECT_FALSE(WriteHugoxCueSheet("Game", ExampleToc()));
    EXPECT_EQ(out.Finish(), std::string("Save HUGO-X CUE: Game-HUGOX.cue\r\n\r\n"
                                        "Error: Cannot create file for writing : ") +
                                cuetest::LeftInTheWay::Reason(GetParam()) + "\r\n");
    EXPECT_TRUE(left.NothingChanged());
}

// A link, a dangling link and a hard link are each refused at creation with their own reason.
INSTANTIATE_TEST_SUITE_P(Cue, InTheWayOfTheHugoxSheet,
                         ::testing::Values(cuetest::InTheWay::Link, cuetest::InTheWay::DanglingLink,
                                           cuetest::InTheWay::HardLink));

TEST(HugoxCueSheet, FullDiskStopsAtTheTrack) {
    CurrentScratchDir folder;
    const TocBuffer toc = ExampleToc();
    // The cap falls 10 bytes into the third FILE line, so tracks 1 and 2 are whole and track 3's
    // line is cut; the write that crosses it fails with the system's EFBIG text.
    const std::size_t limit = kExample.find("FILE \"Game-03") + 10;
    // The writer runs in a child process, whose exit status and console output come back in
    // ChildOutcome.
    const cuetest::ChildOutcome child =
        cuetest::RunWithFileSizeLimit(limit, [&] { return WriteHugoxCueSheet("Game", toc); });
    EXPECT_EQ(child.exitStatus, 1);
    EXPECT_EQ(child.output,
              "Save HUGO-X CUE: Game-HUGOX.cue\r\n\r\nError: Write operation failed : File too large\r\n");
    // The file holds exactly the bytes below the cap, the start of kExample byte for byte.
    EXPECT_EQ(ReadFileText("Game-HUGOX.cue"), kExample.substr(0, limit));
}

}  // namespace

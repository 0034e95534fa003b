// What a rip prints while it works: the header of every track, a progress
// line per chunk of at most 27 sectors, the overall line per track, and the
// choice of a single track.
#include <gtest/gtest.h>

#include <string>

#include "tests/rip_e2e/rip_support.h"

namespace {

using vrip::DiscFixture;
using vrip::PathExists;
using vrip::TrackKind;

// Three audio tracks of 100, 30 and 30 sectors: no gaps are cut between them.
vrip::DiscSpec ThreeAudioTracks() {
    vrip::DiscSpec spec = vrip::ExactLayout({0, 100, 130, 160}, {TrackKind::Audio, TrackKind::Audio, TrackKind::Audio});
    spec.name = "Source";
    return spec;
}

TEST(RipProgress, ChunksOfTwentySevenAndPercentagesNeverRoundedUp) {
    DiscFixture f(ThreeAudioTracks());
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const std::string blanks(13, ' ');
    const std::string firstTrack =
        "Ripping: Audio Track 01 (235,200 Bytes)\r\n"
        "Sector Range: 000000 to 000099 (100 Sectors)\r\n"
        "File: 01 Game.wav\r\n"
        "Progress:  27.0%, LBA: 000000 to 000026" +
        blanks +
        "\r"
        "Progress:  54.0%, LBA: 000027 to 000053" +
        blanks +
        "\r"
        "Progress:  81.0%, LBA: 000054 to 000080" +
        blanks +
        "\r"
        "Progress: 100.0%, LBA: 000081 to 000099" +
        blanks +
        "\r"
        "\r\nOverall Progress: 33.3% (1/3 tracks)\r\n\r\n"
        "Ripping: Audio Track 02 (70,560 Bytes)\r\n"
        "Sector Range: 000100 to 000129 (30 Sectors)\r\n"
        "File: 02 Game.wav\r\n"
        "Progress:  90.0%, LBA: 000100 to 000126" +
        blanks +
        "\r"
        "Progress: 100.0%, LBA: 000127 to 000129" +
        blanks +
        "\r"
        "\r\nOverall Progress: 66.6% (2/3 tracks)\r\n\r\n";
    EXPECT_NE(run.output.find("Save CUE: Game.cue\r\n\r\n" + firstTrack), std::string::npos) << run.output;
    const std::string last = "\r\nOverall Progress: 100.0% (3/3 tracks)\r\n\r\nSave LOG: Game.log\r\n";
    ASSERT_GE(run.output.size(), last.size());
    EXPECT_EQ(run.output.substr(run.output.size() - last.size()), last);
}

TEST(RipProgress, OneTrackCountsOneOfOne) {
    DiscFixture f(ThreeAudioTracks());
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game", "/TRACK=2"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(vrip::Count(run.output, "Ripping: "), 1u);
    EXPECT_NE(run.output.find("Ripping: Audio Track 02 "), std::string::npos);
    EXPECT_NE(run.output.find("\r\nOverall Progress: 100.0% (1/1 tracks)\r\n\r\n"), std::string::npos);
    EXPECT_TRUE(vrip::ReadFileBytes(f.ImageFile("Game", "02 Game.wav")) == rip::RippedTrackFile(f.disc, 1));
    EXPECT_FALSE(PathExists(f.ImageFile("Game", "01 Game.wav")));
    EXPECT_FALSE(PathExists(f.ImageFile("Game", "03 Game.wav")));
    // The sheet still describes the whole disc.
    EXPECT_EQ(vrip::Count(vrip::ReadFileText(f.ImageFile("Game", "Game.cue")), "FILE "), 3u);
}

// A track number the disc does not have stops the run after the drive report,
// before any cue sheet; one above 255 is not taken modulo 256.
class MissingTrack : public testing::TestWithParam<const char*> {};

TEST_P(MissingTrack, RefusedBeforeTheCueSheet) {
    DiscFixture f(ThreeAudioTracks());
    ASSERT_EQ(f.error, "");
    const std::string number = GetParam();
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game", "/TRACK=" + number});
    EXPECT_EQ(run.exitStatus, 1);
    const std::string shown = number.size() < 2 ? "0" + number : number;
    EXPECT_EQ(vrip::From(run.output, "Read Speed Selected"),
              "Read Speed Selected       : 4x\r\n"
              "[DATA] Read Retry Count   : 9\r\n"
              "\r\n"
              "Error: Track #" +
                  shown + " does not exist\r\n");
    EXPECT_FALSE(PathExists(f.ImageFile("Game", "Game.cue")));
    EXPECT_FALSE(PathExists(f.ImageFile("Game", "01 Game.wav")));
}

INSTANTIATE_TEST_SUITE_P(Rip, MissingTrack, testing::Values("4", "99", "257", "4294967295"));

}  // namespace

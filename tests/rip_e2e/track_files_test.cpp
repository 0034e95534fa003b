// The pieces of the rip that runs through the virtual drive cannot reach:
// every flavour's choice of output, the sizes in the WAV header, the sector
// size of each data mode, and percentages at their edges.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "aspi/cd.h"
#include "output/track_files.h"
#include "session/extraction.h"
#include "session/settings.h"
#include "tests/rip_e2e/rip_support.h"
#include "tests/support/scratch_files.h"
#include "tests/support/stdio_capture.h"

namespace {

struct OutputCase {
    std::uint8_t modeCode;
    bool mp3Only, mp3Output, apeOutput;
    TrackOutput expected;
};

class OutputChoice : public testing::TestWithParam<OutputCase> {};

TEST_P(OutputChoice, ByModeAndFlavour) {
    const OutputCase& c = GetParam();
    RipSettings s;
    s.mp3Only = c.mp3Only;
    s.mp3Output = c.mp3Output;
    s.apeOutput = c.apeOutput;
    EXPECT_EQ(TrackOutputOf(c.modeCode, s), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Rip, OutputChoice,
                         testing::Values(OutputCase{kModeAudio, false, false, false, TrackOutput::Wav},
                                         OutputCase{kModeMode1, false, false, false, TrackOutput::Iso},
                                         OutputCase{kModeMode2Raw, false, false, false, TrackOutput::Iso},
                                         OutputCase{kModeAudio, false, true, false, TrackOutput::Mp3},
                                         OutputCase{kModeMode1, false, true, false, TrackOutput::Iso},
                                         // MP3 only: data tracks get no file and no lines.
                                         OutputCase{kModeAudio, true, true, false, TrackOutput::Mp3},
                                         OutputCase{kModeMode1Raw, true, true, false, TrackOutput::Skipped},
                                         // APE: the compressor writes the audio file itself.
                                         OutputCase{kModeAudio, false, false, true, TrackOutput::Ape},
                                         OutputCase{kModeMode1, false, false, true, TrackOutput::Iso}));

TEST(WavHeader, SizesOfTheWholePlannedTrack) {
    // 1000 sectors: RIFF size 2352036, data size 2352000.
    PatchWavHeader(1000 * 2352);
    rip::Bytes patched(sizeof wavHeader);
    std::memcpy(patched.data(), &wavHeader, sizeof wavHeader);
    EXPECT_TRUE(patched == testsupport::WavHeader(2352000));
    EXPECT_EQ(patched[4] | (patched[5] << 8) | (patched[6] << 16) | (patched[7] << 24), 2352036);
    PatchWavHeader(0);
    std::memcpy(patched.data(), &wavHeader, sizeof wavHeader);
    EXPECT_TRUE(patched == testsupport::WavHeader(0));
}

// A track that ended early: the header written before its first sector is
// set to the audio the file holds, whatever the plan said.
TEST(WavHeader, FittedToTheAudioTheFileHolds) {
    testsupport::ScratchDir dir;
    const struct {
        std::size_t audioBytes;
        const char* name;
    } cases[] = {{0, "nothing after the header"}, {3 * 2352, "three sectors"}, {100001, "an odd cut"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("01 Game.wav");
        const int file = CreateTrackFile(path.c_str());
        ASSERT_GE(file, 0);
        ASSERT_TRUE(WriteWavHeader(file, 1000 * 2352));
        rip::Bytes audio(c.audioBytes);
        for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = std::uint8_t(i * 7);
        ASSERT_TRUE(WriteTrackChunk(file, audio.data(), audio.size()));
        testsupport::StdoutCapture capture;
        EXPECT_TRUE(FitWavHeaderToFile(file, "01 Game.wav"));
        EXPECT_EQ(capture.Finish(), "");
        int fileCopy = file;
        ASSERT_TRUE(CloseTrackFile(fileCopy));
        EXPECT_TRUE(testsupport::ReadFileBytes(path) ==
                    rip::Concat(testsupport::WavHeader(std::uint32_t(c.audioBytes)), audio));
    }
}

// A file that cannot be written to: the header stays as it was, and the
// report says so.
TEST(WavHeader, AFittingThatFailsIsReported) {
    testsupport::ScratchDir dir;
    const std::string path = dir.File("01 Game.wav");
    ASSERT_TRUE(testsupport::WriteFileBytes(path, rip::Concat(testsupport::WavHeader(2352000), rip::Bytes(2352, 1))));
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    testsupport::StdoutCapture capture;
    EXPECT_FALSE(FitWavHeaderToFile(file, "01 Game.wav"));
    EXPECT_EQ(capture.Finish(),
              "\r\nError: Cannot correct the sizes in the WAV header of (01 Game.wav) : Bad file\r\n"
              "descriptor\r\n");
    close(file);
    EXPECT_TRUE(testsupport::ReadFileBytes(path) == rip::Concat(testsupport::WavHeader(2352000), rip::Bytes(2352, 1)));
}

TEST(DataSectorSize, OnlyModeOneReadsUserData) {
    EXPECT_EQ(cd::SectorSize(cd::TrackMode{kModeMode1}), 2048u);
    EXPECT_EQ(cd::SectorSize(cd::TrackMode{kModeMode1Raw}), 2352u);
    EXPECT_EQ(cd::SectorSize(cd::TrackMode{kModeMode2Raw}), 2352u);
}

struct PercentCase {
    std::uint32_t part, total;
    std::uint32_t whole, tenths;
};

class Percentages : public testing::TestWithParam<PercentCase> {};

// The track line counts what remains, the overall line what is done; neither rounds up.
TEST_P(Percentages, TrackAndOverall) {
    const PercentCase& c = GetParam();
    const Percent track = TrackPercent(c.total - c.part, float(c.total));
    EXPECT_EQ(track.whole, c.whole);
    EXPECT_EQ(track.tenths, c.tenths);
    const Percent overall = OverallPercent(c.part, c.total);
    EXPECT_EQ(overall.whole, c.whole);
    EXPECT_EQ(overall.tenths, c.tenths);
}

INSTANTIATE_TEST_SUITE_P(Rip, Percentages,
                         testing::Values(PercentCase{27, 100, 27, 0}, PercentCase{81, 100, 81, 0},
                                         PercentCase{100, 100, 100, 0}, PercentCase{1, 3, 33, 3},
                                         PercentCase{2, 3, 66, 6}, PercentCase{1, 7, 14, 2},
                                         PercentCase{3364, 3365, 99, 9}));

TEST(Percentages, NoTracksIsNothingDone) {
    const Percent p = OverallPercent(0, 0);
    EXPECT_EQ(p.whole, 0u);
    EXPECT_EQ(p.tenths, 0u);
}

}  // namespace

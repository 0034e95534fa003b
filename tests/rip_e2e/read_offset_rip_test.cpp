// Rips through a drive with a read offset: with /OFFSET= of the drive's value
// every audio file holds the disc's samples exactly, but for the samples no
// CD-DA read can give (before LBA 0, in a data sector, past the lead-out),
// which are zeros and counted in the dump log; without it the audio is
// shifted and the log says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rip_e2e/rip_support.h"

namespace {

using rip::Bytes;
using vrip::DiscFixture;
using vrip::TrackKind;

constexpr std::size_t kFrame = 2352;
constexpr std::size_t kWavHeader = 44;

// Audio, data, audio, audio: the first audio track ends where the data
// track's gap begins, the last at the lead-out, the third follows the second.
vrip::DiscSpec OffsetDisc(int offset) {
    vrip::DiscSpec spec = vrip::ExactLayout({0, 400, 1000, 1300, 1500},
                                            {TrackKind::Audio, TrackKind::Mode1, TrackKind::Audio, TrackKind::Audio},
                                            vrip::Fill::Pattern);
    spec.name = "Source";
    spec.driveProfile = "read-offset = " + std::to_string(offset) + "\n";
    return spec;
}

Bytes AudioOf(const DiscFixture& f, const std::string& file) {
    const Bytes wav = vrip::ReadFileBytes(f.ImageFile("Game", file));
    return wav.size() >= kWavHeader ? Bytes(wav.begin() + kWavHeader, wav.end()) : Bytes();
}

// The disc's samples of the sectors a track's file holds.
Bytes DiscAudio(const DiscFixture& f, std::uint32_t first, std::uint32_t count) {
    return vrip::ExpectedSectors(f.disc, first, count, vrip::SectorForm::Audio);
}

struct OffsetCase {
    const char* name;
    int offset;
    // Per audio file (tracks 1, 3, 4): samples at its start and its end that are zeros.
    std::uint32_t headZeros[3], tailZeros[3];
};
void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.name; }

// Track 1 runs from LBA 0 to the data track's gap, track 3 follows the data
// track's end and its own silent gap, track 4 ends at the lead-out.
const OffsetCase kCases[] = {
    {"Late48", 48, {0, 0, 0}, {48, 0, 48}},
    {"Early48", -48, {48, 0, 0}, {0, 0, 0}},
    {"LateMoreThanASector", 1000, {0, 0, 0}, {1000, 0, 1000}},
    {"EarlyMoreThanASector", -1000, {1000, 0, 0}, {0, 0, 0}},
};

class OffsetCorrection : public testing::TestWithParam<OffsetCase> {};

TEST_P(OffsetCorrection, GivesTheDiscSamplesAndNamesTheZeros) {
    const OffsetCase& c = GetParam();
    DiscFixture f(OffsetDisc(c.offset));
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game", "/OFFSET=" + std::to_string(c.offset)});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const struct {
        const char* file;
        std::uint32_t first, count;
    } audio[] = {{"01 Game.wav", 0, 400 - 225}, {"03 Game.wav", 1000, 300}, {"04 Game.wav", 1300, 200}};
    const std::string log = vrip::ReadFileText(f.ImageFile("Game", "Game.log"));
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(audio[i].file);
        Bytes expected = DiscAudio(f, audio[i].first, audio[i].count);
        const std::size_t head = 4 * std::size_t(c.headZeros[i]), tail = 4 * std::size_t(c.tailZeros[i]);
        std::fill(expected.begin(), expected.begin() + std::ptrdiff_t(head), 0);
        std::fill(expected.end() - std::ptrdiff_t(tail), expected.end(), 0);
        const Bytes got = AudioOf(f, audio[i].file);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        // The disc's own samples there are not silence: the zeros are the rip's.
        const Bytes source = DiscAudio(f, audio[i].first, audio[i].count);
        if (head > 0) {
            EXPECT_NE(Bytes(source.begin(), source.begin() + std::ptrdiff_t(head)), Bytes(head, 0));
        }
        if (tail > 0) {
            EXPECT_NE(Bytes(source.end() - std::ptrdiff_t(tail), source.end()), Bytes(tail, 0));
        }
    }
    // The data track is read as without the option.
    EXPECT_TRUE(vrip::ReadFileBytes(f.ImageFile("Game", "02 Game.iso")) == rip::RippedTrackFile(f.disc, 1));
    const std::string sign = c.offset > 0 ? "+" : "";
    EXPECT_NE(log.find("  Read offset         : " + sign + std::to_string(c.offset) + " samples, corrected\r\n"),
              std::string::npos)
        << log;
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NE(log.find("  Offset zero samples : " + std::to_string(c.headZeros[i] + c.tailZeros[i]) + "\r\n"),
                  std::string::npos)
            << log;
    EXPECT_EQ(vrip::Count(log, "  Offset zero samples : "), 3u) << log;
    const ProgramRun check = RunProgram({PYTHON3, CHECK_DUMP_SCRIPT, f.ripDir + "/Game", "Game"});
    EXPECT_EQ(check.output, "dump ok\n");
}

INSTANTIATE_TEST_SUITE_P(Rip, OffsetCorrection, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OffsetCase>& info) { return std::string(info.param.name); });

TEST(OffsetCorrection, WithoutTheOptionTheAudioIsShiftedAndTheLogSaysUncorrected) {
    DiscFixture f(OffsetDisc(48));
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    // A drive listed +48 hands out each sample 48 samples late: 192 bytes of
    // nothing before LBA 0, and the track's last 192 bytes never come.
    const Bytes source = DiscAudio(f, 0, 175);
    Bytes shifted(192, 0);
    shifted.insert(shifted.end(), source.begin(), source.end() - 192);
    EXPECT_TRUE(AudioOf(f, "01 Game.wav") == shifted);
    EXPECT_FALSE(AudioOf(f, "03 Game.wav") == DiscAudio(f, 1000, 300));
    const std::string log = vrip::ReadFileText(f.ImageFile("Game", "Game.log"));
    EXPECT_NE(log.find("  Read offset         : uncorrected\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Offset zero samples"), std::string::npos) << log;
}

// The correction reads around each audio track; a read error there is a
// read error of the track, with the usual message.
TEST(OffsetCorrection, AReadErrorBeyondTheTrackEdgeEndsTheRip) {
    vrip::DiscSpec spec = OffsetDisc(48);
    spec.driveProfile += "read-error = 1300 3/11/00\n";
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game", "/OFFSET=48", "/TRACK=3"});
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_NE(run.output.find("Read Error at LBA 001300: Unrecovered read error\r\n"), std::string::npos) << run.output;
}

}  // namespace

// The track plan end to end: the sector ranges and sizes each track is
// ripped with, as the rip's per-track header shows them, and the files.
#include <gtest/gtest.h>

#include "tests/disc_e2e/e2e_common.h"
#include "tests/support/virtual_rip.h"

namespace {

using namespace vrip;

// The example disc: audio at 0, data at 3590, audio at 17842. The audio
// track before the data loses 225 sectors, the data track before the audio 150.
TEST(PlanEndToEnd, TheExampleDiscsCutsAndSizes)
{
    ScratchDir dir;
    VirtualDisc disc;
    ASSERT_EQ(WriteDisc(ExactLayout({0, 3590, 17842, 18000}, {TrackKind::Audio, TrackKind::Mode1, TrackKind::Audio}),
                        dir.path(), disc),
              "");
    ProgramRun run = RunOrvex(disc, {"/1", "/NAME=Plan"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("Ripping: Audio Track 01 (7,914,480 Bytes)\r\n"
                              "Sector Range: 000000 to 003364 (3,365 Sectors)\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Ripping: Data Track 02 (28,880,896 Bytes)\r\n"
                              "Sector Range: 003590 to 017691 (14,102 Sectors)\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Ripping: Audio Track 03 (371,616 Bytes)\r\n"
                              "Sector Range: 017842 to 017999 (158 Sectors)\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(ReadFileBytes(dir.File("Plan/02 Plan.iso")).size(), 28880896u);
    EXPECT_EQ(ReadFileBytes(dir.File("Plan/01 Plan.wav")).size(), 44u + 7914480u);
}

// Two CD sessions: the last track of the first ends one sector before that
// session's lead-out, whatever kind of track follows, and is ripped whole.
TEST(PlanEndToEnd, EachSessionsLastTrackEndsAtItsLeadOut)
{
    DiscSpec spec;
    TrackSpec audio;
    audio.sectors = 300;
    audio.fill = Fill::Tone;
    TrackSpec data;
    data.kind = TrackKind::Mode1;
    data.sectors = 100;
    data.pregap = 225;
    spec.tracks = {audio, data, audio};
    spec.tracks[2].session = 2;
    spec.tracks[2].pregap = 150;
    ScratchDir dir;
    VirtualDisc disc;
    ASSERT_EQ(WriteDisc(spec, dir.path(), disc), "");
    ASSERT_EQ(disc.starts, (std::vector<std::uint32_t>{0, 525, 625 + 11400, 625 + 11400 + 300}));
    ProgramRun run = RunOrvex(disc, {"/1", "/NAME=Two"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("A multi-session disc consisting of 2 sessions was detected...\r\n"), std::string::npos);
    EXPECT_NE(run.output.find("Ripping: Data Track 02 (204,800 Bytes)\r\n"
                              "Sector Range: 000525 to 000624 (100 Sectors)\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Ripping: Audio Track 03 (705,600 Bytes)\r\n"
                              "Sector Range: 012025 to 012324 (300 Sectors)\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(ReadFileBytes(dir.File("Two/02 Two.iso")), StoredTrackBytes(disc, 1));
    std::vector<std::uint8_t> wave = ReadFileBytes(dir.File("Two/03 Two.wav"));
    ASSERT_EQ(wave.size(), 44u + 300 * 2352);
    EXPECT_EQ(std::vector<std::uint8_t>(wave.begin() + 44, wave.end()), StoredTrackBytes(disc, 2));
}

}  // namespace

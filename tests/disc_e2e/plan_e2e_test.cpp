// The track plan end to end: the sector ranges and sizes each track is
// ripped with, as the rip's per-track header shows them, and the files.
#include <gtest/gtest.h>

#include <signal.h>

#include "tests/disc_e2e/e2e_common.h"
#include "tests/support/virtual_rip.h"

namespace {

using namespace vrip;

// The example disc: audio at 0, data at 3590, audio at 17842. The audio
// track before the data loses 225 sectors, the data track before the audio
// 150. Each track is ripped alone and stopped once its header is out: the
// sizes are the plan's, and 40 MB of copying would prove nothing more.
TEST(PlanEndToEnd, TheExampleDiscsCutsAndSizes) {
    ScratchDir dir;
    VirtualDisc disc;
    ASSERT_EQ(WriteDisc(ExactLayout({0, 3590, 17842, 18000}, {TrackKind::Audio, TrackKind::Mode1, TrackKind::Audio}),
                        dir.path(), disc),
              "");
    const std::pair<const char*, const char*> headers[] = {
        {"/TRACK=1", "Ripping: Audio Track 01 (7,914,480 Bytes)\r\nSector Range: 000000 to 003364 (3,365 Sectors)\r\n"},
        {"/TRACK=2",
         "Ripping: Data Track 02 (28,880,896 Bytes)\r\nSector Range: 003590 to 017691 (14,102 Sectors)\r\n"},
        {"/TRACK=3", "Ripping: Audio Track 03 (371,616 Bytes)\r\nSector Range: 017842 to 017999 (158 Sectors)\r\n"},
    };
    for (const auto& [track, header] : headers) {
        SCOPED_TRACE(track);
        OrvexCall call;
        call.arguments = {"/1", "/NAME=Plan", track};
        SignalledRun r = RunOrvexSignalled(disc, call, "Sectors)\r\n", SIGINT);
        EXPECT_FALSE(r.endedBySignal);
        EXPECT_EQ(vrip::Count(r.run.output, "Ripping: "), 1u) << r.run.output;
        EXPECT_NE(r.run.output.find(header), std::string::npos) << r.run.output;
    }
}

// Two CD sessions: the last track of the first ends one sector before that
// session's lead-out, whatever kind of track follows, and is ripped whole.
TEST(PlanEndToEnd, EachSessionsLastTrackEndsAtItsLeadOut) {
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

// A cut that would end a track before its start: the TOC cannot be right,
// and the run ends with status 1 before anything is ripped. (A cut to the
// track's very start leaves an empty track, which is ripped.) The cuts are
// the assumed ones of a drive without sub-channel data: one that reads the
// gaps finds none on these discs and cuts nothing.
TEST(PlanEndToEnd, ATrackCutToBeforeItsStartIsABadToc) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> starts;
        std::vector<TrackKind> kinds;
        const char* message;
    };
    std::vector<Case> cases = {
        {"audio of 224 sectors before data",
         {0, 224, 600},
         {TrackKind::Audio, TrackKind::Mode1},
         "Error: Bad TOC: Track 01 ends before it starts\r\n"},
        {"audio of 100 sectors before data",
         {0, 100, 600},
         {TrackKind::Audio, TrackKind::Mode1},
         "Error: Bad TOC: Track 01 ends before it starts\r\n"},
        {"data of 149 sectors before audio",
         {0, 300, 449, 900},
         {TrackKind::Audio, TrackKind::Mode1, TrackKind::Audio},
         "Error: Bad TOC: Track 02 ends before it starts\r\n"},
        {"the 98th of 99 short tracks before data", {}, {}, "Error: Bad TOC: Track 98 ends before it starts\r\n"},
    };
    for (std::uint32_t i = 0; i <= 99; ++i) cases.back().starts.push_back(10 * i);
    cases.back().kinds.assign(99, TrackKind::Audio);
    cases.back().kinds.back() = TrackKind::Mode1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        VirtualDisc disc;
        DiscSpec spec = ExactLayout(c.starts, c.kinds);
        spec.driveProfile = "capabilities = 0x03\nformatted-q = no\n";
        ASSERT_EQ(WriteDisc(spec, dir.path(), disc), "");
        ASSERT_EQ(disc.starts, c.starts);
        OrvexCall call;
        call.arguments = {"/1", "/NAME=Bad"};
        call.commandLog = dir.File("commands.log");
        ProgramRun run = RunOrvex(disc, call);
        EXPECT_EQ(run.exitStatus, 1) << run.output;
        const std::string tail = std::string(disc_e2e::kAnalysisStart) +
                                 "Notice: This drive cannot read sub-channel data; gaps are assumed\r\n" + c.message;
        ASSERT_GE(run.output.size(), tail.size()) << run.output;
        EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail) << run.output;
        EXPECT_EQ(testsupport::FolderNames(dir.File("Bad")), std::vector<std::string>{"Bad.toc"});
        // Nothing after the analysis: no speed set, nothing read.
        std::vector<SentCommand> log = ReadCommandLog(call.commandLog);
        ASSERT_FALSE(log.empty());
        EXPECT_TRUE(log.back().opcode() == 0x44 || log.back().opcode() == 0xBE) << int(log.back().opcode());
    }
}

// The same short track with a drive that reads the gaps: the disc has no gap
// before its data track, so nothing is cut and the track is ripped whole.
TEST(PlanEndToEnd, ATrackTheAssumedGapWouldCutIsWholeWhenTheGapsAreRead) {
    ScratchDir dir;
    VirtualDisc disc;
    ASSERT_EQ(WriteDisc(ExactLayout({0, 224, 600}, {TrackKind::Audio, TrackKind::Mode1}), dir.path(), disc), "");
    ProgramRun run = RunOrvex(disc, {"/1", "/NAME=Whole"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const std::vector<std::uint8_t> wave = ReadFileBytes(dir.File("Whole/01 Whole.wav"));
    ASSERT_EQ(wave.size(), 44u + 224 * 2352);
    EXPECT_EQ(std::vector<std::uint8_t>(wave.begin() + 44, wave.end()), StoredTrackBytes(disc, 0));
    EXPECT_NE(run.output.find("Notice: Track 02 has a 00:00:00 pregap; the standard is 00:03:00\r\n"),
              std::string::npos)
        << run.output;
}

}  // namespace

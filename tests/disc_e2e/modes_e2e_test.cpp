// Track mode analysis end to end: which commands it sends, its failures and
// their messages, and an abort while it waits for the drive.
#include <gtest/gtest.h>

#include <signal.h>

#include "tests/disc_e2e/e2e_common.h"
#include "tests/support/virtual_rip.h"

namespace {

using namespace vrip;
using disc_e2e::kAnalysisStart;

constexpr std::uint8_t kReadHeader = 0x44;
constexpr std::uint8_t kReadCd = 0xBE;
constexpr std::uint8_t kModeSense = 0x5A;

// Audio, then Mode 1 data with a mode 1 header, data with a mode 0 header
// (Mode 1 all the same), Mode 2 data and audio again.
DiscSpec EveryMode() {
    DiscSpec spec = ExactLayout(
        {0, 300, 400, 500, 700, 800},
        {TrackKind::Audio, TrackKind::Mode1, TrackKind::Mode1, TrackKind::Mode2, TrackKind::Audio}, Fill::Pattern);
    spec.tracks[2].headerMode = 0;
    return spec;
}

// The commands of the analysis: those after the MMC check's MODE SENSE up to
// the first one that is neither READ HEADER nor READ CD.
// READ CD of the sub-channel alone (no main channel field): the gap search
// that follows the analysis.
bool ReadsSubchannelOnly(const SentCommand& c) { return c.opcode() == kReadCd && c.cdb.size() > 10 && c.cdb[9] == 0; }

std::vector<SentCommand> AnalysisCommands(const std::vector<SentCommand>& log) {
    std::vector<SentCommand> part;
    std::size_t i = 0;
    while (i < log.size() && log[i].opcode() != kModeSense) ++i;
    for (++i; i < log.size() && (log[i].opcode() == kReadHeader || log[i].opcode() == kReadCd) &&
              !ReadsSubchannelOnly(log[i]);
         ++i)
        part.push_back(log[i]);
    return part;
}

std::uint32_t LbaOf(const SentCommand& c) {
    return std::uint32_t(c.cdb[2]) << 24 | c.cdb[3] << 16 | c.cdb[4] << 8 | c.cdb[5];
}

// The mode word of every TRACK line of a cue sheet, in order.
std::vector<std::string> TrackModes(const std::string& cue) {
    std::vector<std::string> modes;
    for (std::size_t at = cue.find("TRACK "); at != std::string::npos; at = cue.find("TRACK ", at + 1)) {
        std::size_t from = at + 9;
        modes.push_back(cue.substr(from, cue.find('\r', from) - from));
    }
    return modes;
}

struct Analysis {
    const char* what;
    std::string profile;
    bool raw;
    std::vector<std::string> modes;  // in the cue sheet
};

// Every data track gets one READ HEADER; when the drive does not know the
// command, one raw sector besides. A mode 0 header is read as Mode 1; /RAW
// turns only the Mode 1 tracks into raw ones. The cue sheet and the ripped
// files show the mode every track got. Raw, the sectors of the track whose
// headers say mode 0 are no Mode 1 sectors (their mode byte, and with it
// their EDC, is not Mode 1's): the rip ends there, at its first chunk.
TEST(ModesEndToEnd, EveryDataTrackGetsItsMode) {
    const std::vector<std::string> cooked = {"AUDIO", "MODE1/2048", "MODE1/2048", "MODE2/2352", "AUDIO"};
    const std::vector<std::string> raw = {"AUDIO", "MODE1/2352", "MODE1/2352", "MODE2/2352", "AUDIO"};
    const Analysis cases[] = {
        {"READ HEADER", "", false, cooked},
        {"READ HEADER, /RAW", "", true, raw},
        {"raw sector fallback", "read-header = no\n", false, cooked},
        {"raw sector fallback, /RAW", "read-header = no\n", true, raw},
    };
    for (const Analysis& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        VirtualDisc disc;
        DiscSpec spec = EveryMode();
        spec.driveProfile = c.profile;
        ASSERT_EQ(WriteDisc(spec, dir.path(), disc), "");
        OrvexCall call;
        call.arguments = {"/1", "/NAME=Modes"};
        if (c.raw) call.arguments.push_back("/RAW");
        call.commandLog = dir.File("commands.log");
        ProgramRun run = RunOrvex(disc, call);
        EXPECT_NE(run.output.find("Save TOC: Modes.toc\r\n\r\n" + std::string(kAnalysisStart)), std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("Error with Data Track"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Fatal Error"), std::string::npos) << run.output;
        // Asked at each data track's first sector, in disc order.
        std::vector<std::uint32_t> asked, expected;
        for (const SentCommand& s : AnalysisCommands(ReadCommandLog(call.commandLog))) asked.push_back(LbaOf(s));
        for (std::uint32_t lba : {300u, 400u, 500u}) {
            expected.push_back(lba);
            if (!c.profile.empty()) expected.push_back(lba);  // READ HEADER refused, then READ CD
        }
        EXPECT_EQ(asked, expected);
        EXPECT_EQ(TrackModes(ReadFileText(dir.File("Modes/Modes.cue"))), c.modes);
        // Mode 1 as 2048-byte user data, or whole frames with /RAW; Mode 2 always whole frames.
        const SectorForm mode1 = c.raw ? SectorForm::Raw : SectorForm::User;
        EXPECT_EQ(ReadFileBytes(dir.File("Modes/02 Modes.iso")), ExpectedSectors(disc, 300, 100, mode1));
        if (c.raw) {
            EXPECT_EQ(run.exitStatus, 1) << run.output;
            EXPECT_NE(run.output.find("every sector of LBA 000400 to 000426 failed its mode check\r\n"),
                      std::string::npos)
                << run.output;
            EXPECT_FALSE(PathExists(dir.File("Modes/04 Modes.iso")));
            continue;
        }
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_EQ(ReadFileBytes(dir.File("Modes/03 Modes.iso")), ExpectedSectors(disc, 400, 100, mode1));
        EXPECT_EQ(ReadFileBytes(dir.File("Modes/04 Modes.iso")), ExpectedSectors(disc, 500, 50, SectorForm::Raw));
        EXPECT_EQ(ReadFileBytes(dir.File("Modes/03 Modes.iso")).size(), 100u * 2048);
        EXPECT_EQ(ReadFileBytes(dir.File("Modes/04 Modes.iso")).size(), 50u * 2352);
    }
}

// The same disc raw without its mode 0 track: every track rips whole and
// exact, every sector passing its check.
TEST(ModesEndToEnd, RawTracksOfEveryModePassTheirCheck) {
    ScratchDir dir;
    VirtualDisc disc;
    DiscSpec spec = EveryMode();
    spec.tracks[2].headerMode = -1;
    ASSERT_EQ(WriteDisc(spec, dir.path(), disc), "");
    OrvexCall call;
    call.arguments = {"/1", "/NAME=Modes", "/RAW"};
    const ProgramRun run = RunOrvex(disc, call);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(ReadFileBytes(dir.File("Modes/02 Modes.iso")), ExpectedSectors(disc, 300, 100, SectorForm::Raw));
    EXPECT_EQ(ReadFileBytes(dir.File("Modes/03 Modes.iso")), ExpectedSectors(disc, 400, 100, SectorForm::Raw));
    EXPECT_EQ(ReadFileBytes(dir.File("Modes/04 Modes.iso")), ExpectedSectors(disc, 500, 50, SectorForm::Raw));
}

// A mode byte other than 0, 1 and 2, from the header or from the raw sector,
// and a raw sector that cannot be read: the analysis fails and the run ends
// with status 1.
TEST(ModesEndToEnd, FailuresEndTheRun) {
    struct Case {
        const char* what;
        int headerMode;
        std::string profile;
        std::string message;
    };
    const Case cases[] = {
        {"mode 3 in READ HEADER", 3, "", "Error with Data Track 03: Undetectable or illegal mode (Mode: 0x03)\r\n"},
        {"mode FFh in READ HEADER", 0xFF, "",
         "Error with Data Track 03: Undetectable or illegal mode (Mode: 0xFF)\r\n"},
        {"mode 3 in the raw sector", 3, "read-header = no\n",
         "Error with Data Track 03: Undetectable or illegal mode (Mode: 0x03)\r\n"},
        {"mode ABh in the raw sector", 0xAB, "read-header = no\n",
         "Error with Data Track 03: Undetectable or illegal mode (Mode: 0xAB)\r\n"},
        {"raw sector unreadable", 1, "read-header = no\nread-error = 400 3/11/00\n",
         "Error with Data Track 03: Unrecovered read error\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        VirtualDisc disc;
        DiscSpec spec = EveryMode();
        spec.tracks[2].headerMode = c.headerMode;
        spec.driveProfile = c.profile;
        ASSERT_EQ(WriteDisc(spec, dir.path(), disc), "");
        ProgramRun run = RunOrvex(disc, {"/1", "/NAME=Bad"});
        EXPECT_EQ(run.exitStatus, 1) << run.output;
        const std::string tail =
            std::string(kAnalysisStart) + c.message + "Fatal Error: This analysis phase has failed. Aborting...\r\n";
        ASSERT_GE(run.output.size(), tail.size()) << run.output;
        EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail) << run.output;
        EXPECT_TRUE(PathExists(dir.File("Bad/Bad.toc")));
    }
}

// Ctrl+C while the analysis waits for a late READ HEADER: the handler asks
// for the stop, the analysis ends before the next track, and the run ends
// through its cleanup (an exit, not a kill) with status 130.
TEST(ModesEndToEnd, AnAbortDuringTheAnalysisEndsThroughTheCleanup) {
    ScratchDir dir;
    VirtualDisc disc;
    DiscSpec spec = EveryMode();
    // Long enough that a loaded machine still signals while the header is awaited.
    spec.driveProfile = "late = READ_HEADER 4000 x1\n";
    ASSERT_EQ(WriteDisc(spec, dir.path(), disc), "");
    OrvexCall call;
    call.arguments = {"/1", "/NAME=Stopped"};
    call.commandLog = dir.File("commands.log");
    call.signalAfterOpcode = kReadHeader;
    SignalledRun r = RunOrvexSignalled(disc, call, kAnalysisStart, SIGINT);
    EXPECT_TRUE(r.signalSent);
    EXPECT_FALSE(r.endedBySignal) << r.run.output;
    EXPECT_EQ(r.run.exitStatus, 130) << r.run.output;
    const std::string tail =
        std::string(kAnalysisStart) + "\r\nAbort requested. Shutting down as soon as possible...\r\n";
    ASSERT_GE(r.run.output.size(), tail.size()) << r.run.output;
    EXPECT_EQ(r.run.output.substr(r.run.output.size() - tail.size()), tail) << r.run.output;
    // The first data track's header was the last command of the analysis.
    std::vector<SentCommand> log = ReadCommandLog(call.commandLog);
    EXPECT_EQ(CountCommands(log, kReadHeader), 1u);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().opcode(), kReadHeader);
    EXPECT_TRUE(PathExists(dir.File("Stopped/Stopped.toc")));
}

// Before the MMC check an abort is not allowed: Ctrl+C ends the process at
// once, without the cleanup and before anything is saved.
TEST(ModesEndToEnd, AnAbortBeforeTheAnalysisEndsAtOnce) {
    ScratchDir dir;
    VirtualDisc disc;
    DiscSpec spec = EveryMode();
    spec.driveProfile = "late = READ_TOC 1500 x1\n";
    ASSERT_EQ(WriteDisc(spec, dir.path(), disc), "");
    OrvexCall call;
    call.arguments = {"/1", "/NAME=Never"};
    SignalledRun r = RunOrvexSignalled(disc, call, "Attempting to read the disc's TOC... ", SIGINT);
    EXPECT_TRUE(r.signalSent);
    EXPECT_TRUE(r.endedBySignal) << r.run.output;
    EXPECT_EQ(r.run.exitStatus, 128 + SIGINT);
    EXPECT_NE(r.run.output.find("Abort requested."), std::string::npos) << r.run.output;
    EXPECT_FALSE(PathExists(dir.File("Never")));
}

}  // namespace

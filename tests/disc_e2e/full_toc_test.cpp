// The full TOC end to end: the CD session count of an unidentified disc, and
// the refusal a DVD drive gives it.
#include <gtest/gtest.h>

#include "tests/disc_e2e/e2e_common.h"
#include "tests/support/virtual_rip.h"

namespace {

using namespace vrip;
using testsupport::FolderNames;

// An audio track and a data track per session.
DiscSpec Sessions(std::uint8_t count) {
    DiscSpec spec;
    for (std::uint8_t s = 1; s <= count; ++s) {
        TrackSpec audio;
        audio.sectors = 300;
        audio.session = s;
        TrackSpec data;
        data.kind = TrackKind::Mode1;
        data.sectors = 100;
        data.pregap = 225;
        data.session = s;
        spec.tracks.push_back(audio);
        spec.tracks.push_back(data);
    }
    return spec;
}

TEST(FullToc, TheSessionCountOfAnUnidentifiedDisc) {
    struct Case {
        std::uint8_t sessions;
        const char* line;  // what follows the full-TOC read
    };
    const Case cases[] = {
        {1, "Now reading full TOC... OK...\r\n\r\nChecking for CD-TEXT data..."},
        {2,
         "Now reading full TOC... OK...\r\n\r\n"
         "A multi-session disc consisting of 2 sessions was detected...\r\nChecking for CD-TEXT data..."},
        {3,
         "Now reading full TOC... OK...\r\n\r\n"
         "A multi-session disc consisting of 3 sessions was detected...\r\nChecking for CD-TEXT data..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.sessions));
        ScratchDir dir;
        VirtualDisc disc;
        ASSERT_EQ(WriteDisc(Sessions(c.sessions), dir.path(), disc), "");
        // Checks that the virtual disc has one lead-out per session before the output is judged,
        // so a wrong count shows up as a fault of the written disc and not of the program.
        ASSERT_EQ(disc.sessionLeadouts.size(), c.sessions);
        ProgramRun run = RunOrvex(disc, {"/1", "/TOC", "/NAME=Sessions"});
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
        // "multi-session" must appear exactly once for 2 or 3 sessions and not at all for one
        // session.
        EXPECT_EQ(vrip::Count(run.output, "multi-session"), c.sessions > 1 ? 1u : 0u);
        // The TOC is saved in a folder named by /NAME=, so /NAME=Sessions gives
        // Sessions/Sessions.toc.
        EXPECT_TRUE(PathExists(dir.File("Sessions/Sessions.toc")));
    }
}

// The full TOC is the first command a DVD drive refuses (5/24/00): the run
// says why and ends before any name is asked for or any folder made.
TEST(FullToc, NonCdMediaGetsTheDvdMessageAndNoFolder) {
    ScratchDir dir;
    ScratchDir work;
    VirtualDisc disc;
    DiscSpec spec = ExactLayout({0, 3590, 17842}, {TrackKind::Audio, TrackKind::Mode1});
    spec.driveProfile = "medium = dvd\n";
    ASSERT_EQ(WriteDisc(spec, dir.path(), disc), "");
    const std::vector<std::string> imageFiles = FolderNames(dir.path());
    // The second list, /1 alone, has no /NAME=, so a later step would ask for a name; both runs
    // must stop at the full TOC first.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"/1", "/TOC", "/NAME=Dvd"}, std::vector<std::string>{"/1"}}) {
        OrvexCall call;
        call.arguments = arguments;
        call.workDir = work.path();
        call.input = "Typed Name\n";
        call.commandLog = dir.File("commands.log");
        ProgramRun run = RunOrvex(disc, call);
        EXPECT_EQ(run.exitStatus, 1) << run.output;
        const std::string tail =
            "Now reading full TOC... Failure...\r\n"
            "Error: It appears you may be attempting to use Orvex with non-CD media,\r\n"
            "likely DVD. Orvex is designed for use only with CD-ROM discs.\r\n";
        // Guards the substr below, which would throw if the output were shorter than the tail.
        ASSERT_GE(run.output.size(), tail.size());
        EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail) << run.output;
        EXPECT_EQ(run.unreadInput, "Typed Name\n");
        EXPECT_TRUE(FolderNames(work.path()).empty());
        std::vector<std::string> after = FolderNames(dir.path());
        // The command log is the one file the run may add, so it is dropped before comparing.
        after.erase(std::remove(after.begin(), after.end(), "commands.log"), after.end());
        EXPECT_EQ(after, imageFiles);
        // No 0x43 command with 5, the one the identification test calls the CD-TEXT request, may
        // be sent.
        EXPECT_EQ(CountCommands(ReadCommandLog(call.commandLog), 0x43, 5), 0u);
        // Deleting the log lets the next pass start with an empty log and an unchanged image
        // folder.
        std::remove(call.commandLog.c_str());
    }
}

}  // namespace

// The dump log and its JSON twin beside the cue sheet: the hashes of every
// track file as the files hold them (checked by a script that hashes the
// files itself with hashlib and zlib and reads the JSON with Python's own
// parser, field for field against the log), what a failed or aborted rip
// records, and a log that cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/rip_e2e/rip_support.h"

namespace {

using rip::OneTrack;
using vrip::DiscFixture;
using vrip::PathExists;
using vrip::TrackKind;

// Runs the checking script on the image; its output when it finds a fault.
ProgramRun CheckDump(const DiscFixture& f, const std::string& folder, const std::string& base) {
    return RunProgram({PYTHON3, CHECK_DUMP_SCRIPT, f.ripDir + "/" + folder, base});
}

std::string LogOf(const DiscFixture& f, const std::string& folder, const std::string& base) {
    return vrip::ReadFileText(f.ImageFile(folder, base + ".log"));
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Audio, Mode 1, audio and Mode 2: every kind of track file a rip writes.
vrip::DiscSpec SeveralTracks() {
    vrip::DiscSpec spec =
        vrip::ExactLayout({0, 300, 700, 1000, 1400},
                          {TrackKind::Audio, TrackKind::Mode1, TrackKind::Audio, TrackKind::Mode2}, vrip::Fill::Tone);
    spec.name = "Source";
    return spec;
}

struct FormatCase {
    const char* name;
    std::vector<std::string> options;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class DumpLogFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(DumpLogFormats, HashesEqualTheFilesAndTheJsonEqualsTheLog) {
    DiscFixture f(SeveralTracks());
    ASSERT_EQ(f.error, "");
    std::vector<std::string> arguments = {"/1", "/NAME=Game"};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    const ProgramRun run = vrip::Rip(f, arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(EndsWith(run.output, "\r\nSave LOG: Game.log\r\n")) << run.output;
    const ProgramRun check = CheckDump(f, "Game", "Game");
    EXPECT_EQ(check.exitStatus, 0) << check.output;
    EXPECT_EQ(check.output, "dump ok\n");
    // Every track the rip wrote is in the log, and the rip says it finished clean.
    const std::string log = LogOf(f, "Game", "Game");
    const std::size_t ripped = vrip::Count(run.output, "Ripping: ");
    EXPECT_EQ(vrip::Count(log, "  Type                : "), ripped) << log;
    EXPECT_NE(log.find("Result              : Rip finished: " + std::to_string(ripped) + " tracks, no errors\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(vrip::Count(log, "  MD5                 : "), ripped) << log;
}

INSTANTIATE_TEST_SUITE_P(Rip, DumpLogFormats,
                         testing::Values(FormatCase{"Plain", {}}, FormatCase{"Raw", {"/RAW"}},
                                         FormatCase{"Ape", {"/APE"}}, FormatCase{"Mp3", {"/MP3"}},
                                         FormatCase{"Pcep", {"/PCEP"}}),
                         [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// A read error on an audio track ends the rip as before; the log says where
// and why, and hashes the part of the file that was written.
TEST(DumpLogFaults, ReadErrorOnAnAudioTrack) {
    DiscFixture f(OneTrack(TrackKind::Audio, 100, "read-error = 40 3/11/00\n"));
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game"});
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    // The console ends with the reason, as it did before there was a log.
    EXPECT_TRUE(EndsWith(run.output, "\r\nRead Error at LBA 000040: Unrecovered read error\r\n")) << run.output;
    const ProgramRun check = CheckDump(f, "Game", "Game");
    EXPECT_EQ(check.exitStatus, 0) << check.output;
    const std::string log = LogOf(f, "Game", "Game");
    EXPECT_NE(log.find("  Read errors         : 1\r\n    LBA 000027 to 000053: sense key 03, ASC 11, ASCQ 00\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("  Complete            : No\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Result              : Rip failed in track 01 at LBA 000040: Unrecovered read error\r\n"
                       "Exit status         : 1\r\n"),
              std::string::npos)
        << log;
}

// Unreadable sectors near a data track's end: re-read one by one, the one
// that stays unreadable zeroed, the rip finished.
TEST(DumpLogFaults, RecoveredSectorsNearTheEndAreCounted) {
    DiscFixture f(OneTrack(TrackKind::Mode1, 100, "read-error = 90 3/11/00\n"));
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    const ProgramRun check = CheckDump(f, "Game", "Game");
    EXPECT_EQ(check.exitStatus, 0) << check.output;
    const std::string log = LogOf(f, "Game", "Game");
    EXPECT_NE(log.find("    LBA 000081 to 000099: sense key 03, ASC 11, ASCQ 00\r\n"
                       "  Sectors re-read     : 19\r\n"
                       "    LBA 000090 to 000090: unreadable after 5 re-reads\r\n"
                       "  Sectors zeroed      : 1\r\n  Complete            : Yes\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Result              : Rip finished: 1 tracks, 1 read errors, 1 sectors zeroed\r\n"),
              std::string::npos)
        << log;
}

TEST(DumpLogFaults, AbortDuringATrack) {
    DiscFixture f(rip::SlowAudioTrack());
    ASSERT_EQ(f.error, "");
    const vrip::SignalledRun aborted = rip::AbortAtFirstProgress(vrip::BuiltOrvex(), f, {"/1", "/NAME=Game"});
    ASSERT_TRUE(aborted.signalSent) << aborted.run.output;
    EXPECT_EQ(aborted.run.exitStatus, 130) << aborted.run.output;
    EXPECT_EQ(aborted.run.output.find("Save LOG"), std::string::npos) << aborted.run.output;
    const ProgramRun check = CheckDump(f, "Game", "Game");
    EXPECT_EQ(check.exitStatus, 0) << check.output;
    const std::string log = LogOf(f, "Game", "Game");
    EXPECT_NE(log.find("Result              : Rip aborted in track 01 at LBA "), std::string::npos) << log;
    EXPECT_NE(log.find(": Aborted at the user's request\r\nExit status         : 130\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  Complete            : No\r\n"), std::string::npos) << log;
}

// Something at the log's name that is no file to write (here a folder; the
// tests run as root, for whom a read-only folder is writable): the rip's
// files are there, the run ends in error with the system's reason.
TEST(DumpLogFaults, LogThatCannotBeWrittenIsAnError) {
    for (const char* blocked : {"Game.log", "Game.json"}) {
        DiscFixture f(OneTrack(TrackKind::Audio, 30, ""));
        ASSERT_EQ(f.error, "");
        ASSERT_EQ(mkdir((f.ripDir + "/Game").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(f.ImageFile("Game", blocked).c_str(), 0755), 0);
        const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game"});
        EXPECT_EQ(run.exitStatus, 1) << run.output;
        EXPECT_TRUE(EndsWith(
            run.output, std::string("Error: Cannot create '") + blocked + "' file for writing : Is a directory\r\n"))
            << run.output;
        EXPECT_EQ(run.output.find("Save LOG"), std::string::npos) << run.output;
        EXPECT_TRUE(PathExists(f.ImageFile("Game", "01 Game.wav")));
    }
}

// A TOC-only run has its listing for a record and writes no log.
TEST(DumpLogFaults, TocOnlyRunWritesNoLog) {
    DiscFixture f(OneTrack(TrackKind::Audio, 30, ""));
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game", "/TOC"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(PathExists(f.ImageFile("Game", "Game.toc")));
    EXPECT_FALSE(PathExists(f.ImageFile("Game", "Game.log")));
    EXPECT_FALSE(PathExists(f.ImageFile("Game", "Game.json")));
    EXPECT_EQ(run.output.find("Save LOG"), std::string::npos);
}

}  // namespace

// Programs carried as resources are written runnable, and StartProgram starts
// exactly the file it names: a bare name is the current folder's file, never
// one found through PATH, and no shell or inherited signal state comes along.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "frame/fault_report.h"
#include "platform/resources.h"
#include "platform/spawn.h"
#include "tests/reboot_provisioning/child_run.h"

extern char** environ;

namespace {

const std::uint8_t kBytes[] = {0x7F, 'E', 'L', 'F', 1, 2, 3, 4, 5, 6, 7, 8};
const EmbeddedResource kTable[] = {
    {"#107", "BIN", kBytes, sizeof kBytes, true},
    {"#120", "BIN", kBytes, sizeof kBytes, false},
};

// What is at the target name before the resource is written.
enum class Before { Nothing, OldFile, Link };

struct WriteCase {
    const char* name;
    const char* resource;
    Before before;
    unsigned expectedMode;
};

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class ResourceWrite : public ::testing::TestWithParam<WriteCase> {
protected:
    void SetUp() override {
        savedMask_ = umask(077);
        ReplaceResourceTable(kTable);
    }
    void TearDown() override {
        umask(savedMask_);
        ReplaceResourceTable({});
    }
    ScratchDir folder;

private:
    mode_t savedMask_ = 0;
};

TEST_P(ResourceWrite, ProgramsAreWrittenRunnableInAFileOfTheirOwn) {
    const WriteCase& c = GetParam();
    const std::string target = folder.File("REBOOT.EXE");
    const std::string elsewhere = folder.File("victim");
    WriteFileText(elsewhere, "untouched");
    chmod(elsewhere.c_str(), 0644);
    if (c.before == Before::OldFile) {
        WriteFileText(target, "an older, longer copy of something");
        chmod(target.c_str(), 0644);
    }
    if (c.before == Before::Link) {
        ASSERT_EQ(symlink(elsewhere.c_str(), target.c_str()), 0);
    }

    ASSERT_TRUE(ExtractResourceFile(nullptr, target.c_str(), c.resource, "BIN"));
    struct stat info {};
    ASSERT_EQ(lstat(target.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, c.expectedMode);
    EXPECT_EQ(ReadFileText(target), std::string(reinterpret_cast<const char*>(kBytes), sizeof kBytes));
    if (c.before == Before::Link || std::string(c.resource) == "#107") {
        EXPECT_EQ(ReadFileText(elsewhere), "untouched");
        ASSERT_EQ(stat(elsewhere.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ResourceWrite,
                         ::testing::Values(WriteCase{"ProgramFresh", "#107", Before::Nothing, 0755},
                                           WriteCase{"ProgramOverOldFile", "#107", Before::OldFile, 0755},
                                           WriteCase{"ProgramOverLink", "#107", Before::Link, 0755},
                                           // Other resources keep the plain write: not runnable, the umask applies.
                                           WriteCase{"DataFresh", "#120", Before::Nothing, 0600},
                                           WriteCase{"DataOverOldFile", "#120", Before::OldFile, 0644}),
                         [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// A copy of the helper from an earlier run may still be waiting for its
// answer; its file cannot be opened for writing then (text file busy).
TEST(ResourceWriteRunning, ReplacesACopyThatStillRuns) {
    ScratchDir folder;
    const std::string target = folder.File("REBOOT.EXE");
    std::filesystem::copy_file("/bin/sleep", target);
    chmod(target.c_str(), 0755);
    char* const arguments[] = {const_cast<char*>("REBOOT.EXE"), const_cast<char*>("30"), nullptr};
    pid_t running = -1;
    ASSERT_EQ(posix_spawn(&running, target.c_str(), nullptr, nullptr, arguments, environ), 0);
    ReplaceResourceTable(kTable);
    const bool written = ExtractResourceFile(nullptr, target.c_str(), "#107", "BIN");
    ReplaceResourceTable({});
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
    EXPECT_TRUE(written);
    EXPECT_EQ(ReadFileText(target), std::string(reinterpret_cast<const char*>(kBytes), sizeof kBytes));
}

// The helper carried by the program is the fresh build, marked as a program.
// Its bytes are compared here, never written out nor started.
TEST(CarriedRebootHelper, IsTheFreshBuildMarkedAsAProgram) {
    const EmbeddedResource* helper = FindEmbeddedResource("#107", "BIN");
    ASSERT_NE(helper, nullptr);
    EXPECT_TRUE(helper->program);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(helper->data), helper->size), ReadFileText(REBOOT_SHIPPED));
    const EmbeddedResource* layer = FindEmbeddedResource("#103", "BIN");
    ASSERT_NE(layer, nullptr);
    EXPECT_FALSE(layer->program);
    // The helper is written only after the Windows 9x driver was; this
    // program carries no driver, so not even an injected family could write it.
    EXPECT_EQ(FindEmbeddedResource("#106", "BIN"), nullptr);
}

// StartProgram cases run in a child of their own, whose current folder holds
// the probe and whose PATH leads to a folder of look-alikes that would give
// themselves away.
struct StartCase {
    const char* name;
    const char* commandLine;
    bool started;
    const char* report;  // what the probe wrote to "report"; nullptr: no report
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class StartProgramCase : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartProgramCase, StartsTheNamedFileOnly) {
    const StartCase& c = GetParam();
    ScratchDir folder;
    const std::string here = folder.File("here");
    const std::string onPath = folder.File("on-path");
    std::filesystem::create_directories(here + "/sub");
    std::filesystem::create_directories(onPath);
    for (const std::string& copy : {here + "/probe", here + "/sub/probe"}) {
        std::filesystem::copy_file(SPAWN_PROBE, copy);
        chmod(copy.c_str(), 0755);
    }
    for (const char* name : {"probe", "elsewhere"}) {
        WriteFileText(onPath + "/" + name, "#!/bin/sh\necho found-on-path > \"$1\"\n");
        chmod((onPath + "/" + name).c_str(), 0755);
    }
    const std::string commandLine = c.commandLine;
    const ChildRun run = RunWithoutTerminal(here, [&] {
        setenv("PATH", onPath.c_str(), 1);
        StartProgram(commandLine.c_str());
        return true;
    });
    ASSERT_TRUE(run.reported);
    EXPECT_EQ(run.started, c.started);
    if (c.started) {
        EXPECT_EQ(run.startedStatus, 7);
    }
    const std::string expected =
        c.report == nullptr ? "" : std::string(c.report) + "cwd " + here + "\nignored\nblocked\n";
    EXPECT_EQ(ReadFileText(here + "/report"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StartProgramCase,
    ::testing::Values(StartCase{"BareNameIsTheCurrentFolderFile", "probe report one two", true,
                                "argv0 probe\nargs [report] [one] [two]\n"},
                      StartCase{"RelativePathAsGiven", "sub/probe report", true, "argv0 sub/probe\nargs [report]\n"},
                      StartCase{"BareNameOnlyOnPathIsNotFound", "elsewhere report", false, nullptr},
                      StartCase{"BlankLineStartsNothing", "  \t ", false, nullptr}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(StartProgramSignals, ProgramStartsWithNothingIgnoredOrBlocked) {
    ScratchDir folder;
    std::filesystem::copy_file(SPAWN_PROBE, folder.File("probe"));
    chmod(folder.File("probe").c_str(), 0755);
    const ChildRun run = RunWithoutTerminal(folder.path(), [] {
        // As orvex runs: write errors instead of SIGPIPE and SIGXFSZ, and
        // interrupts held back around a critical step.
        signal(SIGPIPE, SIG_IGN);
        signal(SIGXFSZ, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        sigprocmask(SIG_BLOCK, &held, nullptr);
        StartProgram("probe report");
        return true;
    });
    ASSERT_TRUE(run.reported);
    EXPECT_EQ(run.startedStatus, 7);
    EXPECT_EQ(ReadFileText(folder.File("report")),
              "argv0 probe\nargs [report]\ncwd " + folder.path() + "\nignored\nblocked\n");
}

}  // namespace

// Runs the built program as a user would, against the test layer (named as
// the system layer and found through LD_LIBRARY_PATH) or the internal layer.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "scsi_test_support.h"

extern char** environ;

namespace {

struct OrvexOutcome {
    int exitStatus = -1;
    std::string output;
};

// Starts orvex in `folder` with the given arguments, standard input from
// inputPath and standard output into the folder's "stdout". The environment
// is this process's without the library path, the cache folder and the test
// layer's script, then `environment`. The child's pid, or -1 (a test failure).
pid_t StartOrvex(const ScratchDir& folder, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const std::string& inputPath,
                 const char* programPath = ORVEX_PROGRAM) {
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("LD_LIBRARY_PATH=", 0) != 0 && entry.rfind("XDG_CACHE_HOME=", 0) != 0 &&
            entry.rfind("ORVEX_TEST_LAYER_SCRIPT=", 0) != 0)
            envText.push_back(entry);
    }
    for (const std::string& e : environment) envText.push_back(e);
    std::vector<char*> envp, argv;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = programPath;
    argv.push_back(program.data());
    std::vector<std::string> args = arguments;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, folder.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
    pid_t child = -1;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        ADD_FAILURE() << "orvex did not start";
        child = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Runs orvex with the given arguments, extra environment and typed input.
OrvexOutcome RunOrvex(const ScratchDir& folder, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment, const std::string& input = "") {
    WriteFileText(folder.File("stdin"), input);
    OrvexOutcome run;
    const pid_t child = StartOrvex(folder, arguments, environment, folder.File("stdin"));
    if (child < 0) return run;
    int status = 0;
    waitpid(child, &status, 0);
    run.exitStatus = ExitStatus(status);
    run.output = ReadFileText(folder.File("stdout"));
    return run;
}

const std::string kThreeDrives =
    "device 0 0 0 letter D inquiry HL-DT-STDVDRAM GH24NSB0 LW00\n"
    "device 0 1 0 letter E inquiry PLEXTOR DVDR   PX-716A  1.11\n"
    "device 1 2 0 letter F inquiry TSSTcorpCDDVDW SH-S203B SB00\n"
    "support 0x0102\n";

// What /DEVICES prints for kThreeDrives, whole: every run on them starts with it.
std::string ThreeDrivesListed() { return testsupport::Golden("scsi/devices.golden"); }

std::vector<std::string> TestLayerEnvironment(const ScratchDir& folder, const std::string& script) {
    WriteFileText(folder.File("layer.script"), script + "log " + folder.File("layer.log") + "\n");
    return {std::string("LD_LIBRARY_PATH=") + TEST_LAYER_DIR, "ORVEX_TEST_LAYER_SCRIPT=" + folder.File("layer.script"),
            "XDG_CACHE_HOME=" + folder.File("cache")};
}

// Everything after the first `start`.
std::string AfterStart(const std::string& output, const std::string& start) {
    const std::size_t at = output.find(start);
    return at == std::string::npos ? "(start not found) " + output : output.substr(at + start.size());
}

TEST(OrvexRun, SelectsTheRequestedDriveMakesItReadyAndSetsItsSpeed) {
    ScratchDir folder;
    const OrvexOutcome run = RunOrvex(folder, {"/SYSTEMASPI", "/2"}, TestLayerEnvironment(folder, kThreeDrives));
    const std::string listed = ThreeDrivesListed() + "\r\nDrive ID #2 was selected... Continuing...\r\n";
    EXPECT_EQ(run.output.substr(0, listed.size()), listed) << run.output;
    // Stage 10 and 11 reached the drive chosen: ready check, 4x, seek home.
    const std::string log = ReadFileText(folder.File("layer.log"));
    EXPECT_NE(log.find("exec 0:1:0 flags=48 len=0 cdb=000000000000\n"
                       "exec 0:1:0 flags=50 len=0 cdb=BB0002C2FFFF000000000000\n"
                       "exec 0:1:0 flags=48 len=0 cdb=010000000000\n"),
              std::string::npos)
        << log;
}

TEST(OrvexRun, DeviceListEndsAfterTheListWithSuccess) {
    ScratchDir folder;
    const OrvexOutcome run = RunOrvex(folder, {"/SYSTEMASPI", "/DEVICES"}, TestLayerEnvironment(folder, kThreeDrives));
    EXPECT_EQ(run.output, ThreeDrivesListed());
    EXPECT_EQ(run.exitStatus, 0);
}

TEST(OrvexRun, PromptChoosesTheTypedDrive) {
    ScratchDir folder;
    const OrvexOutcome run = RunOrvex(folder, {"/SYSTEMASPI"}, TestLayerEnvironment(folder, kThreeDrives), "\n3\n");
    const std::string expected = ThreeDrivesListed() +
                                 "\r\nNo CD-ROM drive ID was specified.\r\n\r\nPlease select one from the list above:> "
                                 "\r\nDrive ID #3 was selected... Continuing...\r\n";
    EXPECT_EQ(run.output.substr(0, expected.size()), expected) << run.output;
}

TEST(OrvexRun, RefusedDriveNumberEndsWithAnError) {
    ScratchDir folder;
    const OrvexOutcome run = RunOrvex(folder, {"/SYSTEMASPI", "/7"}, TestLayerEnvironment(folder, kThreeDrives));
    EXPECT_EQ(run.output, testsupport::Golden("scsi/refused_drive.golden"));
    EXPECT_EQ(run.exitStatus, 1);
}

TEST(OrvexRun, DriveThatNeverGetsReadyEndsWithTheLastSense) {
    ScratchDir folder;
    const std::string script = kThreeDrives + "answer opcode 0 status 4" + SenseLine(2, 0x3A, 0x01) +
                               "\nanswer opcode 0x1B status 4" + SenseLine(2, 0x3A, 0x01) + "\n";
    const OrvexOutcome run = RunOrvex(folder, {"/SYSTEMASPI", "/1"}, TestLayerEnvironment(folder, script));
    EXPECT_EQ(AfterStart(run.output, "was selected... Continuing...\r\n"),
              "\r\nError: Medium not present - tray closed\r\n");
    EXPECT_EQ(run.exitStatus, 1);
}

TEST(OrvexRun, MissingSystemLayerEndsTheRunAtTheStart) {
    ScratchDir folder;
    const OrvexOutcome run = RunOrvex(folder, {"/SYSTEMASPI", "/1"}, {"LD_LIBRARY_PATH=" + folder.path()});
    EXPECT_EQ(run.output, testsupport::Banner() +
                              "Initializing System ASPI Manager...\r\n"
                              "Error: Loading ASPI Manager (libwnaspi32.so) failed : No such file or directory\r\n");
    EXPECT_EQ(run.exitStatus, 1);
}

TEST(OrvexRun, DeviceListWithoutDrivesProvisionsTheInternalLayer) {
    if (MachineHasOpticalDrives()) GTEST_SKIP() << "this machine has optical drives";
    ScratchDir folder;
    const std::string target = folder.File("cache") + "/orvex/libaspi-sg.so";
    const OrvexOutcome run = RunOrvex(folder, {"/DEVICES"}, {"XDG_CACHE_HOME=" + folder.File("cache")});
    EXPECT_EQ(AfterStart(run.output, "tech info\r\n\r\n"),
              "Initializing Internal ASPI Manager...\r\n"
              "Verifying ASPI Support...\r\n"
              "Error: The required ASPI Library (libaspi-sg.so) is not present\r\n"
              "Extract: " +
                  target +
                  "\r\n"
                  "\r\n"
                  "ASPI Manager (libaspi-sg.so) successfully loaded...\r\n\r\n"
                  "Scanning for installed CD-ROM Devices...\r\n\r\n"
                  "Error: No CD-ROM devices found\r\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(ReadFileText(target), ReadFileText(SG_LAYER_FILE));
    // The second run finds the layer in place.
    const OrvexOutcome again = RunOrvex(folder, {"/DEVICES"}, {"XDG_CACHE_HOME=" + folder.File("cache")});
    EXPECT_NE(again.output.find("Verifying ASPI Support...\r\n\r\nASPI Manager (libaspi-sg.so) successfully loaded"),
              std::string::npos)
        << again.output;
}

// A drive that never answers a command and refuses to drop it. The run runs
// `program` in the background, sends `signal` (when not 0) once the layer's
// log shows the hung command, and kills it should it outlive `limitSeconds`.
struct TimedRun {
    OrvexOutcome outcome;
    double seconds = 0;
    bool killed = false;
};

// The program as shipped waits 15 s for a command; the test build of it with
// short waits, 2 s. Each hung-drive test names the one it runs and the wait
// it expects of it.
struct WaitingProgram {
    const char* path;
    double waitSeconds;
};
const WaitingProgram kShippedProgram{ORVEX_PROGRAM, 15.0};
const WaitingProgram kShortWaitProgram{ORVEX_SHORT_WAITS_PROGRAM, 2.0};

TimedRun RunOrvexAgainstAHungDrive(const ScratchDir& folder, const WaitingProgram& program,
                                   const std::vector<std::string>& arguments, const std::string& script,
                                   const std::string& hungCdb, int signal, int limitSeconds) {
    TimedRun run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = StartOrvex(folder, arguments, TestLayerEnvironment(folder, script), "/dev/null", program.path);
    if (child < 0) return run;
    bool signalled = signal == 0;
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) break;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed > std::chrono::seconds(limitSeconds)) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            run.killed = true;
            break;
        }
        if (!signalled && ReadFileText(folder.File("layer.log")).find("cdb=" + hungCdb) != std::string::npos) {
            kill(child, signal);
            signalled = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.outcome.exitStatus = ExitStatus(status);
    run.outcome.output = ReadFileText(folder.File("stdout"));
    return run;
}

// Whether a run lasted `waits` of the program's waits: at least that long
// (less half a second of the clock's and the start's slack), and less than
// one wait more would take.
void ExpectWaits(const TimedRun& run, const WaitingProgram& program, int waits) {
    EXPECT_GE(run.seconds, waits * program.waitSeconds - 0.5);
    EXPECT_LT(run.seconds, waits * program.waitSeconds + (program.waitSeconds < 5.0 ? 1.5 : 5.0));
}

// The last line of the layer's log: the last command the program sent.
std::string LastLogLine(const ScratchDir& folder) {
    std::string log = ReadFileText(folder.File("layer.log"));
    while (!log.empty() && log.back() == '\n') log.pop_back();
    return log.substr(log.rfind('\n') + 1);
}

// TEST UNIT READY never answers: one wait, the refused abort, one wait more,
// and the unit-ready wait fails on a command reported as not completed.
// Nothing is sent after it, and the run ends with status 1 instead of waiting
// for ever.
TEST(HungDrive, TestUnitReadyGivenUpAfterTheSecondWait) {
    ScratchDir folder;
    const std::string script = "device 0 0 0\nrefuse-aborts\nanswer opcode 0 never\n";
    const TimedRun run =
        RunOrvexAgainstAHungDrive(folder, kShortWaitProgram, {"/SYSTEMASPI", "/1"}, script, "000000000000", 0, 60);
    EXPECT_FALSE(run.killed) << run.outcome.output;
    EXPECT_EQ(run.outcome.exitStatus, 1) << run.outcome.output;
    ExpectWaits(run, kShortWaitProgram, 2);
    EXPECT_EQ(AfterStart(run.outcome.output, "was selected... Continuing...\r\n"),
              "\r\nError: The selected drive is not ready/loaded for use\r\n");
    EXPECT_EQ(LastLogLine(folder), "exec 0:0:0 flags=48 len=0 cdb=000000000000");
}

// A disc of one audio track that the test layer serves just far enough for
// the rip to start: TOC, full TOC, no CD-TEXT, a capabilities page of an
// accurate 4x drive. READ CD then never answers.
const std::string kOneAudioTrackHungAtReadCd =
    "device 0 0 0\n"
    "refuse-aborts\n"
    "answer opcode 0x43 times 2 data 0 18 1 1 0 0x10 1 0 0 0 0 0 0 0x10 0xAA 0 0 0 0x03 0xE8\n"
    "answer opcode 0x43 times 1 data 0 2 1 1\n"
    "answer opcode 0x43 data 0 2 0 0\n"
    "answer opcode 0x5A data 0 0x1C 0 0 0 0 0 0 0x2A 0x14 0 0 0 0x03 0 0 0 0 0 0 0 0 0x02 0xC2 0 0 0 0 0 0\n"
    "answer opcode 0xBE never\n";

// A drive whose TOC gives a lead-out no disc can have (a wrapped or all-ones
// address): the run ends at the TOC with the bad TOC's message, exit status
// 1, before any sector is read or any folder made.
TEST(OrvexRun, ALeadOutPastTheLastAddressEndsTheRunAtTheToc) {
    for (const std::string leadOut : {"0x7F 0xFF 0xFF 0xFF", "0xFF 0xFF 0xFF 0xFF", "0 0x06 0xDD 0x3A"}) {
        ScratchDir folder;
        const std::string script =
            "device 0 0 0\n"
            "answer opcode 0x43 times 2 data 0 18 1 1 0 0x10 1 0 0 0 0 0 0 0x10 0xAA 0 " +
            leadOut + "\n";
        const OrvexOutcome run =
            RunOrvex(folder, {"/SYSTEMASPI", "/1", "/NAME=Wrapped"}, TestLayerEnvironment(folder, script));
        EXPECT_EQ(run.exitStatus, 1) << leadOut << "\n" << run.output;
        EXPECT_NE(run.output.find("Attempting to read the disc's TOC... OK...\r\n\r\n"
                                  "Error: Bad TOC: The 'Lead-out' area lies past 99:59:74\r\n"),
                  std::string::npos)
            << leadOut << "\n"
            << run.output;
        EXPECT_EQ(run.output.find("Bytes)"), std::string::npos) << leadOut << "\n" << run.output;
        const std::string log = ReadFileText(folder.File("layer.log"));
        EXPECT_EQ(log.find("cdb=BE"), std::string::npos) << leadOut << "\n" << log;
        EXPECT_EQ(log.find("cdb=28"), std::string::npos) << leadOut << "\n" << log;
        EXPECT_FALSE(testsupport::PathExists(folder.File("Wrapped"))) << leadOut;
    }
}

// Ctrl+C and its kin while READ CD hangs: the first wait runs its course, the
// refused abort is not waited on further, and the run ends through its
// cleanup with status 130, sending nothing after the READ CD. The interrupt
// is sent to the program as shipped: its wait is the real 15 s.
struct HungReadCase {
    int signal;
    const WaitingProgram* program;
};

void PrintTo(const HungReadCase& c, std::ostream* os) {
    *os << (c.signal == SIGINT ? "SIGINT" : "SIGTERM") << " to the program waiting " << c.program->waitSeconds << " s";
}

class HungRead : public ::testing::TestWithParam<HungReadCase> {};

TEST_P(HungRead, AnAbortRequestEndsTheRunAfterTheFirstWait) {
    ScratchDir folder;
    const WaitingProgram& program = *GetParam().program;
    const TimedRun run = RunOrvexAgainstAHungDrive(folder, program, {"/SYSTEMASPI", "/1", "/NAME=Hung"},
                                                   kOneAudioTrackHungAtReadCd, "BE", GetParam().signal, 60);
    EXPECT_FALSE(run.killed) << run.outcome.output;
    EXPECT_EQ(run.outcome.exitStatus, 130) << run.outcome.output;
    ExpectWaits(run, program, 1);
    EXPECT_NE(run.outcome.output.find("Ripping: Audio Track 01 (2,352,000 Bytes)\r\n"), std::string::npos)
        << run.outcome.output;
    EXPECT_NE(run.outcome.output.find("\r\nAbort requested. Shutting down as soon as possible...\r\n"),
              std::string::npos);
    EXPECT_EQ(run.outcome.output.find("Read Error"), std::string::npos) << run.outcome.output;
    EXPECT_EQ(LastLogLine(folder).rfind("exec 0:0:0 flags=48 len=63504 cdb=BE04", 0), 0u) << LastLogLine(folder);
    // The track file stays, its header saying it holds no audio.
    const std::string wav = ReadFileText(folder.File("Hung/01 Hung.wav"));
    ASSERT_EQ(wav.size(), 44u);
    EXPECT_EQ(wav.substr(40), std::string(4, '\0'));
}

INSTANTIATE_TEST_SUITE_P(Signals, HungRead,
                         ::testing::Values(HungReadCase{SIGINT, &kShippedProgram},
                                           HungReadCase{SIGTERM, &kShortWaitProgram}),
                         [](const ::testing::TestParamInfo<HungReadCase>& info) {
                             return std::string(info.param.signal == SIGINT ? "Interrupt" : "Terminate");
                         });

// Without an abort request the read is given up on after the second wait
// and reported as a read that failed.
TEST(HungDrive, ReadCdGivenUpAfterTheSecondWait) {
    ScratchDir folder;
    const TimedRun run = RunOrvexAgainstAHungDrive(folder, kShortWaitProgram, {"/SYSTEMASPI", "/1", "/NAME=Hung"},
                                                   kOneAudioTrackHungAtReadCd, "BE", 0, 60);
    EXPECT_FALSE(run.killed) << run.outcome.output;
    EXPECT_EQ(run.outcome.exitStatus, 1) << run.outcome.output;
    ExpectWaits(run, kShortWaitProgram, 2);
    const std::string end = "\r\nRead Error: Unknown read failure\r\n";
    ASSERT_GE(run.outcome.output.size(), end.size()) << run.outcome.output;
    EXPECT_EQ(run.outcome.output.substr(run.outcome.output.size() - end.size()), end) << run.outcome.output;
    EXPECT_EQ(LastLogLine(folder).rfind("exec 0:0:0 flags=48 len=63504 cdb=BE04", 0), 0u) << LastLogLine(folder);
}

}  // namespace

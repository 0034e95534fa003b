// Runs the built program as a user would, against the test layer (named as
// the system layer and found through LD_LIBRARY_PATH) or the internal layer.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scsi_test_support.h"

extern char** environ;

namespace {

struct OrvexOutcome {
    int exitStatus = -1;
    std::string output;
};

// Runs orvex with the given arguments, extra environment and typed input.
OrvexOutcome RunOrvex(const ScratchDir& folder, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment, const std::string& input = "") {
    const std::string in = folder.File("stdin"), out = folder.File("stdout");
    WriteFileText(in, input);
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
    std::string program = ORVEX_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> args = arguments;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
    pid_t child = 0;
    OrvexOutcome run;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        ADD_FAILURE() << "orvex did not start";
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(child, &status, 0);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.output = ReadFileText(out);
    return run;
}

const std::string kBanner =
    "*** The PC Engine/TurboGrafx-16 CD-ROM ISO/WAV/CUE Ripper ***\r\n";
const std::string kSystemStart =
    "Initializing System ASPI Manager...\r\n"
    "ASPI Manager (libwnaspi32.so) successfully loaded...\r\n\r\n";
const std::string kScanHeader = "Scanning for installed CD-ROM Devices...\r\n\r\n";

const std::string kThreeDrives =
    "device 0 0 0 letter D inquiry HL-DT-STDVDRAM GH24NSB0 LW00\n"
    "device 0 1 0 letter E inquiry PLEXTOR DVDR   PX-716A  1.11\n"
    "device 1 2 0 letter F inquiry TSSTcorpCDDVDW SH-S203B SB00\n"
    "support 0x0102\n";
const std::string kThreeLines =
    "  1) [D:] HL-DT-STDVDRAM GH24NSB0 LW00 - 0:0:0 (Use /1 for this drive)\r\n"
    "  2) [E:] PLEXTOR DVDR   PX-716A  1.11 - 0:1:0 (Use /2 for this drive)\r\n"
    "  3) [F:] TSSTcorpCDDVDW SH-S203B SB00 - 1:2:0 (Use /3 for this drive)\r\n";

std::vector<std::string> TestLayerEnvironment(const ScratchDir& folder, const std::string& script) {
    WriteFileText(folder.File("layer.script"), script + "log " + folder.File("layer.log") + "\n");
    return {std::string("LD_LIBRARY_PATH=") + TEST_LAYER_DIR, "ORVEX_TEST_LAYER_SCRIPT=" + folder.File("layer.script"),
            "XDG_CACHE_HOME=" + folder.File("cache")};
}

// Everything after the banner and the start of the layer.
std::string AfterStart(const std::string& output, const std::string& start) {
    const std::size_t at = output.find(start);
    return at == std::string::npos ? "(start not found) " + output : output.substr(at + start.size());
}

TEST(OrvexRun, SelectsTheRequestedDriveMakesItReadyAndSetsItsSpeed) {
    ScratchDir folder;
    const OrvexOutcome run = RunOrvex(folder, {"/SYSTEMASPI", "/2"}, TestLayerEnvironment(folder, kThreeDrives));
    ASSERT_EQ(run.output.rfind(kBanner, 0), 0u) << run.output;
    const std::string after = AfterStart(run.output, kSystemStart);
    const std::string listed = kScanHeader + kThreeLines + "\r\nDrive ID #2 was selected... Continuing...\r\n";
    EXPECT_EQ(after.substr(0, listed.size()), listed) << run.output;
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
    EXPECT_EQ(AfterStart(run.output, kSystemStart), kScanHeader + kThreeLines);
    EXPECT_EQ(run.exitStatus, 0);
}

TEST(OrvexRun, PromptChoosesTheTypedDrive) {
    ScratchDir folder;
    const OrvexOutcome run = RunOrvex(folder, {"/SYSTEMASPI"}, TestLayerEnvironment(folder, kThreeDrives), "\n3\n");
    const std::string expected = kScanHeader + kThreeLines +
                                 "\r\nNo CD-ROM drive ID was specified.\r\n\r\nPlease select one from the list above:> "
                                 "\r\nDrive ID #3 was selected... Continuing...\r\n";
    EXPECT_EQ(AfterStart(run.output, kSystemStart).substr(0, expected.size()), expected) << run.output;
}

TEST(OrvexRun, RefusedDriveNumberEndsWithAnError) {
    ScratchDir folder;
    const OrvexOutcome run = RunOrvex(folder, {"/SYSTEMASPI", "/7"}, TestLayerEnvironment(folder, kThreeDrives));
    EXPECT_EQ(AfterStart(run.output, kSystemStart),
              kScanHeader + kThreeLines + "\r\nError: Drive 7 does not exist or could not be selected\r\n");
    EXPECT_EQ(run.exitStatus, 1);
}

TEST(OrvexRun, DriveThatNeverGetsReadyEndsWithTheLastSense) {
    ScratchDir folder;
    const std::string script = kThreeDrives + "answer opcode 0 status 4" + SenseLine(2, 0x3A, 0x01) +
                               "\nanswer opcode 0x1B status 4" + SenseLine(2, 0x3A, 0x01) + "\n";
    const OrvexOutcome run = RunOrvex(folder, {"/SYSTEMASPI", "/1"}, TestLayerEnvironment(folder, script));
    EXPECT_EQ(AfterStart(run.output, "was selected... Continuing...\r\n"), "\r\nError: Medium not present - tray closed\r\n");
    EXPECT_EQ(run.exitStatus, 1);
}

TEST(OrvexRun, MissingSystemLayerEndsTheRunAtTheStart) {
    ScratchDir folder;
    const OrvexOutcome run = RunOrvex(folder, {"/SYSTEMASPI", "/1"}, {"LD_LIBRARY_PATH=" + folder.path()});
    EXPECT_EQ(AfterStart(run.output, kBanner),
              "Orvex Disc Preservation - https://orvex.example.org/\r\n"
              "Written by the Orvex developers, 2009-2026\r\n"
              "Version 1.01 (Mar  7 2009)\r\n"
              "Thanks to the disc collectors for TOC data and to the MMC authors for tech info\r\n"
              "\r\n"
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
              "Extract: " + target + "\r\n"
              "\r\n"
              "ASPI Manager (libaspi-sg.so) successfully loaded...\r\n\r\n" +
                  kScanHeader + "Error: No CD-ROM devices found\r\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(ReadFileText(target), ReadFileText(SG_LAYER_FILE));
    // The second run finds the layer in place.
    const OrvexOutcome again = RunOrvex(folder, {"/DEVICES"}, {"XDG_CACHE_HOME=" + folder.File("cache")});
    EXPECT_NE(again.output.find("Verifying ASPI Support...\r\n\r\nASPI Manager (libaspi-sg.so) successfully loaded"),
              std::string::npos)
        << again.output;
}

}  // namespace

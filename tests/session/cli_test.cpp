/*
 * Runs the built program as a child process and checks its console output and exit status for
 * help, for mutually exclusive options and for an overlong argument. Help must match a golden file
 * byte for byte and pause for exactly one byte of input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/console_text.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_files.h"

namespace {

using testsupport::Banner;

std::string Golden() { return testsupport::Golden("session/help.golden"); }

// This line is printed after the banner, with status 2, when a combination is refused.
const std::string kExcluded = "Error: Too many mutually exclusive parameters. Remove one or more\r\n";

// Runs that get past the options provision the internal layer: they get a
// cache folder of their own instead of the user's.
ProgramRun Orvex(std::vector<std::string> args, const std::string& input = "") {
    // The program's path goes first as argv[0], so the given arguments count from parameter 1.
    args.insert(args.begin(), ORVEX_BIN);
    // The scratch cache folder lasts until RunProgram has returned.
    const testsupport::ScratchDir cache;
    return RunProgram(args, input, {"XDG_CACHE_HOME=" + cache.path()});
}

TEST(Cli, HelpTextByteForByteWithOneKeyPause) {
    // /? is found in any position and even with text after it, and it wins over flags that would
    // otherwise conflict, such as /MP3 with /PCEP.
    const std::vector<std::vector<std::string>> invocations = {
        {"/?"}, {"-?"}, {"/1", "/speed=max", "/?"}, {"/MP3", "/PCEP", "/?", "/HUGOX"}, {"-?trailing"},
    };
    for (const auto& args : invocations) {
        ProgramRun run = Orvex(args, "xyz");
        EXPECT_EQ(run.output, Golden()) << args[0];
        EXPECT_EQ(run.exitStatus, 0) << args[0];
        EXPECT_EQ(run.unreadInput, "yz") << "the pause reads exactly one byte";
    }
}

TEST(Cli, HelpGoesOnAtTheEndOfInput) {
    // With no input at all, the pause still returns and the run exits with 0.
    ProgramRun run = Orvex({"/?"});
    EXPECT_EQ(run.output, Golden());
    EXPECT_EQ(run.exitStatus, 0);
}

TEST(Cli, ExclusiveFlavoursEndWithStatus2) {
    const std::vector<std::vector<std::string>> invocations = {
        {"/MP3", "/PCEP"},
        {"/HUGOX", "/PCEP"},
        {"/MP3", "/HUGOX"},
        {"/APE", "/MP3"},
        {"/APE", "/VBR=4"},
        {"/APELEVEL=high", "/HUGOX"},
        {"/1", "/APE", "/MBR=128", "/TOC"},
        {"/VERIFY", "/TOC"},
    };
    for (const auto& args : invocations) {
        ProgramRun run = Orvex(args);
        EXPECT_EQ(run.output, Banner() + kExcluded) << args[0] << " " << args[1];
        EXPECT_EQ(run.exitStatus, 2) << args[0] << " " << args[1];
    }
}

TEST(Cli, AcceptedCombinationsPassTheExclusionCheck) {
    const std::vector<std::vector<std::string>> invocations = {
        {"/APE", "/BR=192"},
        {"/PCEP", "/VBR=2"},
        {"/BR=192"},
        {"/RS=22050"},
    };
    for (const auto& args : invocations) {
        ProgramRun run = Orvex(args);
        EXPECT_EQ(run.output.find(kExcluded), std::string::npos) << args[0];
        EXPECT_NE(run.exitStatus, 2) << args[0];
        // rfind at position 0 is a starts-with check, so the banner must come first.
        EXPECT_EQ(run.output.rfind(Banner(), 0), 0u) << args[0];
    }
}

TEST(Cli, OverlongArgumentIsRefused) {
    ProgramRun run = Orvex({"/NAME=" + std::string(300, 'a')});
    // The argument is 6 + 300 = 306 characters, which is over the 270 limit, so the run ends with
    // status 1.
    EXPECT_EQ(run.output, Banner() + "Error: Parameter 1 is longer than 270 characters\r\n");
    EXPECT_EQ(run.exitStatus, 1);
}

}  // namespace

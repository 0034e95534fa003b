// The drive report of a whole run, from the capability lines to the retry
// count, for drives of several profiles: what the user sees before the rip.
#include <gtest/gtest.h>

#include <string>

#include "tests/rip_e2e/rip_support.h"

namespace {

using vrip::DiscFixture;

struct ReportCase {
    const char* name;
    const char* profile;
    const char* option;  // one more argument, or ""
    const char* speeds;  // the lines from "Read Speed(s) Supported" on
    unsigned retryCount;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class DriveReport : public testing::TestWithParam<ReportCase> {};

TEST_P(DriveReport, LinesBeforeTheCueSheet) {
    const ReportCase& c = GetParam();
    vrip::DiscSpec spec = vrip::ExactLayout({0, 30}, {vrip::TrackKind::Audio}, vrip::Fill::Pattern);
    spec.name = "Source";
    spec.driveProfile = c.profile;
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    std::vector<std::string> arguments = {"/1", "/NAME=Game"};
    if (*c.option != '\0') arguments.push_back(c.option);
    const ProgramRun run = vrip::Rip(f, arguments);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    const std::string capabilities =
        "Performing Track Mode Analysis... One moment...\r\n"
        "\r\nRead R-W Subcode Supported: Yes\r\n"
        "CD-DA Commands Supported  : Yes\r\n"
        "CD-DA Stream-Is-Accurate  : Yes\r\n";
    const std::string retry =
        "[DATA] Read Retry Count   : " + std::to_string(c.retryCount) + "\r\n\r\nSave CUE: Game.cue\r\n";
    EXPECT_NE(run.output.find(capabilities + c.speeds + retry), std::string::npos) << run.output;
}

const char kSevenSpeeds[] =
    "Read Speed(s) Supported   : 48x 40x 32x 24x 16x 8x 4x\r\n"
    "Read Speed Selected       : 4x\r\n";

INSTANTIATE_TEST_SUITE_P(
    Rip, DriveReport,
    testing::Values(ReportCase{"SevenSpeedsCountKept", "", "", kSevenSpeeds, 9},
                    ReportCase{"SpeedAboveTheDrives", "", "/SPEED=100",
                               "Read Speed(s) Supported   : 48x 40x 32x 24x 16x 8x 4x\r\n"
                               "Read Speed Selected       : 48x\r\n"
                               "Notice: Unable to set read speed at 100x (48x will be used)\r\n",
                               9},
                    ReportCase{"SpeedMax", "speeds = 24 16 8\n", "/SPEED=max",
                               "Read Speed(s) Supported   : 24x 16x 8x\r\nRead Speed Selected       : 24x\r\n", 9},
                    ReportCase{"CountThreeBecomesFive", "retry-count = 3\n", "", kSevenSpeeds, 5},
                    ReportCase{"CountEightBecomesFive", "retry-count = 8\n", "", kSevenSpeeds, 5},
                    ReportCase{"OptionTwoBecomesFive", "", "/READRETRY=2", kSevenSpeeds, 5},
                    ReportCase{"OptionTwenty", "", "/READRETRY=20", kSevenSpeeds, 20},
                    // Behind an 8-byte block descriptor the drive reports what a drive
                    // without one does: capability bits, speeds and the retry count.
                    ReportCase{"BlockDescriptor", "retry-count = 3\nblock-descriptor = yes\n", "", kSevenSpeeds, 5},
                    ReportCase{"BlockDescriptorSpeedMax", "block-descriptor = yes\nspeeds = 24 16 8\n", "/SPEED=max",
                               "Read Speed(s) Supported   : 24x 16x 8x\r\nRead Speed Selected       : 24x\r\n", 9},
                    // The drive refuses the new count: the line shows the count it kept.
                    ReportCase{"CountRefused", "retry-count = 3\nretry-select = no\n", "", kSevenSpeeds, 3}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

}  // namespace

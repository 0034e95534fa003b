// The drive listing end to end: what a drive profile beside a disc image
// says about the drive is outside text, and no control byte of it reaches
// the terminal.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/virtual_rip.h"

namespace {

using namespace vrip;

bool HoldsControlBytes(const std::string& output) {
    return std::any_of(output.begin(), output.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\r' && byte != '\n') || (byte >= 0x7F && byte <= 0x9F);
    });
}

// Clearing the screen, retitling the window (OSC ... BEL) and hiding text
// (ESC[8m, and the 8-bit CSI 0x9B before "8m"): each shows as "_".
TEST(DriveListing, EscapeSequencesOfAProfileShownAsUnderscores) {
    ScratchDir dir;
    VirtualDisc disc;
    DiscSpec spec = ExactLayout({0, 3590, 4000}, {TrackKind::Audio, TrackKind::Mode1});
    spec.driveProfile =
        "vendor = \x1b[2J\x7f\n"
        "product = \x1b]0;Owned\x07\x9b"
        "8m\xe9\n"
        "revision = \x1b[8m\n";
    ASSERT_EQ(WriteDisc(spec, dir.path(), disc), "");
    ProgramRun run = RunOrvex(disc, {"/DEVICES"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("] _[2J_   _]0;Owned__8m\xe9  _[8m - 0:0:0 (Use /1 for this drive)\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(HoldsControlBytes(run.output)) << run.output;
}

}  // namespace

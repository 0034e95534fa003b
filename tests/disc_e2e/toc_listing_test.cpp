// The TOC listing, on the console and in the .toc file, and the /TOC stop.
#include <gtest/gtest.h>

#include "tests/support/virtual_rip.h"

namespace {

using namespace vrip;

const char kExampleListing[] =
    "Track 01 Audio 00:02:00 LBA=000000\r\n"
    "Track 02 Data  00:49:65 LBA=003590\r\n"
    "\r\n"
    "Leadout: 03:59:67\tLBA 017842\r\n"
    "\r\n";

TEST(TocListing, ExampleDiscOnTheConsoleAndInTheTocFile)
{
    ScratchDir dir;
    VirtualDisc disc;
    ASSERT_EQ(WriteDisc(ExactLayout({0, 3590, 17842}, {TrackKind::Audio, TrackKind::Mode1}), dir.path(), disc), "");
    ASSERT_EQ(disc.starts, (std::vector<std::uint32_t>{0, 3590, 17842}));
    ProgramRun run = RunOrvex(disc, {"/1", "/TOC", "/NAME=Example"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(Between(run.output, "---------Table of Contents---------\r\n\r\n", "-----------------------------------\r\n"),
              kExampleListing);
    EXPECT_EQ(ReadFileText(dir.File("Example/Example.toc")), kExampleListing);
    EXPECT_NE(run.output.find("Save TOC: Example.toc\r\n\r\n"), std::string::npos) << run.output;
}

}  // namespace

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "frame/console.h"
#include "platform/last_error.h"
#include "tests/support/stdio_capture.h"

namespace {

using testsupport::StdoutCapture;

TEST(ReportError, WithoutALastErrorOnlyTheMessage) {
    SetLastErrorCode(0);
    StdoutCapture capture;
    EXPECT_EQ(ReportError("Error: Cannot create '%s' file for writing", "x.toc"), 0);
    EXPECT_EQ(capture.Finish(), "Error: Cannot create 'x.toc' file for writing\r\n");
}

TEST(ReportError, AppendsTheSystemTextAndReflows) {
    SetLastErrorCode(ENOENT);
    StdoutCapture capture;
    EXPECT_EQ(ReportError("Error: Cannot create '%s' file for writing", "/no/such/folder/Game.toc"), ENOENT);
    EXPECT_EQ(capture.Finish(),
              "Error: Cannot create '/no/such/folder/Game.toc' file for writing : No such file\r\nor directory\r\n");
}

TEST(ReportError, LeadingLineBreakBecomesASpaceWhenReflowed) {
    SetLastErrorCode(ENOSPC);
    StdoutCapture capture;
    ReportError("\r\nError: Write operation failed");
    EXPECT_EQ(capture.Finish(), " Error: Write operation failed : No space left on device\r\n");
}

TEST(ReportError, LongestMessageStaysWithinTheBuffer) {
    SetLastErrorCode(EACCES);
    std::string name(1400, 'n');
    StdoutCapture capture;
    ReportError("Error: Cannot create '%s' file for writing", name.c_str());
    std::string out = capture.Finish();
    EXPECT_EQ(out.size(), 1279u + 2);
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
}

TEST(ConsolePrint, OneWriteOfTheFormattedText) {
    StdoutCapture capture;
    EXPECT_EQ(ConsolePrint("Save TOC: %s\r\n\r\n", "Game.toc"), 22u);
    EXPECT_EQ(capture.Finish(), "Save TOC: Game.toc\r\n\r\n");
}

}  // namespace

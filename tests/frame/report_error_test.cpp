/*
 * Tests ReportError and ConsolePrint by capturing standard output. ReportError formats its
 * message, and when the last error code is nonzero it appends " : " and the system's text for it.
 * It then reflows the result at 80 columns, ends it with CRLF and returns that code. Each test
 * sets the code with SetLastErrorCode before capturing, because ReportError reads it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "frame/console.h"
#include "platform/last_error.h"
#include "tests/support/stdio_capture.h"

namespace {

using testsupport::StdoutCapture;

TEST(ReportError, WithoutALastErrorOnlyTheMessage) {
    // A code of 0 adds no system text, and 0 is what ReportError returns.
    SetLastErrorCode(0);
    StdoutCapture capture;
    EXPECT_EQ(ReportError("Error: Cannot create '%s' file for writing", "x.toc"), 0);
    EXPECT_EQ(capture.Finish(), "Error: Cannot create 'x.toc' file for writing\r\n");
}

TEST(ReportError, AppendsTheSystemTextAndReflows) {
    SetLastErrorCode(ENOENT);
    StdoutCapture capture;
    // "... : No such file" ends at column 79, and adding " or" would reach 82, so the line breaks
    // before "or directory".
    EXPECT_EQ(ReportError("Error: Cannot create '%s' file for writing", "/no/such/folder/Game.toc"), ENOENT);
    EXPECT_EQ(capture.Finish(),
              "Error: Cannot create '/no/such/folder/Game.toc' file for writing : No such file\r\nor directory\r\n");
}

// A report that begins with a line break starts on a fresh line (below a
// progress line, say): the break is kept, and only the text after it is
// re-flowed.
TEST(ReportError, LeadingLineBreakIsKeptAndTheRestReflowed) {
    struct Case {
        const char* name;
        std::string format;
        std::string expected;
    };
    const std::string path(70, 'p');
    const Case cases[] = {
        {"CR LF", "\r\nError: Write operation failed",
         "\r\nError: Write operation failed : No space left on device\r\n"},
        {"LF alone", "\nError: Write operation failed",
         "\nError: Write operation failed : No space left on device\r\n"},
        {"two of them", "\r\n\r\nError: X", "\r\n\r\nError: X : No space left on device\r\n"},
        {"a long rest is broken at 80 columns counted from the fresh line",
         "\r\nError: Cannot create file (" + path + ") for writing",
         "\r\nError: Cannot create file\r\n(" + path + ") for\r\nwriting : No space left on device\r\n"},
        {"breaks inside the text still count as blanks", "\r\nError: A\r\nB",
         "\r\nError: A B : No space left on device\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The code is set again in each case so that no case depends on what an earlier report
        // left behind.
        SetLastErrorCode(ENOSPC);
        StdoutCapture capture;
        ReportError(c.format.c_str());
        EXPECT_EQ(capture.Finish(), c.expected);
    }
}

TEST(ReportError, LongestMessageStaysWithinTheBuffer) {
    SetLastErrorCode(EACCES);
    // The 1400-character name overflows the message: the text is held to 1279 characters, and the
    // closing CRLF is added after it.
    std::string name(1400, 'n');
    StdoutCapture capture;
    ReportError("Error: Cannot create '%s' file for writing", name.c_str());
    std::string out = capture.Finish();
    EXPECT_EQ(out.size(), 1279u + 2);
    EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
}

TEST(ConsolePrint, OneWriteOfTheFormattedText) {
    StdoutCapture capture;
    // The return value is the byte count written: 10 for "Save TOC: ", 8 for the name and 4 for
    // the two CRLFs gives 22.
    EXPECT_EQ(ConsolePrint("Save TOC: %s\r\n\r\n", "Game.toc"), 22u);
    EXPECT_EQ(capture.Finish(), "Save TOC: Game.toc\r\n\r\n");
}

}  // namespace

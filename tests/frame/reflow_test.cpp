/*
 * Tests ReflowText, which wraps text at a given width (80 here). It writes CRLF at the last space
 * before the width is passed, counts existing CR and LF as spaces, and never splits a word longer
 * than a line. Output is cut to the buffer's capacity and always terminated.
 */
#include <gtest/gtest.h>

#include <string>

#include "frame/reflow.h"

namespace {

std::string Reflow(const std::string& text, std::size_t capacity = 1280) {
    // Filling with '#' first makes the check that out[n] is '\0' prove that ReflowText wrote the
    // terminator.
    std::string out(capacity, '#');
    std::size_t n = ReflowText(text.data(), text.size(), std::span<char>(out.data(), capacity), 80);
    EXPECT_EQ(out[n], '\0');
    return out.substr(0, n);
}

TEST(Reflow, ShortLineUnchanged) {
    EXPECT_EQ(Reflow("Error: Cannot find resource : No such file"), "Error: Cannot find resource : No such file");
}

TEST(Reflow, BreaksAtTheLastSpaceBeforeColumn81) {
    std::string first(70, 'a');
    std::string text = first + " bbbbbbbbbb ccc";  // "a..a bbbbbbbbbb" is 81 characters
    EXPECT_EQ(Reflow(text), first + "\r\nbbbbbbbbbb ccc");
    std::string exact = std::string(69, 'a') + " bbbbbbbbbb";  // exactly 80: no break
    EXPECT_EQ(Reflow(exact), exact);
}

TEST(Reflow, ExistingLineBreaksCountAsSpaces) {
    // The CRLF pair turns into a single space, both at the start and in the middle.
    EXPECT_EQ(Reflow("\r\nError: Write operation failed : No space left\r\non device"),
              " Error: Write operation failed : No space left on device");
    // A lone LF and a lone CR each become one space.
    EXPECT_EQ(Reflow("a\nb\rc"), "a b c");
}

TEST(Reflow, WordLongerThanTheWidthIsNotSplit) {
    std::string path(100, 'p');
    // The quoted path is 102 characters, so it gets a line of its own: the break comes at the
    // spaces before and after it.
    EXPECT_EQ(Reflow("Error: Cannot create '" + path + "' file for writing"),
              "Error: Cannot create\r\n'" + path + "'\r\nfile for writing");
    EXPECT_EQ(Reflow(path), path);
}

TEST(Reflow, LongTextWrapsIntoLinesOfAtMost80) {
    std::string text;
    // Each word is followed by a space, so the text ends with one; the rejoin below expects that
    // trailing space back.
    for (int i = 0; i < 60; ++i) text += "word" + std::to_string(i) + " ";
    std::string out = Reflow(text);
    std::size_t start = 0;
    int lines = 0;
    for (std::size_t pos; (pos = out.find("\r\n", start)) != std::string::npos; start = pos + 2, ++lines)
        EXPECT_LE(pos - start, 80u);
    EXPECT_LE(out.size() - start, 80u);
    EXPECT_GE(lines, 4);
    std::string rejoined;
    for (char c : out) rejoined += c;
    // Putting back one space for each CRLF must restore the input exactly, which shows that each
    // break replaced exactly one space and dropped no text.
    for (std::size_t p; (p = rejoined.find("\r\n")) != std::string::npos;) rejoined.replace(p, 2, " ");
    EXPECT_EQ(rejoined, text);
}

TEST(Reflow, CutToTheOutputBuffer) {
    std::string text(200, 'x');
    // A capacity of 50 holds 49 characters and the terminator, and the rest of the text is
    // dropped.
    EXPECT_EQ(Reflow(text, 50), std::string(49, 'x'));
}

}  // namespace

/*
 * Tests SplitCommandLine, which copies the program's arguments into an array of entries that can
 * be rewritten, ends the list with a null and returns how many it kept. Split holds that result,
 * and SplitOf builds the argv pointers from the test's own strings. Split's destructor passes
 * entries[0] to FreeBlock whenever at least one entry came back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/command_line.h"
#include "frame/heap.h"

namespace {

struct Split {
    int count = 0;
    // The slot past kMaxArguments takes the closing null, which the tests read at entries[count].
    char* entries[kMaxArguments + 1];
    Split() = default;
    // Copying is barred so that two Splits never both free the same entries[0].
    Split(const Split&) = delete;
    // The program keeps its copy for its whole life; a test gives it back.
    ~Split() {
        if (count > 0) FreeBlock(entries[0]);
    }
};

void SplitOf(std::vector<std::string>& args, Split& s) {
    std::vector<char*> argv;
    // data() gives writable pointers into args, so args must outlive the call.
    for (std::string& a : args) argv.push_back(a.data());
    s.count = SplitCommandLine(static_cast<int>(argv.size()), argv.data(), s.entries);
}

TEST(SplitCommandLine, CopiesArgumentsIntoRewritableEntries) {
    std::vector<std::string> args = {"prog", "/1", "/NAME=Dracula X (J)", "/speed=max"};
    Split s{};
    SplitOf(args, s);
    ASSERT_EQ(s.count, 4);
    EXPECT_STREQ(s.entries[2], "/NAME=Dracula X (J)");
    EXPECT_EQ(s.entries[4], nullptr);
    s.entries[1][1] = '2';  // the session rewrites arguments in place
    EXPECT_STREQ(s.entries[1], "/2");
    EXPECT_EQ(args[1], "/1");  // the entries are a copy
}

TEST(SplitCommandLine, ProgramNameAlone) {
    std::vector<std::string> args = {"prog"};
    Split s{};
    SplitOf(args, s);
    EXPECT_EQ(s.count, 1);
    EXPECT_EQ(s.entries[1], nullptr);
}

TEST(SplitCommandLine, KeepsAtMost127Arguments) {
    std::vector<std::string> args = {"prog"};
    for (int i = 1; i <= 200; ++i) args.push_back("/a" + std::to_string(i));
    Split s{};
    SplitOf(args, s);
    // The 201 arguments (prog plus /a1 to /a200) come back as the program name and the first 127,
    // so /a128 onward are dropped.
    ASSERT_EQ(s.count, 128);
    EXPECT_STREQ(s.entries[127], "/a127");
    EXPECT_EQ(s.entries[128], nullptr);
}

}  // namespace

// The base name of a disc nobody named: the prompt, its empty lines, the end
// of input, and names that would point outside the image folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/disc_e2e/e2e_common.h"
#include "tests/support/virtual_rip.h"

namespace {

using namespace vrip;
using disc_e2e::Entries;
using disc_e2e::kNamePrompt;

// Unknown to the database and without CD-TEXT: only the prompt can name it.
class Unnamed : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(WriteDisc(ExactLayout({0, 3590, 4000}, {TrackKind::Audio, TrackKind::Mode1}), dir.path(), disc), "");
    }
    ProgramRun Run(const std::vector<std::string>& arguments, const std::string& input)
    {
        OrvexCall call;
        call.arguments = arguments;
        call.input = input;
        call.workDir = work.path();
        return RunOrvex(disc, call);
    }
    ScratchDir dir;
    ScratchDir work;
    VirtualDisc disc;
};

TEST_F(Unnamed, TheTypedLineNamesTheImage)
{
    struct Case {
        const char* what;
        std::string input;
        std::string folder;
    };
    const Case cases[] = {
        {"a line", "My Name\n", "My Name"},
        {"Enter alone first", "\n\nMy Name\n", "My Name"},
        {"CR LF line ends", "\r\n\r\nWindows Name\r\n", "Windows Name"},
        {"the last line without its end", "\nNo End", "No End"},
        {"path characters", "Space: Quest / Part 2?\n", "Space- Quest - Part 2_"},
        {"a dot", ".\n", "_"},
        {"two dots", "..\n", "__"},
        {"three dots stay", "...\n", "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun run = Run({"/1", "/TOC"}, c.input);
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        // Printed once however many empty lines came; no cursor sequences on a pipe.
        EXPECT_EQ(disc_e2e::Occurrences(run.output, kNamePrompt), 1u) << run.output;
        EXPECT_NE(run.output.find(std::string(kNamePrompt)), std::string::npos);
        EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
        EXPECT_NE(run.output.find("Save TOC: " + c.folder + ".toc\r\n"), std::string::npos) << run.output;
        EXPECT_EQ(Entries(work.path()), std::vector<std::string>{c.folder});
        EXPECT_TRUE(PathExists(work.File(c.folder + "/" + c.folder + ".toc")));
        std::filesystem::remove_all(work.File(c.folder));
    }
}

// "." and ".." from the command line name a folder of their own too; the
// listing never lands in the current or the parent folder.
TEST_F(Unnamed, DotNamesFromTheCommandLine)
{
    const std::pair<const char*, const char*> cases[] = {{"/NAME=.", "_"}, {"/NAME=..", "__"}};
    for (const auto& [argument, folder] : cases) {
        SCOPED_TRACE(argument);
        ProgramRun run = Run({"/1", "/TOC", argument}, "");
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_EQ(Entries(work.path()), std::vector<std::string>{folder});
        EXPECT_TRUE(PathExists(work.File(std::string(folder) + "/" + folder + ".toc")));
        EXPECT_FALSE(PathExists(work.File("..toc")));
        EXPECT_FALSE(PathExists(work.File("...toc")));
        std::filesystem::remove_all(work.File(folder));
    }
}

// Input that ends before a name came ends the run through its cleanup with
// status 1: no folder, no listing.
TEST_F(Unnamed, EndOfInputAtThePromptEndsTheRun)
{
    for (const std::string& input : {std::string(), std::string("\n"), std::string("\r\n\n\n")}) {
        SCOPED_TRACE(testing::PrintToString(input));
        ProgramRun run = Run({"/1", "/TOC"}, input);
        EXPECT_EQ(run.exitStatus, 1) << run.output;
        ASSERT_GE(run.output.size(), std::string(kNamePrompt).size());
        EXPECT_EQ(run.output.find(kNamePrompt), run.output.size() - std::string(kNamePrompt).size()) << run.output;
        EXPECT_TRUE(Entries(work.path()).empty());
    }
}

// A name far beyond what a file name holds still gives a folder and its listing.
TEST_F(Unnamed, AnOverlongTypedNameStillMakesAFolder)
{
    const std::string typed(300, 'n');
    ProgramRun run = Run({"/1", "/TOC"}, typed + "\n");
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    std::vector<std::string> folders = Entries(work.path());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(typed.compare(0, folders[0].size(), folders[0]), 0);
    EXPECT_LE(folders[0].size() + 4, 255u);
    EXPECT_TRUE(PathExists(work.File(folders[0] + "/" + folders[0] + ".toc")));
}

}  // namespace

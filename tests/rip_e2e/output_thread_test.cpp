// A rip whose output thread cannot be started writes each chunk on the
// reading thread: the test build of the program that refuses every start
// must leave the same files and print the same text, byte for byte, as the
// program as built, on a clean rip, in every flavour, and when the rip ends
// on a read error or on a disk that fills up.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/rip_e2e/rip_support.h"

namespace {

using vrip::DiscFixture;
using vrip::TrackKind;

struct SingleThreadCase {
    const char* name;
    std::function<vrip::DiscSpec()> disc;
    std::vector<std::string> arguments;
    int exitStatus;
    std::size_t trackStarts;        // tracks the rip started, each with a refused thread
    std::size_t fileSizeLimit = 0;  // bytes any file may grow to (0: none)
};

void PrintTo(const SingleThreadCase& c, std::ostream* os) { *os << c.name; }

// The program, under a limit of the size of any file it writes when one is given.
std::string Program(const DiscFixture& f, const std::string& program, const std::string& name, std::size_t limit) {
    if (limit == 0) return program;
    const std::string wrapper = f.dir.File(name);
    std::ofstream(wrapper) << "#!/bin/sh\nexec prlimit --fsize=" << limit << " '" << program << "' \"$@\"\n";
    return chmod(wrapper.c_str(), 0755) == 0 ? wrapper : "";
}

class SingleThread : public testing::TestWithParam<SingleThreadCase> {};

TEST_P(SingleThread, RipsAsTheOutputThreadDoes) {
    const SingleThreadCase& c = GetParam();
    DiscFixture f(c.disc());
    ASSERT_EQ(f.error, "");
    const std::string threadedDir = f.dir.File("threaded");
    const std::string singleDir = f.dir.File("single");
    ASSERT_EQ(mkdir(threadedDir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(singleDir.c_str(), 0755), 0);
    const std::string refused = f.dir.File("refused-starts");

    vrip::RipCall threaded;
    threaded.arguments = c.arguments;
    threaded.workDir = threadedDir;
    threaded.program = Program(f, ORVEX_BIN, "limited-orvex", c.fileSizeLimit);
    vrip::RipCall single = threaded;
    single.workDir = singleDir;
    single.program = Program(f, ORVEX_SINGLE_THREAD_BIN, "limited-single", c.fileSizeLimit);
    single.environment = {"ORVEX_TEST_REFUSED_STARTS=" + refused};
    ASSERT_NE(threaded.program, "");
    ASSERT_NE(single.program, "");

    // A first run provisions what the private folder keeps (the APE
    // library), so that the two runs compared find it alike.
    vrip::RipCall first;
    first.arguments = c.arguments;
    first.workDir = f.dir.File("first");
    ASSERT_EQ(mkdir(first.workDir.c_str(), 0755), 0);
    vrip::Rip(f, first);

    const ProgramRun withThread = vrip::Rip(f, threaded);
    const ProgramRun withoutThread = vrip::Rip(f, single);
    EXPECT_EQ(withThread.exitStatus, c.exitStatus) << withThread.output;
    EXPECT_EQ(withoutThread.exitStatus, c.exitStatus) << withoutThread.output;
    EXPECT_EQ(withoutThread.output, withThread.output);
    EXPECT_EQ(testsupport::Count(vrip::ReadFileText(refused), "refused\n"), c.trackStarts);
    const auto threadedFiles = testsupport::FolderFiles(threadedDir);
    ASSERT_FALSE(threadedFiles.empty());
    EXPECT_TRUE(testsupport::FolderFiles(singleDir) == threadedFiles);
}

const std::vector<std::string> kGame = {"/1", "/NAME=Game"};

std::vector<std::string> With(std::vector<std::string> arguments, const std::string& option) {
    arguments.push_back(option);
    return arguments;
}

INSTANTIATE_TEST_SUITE_P(
    Rip, SingleThread,
    testing::Values(
        SingleThreadCase{"WavAndIso", [] { return rip::AudioDataAudio(); }, kGame, 0, 3},
        // The data track of this flavour gets no file and no thread.
        SingleThreadCase{"Mp3", [] { return rip::AudioDataAudio(vrip::Fill::Tone); }, With(kGame, "/MP3"), 0, 2},
        SingleThreadCase{"Ape", [] { return rip::AudioDataAudio(vrip::Fill::Tone); }, With(kGame, "/APE"), 0, 3},
        SingleThreadCase{"ReadError", [] { return rip::OneTrack(TrackKind::Audio, 600, "read-error = 500 3/11/00\n"); },
                         kGame, 1, 1},
        SingleThreadCase{"FullDisk", [] { return rip::OneTrack(TrackKind::Audio, 600, ""); }, kGame, 1, 1, 100000}),
    [](const testing::TestParamInfo<SingleThreadCase>& info) { return std::string(info.param.name); });

}  // namespace

// The program as `make install` leaves it: installed into a scratch folder
// (DESTDIR) with `cmake --install --strip`, then run from there, from an empty
// folder, with no library path into the build folder. What it needs at run
// time besides the system's libraries travels inside it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/console_text.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_files.h"
#include "tests/support/virtual_rip.h"

namespace {

using testsupport::FolderNames;
using testsupport::FolderTree;
using testsupport::ReadFileBytes;
using testsupport::ReadFileText;
using testsupport::ScratchDir;

const std::string kBinary = "/usr/local/bin/orvex";
const std::string kManPage = "/usr/local/share/man/man1/orvex.1";

// The program named as a shell would find it on PATH; empty when it is not there.
std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// `cmake --install` of this build's orvex component, as `make install` runs it
// (stripped, prefix /usr/local), below `destDir`.
ProgramRun Install(const std::string& destDir) {
    return RunProgram(
        {CMAKE_PROGRAM, "--install", BUILD_DIR, "--component", "orvex", "--prefix", "/usr/local", "--strip"}, "",
        {"DESTDIR=" + destDir});
}

struct Installed : ::testing::Test {
    ScratchDir stage;
    std::string program = stage.path() + kBinary;

    void SetUp() override {
        // Nothing may reach the build folder's libraries by the library path.
        unsetenv("LD_LIBRARY_PATH");
        ProgramRun run = Install(stage.path());
        ASSERT_EQ(run.exitStatus, 0) << run.output;
    }
};

std::uint64_t Little(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;) value = value << 8 | bytes[at + i];
    return value;
}

// The section names of a 64-bit little-endian ELF file; empty when the file
// is not one or its section table does not fit in it.
std::vector<std::string> SectionNames(const std::vector<std::uint8_t>& elf) {
    if (elf.size() < 64 || std::memcmp(elf.data(),
                                       "\x7f"
                                       "ELF\x02\x01",
                                       6) != 0)
        return {};
    const std::uint64_t tableAt = Little(elf, 0x28, 8);
    const std::uint64_t entrySize = Little(elf, 0x3A, 2);
    const std::uint64_t count = Little(elf, 0x3C, 2);
    const std::uint64_t namesIndex = Little(elf, 0x3E, 2);
    if (entrySize < 0x28 || namesIndex >= count || tableAt > elf.size() || count > (elf.size() - tableAt) / entrySize)
        return {};
    auto header = [&](std::uint64_t i) { return std::size_t(tableAt + i * entrySize); };
    const std::uint64_t namesAt = Little(elf, header(namesIndex) + 0x18, 8);
    const std::uint64_t namesSize = Little(elf, header(namesIndex) + 0x20, 8);
    if (namesAt > elf.size() || namesSize > elf.size() - namesAt) return {};
    std::vector<std::string> names;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t name = Little(elf, header(i), 4);
        if (name >= namesSize) return {};
        const char* text = reinterpret_cast<const char*>(elf.data() + namesAt + name);
        names.emplace_back(text, strnlen(text, std::size_t(namesSize - name)));
    }
    return names;
}

bool HasSymbolsOrDebugInformation(const std::vector<std::string>& sections) {
    for (const std::string& name : sections)
        if (name == ".symtab" || name.rfind(".debug_", 0) == 0) return true;
    return false;
}

bool Holds(const std::vector<std::uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

TEST_F(Installed, PutsTheProgramAndItsManualPageInPlaceAndNothingElse) {
    const std::vector<std::string> expected = {
        "usr",
        "usr/local",
        "usr/local/bin",
        "usr/local/bin/orvex",
        "usr/local/share",
        "usr/local/share/man",
        "usr/local/share/man/man1",
        "usr/local/share/man/man1/orvex.1",
    };
    EXPECT_EQ(FolderTree(stage.path()), expected);
    struct stat info {};
    ASSERT_EQ(stat(program.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(ReadFileText(stage.path() + kManPage), ReadFileText(MAN_PAGE));
}

TEST_F(Installed, ProgramIsStripped) {
    const std::vector<std::string> built = SectionNames(ReadFileBytes(ORVEX_BIN));
    const std::vector<std::string> installed = SectionNames(ReadFileBytes(program));
    ASSERT_FALSE(built.empty());
    ASSERT_FALSE(installed.empty());
    // The build's own copy keeps what the installed one must not have: the
    // check below can see it.
    EXPECT_TRUE(HasSymbolsOrDebugInformation(built));
    EXPECT_FALSE(HasSymbolsOrDebugInformation(installed));
}

// The layers it carries are built from the same sources with the same file
// prefix maps: neither the program nor any of them names where it was built.
TEST_F(Installed, ProgramNamesNeitherTheSourceNorTheBuildFolder) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(program);
    ASSERT_FALSE(bytes.empty());
    EXPECT_FALSE(Holds(bytes, SOURCE_DIR "/")) << SOURCE_DIR;
    EXPECT_FALSE(Holds(bytes, BUILD_DIR)) << BUILD_DIR;
    for (const char* layer : {SG_LAYER, APE_LIBRARY})
        EXPECT_FALSE(Holds(ReadFileBytes(layer), SOURCE_DIR "/")) << layer;
}

TEST_F(Installed, HelpFromAnEmptyFolder) {
    const ScratchDir empty;
    const ScratchDir cache;
    const ProgramRun run = RunProgram({program, "/?"}, "", {"XDG_CACHE_HOME=" + cache.path()}, empty.path());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, testsupport::Golden("session/help.golden"));
    EXPECT_TRUE(FolderNames(empty.path()).empty());
    EXPECT_TRUE(FolderNames(cache.path()).empty()) << "the help text loads nothing";
}

// The internal layer comes out of the installed program into the private
// folder, byte for byte the layer this build made.
TEST_F(Installed, CarriesTheInternalLayer) {
    const ScratchDir empty;
    const ScratchDir cache;
    // Whether this machine has a drive decides the rest of the run, not the layer.
    const ProgramRun run = RunProgram({program, "/DEVICES"}, "", {"XDG_CACHE_HOME=" + cache.path()}, empty.path());
    EXPECT_NE(run.output.find("ASPI Manager (libaspi-sg.so) successfully loaded...\r\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Scanning for installed CD-ROM Devices...\r\n"), std::string::npos) << run.output;
    const std::vector<std::uint8_t> written = ReadFileBytes(cache.path() + "/orvex/libaspi-sg.so");
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(written == ReadFileBytes(SG_LAYER));
}

// An APE rip of the demo disc through the system layer, whose folder holds
// that layer alone: the installed program writes the same image as the
// built one, with the APE library it carries.
TEST_F(Installed, RipsTheDemoDiscLikeTheBuiltProgram) {
    const ScratchDir layerOnly;
    ASSERT_TRUE(testsupport::WriteFileBytes(layerOnly.File("libwnaspi32.so"), ReadFileBytes(VIRTUAL_LAYER)));
    vrip::DiscFixture installedRip(vrip::DemoDisc{MAKE_DEMO_DISC});
    vrip::DiscFixture builtRip(vrip::DemoDisc{MAKE_DEMO_DISC});
    ASSERT_EQ(installedRip.error, "");
    ASSERT_EQ(builtRip.error, "");

    vrip::RipCall call;
    call.arguments = {"/1", "/APE"};
    const ProgramRun installed = vrip::RipWith({program, layerOnly.path()}, installedRip, call);
    const ProgramRun built = vrip::RipWith({ORVEX_BIN, ORVEX_LIB_DIR}, builtRip, call);
    ASSERT_EQ(installed.exitStatus, 0) << installed.output;
    ASSERT_EQ(built.exitStatus, 0) << built.output;
    EXPECT_EQ(testsupport::Placeheld(installed.output, {{installedRip.cache, "<cache>"}}),
              testsupport::Placeheld(built.output, {{builtRip.cache, "<cache>"}}));

    const auto files = testsupport::FolderFiles(installedRip.ripDir);
    EXPECT_EQ(files.count("Deden no Den (J)/01 Deden no Den (J).ape"), 1u);
    for (const auto& [file, written] : files) {
        if (file.find('/') != std::string::npos) {
            EXPECT_FALSE(written.empty()) << file;
        }
    }
    EXPECT_TRUE(files == testsupport::FolderFiles(builtRip.ripDir));
    const std::vector<std::uint8_t> library = ReadFileBytes(installedRip.cache + "/orvex/libMACDll.so");
    ASSERT_FALSE(library.empty());
    EXPECT_TRUE(library == ReadFileBytes(APE_LIBRARY));
}

TEST_F(Installed, ManualPageRenders) {
    const std::string man = FindOnPath("man");
    if (man.empty()) GTEST_SKIP() << "man is not installed";
    const ProgramRun run =
        RunProgram({man, "-l", stage.path() + kManPage}, "", {"MANPAGER=cat", "PAGER=cat", "MANWIDTH=80"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output.rfind("ORVEX(1)", 0), 0u) << run.output.substr(0, 200);
    for (const char* heading : {"SYNOPSIS", "OPTIONS", "THE IMAGE FOLDER", "EXIT STATUS", "FILES", "EXAMPLES"})
        EXPECT_NE(run.output.find(std::string("\n") + heading + "\n"), std::string::npos) << heading;
    EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
}

// groff, asked for every warning, finds nothing to say about the page.
TEST(ManualPage, GroffFindsNoFault) {
    const std::string groff = FindOnPath("groff");
    if (groff.empty()) GTEST_SKIP() << "groff is not installed";
    const ProgramRun run = RunProgram({groff, "-ww", "-z", "-man", MAN_PAGE});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, "");
}

// Every option of the help text is described in the manual page, as the tag
// of an entry of its option list.
TEST(ManualPage, DescribesEveryOptionOfTheHelpText) {
    const std::string help = testsupport::Golden("session/help.golden");
    const std::string page = ReadFileText(MAN_PAGE);
    ASSERT_FALSE(page.empty());
    std::vector<std::string> options;
    for (std::size_t line = help.find("\r\n/"); line != std::string::npos; line = help.find("\r\n/", line + 2)) {
        const std::size_t end = help.find_first_of(" =", line + 2);
        options.push_back(help.substr(line + 2, end - line - 2));
    }
    ASSERT_FALSE(options.empty());
    EXPECT_EQ(options.front(), "/1-8");
    EXPECT_NE(std::find(options.begin(), options.end(), "/FORCERIP"), options.end());
    for (std::string option : options) {
        if (option == "/1-8") option = "/1";
        bool described = false;
        for (const char* macro : {"\n.B ", "\n.BI ", "\n.BR "})
            described = described || page.find(macro + option) != std::string::npos;
        EXPECT_TRUE(described) << option;
    }
}

// The targets a build command of `make <goal>` would build in this build
// folder: each "cmake --build" line `make -n` shows for the goal, run in turn
// with make's own -n, lists every target in reach ("Built target X"), built
// or not. Nothing is built. Empty when this build folder is not made with
// Unix Makefiles, whose dry run this reads.
std::vector<std::string> TargetsMakeWouldBuild(const std::string& goal, std::string& failure) {
    std::vector<std::string> targets;
    if (!testsupport::PathExists(std::string(BUILD_DIR) + "/Makefile")) {
        failure = "the build folder is not made with Unix Makefiles";
        return targets;
    }
    const std::string make = FindOnPath("make");
    if (make.empty()) {
        failure = "make is not installed";
        return targets;
    }
    const ProgramRun plan =
        RunProgram({make, "-n", "-s", "-C", SOURCE_DIR, goal, std::string("BUILD=") + BUILD_DIR, "JOBS=1"});
    if (plan.exitStatus != 0) {
        failure = "make -n " + goal + ": " + plan.output;
        return targets;
    }
    std::size_t commands = 0;
    for (std::size_t at = 0; at < plan.output.size();) {
        std::size_t end = plan.output.find('\n', at);
        if (end == std::string::npos) end = plan.output.size();
        const std::string line = plan.output.substr(at, end - at);
        at = end + 1;
        if (line.rfind("cmake --build ", 0) != 0) continue;
        ++commands;
        std::vector<std::string> words;
        for (std::size_t w = 0; w < line.size();) {
            const std::size_t space = line.find(' ', w);
            const std::size_t stop = space == std::string::npos ? line.size() : space;
            if (stop > w) words.push_back(line.substr(w, stop - w));
            w = stop + 1;
        }
        words[0] = CMAKE_PROGRAM;
        words.insert(words.end(), {"--", "-n"});
        const ProgramRun dry = RunProgram(words);
        if (dry.exitStatus != 0) {
            failure = line + " -- -n: " + dry.output;
            return targets;
        }
        const std::string built = "Built target ";
        for (std::size_t found = dry.output.find(built); found != std::string::npos;
             found = dry.output.find(built, found + 1)) {
            const std::size_t start = found + built.size();
            const std::size_t stop = dry.output.find_first_of("\"'\n", start);
            targets.push_back(dry.output.substr(start, stop - start));
        }
    }
    if (commands == 0) failure = "make -n " + goal + " shows no cmake --build line:\n" + plan.output;
    return targets;
}

// The first command on a fresh machine is quick: `make demo` builds orvex
// (and the layers and library it carries) and the demo-disc writer, and no
// test program, benchmark or fuzz target; `make test` builds those.
TEST(MakeGoals, DemoBuildsOnlyWhatTheDemoNeeds) {
    std::string failure;
    const std::vector<std::string> demo = TargetsMakeWouldBuild("demo", failure);
    if (failure == "the build folder is not made with Unix Makefiles") GTEST_SKIP() << failure;
    ASSERT_EQ(failure, "");
    const auto has = [](const std::vector<std::string>& targets, const std::string& name) {
        return std::find(targets.begin(), targets.end(), name) != targets.end();
    };
    for (const char* needed : {"orvex", "make-demo-disc", "aspi_virtual", "MACDll"})
        EXPECT_TRUE(has(demo, needed)) << needed;
    for (const std::string& target : demo) {
        const bool test = target.ends_with("_tests") || target.starts_with("orvex_test") ||
                          target.find("testlayer") != std::string::npos || target.starts_with("bench") ||
                          target.find("fuzz") != std::string::npos;
        EXPECT_FALSE(test) << target << " is built by make demo";
    }
    const std::vector<std::string> test = TargetsMakeWouldBuild("test", failure);
    ASSERT_EQ(failure, "");
    EXPECT_TRUE(has(test, "install_tests"));
    EXPECT_TRUE(has(test, "orvex"));
}

}  // namespace

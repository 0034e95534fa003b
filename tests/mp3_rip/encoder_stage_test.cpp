// Loading the MP3 encoder at the start of a run: the verifying and version
// lines before the drive is looked for, and a library that does not load or
// lacks LAME's functions ending the run through its cleanup. The test build
// of the program (orvex_lame_seam) is told which library to load.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "lame/lame_enc.h"
#include "tests/mp3_rip/mp3_rip_support.h"

namespace {

using vrip::DiscFixture;
using vrip::TrackKind;

constexpr const char* kLameVariable = "ORVEX_TEST_LAME_LIBRARY=";
constexpr const char* kAbsentLibrary = "libmp3lame-absent.so.0";

// What the dynamic loader itself says of loading `name` and then looking up
// `symbol` in it (nothing when both work).
std::string LoaderText(const char* name, const char* symbol) {
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return dlerror();
    dlerror();
    const bool found = dlsym(library, symbol) != nullptr;
    const std::string text = found ? "" : dlerror();
    dlclose(library);
    return text;
}

// LAME's own version, as its library reports it.
std::string LameEngineVersion() {
    struct Version {
        int major, minor, alpha, beta, psyMajor, psyMinor, psyAlpha, psyBeta;
        const char* features;
    };
    void* library = dlopen("libmp3lame.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return "";
    auto query = reinterpret_cast<void (*)(Version*)>(dlsym(library, "get_lame_version_numerical"));
    Version version{};
    if (query != nullptr) query(&version);
    dlclose(library);
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", version.major, version.minor);
    return text;
}

// A report as one line again: the re-flow's breaks become the blanks they replaced.
std::string Unflowed(const std::string& text, std::size_t* longestLine) {
    std::string line;
    std::string joined;
    *longestLine = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        line = text.substr(at, stop - at);
        *longestLine = std::max(*longestLine, line.size());
        joined += (joined.empty() ? "" : " ") + line;
        at = end == std::string::npos ? text.size() : end + 2;
    }
    return joined;
}

TEST(Mp3Load, VerifyingAndVersionLinesBeforeTheDriveScan) {
    DiscFixture f(mp3rip::Disc({TrackKind::Audio}));
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game", "/MP3"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const std::string engine = LameEngineVersion();
    ASSERT_NE(engine, "");
    char adapter[16];
    std::snprintf(adapter, sizeof adapter, "%u.%02u", kInterfaceMajor, kInterfaceMinor);
    const std::regex lines(std::string("ASPI Manager \\(libwnaspi32\\.so\\) successfully loaded\\.\\.\\.\r\n\r\n"
                                       "Verifying LAME MP3 Encoding Support\\.\\.\\.\r\n"
                                       "LAME MP3 Library version ") +
                           std::regex_replace(adapter, std::regex("\\."), "\\.") + " \\[Engine " +
                           std::regex_replace(engine, std::regex("\\."), "\\.") +
                           "\\] \\(([1-9]|1[0-2])/([1-9]|[12][0-9]|3[01])/(19|20)[0-9][0-9]\\) "
                           "has been loaded\\.\\.\\.\r\n\r\n"
                           "Scanning for installed CD-ROM Devices");
    EXPECT_TRUE(std::regex_search(run.output, lines)) << run.output;
}

struct LoadFailure {
    const char* name;
    const char* library;
    const char* message;  // followed by " : " and the loader's text
};
void PrintTo(const LoadFailure& c, std::ostream* os) { *os << c.name; }

class Mp3LoadFailure : public testing::TestWithParam<LoadFailure> {};

TEST_P(Mp3LoadFailure, ReportedWithTheLoadersTextAndTheRunEnds) {
    const LoadFailure& c = GetParam();
    DiscFixture f(mp3rip::Disc({TrackKind::Audio}));
    ASSERT_EQ(f.error, "");
    const std::string log = f.dir.File("commands.log");
    vrip::OrvexCall call;
    call.arguments = {"/1", "/NAME=Game", "/MP3"};
    call.workDir = f.ripDir;
    call.environment = {std::string(kLameVariable) + c.library};
    call.commandLog = log;
    const ProgramRun run = vrip::RunOrvexWith(vrip::OrvexPaths{ORVEX_SEAM_BIN, ORVEX_LIB_DIR}, f.disc, call);
    EXPECT_EQ(run.exitStatus, 1);

    const std::string loader = LoaderText(c.library, "lame_init");
    ASSERT_NE(loader, "");
    const std::string verifying =
        "ASPI Manager (libwnaspi32.so) successfully loaded...\r\n\r\n"
        "Verifying LAME MP3 Encoding Support...\r\n";
    const std::size_t at = run.output.find(verifying);
    ASSERT_NE(at, std::string::npos) << run.output;
    // The message is the last thing the run prints, one report re-flowed to 80 columns.
    const std::string report = run.output.substr(at + verifying.size());
    ASSERT_GE(report.size(), 2u);
    EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
    std::size_t longest = 0;
    EXPECT_EQ(Unflowed(report.substr(0, report.size() - 2), &longest), std::string(c.message) + " : " + loader);
    EXPECT_LE(longest, 80u);
    // No drive was looked at and no image folder made.
    EXPECT_TRUE(vrip::ReadCommandLog(log).empty());
    EXPECT_TRUE(testsupport::FolderNames(f.ripDir).empty());
}

INSTANTIATE_TEST_SUITE_P(Rip, Mp3LoadFailure,
                         testing::Values(LoadFailure{"LibraryMissing", kAbsentLibrary,
                                                     "Error: Cannot load LAME MP3 Library (libmp3lame-absent.so.0)"},
                                         // A library that loads but is not LAME.
                                         LoadFailure{"NotLame", "libm.so.6",
                                                     "Error: Unable to obtain required LAME interfaces"}),
                         [](const testing::TestParamInfo<LoadFailure>& info) { return std::string(info.param.name); });

// The encoder is loaded only for MP3 output: a plain rip never looks for it.
TEST(Mp3Load, PlainRipDoesNotNeedTheLibrary) {
    DiscFixture f(mp3rip::Disc({TrackKind::Mode1, TrackKind::Audio}));
    ASSERT_EQ(f.error, "");
    vrip::RipCall call;
    call.arguments = {"/1", "/NAME=Game"};
    call.environment = {std::string(kLameVariable) + kAbsentLibrary};
    call.program = ORVEX_SEAM_BIN;
    const ProgramRun run = vrip::Rip(f, call);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output.find("LAME"), std::string::npos);
    EXPECT_EQ(
        testsupport::FolderNames(f.ripDir + "/Game"),
        (std::vector<std::string>{"01 Game.iso", "02 Game.wav", "Game.cue", "Game.json", "Game.log", "Game.toc"}));
}

// The program itself reads no environment variable: only its test build
// takes another library.
TEST(Mp3Load, TheProgramIgnoresTheTestBuildsVariable) {
    DiscFixture f(mp3rip::Disc({TrackKind::Audio}));
    ASSERT_EQ(f.error, "");
    vrip::RipCall call;
    call.arguments = {"/1", "/NAME=Game", "/MP3"};
    call.environment = {std::string(kLameVariable) + kAbsentLibrary};
    const ProgramRun run = vrip::Rip(f, call);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(mp3rip::CheckMp3(f.ImageFile("Game", "01 Game.mp3"), f.disc.spec.tracks[0].sectors, 2), "");
}

}  // namespace

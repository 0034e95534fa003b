// What the program asks of the MAC APE library, seen from the library's
// side: the test build of orvex carries a stand-in library that records
// every call and fails the calls it is told to, or a broken library, or none.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ape_rip/ape_rip_support.h"

namespace {

using aperip::LibraryPath;
using vrip::DiscFixture;

// The banner printed before the library check; every expected library message is matched right
// after it.
const std::string kVerifying = "Verifying APE Encoding Support...\n";

// A fresh fixture's private folder lacks the library, so each run first reports it missing and
// then extracts it to that path.
std::string NotPresent(const std::string& path) {
    return "Error: The required MAC APE Library '" + path + "' is not present\nExtract: " + path + "\n";
}

// Data first, then audio tracks of 60, 27 and 1 sectors.
vrip::DiscSpec CallsDisc() {
    using vrip::TrackKind;
    // Track starts plus the end sector give lengths 300, 60, 27 and 1. Sixty is two 27-sector
    // chunks plus 6, 27 is one exact chunk, and 1 is a lone remainder.
    vrip::DiscSpec spec =
        vrip::ExactLayout({0, 300, 360, 387, 388},
                          {TrackKind::Mode1, TrackKind::Audio, TrackKind::Audio, TrackKind::Audio}, vrip::Fill::Tone);
    spec.name = "Calls";
    return spec;
}

// The run's result together with the spy's log lines, one per library call, in call order.
struct SpyRun {
    ProgramRun run;
    std::vector<std::string> calls;
};

// A run of the test build carrying `library` as "#109", with APE_SPY_FAIL set to `fail`.
SpyRun RunCarrying(const DiscFixture& f, const std::string& library, const std::vector<std::string>& arguments,
                   const std::string& fail = "") {
    // The spy appends to its log, so a log left by an earlier run on the same fixture would add
    // its calls here.
    const std::string log = f.dir.File("calls.log");
    std::remove(log.c_str());
    vrip::RipCall call;
    call.program = APE_RIP_CARRYING;
    call.arguments = arguments;
    // APE_SPY_FAIL is always set; an empty value makes the spy's FailCode answer 0 for every call.
    call.environment = {"APE_RIP_RESOURCE=" + library, "APE_SPY_LOG=" + log, "APE_SPY_FAIL=" + fail};
    SpyRun spy{vrip::Rip(f, call), {}};
    const std::string text = vrip::ReadFileText(log);
    // Splits the log at each newline; the spy's Log ends every line with one.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        spy.calls.push_back(text.substr(at, end - at));
    return spy;
}

// max is the track's bytes at 2352 per sector: 60 sectors give max=141120. The format is stereo,
// 16-bit, 44100 Hz, 176400 bytes a second and 4 bytes a block, with no header data.
std::string StartCall(const std::string& file, std::uint32_t sectors, int level) {
    return "start '" + file + "' max=" + std::to_string(sectors * 2352) + " level=" + std::to_string(level) +
           " header=none/-1 format=1,2,44100,176400,4,16,0";
}

// The data of a track as the extraction hands it on: chunks of 27 sectors, then the rest.
void AddCalls(std::vector<std::string>& calls, std::uint32_t sectors) {
    // 27 sectors are 63504 bytes, so 60 sectors give two adds of 63504 and one of 6 × 2352 =
    // 14112.
    for (; sectors >= 27; sectors -= 27) calls.push_back("add 63504");
    if (sectors > 0) calls.push_back("add " + std::to_string(sectors * 2352));
}

// One create before the first track and one destroy after the last. Each audio track gets its own
// start, adds and finish, and the data track makes no call; "high" is level 3000.
TEST(ApeRipCalls, OneCompressorServesEveryAudioTrackInTurn) {
    DiscFixture f(CallsDisc());
    ASSERT_EQ(f.error, "");
    const SpyRun spy = RunCarrying(f, APE_RIP_SPY, {"/1", "/NAME=Calls", "/APELEVEL=high"});
    ASSERT_EQ(spy.run.exitStatus, 0) << spy.run.output;
    EXPECT_NE(spy.run.output.find(kVerifying + NotPresent(LibraryPath(f)) +
                                  "MAC APE Library version   17 has been loaded...\r\n\r\n"),
              std::string::npos)
        << spy.run.output;
    std::vector<std::string> expected = {"create"};
    const std::uint32_t sectors[] = {60, 27, 1};
    for (std::size_t i = 0; i < 3; ++i) {
        // i + 2 names tracks 02 to 04, because track 01 is the data track.
        expected.push_back(StartCall("0" + std::to_string(i + 2) + " Calls.ape", sectors[i], 3000));
        AddCalls(expected, sectors[i]);
        expected.push_back("finish tail=none/0/0");
    }
    expected.push_back("destroy");
    EXPECT_EQ(spy.calls, expected);
    // The loop itself writes nothing into an APE track's file: the stand-in
    // library leaves each one empty, as it created it.
    EXPECT_EQ(testsupport::FolderNames(f.ripDir + "/Calls"),
              (std::vector<std::string>{"01 Calls.iso", "02 Calls.ape", "03 Calls.ape", "04 Calls.ape", "Calls.cue",
                                        "Calls.json", "Calls.log", "Calls.toc"}));
    for (const char* name : {"02 Calls.ape", "03 Calls.ape", "04 Calls.ape"})
        EXPECT_TRUE(vrip::ReadFileBytes(f.ImageFile("Calls", name)).empty()) << name;
}

// /TRACK=1 rips only the data track: the compressor is still created and destroyed, but no stream
// starts.
TEST(ApeRipCalls, DataTrackAloneCreatesAndDestroysWithoutStarting) {
    DiscFixture f(CallsDisc());
    ASSERT_EQ(f.error, "");
    const SpyRun spy = RunCarrying(f, APE_RIP_SPY, {"/1", "/NAME=Calls", "/APE", "/TRACK=1"});
    ASSERT_EQ(spy.run.exitStatus, 0) << spy.run.output;
    EXPECT_EQ(spy.calls, (std::vector<std::string>{"create", "destroy"}));
    EXPECT_TRUE(vrip::ReadFileBytes(f.ImageFile("Calls", "01 Calls.iso")) == vrip::StoredTrackBytes(f.disc, 0));
    EXPECT_NE(spy.run.output.find("Overall Progress: 100.0% (1/1 tracks)"), std::string::npos);
}

struct RefusalCase {
    const char* fail;
    const char* message;
    std::vector<std::string> calls;  // after create and the first start
};

// A refusal stops the rip at once; the compressor is destroyed whatever state it is in.
TEST(ApeRipCalls, EveryRefusalOfTheLibraryStopsTheRip) {
    DiscFixture f(CallsDisc());
    ASSERT_EQ(f.error, "");
    // Plain /APE uses level 2000, and the first start is always track 02 with its 60 sectors.
    const std::string start = StartCall("02 Calls.ape", 60, 2000);
    // For add=1001 the first add fails, so only one add is logged. For finish=1009 all three adds
    // of track 02 succeed first.
    const RefusalCase cases[] = {
        {"start=1003", "Error: Failed to open APE encoding stream (1003)\r\n", {"destroy"}},
        {"add=1001", "Error: APE encoding failure (1001)\r\n", {"add 63504", "destroy"}},
        {"finish=1009",
         "Error: APE encoding finalization failed (1009)\r\n",
         {"add 63504", "add 63504", "add 14112", "finish tail=none/0/0", "destroy"}},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.fail);
        const SpyRun spy = RunCarrying(f, APE_RIP_SPY, {"/1", "/NAME=Calls", "/APE"}, c.fail);
        EXPECT_EQ(spy.run.exitStatus, 1);
        EXPECT_TRUE(spy.run.output.ends_with(c.message)) << spy.run.output;
        std::vector<std::string> expected = {"create", start};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(spy.calls, expected);
    }
}

// A failed create returns no handle, so nothing is destroyed. The run ends right after the
// "loaded" line, before any drive is scanned.
TEST(ApeRipCalls, CompressorNotCreatedEndsTheRunBeforeTheDrive) {
    DiscFixture f(CallsDisc());
    ASSERT_EQ(f.error, "");
    const SpyRun spy = RunCarrying(f, APE_RIP_SPY, {"/1", "/NAME=Calls", "/APE"}, "create=2000");
    EXPECT_EQ(spy.run.exitStatus, 1);
    EXPECT_TRUE(
        spy.run.output.ends_with("MAC APE Library version   17 has been loaded...\r\n\r\n"
                                 "Error: Failed to create the APE encoder (2000)\r\n"))
        << spy.run.output;
    EXPECT_EQ(spy.calls, std::vector<std::string>{"create"});
}

struct LoadCase {
    const char* what;
    // Per the field comment, an empty value carries none.
    std::string library;  // carried as "#109"; empty: none carried
    bool written;         // whether the private folder then holds it
    std::string report;   // as composed, before the re-flow
};

TEST(ApeRipCalls, LibraryThatCannotBeUsedEndsTheRunBeforeTheDrive) {
    DiscFixture f(CallsDisc());
    ASSERT_EQ(f.error, "");
    // A text file carried as the library, so the load itself fails.
    const std::string notLibrary = f.dir.File("not-a-library.so");
    FILE* out = fopen(notLibrary.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fputs("This is text, not a shared library.\n", out);
    fclose(out);
    // The dlopen-style message after "Cannot load" varies, so only the prefix is compared; in the
    // last case nothing is carried, so ENOENT is reported and no file is written.
    const LoadCase cases[] = {
        {"lacks an entry point", APE_RIP_SPY_WITHOUT_FINISH, true,
         std::string("Error: Unable to obtain required MAC interfaces : ") + std::strerror(ENOSYS) + "\r\n"},
        {"is no library", notLibrary, true, "Error: Cannot load MAC APE Library (" + LibraryPath(f) + ") : "},
        {"is not carried", "", false, std::string("Error: Cannot find resource : ") + std::strerror(ENOENT) + "\r\n"},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the kept library makes every case start from "not present", which the assertion
        // below needs.
        std::remove(LibraryPath(f).c_str());
        const SpyRun spy = RunCarrying(f, c.library, {"/1", "/NAME=Calls", "/APE"});
        EXPECT_EQ(spy.run.exitStatus, 1);
        const std::string tail = vrip::From(spy.run.output, kVerifying);
        ASSERT_TRUE(tail.starts_with(kVerifying + NotPresent(LibraryPath(f)))) << spy.run.output;
        // Unflowed gives the report as composed, before the re-flow. The checks below require
        // exactly one line ending in "\r\n".
        const std::string report = aperip::Unflowed(tail.substr(kVerifying.size() + NotPresent(LibraryPath(f)).size()));
        EXPECT_TRUE(report.starts_with(c.report)) << report;
        EXPECT_TRUE(report.ends_with("\r\n")) << report;
        EXPECT_EQ(report.find("\r\n"), report.size() - 2) << report;
        // The carried bytes reach the private folder even when they cannot be loaded.
        if (c.written) EXPECT_EQ(vrip::ReadFileBytes(LibraryPath(f)), vrip::ReadFileBytes(c.library));
        else EXPECT_FALSE(vrip::PathExists(LibraryPath(f)));
        // No case ever reaches a library call.
        EXPECT_EQ(spy.calls, std::vector<std::string>{});
    }
}

}  // namespace

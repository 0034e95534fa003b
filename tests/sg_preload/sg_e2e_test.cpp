// Whole runs of the built program through its internal layer, the path of
// every user with a drive: open("/dev/srN") and ioctl(SG_IO), answered by
// the preloaded stand-in from the virtual drive. Each run is repeated through
// /SYSTEMASPI on the same disc and profile; both must give the same console
// text after the layer is loaded and the same files, byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/virtual_rip.h"

namespace {

using vrip::DiscFixture;
using vrip::TrackKind;

using Files = std::map<std::string, std::vector<std::uint8_t>>;

constexpr char kScanning[] = "Scanning for installed CD-ROM Devices...\r\n";

struct RouteRun {
    ProgramRun run;
    Files files;
    double seconds = 0;
};

// The program without /SYSTEMASPI, its nodes served by the stand-in, in a
// fresh folder beside the disc.
RouteRun ThroughNodes(const DiscFixture& f, const std::vector<std::string>& arguments,
                      const std::vector<std::string>& moreEnvironment = {}, const char* program = ORVEX_BIN) {
    const std::string work = f.dir.File("through-sg");
    std::filesystem::create_directory(work);
    std::vector<std::string> command = {program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment = {"XDG_CACHE_HOME=" + f.cache, std::string("LD_PRELOAD=") + SG_PRELOAD,
                                            "ORVEX_SG_PRELOAD_DISC=" + f.disc.cuePath};
    environment.insert(environment.end(), moreEnvironment.begin(), moreEnvironment.end());
    RouteRun r;
    const auto start = std::chrono::steady_clock::now();
    r.run = RunProgram(command, "", environment, work);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.files = testsupport::FolderFiles(work);
    return r;
}

RouteRun ThroughSystemAspi(const DiscFixture& f, const std::vector<std::string>& arguments,
                           const char* program = ORVEX_BIN) {
    const std::string work = f.dir.File("through-aspi");
    std::filesystem::create_directory(work);
    vrip::RipCall call;
    call.arguments = arguments;
    call.workDir = work;
    call.program = program;
    RouteRun r;
    r.run = vrip::Rip(f, call);
    r.files = testsupport::FolderFiles(work);
    return r;
}

// The console up to the layer (which names itself) and from the drive scan on.
struct Console {
    std::string banner, rest;
};

Console Split(const std::string& output) {
    const std::size_t loading = output.find("Initializing ");
    const std::size_t scan = output.find(kScanning);
    if (loading == std::string::npos || scan == std::string::npos) return Console{"", output};
    return Console{output.substr(0, loading), output.substr(scan)};
}

struct RouteCase {
    const char* name;
    bool demo;  // the demo disc; otherwise an audio, data, audio disc
    const char* profile;
    std::vector<std::string> arguments;
    int exitStatus;
    const char* shows;    // text the run must show, proving the profile was met
    double leastSeconds;  // how long the faults make the run take at least
    bool writesFiles;
    // Run by the test build with short command waits (2 s), the stand-in's
    // kernel giving up on a command after as long as that: a hung drive
    // shows each route's way out without the real 15 s.
    bool shortWaits = false;
};

// The stand-in's timeout in place of the layer's for the short-wait runs.
const char kShortKernelTimeout[] = "ORVEX_SG_PRELOAD_TIMEOUT_MS=2000";

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

vrip::DiscSpec AudioDataAudio(const std::string& profile) {
    vrip::DiscSpec spec = vrip::ExactLayout({0, 400, 700, 900}, {TrackKind::Audio, TrackKind::Mode1, TrackKind::Audio},
                                            vrip::Fill::Pattern);
    spec.name = "Source";
    spec.driveProfile = profile;
    return spec;
}

class SameAsSystemAspi : public testing::TestWithParam<RouteCase> {};

TEST_P(SameAsSystemAspi, ConsoleAndFilesByteForByte) {
    const RouteCase& c = GetParam();
    const DiscFixture f = c.demo ? DiscFixture(vrip::DemoDisc{MAKE_DEMO_DISC}) : DiscFixture(AudioDataAudio(c.profile));
    ASSERT_EQ(f.error, "");
    const char* program = c.shortWaits ? ORVEX_SHORT_WAITS_BIN : ORVEX_BIN;
    std::vector<std::string> kernel;
    if (c.shortWaits) kernel.push_back(kShortKernelTimeout);
    const RouteRun sg = ThroughNodes(f, c.arguments, kernel, program);
    const RouteRun aspi = ThroughSystemAspi(f, c.arguments, program);
    EXPECT_EQ(sg.run.exitStatus, c.exitStatus) << sg.run.output;
    EXPECT_EQ(aspi.run.exitStatus, c.exitStatus) << aspi.run.output;
    EXPECT_NE(sg.run.output.find(c.shows), std::string::npos) << sg.run.output;
    EXPECT_GE(sg.seconds, c.leastSeconds);

    const Console viaSg = Split(sg.run.output);
    const Console viaAspi = Split(aspi.run.output);
    EXPECT_EQ(viaSg.banner, viaAspi.banner);
    EXPECT_NE(viaSg.banner, "");
    EXPECT_EQ(viaSg.rest, viaAspi.rest);
    // The internal layer was the one loaded, not the system one.
    EXPECT_NE(sg.run.output.find("Initializing Internal ASPI Manager...\r\n"), std::string::npos) << sg.run.output;
    EXPECT_NE(
        sg.run.output.find("ASPI Manager (libaspi-sg.so) successfully loaded...\r\n\r\n" + std::string(kScanning)),
        std::string::npos)
        << sg.run.output;

    EXPECT_EQ(sg.files.empty(), !c.writesFiles);
    EXPECT_EQ(sg.files.size(), aspi.files.size());
    for (const auto& [name, bytes] : aspi.files) {
        auto same = sg.files.find(name);
        ASSERT_NE(same, sg.files.end()) << name;
        EXPECT_TRUE(same->second == bytes) << name << ": " << same->second.size() << " bytes, " << bytes.size();
    }
}

const char kRecoveryNote[] = "Note: Unreadable data sector(s) near Post-gap or Lead-out area were zeroed out\r\n";

// Track 1 is stored from 0 to 174, the data track from 400 to 549 (track 3's
// pregap starts at 550).
INSTANTIATE_TEST_SUITE_P(
    Rips, SameAsSystemAspi,
    testing::Values(
        RouteCase{"DemoDisc", true, "", {"/1"}, 0, "\r\nDrive ID #1 was selected... Continuing...\r\n", 0, true},
        RouteCase{"DemoDiscRawData", true, "", {"/1", "/RAW", "/SPEED=max"}, 0, "Deden no Den", 0, true},
        RouteCase{"ReadErrorsRecovered",
                  false,
                  "read-error = 540 3/11/00\nread-error = 545-546 3/11/00 x1\n",
                  {"/1", "/NAME=Game"},
                  0,
                  kRecoveryNote,
                  0,
                  true},
        RouteCase{"ReadErrorEndsTheRun",
                  false,
                  "read-error = 100 3/11/00\n",
                  {"/1", "/NAME=Game"},
                  1,
                  "\r\nRead Error: Unrecovered read error\r\n",
                  0,
                  true},
        // A read the drive ends short is a failed read: read again, or the end of the rip.
        RouteCase{"ShortReadRecovered",
                  false,
                  "short-read = 100 x1\n",
                  {"/1", "/NAME=Game"},
                  0,
                  "\r\nRecovered: LBA 000081 to 000107 after 1 re-read\r\n",
                  0,
                  true},
        RouteCase{"ShortReadEndsTheRun",
                  false,
                  "short-read = 100\n",
                  {"/1", "/NAME=Game"},
                  1,
                  "\r\nRead Error: The drive sent fewer bytes than the command asked for\r\n",
                  0,
                  true},
        // Padded with zeros and called whole: the raw sectors' check finds it.
        RouteCase{"ZeroFilledRawSectorsReadAgain",
                  false,
                  "zero-fill = 420 x1\n",
                  {"/1", "/NAME=Game", "/RAW"},
                  0,
                  "\r\nRecovered: LBA 000420 to 000426 after 1 re-read\r\n",
                  0,
                  true},
        // A drive that knows neither READ HEADER nor READ CD, as QEMU's SCSI CD-ROM.
        RouteCase{"RefusedReadCdDataTrack",
                  false,
                  "refuse = READ_HEADER READ_CD\n",
                  {"/1", "/NAME=Game", "/TRACK=2"},
                  0,
                  "Notice: The drive refuses READ HEADER and READ CD; Data Track 02 is taken as Mode 1\r\n",
                  0,
                  true},
        RouteCase{"RefusedReadCdRaw",
                  false,
                  "refuse = READ_HEADER READ_CD\n",
                  {"/1", "/NAME=Game", "/RAW"},
                  1,
                  "\r\nError: This drive cannot read raw sectors (READ CD refused)\r\n",
                  0,
                  false},
        RouteCase{"BecomingReady",
                  false,
                  "tur = 3*2/04/01 ready\nlate = TEST_UNIT_READY 600 x2\nlate = START_STOP_UNIT 1500 x1\n",
                  {"/1", "/NAME=Game"},
                  0,
                  "Drive ID #1 was selected",
                  2.5,
                  true},
        RouteCase{"NoDisc", false, "tur = 2/3A/00\n", {"/1", "/NAME=Game"}, 1, "Medium not present", 0, false},
        // One wait through each route: the layer's timeout, and the transport's wait then the abort.
        RouteCase{"CommandThatNeverAnswers",
                  false,
                  "never = INQUIRY x1\n",
                  {"/1", "/NAME=Game"},
                  1,
                  "  1) Timeout or error scanning drive 0:0:0\r\n\r\nError: Drive 1 does not exist",
                  2,
                  false,
                  true}),
    [](const testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

// A node the user may not open: listed, then reported as the README says,
// and the next drive still usable.
TEST(UnopenableNode, ListedAsAnErrorAndTheNextDriveRips) {
    DiscFixture f(vrip::DemoDisc{MAKE_DEMO_DISC});
    ASSERT_EQ(f.error, "");
    const RouteRun run = ThroughNodes(
        f, {"/2"}, {"ORVEX_SG_PRELOAD_DISC=" + f.disc.cuePath + ":" + f.disc.cuePath, "ORVEX_SG_PRELOAD_DENIED=0"});
    EXPECT_EQ(run.run.exitStatus, 0) << run.run.output;
    EXPECT_NE(run.run.output.find(std::string(kScanning) +
                                  "\r\n"
                                  "  1) Timeout or error scanning drive 0:0:0\r\n"
                                  "Error: ATAPI/SCSI device not installed/detected\r\n"
                                  "  2) [1:] ORVEX   VIRTUAL CD-ROM  1.00 - 0:1:0 (Use /2 for this drive)\r\n"
                                  "\r\n"
                                  "Drive ID #2 was selected... Continuing...\r\n"),
              std::string::npos)
        << run.run.output;
    const std::string title = "Deden no Den (J)";
    EXPECT_TRUE(run.files.at(title + "/02 " + title + ".iso") == vrip::ReadFileBytes(f.disc.folder + "/02 Demo.iso"));
}

TEST(UnopenableNode, TheOnlyDriveCannotBeSelected) {
    DiscFixture f(vrip::DemoDisc{MAKE_DEMO_DISC});
    ASSERT_EQ(f.error, "");
    const RouteRun run = ThroughNodes(f, {"/1"}, {"ORVEX_SG_PRELOAD_DENIED=0"});
    EXPECT_EQ(run.run.exitStatus, 1);
    const std::string end = std::string(kScanning) +
                            "\r\n"
                            "  1) Timeout or error scanning drive 0:0:0\r\n"
                            "Error: ATAPI/SCSI device not installed/detected\r\n"
                            "\r\n"
                            "Error: Drive 1 does not exist or could not be selected\r\n";
    ASSERT_GE(run.run.output.size(), end.size());
    EXPECT_EQ(run.run.output.substr(run.run.output.size() - end.size()), end);
    EXPECT_TRUE(run.files.empty());
}

}  // namespace

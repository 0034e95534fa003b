// /IMAGE=: a disc image ripped through the virtual drive the program carries.
// What it writes and prints from the drive scan on is what the same disc
// gives through the system layer route; what goes wrong with the image is
// told in one line; the image's own files are never written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/support/virtual_rip.h"
#include "tests/virtual/fixtures.h"

namespace {

using vrip::DiscRoute;

const vrip::DemoDisc kDemo{MAKE_DEMO_DISC};

constexpr const char* kExclusive = "Error: Too many mutually exclusive parameters. Remove one or more\r\n";

std::string MakeFolder(const std::string& parent, const std::string& name) {
    const std::string path = parent + "/" + name;
    EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
    return path;
}

struct RouteRun {
    ProgramRun run;
    std::map<std::string, std::vector<std::uint8_t>> files;
};

// One run of the disc by a route, in a fresh folder of its own.
RouteRun RunByRoute(const vrip::VirtualDisc& disc, const vrip::ScratchDir& dir, DiscRoute route,
                    const std::vector<std::string>& arguments) {
    const std::string work = MakeFolder(dir.path(), route == DiscRoute::Image ? "by-image" : "by-system-layer");
    vrip::OrvexCall call;
    // The system layer's one drive is chosen by its number; an image's without one.
    if (route == DiscRoute::SystemAspi) call.arguments = {"/1"};
    call.arguments.insert(call.arguments.end(), arguments.begin(), arguments.end());
    call.route = route;
    call.workDir = work;
    call.environment = {"XDG_CACHE_HOME=" + dir.File("cache")};
    RouteRun r;
    r.run = vrip::RunOrvex(disc, call);
    r.files = testsupport::FolderFiles(work);
    return r;
}

// The two routes differ only in how the layer is started: from the drive
// scan on, the console and the files must be the same.
void ExpectSameAsSystemLayer(const vrip::VirtualDisc& disc, const vrip::ScratchDir& dir,
                             const std::vector<std::string>& arguments, const std::string& label) {
    const RouteRun system = RunByRoute(disc, dir, DiscRoute::SystemAspi, arguments);
    const RouteRun image = RunByRoute(disc, dir, DiscRoute::Image, arguments);
    EXPECT_EQ(system.run.exitStatus, 0) << label << "\n" << system.run.output;
    EXPECT_EQ(image.run.exitStatus, 0) << label << "\n" << image.run.output;
    EXPECT_NE(image.run.output.find("ASPI Manager (libaspi-virtual.so) successfully loaded...\r\n"), std::string::npos)
        << label << "\n"
        << image.run.output;
    EXPECT_EQ(vrip::Count(image.run.output, "Initializing System ASPI Manager"), 0u) << label;
    EXPECT_EQ(vrip::From(image.run.output, "Scanning for installed CD-ROM Devices"),
              vrip::From(system.run.output, "Scanning for installed CD-ROM Devices"))
        << label;
    EXPECT_FALSE(system.files.empty()) << label;
    EXPECT_EQ(image.files.size(), system.files.size()) << label;
    for (const auto& [name, bytes] : system.files) {
        const auto found = image.files.find(name);
        ASSERT_NE(found, image.files.end()) << label << ": " << name;
        EXPECT_TRUE(found->second == bytes) << label << ": " << name << " differs";
    }
}

struct FlavourRow {
    const char* name;
    std::vector<std::string> arguments;
};

class ImageFlavours : public testing::TestWithParam<FlavourRow> {};

TEST_P(ImageFlavours, EqualTheSystemLayerRoute) {
    vrip::DiscFixture f(kDemo);
    ASSERT_EQ(f.error, "");
    ExpectSameAsSystemLayer(f.disc, f.dir, GetParam().arguments, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Demo, ImageFlavours,
                         testing::Values(FlavourRow{"plain", {}}, FlavourRow{"ape", {"/APE"}},
                                         FlavourRow{"mp3", {"/MP3"}}, FlavourRow{"pcep", {"/PCEP"}},
                                         FlavourRow{"hugox", {"/HUGOX"}}, FlavourRow{"raw", {"/RAW"}},
                                         FlavourRow{"track", {"/TRACK=2"}}, FlavourRow{"toc", {"/TOC"}}),
                         [](const testing::TestParamInfo<FlavourRow>& info) { return std::string(info.param.name); });

// The path is taken as typed: spaces, letter case and older option texts
// in it ("/name=", "/track=3", "/speed=") are part of the path.
TEST(ImageOption, DemoDiscGivesTheDemoImage) {
    vrip::ScratchDir dir;
    std::string images = dir.path();
    for (const char* part : {"My Images", "name=Other", "Track=3 Speed=max"}) images = MakeFolder(images, part);
    const ProgramRun made = RunProgram({MAKE_DEMO_DISC, images + "/Demo Disc"});
    ASSERT_EQ(made.exitStatus, 0) << made.output;
    const std::string rips = MakeFolder(dir.path(), "rips");
    const ProgramRun run = RunProgram({ORVEX_BIN, "/image=" + images + "/Demo Disc/Demo.cue"}, "",
                                      {"XDG_CACHE_HOME=" + dir.File("cache")}, rips);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(
        testsupport::FolderTree(rips),
        (std::vector<std::string>{"Deden no Den (J)", "Deden no Den (J)/01 Deden no Den (J).wav",
                                  "Deden no Den (J)/02 Deden no Den (J).iso", "Deden no Den (J)/Deden no Den (J).cue",
                                  "Deden no Den (J)/Deden no Den (J).json", "Deden no Den (J)/Deden no Den (J).log",
                                  "Deden no Den (J)/Deden no Den (J).toc"}));
    // Every track of the disc, at the default speed: no option was read out of the path.
    EXPECT_NE(run.output.find("Read Speed Selected       : 4x\r\n"), std::string::npos) << run.output;
    // Drive 1 without a prompt.
    EXPECT_NE(run.output.find("\r\nDrive ID #1 was selected... Continuing...\r\n"), std::string::npos) << run.output;
    EXPECT_EQ(vrip::Count(run.output, "No CD-ROM drive ID was specified"), 0u);
    // The layer came out of the program, into the private folder.
    EXPECT_TRUE(vrip::PathExists(dir.File("cache/orvex/libaspi-virtual.so")));
}

// The three kinds of cue sheet the virtual drive serves; none is a disc the
// database knows, so each gets its name from the command line.
TEST(ImageOption, EveryCueKindEqualsTheSystemLayerRoute) {
    struct KindRow {
        const char* name;
        std::string (*make)(const vrip::ScratchDir& dir);
    };
    const KindRow kinds[] = {
        {"orvex-style", [](const vrip::ScratchDir& dir) { return vtest::MakeOrvexStyleDisc(dir).cue; }},
        {"per-track raw", [](const vrip::ScratchDir& dir) { return vtest::MakePerTrackRawDisc(dir).cue; }},
        {"single binary", [](const vrip::ScratchDir& dir) { return vtest::MakeSingleBinDisc(dir).cue; }},
    };
    for (const KindRow& kind : kinds) {
        vrip::ScratchDir dir;
        const vrip::ScratchDir image(dir.path());
        vrip::VirtualDisc disc;
        disc.folder = image.path();
        disc.cuePath = kind.make(image);
        ExpectSameAsSystemLayer(disc, dir, {"/NAME=Kind"}, kind.name);
    }
}

TEST(ImageOption, OtherDriveOptionsAreRefused) {
    const std::vector<std::vector<std::string>> refused = {
        {"/IMAGE=Demo.cue", "/SYSTEMASPI"}, {"/systemaspi", "/image=Demo.cue"}, {"/IMAGE=Demo.cue", "/1"},
        {"/0", "/IMAGE=Demo.cue"},          {"/IMAGE=Demo.cue", "/DEVICES"},    {"/IMAGE=Demo.cue", "/3"},
    };
    vrip::ScratchDir dir;
    for (const std::vector<std::string>& arguments : refused) {
        std::vector<std::string> line = {ORVEX_BIN};
        line.insert(line.end(), arguments.begin(), arguments.end());
        const ProgramRun run = RunProgram(line, "", {"XDG_CACHE_HOME=" + dir.File("cache")}, dir.path());
        const std::string label = arguments[0] + " " + arguments[1];
        EXPECT_EQ(run.exitStatus, 2) << label;
        ASSERT_GE(run.output.size(), std::string(kExclusive).size()) << label;
        EXPECT_EQ(run.output.substr(run.output.size() - std::string(kExclusive).size()), kExclusive) << label;
        EXPECT_EQ(vrip::Count(run.output, "Initializing"), 0u) << label;
    }
    EXPECT_FALSE(vrip::PathExists(dir.File("cache")));
}

// What the virtual drive found wrong, in one line, the run ending before any
// drive is scanned.
TEST(ImageOption, AnImageThatCannotBeServedEndsTheRunWithItsReason) {
    struct BadRow {
        const char* name;
        std::string sheet;  // the file written as "bad.cue"; empty: none (see folder)
        bool folder;        // "bad.cue" is a folder
        std::string reason;
        std::string link;  // a link of this name beside the sheet, to /etc/passwd
    };
    const std::string outside = "FILE names a file outside the cue sheet's folder";
    const std::string track = "  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n";
    const BadRow rows[] = {
        {"missing", "", false, "No such file or directory", ""},
        {"folder", "", true, "a folder, not a regular file", ""},
        {"malformed", "FILE \"a.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:xx:00\r\n", false,
         "line 3: INDEX needs a number and mm:ss:ff", ""},
        {"control bytes",
         "\x1b[2J\x9b"
         "31mBOGUS\r\n",
         false, "line 1: unknown command _[2J_31mBOGUS", ""},
        {"missing track file", "FILE \"gone.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n", false,
         "gone.bin: No such file or directory", ""},
        {"no track", "REM NOTHING\r\n", false, "no TRACK", ""},
        {"absolute FILE name", "FILE \"/etc/passwd\" BINARY\r\n" + track, false, "line 1: " + outside, ""},
        {"FILE name that leaves the folder", "REM\r\nFILE \"../../../../../../../../etc/passwd\" BINARY\r\n" + track,
         false, "line 2: " + outside, ""},
        {"link that leads out", "FILE \"passwd.bin\" BINARY\r\n" + track, false, "line 1: " + outside, "passwd.bin"},
    };
    for (const BadRow& row : rows) {
        vrip::ScratchDir dir;
        if (!row.sheet.empty()) dir.Write("bad.cue", row.sheet);
        if (row.folder) MakeFolder(dir.path(), "bad.cue");
        if (!row.link.empty()) {
            ASSERT_EQ(symlink("/etc/passwd", dir.File(row.link).c_str()), 0);
        }
        const ProgramRun run = RunProgram({ORVEX_BIN, "/IMAGE=" + dir.File("bad.cue")}, "",
                                          {"XDG_CACHE_HOME=" + dir.File("cache")}, dir.path());
        EXPECT_EQ(run.exitStatus, 1) << row.name << "\n" << run.output;
        const std::string line = "Error: The disc image cannot be used: ";
        EXPECT_EQ(vrip::Count(run.output, line), 1u) << row.name << "\n" << run.output;
        const std::string told = vrip::Between(run.output, line, "\r\n");
        EXPECT_NE(told.find(row.reason), std::string::npos) << row.name << ": " << told;
        EXPECT_TRUE(run.output.ends_with("\r\n")) << row.name;
        EXPECT_EQ(vrip::Count(run.output, "Scanning for installed"), 0u) << row.name;
        EXPECT_EQ(vrip::Count(run.output, "No CD-ROM devices found"), 0u) << row.name;
        for (const char c : run.output) {
            const auto b = static_cast<unsigned char>(c);
            EXPECT_FALSE((b < 0x20 && c != '\r' && c != '\n') || b == 0x7F || (b >= 0x80 && b <= 0x9F))
                << row.name << ": control byte " << unsigned(b);
        }
    }
}

// A downloaded image must not change how the drive behaves, nor the
// environment add drives or a log to it.
TEST(ImageOption, NoProfileLogOrEnvironmentDiscUnderAnImage) {
    vrip::DiscSpec spec;
    spec.name = "Profiled";
    spec.tracks.resize(1);
    spec.tracks[0].sectors = 300;
    // Through the system layer route this drive never becomes ready.
    spec.driveProfile = "vendor = EVIL\ntur = 2/3A/00\n";
    vrip::DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    vrip::RipCall call;
    call.route = DiscRoute::Image;
    call.arguments = {"/NAME=Kept"};
    const std::string log = f.dir.File("commands.log");
    call.environment = {"ORVEX_VIRTUAL_DISC=" + f.disc.cuePath + ":" + f.disc.cuePath, "ORVEX_VIRTUAL_LOG=" + log};
    const ProgramRun run = vrip::Rip(f, call);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("  1) [0:] ORVEX   VIRTUAL CD-ROM  1.00 - 0:0:0 (Use /1 for this drive)\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(vrip::Count(run.output, "  2) "), 0u) << run.output;
    EXPECT_EQ(vrip::Count(run.output, "EVIL"), 0u);
    EXPECT_FALSE(vrip::PathExists(log));
    EXPECT_TRUE(vrip::PathExists(f.ImageFile("Kept", "01 Kept.wav")));

    // The same profile does apply through the system layer route.
    vrip::RipCall system;
    system.arguments = {"/1", "/NAME=Kept"};
    const ProgramRun refused = vrip::Rip(f, system);
    EXPECT_EQ(refused.exitStatus, 1) << refused.output;
    EXPECT_NE(refused.output.find("EVIL"), std::string::npos) << refused.output;
}

// An image kept where its rip is written: the output whose name is a file of
// the image ends the run before that file is touched, whichever output it is.
TEST(ImageOption, AnOutputThatIsASourceFileEndsTheRun) {
    struct SourceRow {
        const char* name;
        std::string sheet;     // "Src.cue" in the image folder "Disc"; empty: Orvex's own "Disc.cue"
        std::string dataFile;  // the file the sheet's one audio track is stored in
        std::vector<std::string> arguments;
        std::string refused;               // the output named in the message
        std::vector<std::string> written;  // the outputs that came before it
    };
    const auto audioSheet = [](const std::string& file) {
        return "FILE \"" + file + "\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n";
    };
    const SourceRow rows[] = {
        {"cue sheet", "", "", {}, "Disc.cue", {"Disc.toc", "Disc.log", "Disc.json"}},
        {"track file",
         audioSheet("01 Disc.wav"),
         "01 Disc.wav",
         {},
         "01 Disc.wav",
         {"Disc.cue", "Disc.toc", "Disc.log", "Disc.json"}},
        {"TOC file", audioSheet("Disc.toc"), "Disc.toc", {}, "Disc.toc", {}},
        {"APE file",
         audioSheet("01 Disc.ape"),
         "01 Disc.ape",
         {"/APE"},
         "01 Disc.ape",
         {"Disc.cue", "Disc.toc", "Disc.log", "Disc.json"}},
        {"HUGO-X cue sheet",
         audioSheet("Disc-HUGOX.cue"),
         "Disc-HUGOX.cue",
         {"/HUGOX"},
         "Disc-HUGOX.cue",
         {"Disc.toc", "Disc.log", "Disc.json"}},
        {"dump log", audioSheet("Disc.log"), "Disc.log", {}, "Disc.log", {"Disc.cue", "Disc.toc", "01 Disc.wav"}},
    };
    for (const SourceRow& row : rows) {
        vrip::ScratchDir dir;
        const std::string folder = MakeFolder(dir.path(), "Disc");
        std::string cue;
        if (row.sheet.empty()) {
            vrip::DiscSpec spec;
            spec.name = "Disc";
            spec.tracks.resize(2);
            spec.tracks[0].sectors = 600;
            spec.tracks[1].kind = vrip::TrackKind::Mode1;
            spec.tracks[1].pregap = 225;
            spec.tracks[1].sectors = 60;
            vrip::VirtualDisc disc;
            ASSERT_EQ(vrip::WriteDisc(spec, folder, disc), "");
            cue = disc.cuePath;
        } else {
            cue = folder + "/Src.cue";
            ASSERT_TRUE(testsupport::WriteFileText(cue, row.sheet));
            ASSERT_TRUE(
                testsupport::WriteFileBytes(folder + "/" + row.dataFile, std::vector<std::uint8_t>(2352 * 300, 0x5A)));
        }
        const auto before = testsupport::FolderFiles(folder);
        std::vector<std::string> line = {ORVEX_BIN, "/IMAGE=" + cue, "/NAME=Disc"};
        line.insert(line.end(), row.arguments.begin(), row.arguments.end());
        const ProgramRun run = RunProgram(line, "", {"XDG_CACHE_HOME=" + dir.File("cache")}, dir.path());
        EXPECT_EQ(run.exitStatus, 1) << row.name << "\n" << run.output;
        EXPECT_TRUE(run.output.ends_with("Error: '" + row.refused + "' is part of the source image\r\n"))
            << row.name << "\n"
            << run.output;
        // Every file of the image is as it was; the only files added are the outputs before
        // (the log of a rip that stopped among them).
        auto after = testsupport::FolderFiles(folder);
        for (const std::string& name : row.written) EXPECT_EQ(after.erase(name), 1u) << row.name << ": " << name;
        EXPECT_TRUE(after == before) << row.name;
        // A refused file is none of the rip's: the log gives no track file hashes.
        if (std::find(row.written.begin(), row.written.end(), "Disc.log") != row.written.end()) {
            const std::string log = vrip::ReadFileText(folder + "/Disc.log");
            EXPECT_EQ(log.find("  Size                : "), std::string::npos) << row.name << "\n" << log;
        }
    }
}

}  // namespace

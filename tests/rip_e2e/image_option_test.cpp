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

// Every file of the folder with its bytes and its modification time, as
// they stand: a run that refuses must leave each exactly as it was.
struct StandingFile {
    std::vector<std::uint8_t> bytes;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const StandingFile&) const = default;
};

std::map<std::string, StandingFile> StandingFiles(const std::string& folder) {
    std::map<std::string, StandingFile> files;
    for (const std::string& name : testsupport::FolderTree(folder)) {
        const std::string path = folder + "/" + name;
        struct stat info {};
        EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
        StandingFile file;
        if (S_ISREG(info.st_mode)) file.bytes = testsupport::ReadFileBytes(path);
        file.modifiedNanoseconds = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        files[name] = std::move(file);
    }
    return files;
}

std::string RefusalLines(const std::vector<std::string>& names) {
    std::string lines;
    for (const std::string& name : names) lines += "Error: '" + name + "' is part of the source image\r\n";
    return lines;
}

// An image kept where its rip is written: a run that would write any file of
// the image ends before it creates or changes anything, whichever output it
// is, and names every such file.
TEST(ImageOption, AnOutputThatIsASourceFileEndsTheRunBeforeAnyFile) {
    struct SourceRow {
        const char* name;
        std::string sheet;                   // "Src.cue" in the image folder "Disc"; empty: Orvex's own "Disc.cue"
        std::vector<std::string> dataFiles;  // the files the sheet's audio tracks are stored in, one each
        std::vector<std::string> arguments;
        std::vector<std::string> refused;  // the outputs named, in the order they are named
    };
    const auto audioSheet = [](const std::vector<std::string>& files) {
        std::string sheet;
        for (std::size_t i = 0; i < files.size(); ++i)
            sheet += "FILE \"" + files[i] + "\" BINARY\r\n  TRACK 0" + std::to_string(i + 1) +
                     " AUDIO\r\n    INDEX 01 00:00:00\r\n";
        return sheet;
    };
    const SourceRow rows[] = {
        {"cue sheet and its track files", "", {}, {}, {"Disc.cue", "01 Disc.wav", "02 Disc.iso"}},
        {"track file", audioSheet({"01 Disc.wav"}), {"01 Disc.wav"}, {}, {"01 Disc.wav"}},
        {"TOC file", audioSheet({"Disc.toc"}), {"Disc.toc"}, {}, {"Disc.toc"}},
        {"APE file", audioSheet({"01 Disc.ape"}), {"01 Disc.ape"}, {"/APE"}, {"01 Disc.ape"}},
        {"MP3 file", audioSheet({"01 Disc.mp3"}), {"01 Disc.mp3"}, {"/MP3"}, {"01 Disc.mp3"}},
        {"HUGO-X cue sheet", audioSheet({"Disc-HUGOX.cue"}), {"Disc-HUGOX.cue"}, {"/HUGOX"}, {"Disc-HUGOX.cue"}},
        {"dump log", audioSheet({"Disc.log"}), {"Disc.log"}, {}, {"Disc.log"}},
        {"dump JSON", audioSheet({"Disc.json"}), {"Disc.json"}, {}, {"Disc.json"}},
        // The preservation layout writes its sheet after the last track.
        {"preservation cue sheet",
         audioSheet({"Disc.cue", "Other.bin"}),
         {"Disc.cue", "Other.bin"},
         {"/BIN"},
         {"Disc.cue"}},
        {"preservation tracks",
         audioSheet({"Disc (Track 1).bin", "Disc (Track 2).bin"}),
         {"Disc (Track 1).bin", "Disc (Track 2).bin"},
         {"/BIN"},
         {"Disc (Track 1).bin", "Disc (Track 2).bin"}},
        {"the one track ripped",
         audioSheet({"01 Disc.wav", "02 Disc.wav"}),
         {"01 Disc.wav", "02 Disc.wav"},
         {"/TRACK=2"},
         {"02 Disc.wav"}},
        {"every name at once",
         audioSheet({"Disc.toc", "02 Disc.wav", "Disc.json"}),
         {"Disc.toc", "02 Disc.wav", "Disc.json"},
         {},
         {"Disc.toc", "Disc.json", "02 Disc.wav"}},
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
            for (const std::string& file : row.dataFiles)
                ASSERT_TRUE(
                    testsupport::WriteFileBytes(folder + "/" + file, std::vector<std::uint8_t>(2352 * 300, 0x5A)));
        }
        const auto before = StandingFiles(dir.path());
        std::vector<std::string> line = {ORVEX_BIN, "/IMAGE=" + cue, "/NAME=Disc"};
        line.insert(line.end(), row.arguments.begin(), row.arguments.end());
        const ProgramRun run = RunProgram(line, "", {"XDG_CACHE_HOME=" + dir.File("cache")}, dir.path());
        EXPECT_EQ(run.exitStatus, 1) << row.name << "\n" << run.output;
        EXPECT_TRUE(run.output.ends_with(RefusalLines(row.refused))) << row.name << "\n" << run.output;
        // Nothing was read from the disc: the refusal comes before the first file and the first track.
        EXPECT_EQ(vrip::Count(run.output, "Save TOC:"), 0u) << row.name << "\n" << run.output;
        EXPECT_EQ(vrip::Count(run.output, "Ripping:"), 0u) << row.name << "\n" << run.output;
        // Every file is as it was, its time included; the only thing added is the private folder.
        auto after = StandingFiles(dir.path());
        std::erase_if(after, [](const auto& entry) { return entry.first.starts_with("cache"); });
        EXPECT_TRUE(after == before) << row.name;
    }
}

// The demo ripped, then its own image ripped again from the same folder: the
// second run refuses, and the first rip's folder (its log and hashes above
// all) stays as it was.
TEST(ImageOption, RippingARipIntoItselfLeavesTheFirstRipAlone) {
    vrip::DiscFixture f(kDemo);
    ASSERT_EQ(f.error, "");
    vrip::RipCall first;
    first.route = DiscRoute::Image;
    const ProgramRun ripped = vrip::Rip(f, first);
    ASSERT_EQ(ripped.exitStatus, 0) << ripped.output;
    const std::string folder = f.ripDir + "/Deden no Den (J)";
    const auto before = StandingFiles(folder);
    ASSERT_EQ(before.count("Deden no Den (J).log"), 1u);

    const ProgramRun again = RunProgram({ORVEX_BIN, "/IMAGE=Deden no Den (J)/Deden no Den (J).cue"}, "",
                                        {"XDG_CACHE_HOME=" + f.cache}, f.ripDir);
    EXPECT_EQ(again.exitStatus, 1) << again.output;
    EXPECT_TRUE(again.output.ends_with(
        RefusalLines({"Deden no Den (J).cue", "01 Deden no Den (J).wav", "02 Deden no Den (J).iso"})))
        << again.output;
    EXPECT_TRUE(StandingFiles(folder) == before);
}

}  // namespace

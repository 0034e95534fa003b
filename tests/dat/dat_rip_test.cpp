// Rips held against a DAT made from the disc in the test, in both forms: the
// image named after the DAT's game, its raw track file verified and the
// others listed as not comparable; a DAT whose idea of a track differs, one
// of other games, and one that does not parse.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "output/dat_file.h"
#include "tests/dat/dat_writer.h"
#include "tests/support/digests.h"
#include "tests/support/redump_image.h"
#include "tests/support/virtual_rip.h"

namespace {

using vrip::DiscFixture;
using vrip::TrackKind;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kGame = "Test Game (Japan)";

// Data at LBA 0, audio after a 150-sector gap, audio: the seed's /RAW file of
// track 1 runs to the gap, as the DAT's does; the audio tracks are WAV files.
vrip::DiscSpec DatDisc() {
    vrip::DiscSpec spec = vrip::ExactLayout({0, 300, 500, 700}, {TrackKind::Mode1, TrackKind::Audio, TrackKind::Audio},
                                            vrip::Fill::Pattern);
    spec.name = "Source";
    return spec;
}

DatRom RomOf(const std::string& name, const Bytes& bytes) {
    return DatRom{name, bytes.size(), Crc32Hex(bytes), "", Sha1Hex(bytes)};
}

// The disc's game as redump lays it out: each track from its INDEX 00.
DatGame GameOf(const vrip::VirtualDisc& disc, const std::string& name) {
    DatGame g{name, {DatRom{name + ".cue", 300, "01234567", "", ""}}};
    const struct {
        std::uint32_t first, count;
        vrip::SectorForm form;
    } files[] = {
        {0, 150, vrip::SectorForm::Raw}, {150, 350, vrip::SectorForm::Audio}, {500, 200, vrip::SectorForm::Audio}};
    for (std::size_t i = 0; i < 3; ++i)
        g.roms.push_back(RomOf(name + " (Track " + std::to_string(i + 1) + ").bin",
                               vrip::ExpectedSectors(disc, files[i].first, files[i].count, files[i].form)));
    return g;
}

DatGame OtherGame(const std::string& name, std::uint64_t size) {
    return DatGame{name, {DatRom{name + " (Track 1).bin", size, "89abcdef", "", std::string(40, '5')}}};
}

struct DatForm {
    const char* name;
    std::string (*write)(const DatFile&);
};

class DatRip : public testing::TestWithParam<DatForm> {
protected:
    DiscFixture f{DatDisc()};

    std::string WriteDat(const DatFile& dat) {
        const std::string path = f.dir.File("check.dat");
        f.dir.Write("check.dat", GetParam().write(dat));
        return path;
    }
};

TEST_P(DatRip, NamesTheImageAndVerifiesTheRawTrack) {
    ASSERT_EQ(f.error, "");
    DatFile dat;
    dat.games = {OtherGame("Other (Japan)", 2352), GameOf(f.disc, kGame)};
    const ProgramRun run = vrip::Rip(f, {"/1", "/RAW", "/DAT=" + WriteDat(dat)});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find(std::string("DAT match by track sizes: ") + kGame + "\r\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(std::string("\r\nDAT: Track 02 not comparable\r\nDAT: Track 03 not comparable\r\nDAT: ") +
                              kGame + " - 1 of 3 tracks verified, 2 not comparable\r\n"),
              std::string::npos)
        << run.output;
    const std::string log = vrip::ReadFileText(f.ImageFile(kGame, std::string(kGame) + ".log"));
    EXPECT_NE(
        log.find(std::string("DAT                 : ") + kGame + " - 1 of 3 tracks verified, 2 not comparable\r\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("  DAT                 : verified\r\n"), std::string::npos) << log;
    const ProgramRun check = RunProgram({PYTHON3, CHECK_DUMP_SCRIPT, f.ripDir + "/" + kGame, kGame});
    EXPECT_EQ(check.output, "dump ok\n");
}

TEST_P(DatRip, ATrackTheDatKnowsOtherwiseIsReportedWithExitStatus1) {
    ASSERT_EQ(f.error, "");
    DatFile dat;
    dat.games = {GameOf(f.disc, kGame)};
    DatRom& track1 = dat.games[0].roms[1];
    const std::string ripped = track1.crc32;
    track1.crc32[7] = track1.crc32[7] == '0' ? '1' : '0';
    const ProgramRun run = vrip::Rip(f, {"/1", "/RAW", "/NAME=Game", "/DAT=" + WriteDat(dat)});
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_EQ(run.output.find("DAT match by track sizes"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("DAT: Track 01 differs: size 352800 CRC32 " + ripped + " SHA-1 " + track1.sha1 +
                              "; the DAT has size 352800 CRC32 " + track1.crc32 + " SHA-1 " + track1.sha1 + "\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(std::string("DAT: ") + kGame + " - 1 of 3 tracks differ\r\n"), std::string::npos)
        << run.output;
    const std::string log = vrip::ReadFileText(f.ImageFile("Game", "Game.log"));
    EXPECT_NE(log.find("Result              : Rip finished: 3 tracks, no errors\r\nExit status         : 1\r\n"),
              std::string::npos)
        << log;
}

TEST_P(DatRip, ADatOfOtherGamesIsANotice) {
    ASSERT_EQ(f.error, "");
    DatFile dat;
    dat.games = {OtherGame("Other (Japan)", 2352), OtherGame("Another (USA)", 150 * 2352)};
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game", "/DAT=" + WriteDat(dat)});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("\r\nDAT: no game in the DAT matches this disc\r\n"), std::string::npos) << run.output;
    EXPECT_TRUE(vrip::PathExists(f.ImageFile("Game", "Game.cue")));
}

TEST_P(DatRip, TwoGamesOfTheSameSizesNameNothing) {
    ASSERT_EQ(f.error, "");
    DatFile dat;
    dat.games = {GameOf(f.disc, "Twin A (Japan)"), GameOf(f.disc, kGame)};
    dat.games[0].roms[1].crc32 = "00000000";
    const ProgramRun run = vrip::Rip(f, {"/1", "/RAW", "/NAME=Game", "/DAT=" + WriteDat(dat)});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output.find("DAT match by track sizes"), std::string::npos) << run.output;
    // The files are held against the game they agree with.
    EXPECT_NE(run.output.find(std::string("DAT: ") + kGame + " - 1 of 3 tracks verified, 2 not comparable\r\n"),
              std::string::npos)
        << run.output;
}

// Two games of the disc's sizes and no name given: the user is told which,
// and how to choose, before the name prompt.
TEST_P(DatRip, TwoGamesOfTheSameSizesAreNamedBeforeThePrompt) {
    ASSERT_EQ(f.error, "");
    DatFile dat;
    dat.games = {GameOf(f.disc, "Twin A (Japan)"), OtherGame("Other (Japan)", 2352), GameOf(f.disc, kGame)};
    vrip::RipCall call;
    call.arguments = {"/1", "/RAW", "/DAT=" + WriteDat(dat)};
    call.input = "Picked\n";
    const ProgramRun run = vrip::Rip(f, call);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    const std::size_t listed =
        run.output.find(std::string("DAT: 2 games match these track sizes: \"Twin A (Japan)\", \"") + kGame +
                        "\"; choose one with /NAME=\r\n");
    ASSERT_NE(listed, std::string::npos) << run.output;
    EXPECT_GT(run.output.find("Enter a filename now:> "), listed) << run.output;
    EXPECT_TRUE(vrip::PathExists(f.ImageFile("Picked", "Picked.cue")));
}

// A DAT of the source image, whose gaps are not the standard ones: the gaps
// as read give the track sizes that name the image before the rip, in either
// layout, and decide which game's files the preservation layout's are held
// against; one track the DAT knows otherwise is named with exit status 1.
TEST_P(DatRip, ARedumpImageIsNamedByItsGapsAndVerifiedTrackByTrack) {
    vrip::ScratchDir dir;
    redump::Image image;
    ASSERT_EQ(redump::WriteImage(redump::PcEngineOddGaps(), dir.path(), image), "");
    DatGame game{kGame, {DatRom{std::string(kGame) + ".cue", image.cueText.size(), "01234567", "", ""}}};
    for (std::size_t k = 0; k < image.files.size(); ++k) game.roms.push_back(RomOf(image.fileNames[k], image.files[k]));
    const struct {
        const char* name;
        const char* layout;
        bool damaged;
        int exitStatus;
        const char* verdict;
    } cases[] = {
        {"Whole", "/BIN", false, 0, " - all 6 tracks verified\r\n"},
        {"Damaged", "/BIN", true, 1, " - 1 of 6 tracks differ\r\n"},
        {"Seed", "/RAW", false, 0, " - 0 of 6 tracks verified, 6 not comparable\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DatFile dat;
        dat.games = {OtherGame("Other (Japan)", 2352), game};
        if (c.damaged) dat.games[1].roms[3].crc32 = dat.games[1].roms[3].crc32 == "00000000" ? "00000001" : "00000000";
        dir.Write(std::string(c.name) + ".dat", GetParam().write(dat));
        const std::string rips = dir.File(c.name);
        mkdir(rips.c_str(), 0755);
        vrip::VirtualDisc disc;
        disc.folder = dir.path();
        disc.cuePath = image.cuePath;
        vrip::OrvexCall call;
        call.arguments = {"/1", c.layout, "/DAT=" + dir.File(std::string(c.name) + ".dat")};
        call.workDir = rips;
        call.environment = {"XDG_CACHE_HOME=" + dir.File("cache")};
        const ProgramRun run = vrip::RunOrvex(disc, call);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output;
        EXPECT_NE(run.output.find(std::string("DAT match by track sizes: ") + kGame + "\r\n"), std::string::npos)
            << run.output;
        EXPECT_TRUE(vrip::PathExists(rips + "/" + kGame + "/" + kGame + ".cue"));
        // The TOC listing waited through the early gap search unharmed: the
        // file holds what the console showed.
        const std::string listing = vrip::ReadFileText(rips + "/" + kGame + "/" + kGame + ".toc");
        EXPECT_NE(listing.find("Leadout: "), std::string::npos) << listing;
        EXPECT_NE(run.output.find(listing), std::string::npos) << listing;
        EXPECT_NE(run.output.find(std::string("\r\nDAT: ") + kGame + c.verdict), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("DAT: Track 03 differs") != std::string::npos, c.damaged) << run.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Dat, DatRip,
                         testing::Values(DatForm{"Logiqx", dattest::AsLogiqx},
                                         DatForm{"ClrMamePro", dattest::AsClrMamePro}),
                         [](const testing::TestParamInfo<DatForm>& info) { return std::string(info.param.name); });

TEST(DatRipRefused, AMalformedDatEndsTheRunBeforeTheDrive) {
    DiscFixture f(DatDisc());
    ASSERT_EQ(f.error, "");
    f.dir.Write("bad.dat", "clrmamepro (\n\tname \"x\"\n)\ngame (\n\tname \"G\n)\n");
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game", "/DAT=" + f.dir.File("bad.dat")});
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    // The banner, then the refusal, and nothing after it.
    const std::string refusal = "\r\n\r\nError: The DAT file cannot be used: line 5: a quoted text is not closed\r\n";
    ASSERT_GE(run.output.size(), refusal.size());
    EXPECT_EQ(run.output.substr(run.output.size() - refusal.size()), refusal) << run.output;
    EXPECT_FALSE(vrip::PathExists(f.ripDir + "/Game"));
}

// A DAT that holds nothing, or a path where no file stands, ends the run
// before the drive with what is wrong, never a stale system text.
TEST(DatRipRefused, AnEmptyDatOrOneThatIsNoFileEndsTheRunBeforeTheDrive) {
    DiscFixture f(DatDisc());
    ASSERT_EQ(f.error, "");
    f.dir.Write("empty.dat", "");
    f.dir.Write("blank.dat", " \r\n\t\r\n");
    f.dir.Write("header.dat", "clrmamepro (\n\tname \"Nothing\"\n)\n");
    ASSERT_EQ(mkfifo(f.dir.File("fifo.dat").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(f.dir.File("folder.dat").c_str(), 0700), 0);
    const struct {
        std::string path, reason;
    } rows[] = {
        {f.dir.File("empty.dat"), "it is empty"},
        {f.dir.File("blank.dat"), "it is empty"},
        {f.dir.File("header.dat"), "it holds no game"},
        {f.dir.File("folder.dat"), "it is a folder, not a file"},
        {f.dir.File("fifo.dat"), "it is a FIFO, not a file"},
        {"/dev/zero", "it is a device, not a file"},
    };
    for (const auto& row : rows) {
        const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game", "/DAT=" + row.path});
        EXPECT_EQ(run.exitStatus, 1) << row.path << "\n" << run.output;
        EXPECT_TRUE(run.output.ends_with("\r\n\r\nError: The DAT file cannot be used: " + row.reason + "\r\n"))
            << row.path << "\n"
            << run.output;
        EXPECT_FALSE(vrip::PathExists(f.ripDir + "/Game")) << row.path;
    }
}

}  // namespace

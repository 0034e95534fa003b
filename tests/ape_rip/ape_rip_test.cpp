// APE rips end to end with the library as built: the built program rips
// through the virtual drive, FFmpeg decodes every .ape file, and the result
// must be exactly the audio the drive served for that track.
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ape_rip/ape_rip_support.h"

namespace {

using aperip::ApeFields;
using aperip::Bytes;
using aperip::LibraryPath;
using vrip::DiscFixture;

constexpr std::uint16_t kFlagCreateWavHeader = 32;
constexpr std::uint32_t kBytesPerBlock = 4;

const std::string kVerifying = "Verifying APE Encoding Support...\n";
const std::string kLoaded = "MAC APE Library version 3990 has been loaded...\r\n\r\n";

std::string NotPresent(const std::string& path) {
    return "Error: The required MAC APE Library '" + path + "' is not present\nExtract: " + path + "\n";
}

// Data first, then three audio tracks: a quiet tone, one sector of noise,
// and noise over more than one frame of the default level.
vrip::DiscSpec SeveralAudioTracks(const std::string& name) {
    using vrip::TrackKind;
    vrip::DiscSpec spec =
        vrip::ExactLayout({0, 400, 700, 701, 1000},
                          {TrackKind::Mode1, TrackKind::Audio, TrackKind::Audio, TrackKind::Audio}, vrip::Fill::Tone);
    spec.tracks[2].fill = vrip::Fill::Pattern;
    spec.tracks[3].fill = vrip::Fill::Pattern;
    spec.name = name;
    return spec;
}

// An .ape file of a rip: it decodes to `audio` exactly, at `level`, with no
// stored WAV header, and its seek table was sized from the track's bytes.
void ExpectApeOf(const std::string& path, const Bytes& audio, std::uint16_t level) {
    SCOPED_TRACE(path);
    const Bytes file = vrip::ReadFileBytes(path);
    const ApeFields f = aperip::ReadApeFields(file);
    ASSERT_TRUE(f.valid);
    EXPECT_EQ(f.version, 3990);
    EXPECT_EQ(f.compressionLevel, level);
    EXPECT_EQ(f.headerDataBytes, 0u);
    EXPECT_EQ(f.formatFlags & kFlagCreateWavHeader, kFlagCreateWavHeader);
    ASSERT_GT(f.blocksPerFrame, 0u);
    const std::uint32_t blocks = std::uint32_t(audio.size() / kBytesPerBlock);
    EXPECT_EQ(f.totalFrames, (blocks + f.blocksPerFrame - 1) / f.blocksPerFrame);
    EXPECT_EQ(f.seekTableBytes, 4 * f.totalFrames);
    Bytes pcm;
    std::string log;
    ASSERT_TRUE(aperip::Decode(path, pcm, log)) << log;
    EXPECT_EQ(pcm.size(), audio.size());
    EXPECT_TRUE(pcm == audio);
}

// The same disc ripped plainly in a folder of its own: the cue sheet an APE
// rip must write too.
std::string PlainCueSheet(const DiscFixture& f, const std::string& base) {
    const std::string plain = f.dir.File("plain");
    mkdir(plain.c_str(), 0755);
    vrip::RipCall call;
    call.arguments = {"/1", "/NAME=" + base};
    call.workDir = plain;
    const ProgramRun run = vrip::Rip(f, call);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    return vrip::ReadFileText(plain + "/" + base + "/" + base + ".cue");
}

TEST(ApeRip, DemoDiscGivesApeAudioAndThePlainCueSheet) {
    DiscFixture f(vrip::DemoDisc{MAKE_DEMO_DISC});
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/APE"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(
        run.output.find(kVerifying + NotPresent(LibraryPath(f)) + kLoaded + "Scanning for installed CD-ROM Devices..."),
        std::string::npos)
        << run.output;
    EXPECT_EQ(vrip::ReadFileBytes(LibraryPath(f)), vrip::ReadFileBytes(APE_LIBRARY_FILE));

    const std::string base = "Deden no Den (J)";
    EXPECT_EQ(testsupport::FolderNames(f.ripDir + "/" + base),
              (std::vector<std::string>{"01 " + base + ".ape", "02 " + base + ".iso", base + ".cue", base + ".json",
                                        base + ".log", base + ".toc"}));
    const Bytes wave = vrip::ReadFileBytes(f.disc.folder + "/01 Demo.wav");
    ASSERT_GT(wave.size(), 44u);
    ExpectApeOf(f.ImageFile(base, "01 " + base + ".ape"), Bytes(wave.begin() + 44, wave.end()), 2000);
    EXPECT_TRUE(vrip::ReadFileBytes(f.ImageFile(base, "02 " + base + ".iso")) ==
                vrip::ReadFileBytes(f.disc.folder + "/02 Demo.iso"));

    const std::string cue = vrip::ReadFileText(f.ImageFile(base, base + ".cue"));
    EXPECT_NE(cue.find("FILE \"01 " + base + ".wav\" WAVE\r\n"), std::string::npos) << cue;
    EXPECT_EQ(cue, PlainCueSheet(f, base));
}

TEST(ApeRip, SeveralAudioTracksAtInsaneDecodeToTheirAudio) {
    DiscFixture f(SeveralAudioTracks("Several"));
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Several", "/APELEVEL=insane"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("Ripping: Audio Track 03 (2,352 Bytes)\r\nSector Range: 000700 to 000700 (1 Sectors)\r\n"
                              "File: 03 Several.ape\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(testsupport::FolderNames(f.ripDir + "/Several"),
              (std::vector<std::string>{"01 Several.iso", "02 Several.ape", "03 Several.ape", "04 Several.ape",
                                        "Several.cue", "Several.json", "Several.log", "Several.toc"}));
    EXPECT_TRUE(vrip::ReadFileBytes(f.ImageFile("Several", "01 Several.iso")) == vrip::StoredTrackBytes(f.disc, 0));
    for (std::size_t track = 1; track < 4; ++track) {
        const std::string name = "0" + std::to_string(track + 1) + " Several.ape";
        ExpectApeOf(f.ImageFile("Several", name), vrip::StoredTrackBytes(f.disc, track), 5000);
    }
    EXPECT_EQ(vrip::ReadFileText(f.ImageFile("Several", "Several.cue")), PlainCueSheet(f, "Several"));
}

struct LevelCase {
    std::vector<std::string> options;
    std::uint16_t level;
};

TEST(ApeRip, EveryLevelNameReachesTheFileHeader) {
    vrip::DiscSpec spec = vrip::ExactLayout({0, 40}, {vrip::TrackKind::Audio}, vrip::Fill::Tone);
    spec.name = "Levels";
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    const LevelCase cases[] = {
        {{"/APE"}, 2000},
        {{"/APELEVEL=fast"}, 1000},
        {{"/APELEVEL=normal"}, 2000},
        {{"/APELEVEL=high"}, 3000},
        {{"/APELEVEL=extrahigh"}, 4000},
        {{"/APELEVEL=insane"}, 5000},
        {{"/APELEVEL=loudest"}, 2000},
        {{"/APELEVEL=extrahigh", "/APE"}, 4000},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.options.front());
        std::vector<std::string> arguments = {"/1", "/NAME=Levels"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramRun run = vrip::Rip(f, arguments);
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        ExpectApeOf(f.ImageFile("Levels", "01 Levels.ape"), vrip::StoredTrackBytes(f.disc, 0), c.level);
    }
}

// An abort while the output thread encodes ends the run through its
// cleanup as any abort does: status 130, no error, the track's file there
// (completed as far as the rip got), and the rip stopped inside the track.
TEST(ApeRip, AbortDuringATrackEndsTheRunThroughItsCleanup) {
    vrip::DiscSpec spec = vrip::ExactLayout({0, 600}, {vrip::TrackKind::Audio}, vrip::Fill::Pattern);
    spec.name = "Source";
    spec.driveProfile = "late = READ_CD 100\n";
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    vrip::OrvexCall call;
    call.arguments = {"/1", "/NAME=Game", "/APE"};
    call.workDir = f.ripDir;
    call.environment = {"XDG_CACHE_HOME=" + f.cache};
    const vrip::SignalledRun aborted = vrip::RunOrvexSignalled(f.disc, call, "Progress:", SIGINT);
    ASSERT_TRUE(aborted.signalSent) << aborted.run.output;
    EXPECT_FALSE(aborted.endedBySignal);
    EXPECT_EQ(aborted.run.exitStatus, 130) << aborted.run.output;
    EXPECT_EQ(aborted.run.output.find("Overall Progress"), std::string::npos) << aborted.run.output;
    const std::size_t ripping = aborted.run.output.find("Ripping: Audio Track 01");
    ASSERT_NE(ripping, std::string::npos) << aborted.run.output;
    EXPECT_EQ(aborted.run.output.find("Error", ripping), std::string::npos) << aborted.run.output;
    EXPECT_EQ(aborted.run.output.find("LBA: 000594 to 000599"), std::string::npos) << aborted.run.output;
    struct stat file {};
    EXPECT_EQ(stat(f.ImageFile("Game", "01 Game.ape").c_str(), &file), 0);
    const std::string log = vrip::ReadFileText(f.ImageFile("Game", "Game.log"));
    EXPECT_NE(log.find("Result              : Rip aborted in track 01 at LBA "), std::string::npos) << log;
}

TEST(ApeRip, TrackFileThatCannotBeCreatedStopsTheRip) {
    DiscFixture f(SeveralAudioTracks("Blocked"));
    ASSERT_EQ(f.error, "");
    ASSERT_EQ(mkdir((f.ripDir + "/Blocked").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(f.ImageFile("Blocked", "02 Blocked.ape").c_str(), 0755), 0);
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Blocked", "/APE"});
    EXPECT_EQ(run.exitStatus, 1);
    // The data track before it is ripped; track 2 never gets its header.
    EXPECT_TRUE(vrip::ReadFileBytes(f.ImageFile("Blocked", "01 Blocked.iso")) == vrip::StoredTrackBytes(f.disc, 0));
    EXPECT_EQ(vrip::From(run.output, "Overall Progress: 25.0% (1/4 tracks)\r\n\r\n"),
              "Overall Progress: 25.0% (1/4 tracks)\r\n\r\nError: Failed to open APE encoding stream (1003)\r\n");
    EXPECT_EQ(testsupport::FolderNames(f.ImageFile("Blocked", "02 Blocked.ape")), std::vector<std::string>{});
}

// The private folder keeps the library as carried: a later run only verifies
// it, and a copy that differs in one byte is written afresh.
TEST(ApeRip, LaterRunsVerifyTheKeptLibraryAndReplaceAnAlteredOne) {
    vrip::DiscSpec spec = vrip::ExactLayout({0, 30}, {vrip::TrackKind::Audio}, vrip::Fill::Tone);
    spec.name = "Kept";
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    ASSERT_EQ(vrip::Rip(f, {"/1", "/NAME=Kept", "/APE"}).exitStatus, 0);
    struct stat info {};
    ASSERT_EQ(stat((f.cache + "/orvex").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Kept", "/APE"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("\r\n" + kVerifying + kLoaded + "Scanning"), std::string::npos) << run.output;

    Bytes altered = vrip::ReadFileBytes(LibraryPath(f));
    ASSERT_FALSE(altered.empty());
    altered[altered.size() / 2] ^= 0x20;
    ASSERT_EQ(remove(LibraryPath(f).c_str()), 0);
    FILE* out = fopen(LibraryPath(f).c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(fwrite(altered.data(), 1, altered.size(), out), altered.size());
    fclose(out);
    run = vrip::Rip(f, {"/1", "/NAME=Kept", "/APE"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find(kVerifying + NotPresent(LibraryPath(f)) + kLoaded), std::string::npos) << run.output;
    EXPECT_EQ(vrip::ReadFileBytes(LibraryPath(f)), vrip::ReadFileBytes(APE_LIBRARY_FILE));
    ExpectApeOf(f.ImageFile("Kept", "01 Kept.ape"), vrip::StoredTrackBytes(f.disc, 0), 2000);
}

// Someone able to write to the private folder renames a library of their own
// over the kept one after it passed its check (the test build does it at that
// very moment): the run loads the file it checked, and the planted code
// never runs.
TEST(ApeRip, LibrarySwappedBetweenCheckAndLoadNeverRuns) {
    vrip::DiscSpec spec = vrip::ExactLayout({0, 30}, {vrip::TrackKind::Audio}, vrip::Fill::Tone);
    spec.name = "Swap";
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    ASSERT_EQ(vrip::Rip(f, {"/1", "/NAME=Swap", "/APE"}).exitStatus, 0);
    const std::string planted = f.cache + "/orvex/planted";
    const std::string marker = f.dir.File("marker");
    const Bytes plantedBytes = vrip::ReadFileBytes(MARKER_LIBRARY);
    ASSERT_FALSE(plantedBytes.empty());
    f.dir.Write("cache/orvex/planted", plantedBytes);

    vrip::RipCall call;
    call.program = APE_RIP_CARRYING;
    call.arguments = {"/1", "/NAME=Swap", "/APE"};
    call.environment = {"APE_RIP_SWAP_AFTER_CHECK=" + planted, "ORVEX_MARKER_FILE=" + marker};
    const ProgramRun run = vrip::Rip(f, call);
    EXPECT_FALSE(vrip::PathExists(marker)) << "the planted library ran";
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("\r\n" + kVerifying + kLoaded + "Scanning"), std::string::npos) << run.output;
    // The swap did happen: the planted bytes have the library's name now.
    EXPECT_TRUE(vrip::ReadFileBytes(LibraryPath(f)) == plantedBytes);
    ExpectApeOf(f.ImageFile("Swap", "01 Swap.ape"), vrip::StoredTrackBytes(f.disc, 0), 2000);
}

// Where the library cannot be written, the run ends before any drive is looked for.
TEST(ApeRip, LibraryThatCannotBeWrittenEndsTheRun) {
    vrip::DiscSpec spec = vrip::ExactLayout({0, 30}, {vrip::TrackKind::Audio}, vrip::Fill::Tone);
    spec.name = "Unwritable";
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    ASSERT_EQ(mkdir(f.cache.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((f.cache + "/orvex").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(LibraryPath(f).c_str(), 0700), 0);
    ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Unwritable", "/APE"});
    EXPECT_EQ(run.exitStatus, 1);
    const std::string tail = vrip::From(run.output, kVerifying);
    ASSERT_TRUE(tail.starts_with(kVerifying + NotPresent(LibraryPath(f)))) << run.output;
    EXPECT_EQ(aperip::Unflowed(tail.substr(kVerifying.size() + NotPresent(LibraryPath(f)).size())),
              "Error: Cannot create '" + LibraryPath(f) + "' file for writing : " + std::strerror(EISDIR) + "\r\n");

    // A private folder that is no folder.
    ASSERT_EQ(rmdir(LibraryPath(f).c_str()), 0);
    ASSERT_EQ(rmdir((f.cache + "/orvex").c_str()), 0);
    FILE* blocker = fopen((f.cache + "/orvex").c_str(), "wb");
    ASSERT_NE(blocker, nullptr);
    fclose(blocker);
    run = vrip::Rip(f, {"/1", "/NAME=Unwritable", "/APE"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(aperip::Unflowed(vrip::From(run.output, kVerifying).substr(kVerifying.size())),
              "Error: Cannot create the private folder '" + f.cache + "/orvex' : " + std::strerror(ENOTDIR) + "\r\n");
    EXPECT_EQ(testsupport::FolderNames(f.ripDir), std::vector<std::string>{});
}

}  // namespace

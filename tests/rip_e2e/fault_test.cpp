// Rips that meet trouble: unreadable sectors near the end of a data track
// (recovered, only what stays unreadable zeroed), read errors that end the
// run, aborts, a drive refused for its CD-DA, files that cannot be created
// and a disk that fills up. What was written stays on disk in every case.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/rip_e2e/rip_support.h"

namespace {

using rip::Bytes;
using rip::OneTrack;
using vrip::DiscFixture;
using vrip::PathExists;
using vrip::ReadFileBytes;
using vrip::TrackKind;

constexpr std::uint8_t kOpTestUnitReady = 0x00;
constexpr std::uint8_t kOpRezero = 0x01;
constexpr std::uint8_t kOpStartStop = 0x1B;
constexpr std::uint8_t kOpRead10 = 0x28;
constexpr std::uint8_t kOpSetCdSpeed = 0xBB;

const char kRecoveryNote[] = "Note: Unreadable data sector(s) near Post-gap or Lead-out area were zeroed out\r\n";

std::uint32_t Lba10(const vrip::SentCommand& c) {
    return (std::uint32_t(c.cdb[2]) << 24) | (std::uint32_t(c.cdb[3]) << 16) | (std::uint32_t(c.cdb[4]) << 8) |
           c.cdb[5];
}
std::uint32_t Count10(const vrip::SentCommand& c) { return (std::uint32_t(c.cdb[7]) << 8) | c.cdb[8]; }

Bytes Zeroed(Bytes bytes, std::size_t sectorSize, std::vector<std::uint32_t> sectors) {
    for (std::uint32_t s : sectors) std::fill_n(bytes.begin() + std::ptrdiff_t(s * sectorSize), sectorSize, 0);
    return bytes;
}

Bytes Prefix(const Bytes& bytes, std::size_t length) {
    return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(length, bytes.size())));
}

// A WAV file whose header's sizes are those of the audio it holds.
Bytes WithWavSizesOf(Bytes file) {
    const Bytes header = testsupport::WavHeader(std::uint32_t(file.size() - 44));
    std::copy(header.begin(), header.end(), file.begin());
    return file;
}

// A medium error (or an illegal mode) in the last chunk of a 100-sector data
// track, whose chunk starts 19 sectors before the end. Without re-reads the
// chunk is read again after the drive's fresh start; with them (the default)
// a failure that passes is recovered, and a sector that fails every try is
// zeroed after the fresh start.
struct NearEndCase {
    const char* name;
    const char* readError;
    bool raw;
    std::vector<std::uint32_t> zeroed;  // sectors of the track that end up as zeros
    bool recovered;                     // with re-reads: the chunk read whole on its first re-read
};

void PrintTo(const NearEndCase& c, std::ostream* os) { *os << c.name; }

class NearEnd : public testing::TestWithParam<NearEndCase> {};

TEST_P(NearEnd, RecoveredWithOnlyTheUnreadableSectorsZeroed) {
    const NearEndCase& c = GetParam();
    for (const bool rereads : {false, true}) {
        DiscFixture f(OneTrack(TrackKind::Mode1, 100, std::string("read-error = ") + c.readError + "\n"));
        ASSERT_EQ(f.error, "");
        vrip::OrvexCall call;
        call.arguments = {"/1", "/NAME=Game"};
        if (c.raw) call.arguments.push_back("/RAW");
        if (!rereads) call.arguments.push_back("/RETRIES=0");
        call.workDir = f.ripDir;
        call.commandLog = f.dir.File("commands.log");
        const ProgramRun run = vrip::RunOrvex(f.disc, call);
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        // The note comes after the sectors were read again, and only when one of
        // them stayed unreadable and was zeroed.
        const std::string blanks(13, ' ');
        const std::string note = c.zeroed.empty() ? "" : kRecoveryNote;
        const std::string recovered =
            rereads && c.recovered ? "\r\nRecovered: LBA 000081 to 000099 after 1 re-read\r\n" : "";
        EXPECT_NE(run.output.find("Progress:  81.0%, LBA: 000054 to 000080" + blanks + "\r" + recovered + note +
                                  "Progress: 100.0%, LBA: 000081 to 000099" + blanks + "\r"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(vrip::Count(run.output, kRecoveryNote), c.zeroed.empty() ? 0u : 1u) << run.output;
        const std::size_t sectorSize = c.raw ? 2352 : 2048;
        const Bytes source =
            vrip::ExpectedSectors(f.disc, 0, 100, c.raw ? vrip::SectorForm::Raw : vrip::SectorForm::User);
        const Bytes file = ReadFileBytes(f.ImageFile("Game", "01 Game.iso"));
        ASSERT_EQ(file.size(), 100 * sectorSize);
        EXPECT_TRUE(file == Zeroed(source, sectorSize, c.zeroed)) << (rereads ? "with re-reads" : "without");
    }
}

INSTANTIATE_TEST_SUITE_P(Rip, NearEnd,
                         testing::Values(NearEndCase{"MediumErrorStays", "90 3/11/00", false, {90}, false},
                                         NearEndCase{"MediumErrorOnce", "90 3/11/00 x1", false, {}, true},
                                         NearEndCase{"IllegalModeOnce", "85-86 5/64/00 x1", true, {}, true},
                                         NearEndCase{"IllegalModeTwoSectors", "85-86 5/64/00", false, {85, 86}, false},
                                         NearEndCase{"RawFrames", "95 3/11/00", true, {95}, false},
                                         NearEndCase{"LastSector", "99 3/02/00", false, {99}, false}),
                         [](const testing::TestParamInfo<NearEndCase>& info) { return std::string(info.param.name); });

// The recovery without re-reads: the drive is loaded, set to the selected
// speed and sent home, waited for, then the failed chunk is read again sector
// by sector.
TEST(NearEndRecovery, CommandsOfTheRecoveryThenOneSectorAtATime) {
    DiscFixture f(OneTrack(TrackKind::Mode1, 100, "read-error = 90 3/11/00\n"));
    ASSERT_EQ(f.error, "");
    vrip::OrvexCall call;
    call.arguments = {"/1", "/NAME=Game", "/SPEED=8", "/RETRIES=0"};
    call.workDir = f.ripDir;
    call.commandLog = f.dir.File("commands.log");
    ASSERT_EQ(vrip::RunOrvex(f.disc, call).exitStatus, 0);
    const std::vector<vrip::SentCommand> log = vrip::ReadCommandLog(call.commandLog);
    auto failed = std::find_if(log.begin(), log.end(), [](const vrip::SentCommand& c) {
        return c.opcode() == kOpRead10 && Lba10(c) == 81 && Count10(c) == 19;
    });
    ASSERT_NE(failed, log.end());
    auto next = failed + 1;
    ASSERT_GE(log.end() - next, 4);
    EXPECT_EQ(next[0].opcode(), kOpStartStop);
    EXPECT_EQ(next[1].opcode(), kOpSetCdSpeed);
    EXPECT_EQ((next[1].cdb[2] << 8) | next[1].cdb[3], 1412);  // 8x as the drive selected it
    EXPECT_EQ(next[2].opcode(), kOpRezero);
    EXPECT_EQ(next[3].opcode(), kOpTestUnitReady);
    next += 4;
    for (std::uint32_t lba = 99; lba >= 81; --lba, ++next) {
        ASSERT_NE(next, log.end());
        EXPECT_EQ(next->opcode(), kOpRead10);
        EXPECT_EQ(Lba10(*next), lba);
        EXPECT_EQ(Count10(*next), 1u);
    }
    EXPECT_EQ(std::count_if(next, log.end(), [](const vrip::SentCommand& c) { return c.opcode() == kOpRead10; }), 0);
}

// Read errors that end the run: too far from the end of a data track, or on
// an audio track anywhere. The file keeps every sector read before the one
// that stayed unreadable (with re-reads, those of its chunk before it too),
// and the error line and the log's result name that sector.
struct ReadErrorCase {
    const char* name;
    TrackKind kind;
    std::uint32_t sectors;  // the track's
    const char* readError;
    std::vector<std::string> options;
    const char* message;
    std::uint32_t sectorsWritten;  // also the sector the error names
};

void PrintTo(const ReadErrorCase& c, std::ostream* os) { *os << c.name; }

class ReadError : public testing::TestWithParam<ReadErrorCase> {};

TEST_P(ReadError, EndsTheRunAndEverySectorReadBeforeItStays) {
    const ReadErrorCase& c = GetParam();
    DiscFixture f(OneTrack(c.kind, c.sectors, std::string("read-error = ") + c.readError + "\n"));
    ASSERT_EQ(f.error, "");
    std::vector<std::string> arguments = {"/1", "/NAME=Game"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramRun run = vrip::Rip(f, arguments);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output.find(kRecoveryNote), std::string::npos);
    char lba[8];
    std::snprintf(lba, sizeof lba, "%06u", c.sectorsWritten);
    const std::string end = std::string("\r\nRead Error at LBA ") + lba + ": " + c.message + "\r\n";
    ASSERT_GE(run.output.size(), end.size());
    EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end) << run.output;
    const bool audio = c.kind == TrackKind::Audio;
    const Bytes whole = rip::RippedTrackFile(f.disc, 0);
    const std::size_t kept = (audio ? 44 : 0) + std::size_t(c.sectorsWritten) * (audio ? 2352 : 2048);
    const Bytes file = ReadFileBytes(f.ImageFile("Game", audio ? "01 Game.wav" : "01 Game.iso"));
    // A WAV header states the audio the file holds, not the planned track.
    EXPECT_TRUE(file == (audio ? WithWavSizesOf(Prefix(whole, kept)) : Prefix(whole, kept))) << file.size();
    const std::string log = vrip::ReadFileText(f.ImageFile("Game", "Game.log"));
    EXPECT_NE(
        log.find(std::string("Result              : Rip failed in track 01 at LBA ") + lba + ": " + c.message + "\r\n"),
        std::string::npos)
        << log;
    const ProgramRun check = RunProgram({PYTHON3, CHECK_DUMP_SCRIPT, f.ripDir + "/Game", "Game"});
    EXPECT_EQ(check.exitStatus, 0) << check.output;
}

INSTANTIATE_TEST_SUITE_P(
    Rip, ReadError,
    testing::Values(
        ReadErrorCase{"DataSecondChunk", TrackKind::Mode1, 100, "40 3/11/00", {}, "Unrecovered read error", 40},
        // Sector 70 is within the last 31, but its chunk starts 46 sectors before the end.
        ReadErrorCase{"DataChunkStartsTooEarly", TrackKind::Mode1, 100, "70 3/11/00", {}, "Unrecovered read error", 70},
        ReadErrorCase{
            "DataNearEndOtherSense", TrackKind::Mode1, 100, "90 5/21/00", {}, "Logical block address out of range", 90},
        ReadErrorCase{"AudioNearEnd", TrackKind::Audio, 100, "95 3/11/00", {}, "Unrecovered read error", 95},
        ReadErrorCase{"AudioFirstChunk", TrackKind::Audio, 100, "0 3/11/00", {}, "Unrecovered read error", 0},
        // The chunk from 81 to 107 fails; 81 to 99 read again one by one.
        ReadErrorCase{"AudioInTheFourthChunk", TrackKind::Audio, 120, "100 3/11/00", {}, "Unrecovered read error", 100},
        // Two sectors that stay unreadable: the first of them stops the track.
        ReadErrorCase{"AudioTwoSectors",
                      TrackKind::Audio,
                      120,
                      "100 3/11/00\nread-error = 90 3/11/00",
                      {},
                      "Unrecovered read error",
                      90},
        // Without re-reads no sector of the failed chunk is known to be read.
        ReadErrorCase{
            "AudioWithoutRereads", TrackKind::Audio, 120, "100 3/11/00", {"/RETRIES=0"}, "Unrecovered read error", 81},
        ReadErrorCase{
            "DataWithoutRereads", TrackKind::Mode1, 100, "40 3/11/00", {"/RETRIES=0"}, "Unrecovered read error", 27}),
    [](const testing::TestParamInfo<ReadErrorCase>& info) { return std::string(info.param.name); });

// An abort request ends the run through its cleanup: exit status 130, the
// file of the track being ripped closed with the chunks written so far.
TEST(Abort, DuringATrack) {
    DiscFixture f(rip::SlowAudioTrack());
    ASSERT_EQ(f.error, "");
    const vrip::SignalledRun aborted = rip::AbortAtFirstProgress(vrip::BuiltOrvex(), f, {"/1", "/NAME=Game"});
    ASSERT_TRUE(aborted.signalSent) << aborted.run.output;
    EXPECT_FALSE(aborted.endedBySignal);
    EXPECT_EQ(aborted.run.exitStatus, 130) << aborted.run.output;
    EXPECT_EQ(aborted.run.output.find("Overall Progress"), std::string::npos) << aborted.run.output;
    const Bytes file = ReadFileBytes(f.ImageFile("Game", "01 Game.wav"));
    const Bytes whole = rip::RippedTrackFile(f.disc, 0);
    ASSERT_GT(file.size(), 44u);
    EXPECT_LT(file.size(), whole.size());
    EXPECT_EQ((file.size() - 44) % (27 * 2352), 0u) << file.size();
    EXPECT_TRUE(file == WithWavSizesOf(Prefix(whole, file.size())));
}

// The drive takes its time over the load that starts the recovery, so the
// request sent once the chunk before the failing one is done arrives while
// the recovery waits (no check comes between the failed read and the wait):
// the zero-filled chunk is never written.
TEST(Abort, DuringTheRecoveryWait) {
    DiscFixture f(OneTrack(TrackKind::Mode1, 100, "read-error = 90 3/11/00\nlate = START_STOP_UNIT 2000\n"));
    ASSERT_EQ(f.error, "");
    vrip::OrvexCall call;
    call.arguments = {"/1", "/NAME=Game"};
    call.workDir = f.ripDir;
    const vrip::SignalledRun aborted = vrip::RunOrvexSignalled(f.disc, call, "Progress:  81.0%", SIGINT);
    ASSERT_TRUE(aborted.signalSent) << aborted.run.output;
    EXPECT_FALSE(aborted.endedBySignal);
    EXPECT_EQ(aborted.run.exitStatus, 130) << aborted.run.output;
    EXPECT_EQ(aborted.run.output.find("Progress: 100.0%"), std::string::npos) << aborted.run.output;
    EXPECT_EQ(aborted.run.output.find("Read Error"), std::string::npos) << aborted.run.output;
    EXPECT_EQ(aborted.run.output.find(kRecoveryNote), std::string::npos) << aborted.run.output;
    const Bytes file = ReadFileBytes(f.ImageFile("Game", "01 Game.iso"));
    EXPECT_TRUE(file == Prefix(rip::RippedTrackFile(f.disc, 0), 81 * 2048)) << file.size();
}

TEST(InaccurateDrive, RefusedWithoutForceRip) {
    vrip::DiscSpec spec = rip::AudioDataAudio();
    spec.driveProfile = "capabilities = 0x01\nformatted-q = no\n";
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output, testsupport::Golden("rip_e2e/inaccurate_drive.golden"));
    EXPECT_FALSE(PathExists(f.ImageFile("Game", "Game.cue")));
    EXPECT_FALSE(PathExists(f.ImageFile("Game", "01 Game.wav")));
}

TEST(InaccurateDrive, RipsWithForceRip) {
    vrip::DiscSpec spec = rip::AudioDataAudio();
    spec.driveProfile = "capabilities = 0x01\nformatted-q = no\n";
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game", "/FORCERIP"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output, testsupport::Golden("rip_e2e/forced_rip.golden"));
    const char* const names[] = {"01 Game.wav", "02 Game.iso", "03 Game.wav"};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(ReadFileBytes(f.ImageFile("Game", names[i])) == rip::RippedTrackFile(f.disc, i)) << names[i];
}

// Something in the way of a file the run must create: the run ends with the
// message, and the files finished before stay whole.
struct BlockedCase {
    const char* name;
    const char* blocker;                // relative to the rip folder
    bool folder;                        // the blocker is a folder (else an empty file)
    const char* message;                // what the output ends with
    std::vector<const char*> finished;  // track files complete before the stop
};

void PrintTo(const BlockedCase& c, std::ostream* os) { *os << c.name; }

class Blocked : public testing::TestWithParam<BlockedCase> {};

TEST_P(Blocked, EndsWithTheMessage) {
    const BlockedCase& c = GetParam();
    DiscFixture f(rip::AudioDataAudio());
    ASSERT_EQ(f.error, "");
    const std::string blocker = f.ripDir + "/" + c.blocker;
    mkdir((f.ripDir + "/Game").c_str(), 0755);
    if (c.folder) ASSERT_EQ(mkdir(blocker.c_str(), 0755), 0);
    else std::ofstream(blocker).put('x');
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game"});
    EXPECT_EQ(run.exitStatus, 1);
    const std::string end = c.message;
    ASSERT_GE(run.output.size(), end.size()) << run.output;
    EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end) << run.output;
    std::size_t checked = 0;
    const char* const names[] = {"01 Game.wav", "02 Game.iso", "03 Game.wav"};
    for (std::size_t i = 0; i < 3; ++i) {
        const bool done = std::find_if(c.finished.begin(), c.finished.end(),
                                       [&](const char* n) { return std::string(n) == names[i]; }) != c.finished.end();
        if (done) {
            EXPECT_TRUE(ReadFileBytes(f.ImageFile("Game", names[i])) == rip::RippedTrackFile(f.disc, i)) << names[i];
            ++checked;
        } else if (std::string(c.blocker) != std::string("Game/") + names[i]) {
            EXPECT_FALSE(PathExists(f.ImageFile("Game", names[i]))) << names[i];
        }
    }
    EXPECT_EQ(checked, c.finished.size());
}

INSTANTIATE_TEST_SUITE_P(
    Rip, Blocked,
    testing::Values(BlockedCase{"CueSheet",
                                "Game/Game.cue",
                                true,
                                "Save CUE: Game.cue\r\n\r\nError: Cannot create file for writing : Is a directory\r\n",
                                {}},
                    BlockedCase{"DataTrack",
                                "Game/02 Game.iso",
                                true,
                                "Error: Cannot create file (02 Game.iso) for writing : Is a directory\r\n",
                                {"01 Game.wav"}},
                    BlockedCase{"AudioTrack",
                                "Game/03 Game.wav",
                                true,
                                "Error: Cannot create file (03 Game.wav) for writing : Is a directory\r\n",
                                {"01 Game.wav", "02 Game.iso"}}),
    [](const testing::TestParamInfo<BlockedCase>& info) { return std::string(info.param.name); });

TEST(Blocked, ImageFolderIsAFile) {
    DiscFixture f(rip::AudioDataAudio());
    ASSERT_EQ(f.error, "");
    std::ofstream(f.ripDir + "/Game").put('x');
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.output.find("Error: Unable to create image folder : "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Save CUE"), std::string::npos);
}

// The disk is full once kLimit bytes are in a file: a file-size limit on the run.
constexpr std::size_t kLimit = 100000;

ProgramRun RipOnAFullDisk(const DiscFixture& f) {
    const std::string wrapper = f.dir.File("limited-orvex");
    {
        std::ofstream script(wrapper);
        script << "#!/bin/sh\nexec prlimit --fsize=" << kLimit << " '" << ORVEX_BIN << "' \"$@\"\n";
    }
    if (chmod(wrapper.c_str(), 0755) != 0) return ProgramRun{-1, "cannot make " + wrapper + " executable", ""};
    vrip::OrvexCall call;
    call.arguments = {"/1", "/NAME=Game"};
    call.workDir = f.ripDir;
    return vrip::RunOrvexWith(vrip::OrvexPaths{wrapper, ORVEX_LIB_DIR}, f.disc, call);
}

// A full disk, as a file-size limit on the run: the write that meets it fails
// with the system's reason, and the file keeps every byte that fit.
TEST(FullDisk, WriteFailsAndWhatFitStays) {
    DiscFixture f(rip::AudioDataAudio());
    ASSERT_EQ(f.error, "");
    const ProgramRun run = RipOnAFullDisk(f);
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    // The header and the first chunk fit; the second chunk meets the limit.
    // The report starts on a line of its own, below the last progress line.
    const std::string end = "Progress:  15.4%, LBA: 000000 to 000026" + std::string(13, ' ') +
                            "\r\r\nError: Write operation failed : File too large\r\n";
    ASSERT_GE(run.output.size(), end.size()) << run.output;
    EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end) << run.output;
    EXPECT_EQ(run.output.find("Progress:  30.8%"), std::string::npos);
    // What fit stays, under a header that says how much that is.
    const Bytes file = ReadFileBytes(f.ImageFile("Game", "01 Game.wav"));
    EXPECT_EQ(file.size(), kLimit);
    EXPECT_TRUE(file == WithWavSizesOf(Prefix(rip::RippedTrackFile(f.disc, 0), kLimit)));
    EXPECT_FALSE(PathExists(f.ImageFile("Game", "02 Game.iso")));
}

// The chunks are written on a thread of their own while the next ones are
// read; a read error is still reported below the progress line of every
// chunk before it, one after the other, and the file holds them all.
TEST(ReadErrorOrder, EveryChunkBeforeItWrittenAndShownFirst) {
    DiscFixture f(OneTrack(TrackKind::Audio, 600, "read-error = 500 3/11/00\n"));
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game"});
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    constexpr std::uint32_t kChunksBefore = 486 / 27;
    std::size_t at = 0;
    for (std::uint32_t chunk = 0; chunk < kChunksBefore; ++chunk) {
        char range[40];
        std::snprintf(range, sizeof range, "LBA: %06u to %06u", chunk * 27, chunk * 27 + 26);
        const std::size_t found = run.output.find(range, at);
        ASSERT_NE(found, std::string::npos) << range << "\n" << run.output;
        at = found;
    }
    const std::string end =
        "LBA: 000459 to 000485" + std::string(13, ' ') + "\r\r\nRead Error at LBA 000500: Unrecovered read error\r\n";
    EXPECT_EQ(run.output.substr(at), end) << run.output;
    // With the sectors of the failed chunk read again before the one that stays unreadable.
    const Bytes file = ReadFileBytes(f.ImageFile("Game", "01 Game.wav"));
    EXPECT_TRUE(file == WithWavSizesOf(Prefix(rip::RippedTrackFile(f.disc, 0), 44 + 500 * 2352))) << file.size();
}

// The disk fills up while the reading side is ahead of the writing: the
// write error ends the run, and a read error in a chunk read after the
// failing one is never reported (the rip stopped before it).
TEST(FullDisk, ReadErrorAfterTheFailedWriteIsNotReported) {
    DiscFixture f(OneTrack(TrackKind::Audio, 600, "read-error = 60 3/11/00\n"));
    ASSERT_EQ(f.error, "");
    const ProgramRun run = RipOnAFullDisk(f);
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    const std::string end =
        "LBA: 000000 to 000026" + std::string(13, ' ') + "\r\r\nError: Write operation failed : File too large\r\n";
    ASSERT_GE(run.output.size(), end.size()) << run.output;
    EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end) << run.output;
    EXPECT_EQ(run.output.find("Read Error"), std::string::npos) << run.output;
    const Bytes file = ReadFileBytes(f.ImageFile("Game", "01 Game.wav"));
    EXPECT_EQ(file.size(), kLimit);
    EXPECT_TRUE(file == WithWavSizesOf(Prefix(rip::RippedTrackFile(f.disc, 0), kLimit)));
}

// The TOC listing cannot be saved: the rip goes on with every track, then
// says at its end what the image lacks and ends with status 1.
TEST(MissingSideFile, TocListingBlockedTheRipGoesOnAndEndsInError) {
    DiscFixture f(rip::AudioDataAudio());
    ASSERT_EQ(f.error, "");
    ASSERT_EQ(mkdir((f.ripDir + "/Game").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((f.ripDir + "/Game/Game.toc").c_str(), 0755), 0);
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game"});
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_NE(run.output.find("Error: Cannot create 'Game.toc' file for writing : Is a directory\r\n"),
              std::string::npos)
        << run.output;
    const std::string end = "\r\nOverall Progress: 100.0% (3/3 tracks)\r\n\r\nError: The TOC file was not saved\r\n";
    ASSERT_GE(run.output.size(), end.size()) << run.output;
    EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end) << run.output;
    const char* const names[] = {"01 Game.wav", "02 Game.iso", "03 Game.wav"};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(ReadFileBytes(f.ImageFile("Game", names[i])) == rip::RippedTrackFile(f.disc, i)) << names[i];
}

// A rip that stops on a read error names the missing listing too, after its own message.
TEST(MissingSideFile, NamedAlsoWhenTheRipStops) {
    DiscFixture f(OneTrack(TrackKind::Audio, 100, "read-error = 40 3/11/00\n"));
    ASSERT_EQ(f.error, "");
    ASSERT_EQ(mkdir((f.ripDir + "/Game").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((f.ripDir + "/Game/Game.toc").c_str(), 0755), 0);
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game"});
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    const std::string end =
        "\r\nRead Error at LBA 000040: Unrecovered read error\r\nError: The TOC file was not saved\r\n";
    ASSERT_GE(run.output.size(), end.size()) << run.output;
    EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end) << run.output;
}

}  // namespace

namespace {

// A drive that never finishes a read but lets each one be taken back after
// the wait: a read that timed out is a failed read, read again as any other;
// a second read in a row that times out ends the rip with the sector it was
// for, instead of every sector of the chunk waiting out its tries. The test
// build of the program waits 2 s for a command; the run is cut off at 60 s.
struct UnansweredCase {
    const char* name;
    TrackKind kind;
    const char* profile;
    std::vector<std::string> options;
    std::string end;        // the console's last lines
    std::uint32_t read10s;  // READ(10)s sent: the reads of the track's sectors
};
void PrintTo(const UnansweredCase& c, std::ostream* os) { *os << c.name; }

class UnansweredReads : public testing::TestWithParam<UnansweredCase> {};

// The test build with short waits, cut off after 60 s: a drive that is never
// given up on would keep the run going for as long as it has sectors.
std::string ShortWaitsCutOff(const DiscFixture& f) {
    const std::string program = f.dir.File("limited-orvex");
    std::ofstream(program) << "#!/bin/sh\nexec timeout 60 '" << ORVEX_SHORT_WAITS_BIN << "' \"$@\"\n";
    return chmod(program.c_str(), 0755) == 0 ? program : "";
}

TEST_P(UnansweredReads, EndTheRipAfterTheSecondInARow) {
    const UnansweredCase& c = GetParam();
    DiscFixture f(OneTrack(c.kind, 100, c.profile));
    ASSERT_EQ(f.error, "");
    const std::string program = ShortWaitsCutOff(f);
    ASSERT_NE(program, "");
    vrip::OrvexCall call;
    call.arguments = {"/1", "/NAME=Game"};
    call.arguments.insert(call.arguments.end(), c.options.begin(), c.options.end());
    call.workDir = f.ripDir;
    call.commandLog = f.dir.File("commands.log");
    const vrip::OrvexPaths paths{program, ORVEX_LIB_DIR};
    const ProgramRun run = vrip::RunOrvexWith(paths, f.disc, call);
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    ASSERT_GE(run.output.size(), c.end.size()) << run.output;
    EXPECT_EQ(run.output.substr(run.output.size() - c.end.size()), c.end) << run.output;
    std::uint32_t reads = 0;
    for (const vrip::SentCommand& s : vrip::ReadCommandLog(call.commandLog))
        if (s.opcode() == kOpRead10) ++reads;
    EXPECT_EQ(reads, c.read10s);
    const std::string log = vrip::ReadFileText(f.ImageFile("Game", "Game.log"));
    EXPECT_NE(log.find("Result              : Rip failed in track 01 at LBA 000000: "), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Rip, UnansweredReads,
                         testing::Values(
                             // The chunk's read, then the first sector's first re-read; the reads
                             // that empty the cache between them (READ CD) are answered.
                             UnansweredCase{"DataReads",
                                            TrackKind::Mode1,
                                            "never = READ_10\n",
                                            {},
                                            "\r\nError: The drive stopped answering (LBA 000000)\r\n",
                                            2},
                             // Without re-reads the one timed-out read ends the rip as a read error.
                             UnansweredCase{"DataReadsWithoutRereads",
                                            TrackKind::Mode1,
                                            "never = READ_10\n",
                                            {"/RETRIES=0"},
                                            "\r\nRead Error at LBA 000000: Unknown read failure\r\n",
                                            1}),
                         [](const testing::TestParamInfo<UnansweredCase>& info) {
                             return std::string(info.param.name);
                         });

// Every READ CD unanswered: the gap search's first two reads of the
// sub-channel go unanswered, and the run ends there, before any track file.
TEST(UnansweredReads, TwoUnansweredCommandsInARowEndTheRunWhereverTheyCome) {
    DiscFixture f(OneTrack(TrackKind::Audio, 100, "never = READ_CD\n"));
    ASSERT_EQ(f.error, "");
    vrip::RipCall call;
    call.arguments = {"/1", "/NAME=Game"};
    call.program = ShortWaitsCutOff(f);
    ASSERT_NE(call.program, "");
    const ProgramRun run = vrip::Rip(f, call);
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    const std::string end = "Error: The drive stopped answering\r\n";
    ASSERT_GE(run.output.size(), end.size()) << run.output;
    EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end) << run.output;
    EXPECT_EQ(run.output.find("Notice: This drive cannot read sub-channel data"), std::string::npos) << run.output;
    EXPECT_FALSE(PathExists(f.ImageFile("Game", "01 Game.wav")));
}

}  // namespace

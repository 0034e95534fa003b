// Test and copy (/VERIFY): every audio track read twice, the CRC32 of each
// pass printed and logged, the run failing after the last track when a track
// read differently the second time. The figures are checked against the
// CRC32 of the audio the disc holds, the files against the source, and the
// drive's command log against a rip without the option.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/rip_e2e/rip_support.h"
#include "tests/support/digests.h"

namespace {

using rip::Bytes;
using vrip::DiscFixture;
using vrip::ReadFileBytes;
using vrip::TrackKind;

constexpr std::uint8_t kOpRead10 = 0x28;
constexpr std::uint8_t kOpReadCd = 0xBE;

std::string CrcLine(std::uint32_t test, std::uint32_t copy) {
    char line[64];
    std::snprintf(line, sizeof line, "\r\nTest CRC %08X, Copy CRC %08X: %s\r\n", test, copy,
                  test == copy ? "OK" : "MISMATCH");
    return line;
}

std::string LowerHex(std::uint32_t crc) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", crc);
    return text;
}

ProgramRun CheckDump(const DiscFixture& f, const std::string& folder, const std::string& base) {
    return RunProgram({PYTHON3, CHECK_DUMP_SCRIPT, f.ripDir + "/" + folder, base});
}

// How many reads the drive was sent that covered each sector: the rip's own
// (READ(10), READ CD of CD-DA) or, anyOfType, the READ CDs of any sector
// type that empty the drive's cache.
std::map<std::uint32_t, unsigned> ReadsPerSector(const std::string& commandLog, bool anyOfType) {
    std::map<std::uint32_t, unsigned> reads;
    for (const vrip::SentCommand& c : vrip::ReadCommandLog(commandLog)) {
        // The gap search reads the sub-channel alone (no main-channel bytes): no sector is read there.
        if (c.opcode() == kOpReadCd && c.cdb[9] == 0) continue;
        const bool ofAnyType = c.opcode() == kOpReadCd && ((c.cdb[1] >> 2) & 7) == 0;
        if (ofAnyType != anyOfType) continue;
        std::uint32_t lba = 0, count = 0;
        if (c.opcode() == kOpRead10) {
            lba = (std::uint32_t(c.cdb[2]) << 24) | (std::uint32_t(c.cdb[3]) << 16) | (std::uint32_t(c.cdb[4]) << 8) |
                  c.cdb[5];
            count = (std::uint32_t(c.cdb[7]) << 8) | c.cdb[8];
        } else if (c.opcode() == kOpReadCd) {
            lba = (std::uint32_t(c.cdb[2]) << 24) | (std::uint32_t(c.cdb[3]) << 16) | (std::uint32_t(c.cdb[4]) << 8) |
                  c.cdb[5];
            count = (std::uint32_t(c.cdb[6]) << 16) | (std::uint32_t(c.cdb[7]) << 8) | c.cdb[8];
        } else {
            continue;
        }
        for (std::uint32_t i = 0; i < count; ++i) ++reads[lba + i];
    }
    return reads;
}

// Audio at 0, Mode 1 data, audio (tracks 1 to 3).
constexpr std::size_t kAudioTracks[] = {0, 2};

struct FlavourCase {
    const char* name;
    std::vector<std::string> options;
    bool wav;  // the audio tracks are WAV files
};
void PrintTo(const FlavourCase& c, std::ostream* os) { *os << c.name; }

class TestAndCopyFlavours : public testing::TestWithParam<FlavourCase> {};

// A clean disc: both passes give the CRC32 of the audio on the disc, which
// is the CRC32 of a WAV file's samples; the log holds them for every audio
// track and no data track.
TEST_P(TestAndCopyFlavours, BothPassesGiveTheCrcOfTheAudioOnTheDisc) {
    const FlavourCase& c = GetParam();
    DiscFixture f(rip::AudioDataAudio(vrip::Fill::Tone));
    ASSERT_EQ(f.error, "");
    std::vector<std::string> arguments = {"/1", "/NAME=Game", "/VERIFY"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramRun run = vrip::Rip(f, arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(vrip::Count(run.output, "Test CRC "), 2u) << run.output;
    EXPECT_EQ(vrip::Count(run.output, "Testing: "), 2u) << run.output;
    EXPECT_EQ(run.output.find("Testing: Data"), std::string::npos) << run.output;
    const std::string log = vrip::ReadFileText(f.ImageFile("Game", "Game.log"));
    for (std::size_t track : kAudioTracks) {
        const std::uint32_t crc = Crc32Of(vrip::StoredTrackBytes(f.disc, track));
        const std::string number = "0" + std::to_string(track + 1);
        // The test pass, its progress ended, then the copy, then the figures.
        const std::string testing = "Testing: Audio Track " + number + " (";
        const std::size_t tested = run.output.find(testing);
        const std::size_t ripped = run.output.find("Ripping: Audio Track " + number + " (");
        const std::size_t compared = run.output.find(CrcLine(crc, crc));
        ASSERT_NE(tested, std::string::npos) << run.output;
        EXPECT_NE(run.output.find("             \r\r\nRipping: Audio Track " + number + " ("), std::string::npos)
            << run.output;
        EXPECT_LT(tested, ripped) << run.output;
        EXPECT_LT(ripped, compared) << run.output;
        EXPECT_NE(compared, std::string::npos) << run.output;
        EXPECT_NE(log.find("  Test CRC32          : " + LowerHex(crc) + "\r\n  Copy CRC32          : " + LowerHex(crc) +
                           "\r\n  Test and copy       : OK\r\n"),
                  std::string::npos)
            << log;
        if (c.wav) {
            const Bytes file = ReadFileBytes(f.ImageFile("Game", number + " Game.wav"));
            ASSERT_GT(file.size(), 44u);
            EXPECT_EQ(Crc32Of(Bytes(file.begin() + 44, file.end())), crc);
        }
    }
    EXPECT_EQ(vrip::Count(log, "  Test CRC32          : "), 2u) << log;
    EXPECT_NE(log.find("Result              : Rip finished: "), std::string::npos) << log;
    const ProgramRun check = CheckDump(f, "Game", "Game");
    EXPECT_EQ(check.exitStatus, 0) << check.output;
    EXPECT_EQ(check.output, "dump ok\n");
}

INSTANTIATE_TEST_SUITE_P(Rip, TestAndCopyFlavours,
                         testing::Values(FlavourCase{"Wav", {}, true}, FlavourCase{"Raw", {"/RAW"}, true},
                                         FlavourCase{"Ape", {"/APE"}, false}, FlavourCase{"Mp3", {"/MP3"}, false},
                                         FlavourCase{"Pcep", {"/PCEP"}, false},
                                         FlavourCase{"Hugox", {"/HUGOX"}, false}),
                         [](const testing::TestParamInfo<FlavourCase>& info) { return std::string(info.param.name); });

// The option adds one read of every audio sector and, before each copy, the
// reads that empty the drive's cache (at least its 2048 KB, 892 frames,
// outside the track); nothing else: the data track is read as often as
// without it, and the files are the same. Reads of any sector type besides
// those go only over the gaps the plan leaves out, once, to see what they
// hold, in both rips.
TEST(TestAndCopy, ReadsEveryAudioSectorOnceMoreAndNothingElse) {
    DiscFixture f(rip::AudioDataAudio());
    ASSERT_EQ(f.error, "");
    std::map<std::uint32_t, unsigned> reads[2];
    std::map<std::uint32_t, unsigned> emptying[2];
    std::vector<std::pair<std::uint32_t, std::uint32_t>> audioRanges;  // as the plain rip names them
    std::vector<std::pair<std::uint32_t, std::uint32_t>> trackRanges;
    for (int verify = 0; verify < 2; ++verify) {
        vrip::OrvexCall call;
        call.arguments = {"/1", verify ? "/NAME=Verified" : "/NAME=Plain"};
        if (verify) call.arguments.push_back("/VERIFY");
        call.workDir = f.ripDir;
        call.commandLog = f.dir.File(verify ? "verified.log" : "plain.log");
        const ProgramRun run = vrip::RunOrvex(f.disc, call);
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        reads[verify] = ReadsPerSector(call.commandLog, false);
        emptying[verify] = ReadsPerSector(call.commandLog, true);
        for (std::size_t at = 0; !verify && (at = run.output.find("Ripping: ", at)) != std::string::npos; ++at) {
            unsigned first = 0, last = 0;
            const std::size_t range = run.output.find("Sector Range: ", at);
            ASSERT_EQ(std::sscanf(run.output.c_str() + range, "Sector Range: %u to %u", &first, &last), 2);
            trackRanges.emplace_back(first, last);
            if (run.output.compare(at, 15, "Ripping: Audio ") == 0) audioRanges.emplace_back(first, last);
        }
    }
    ASSERT_EQ(audioRanges.size(), 2u);
    ASSERT_EQ(trackRanges.size(), 3u);
    std::map<std::uint32_t, unsigned> cuts;
    for (std::size_t k = 0; k + 1 < trackRanges.size(); ++k)
        for (std::uint32_t lba = trackRanges[k].second + 1; lba < trackRanges[k + 1].first; ++lba) cuts[lba] = 1;
    EXPECT_EQ(cuts.size(), 225u + 150u);
    for (std::uint32_t lba = 0; lba < f.disc.leadout(); ++lba) {
        bool audio = false;
        for (const auto& [first, last] : audioRanges) audio = audio || (lba >= first && lba <= last);
        EXPECT_EQ(reads[1][lba], reads[0][lba] + (audio ? 1u : 0u)) << "LBA " << lba;
    }
    EXPECT_TRUE(emptying[0] == cuts);
    unsigned emptied = 0;
    for (const auto& [lba, times] : emptying[1]) emptied += times;
    emptied -= static_cast<unsigned>(cuts.size());
    EXPECT_GE(emptied, 2 * 892u);
    EXPECT_LT(emptied, 2 * 892u + 27u);
    for (std::size_t track = 0; track < 3; ++track) {
        const std::string ext = track == 1 ? ".iso" : ".wav";
        const std::string n = "0" + std::to_string(track + 1);
        EXPECT_EQ(ReadFileBytes(f.ImageFile("Verified", n + " Verified" + ext)),
                  ReadFileBytes(f.ImageFile("Plain", n + " Plain" + ext)))
            << "track " << n;
    }
}

// The virtual drive's c2-error damage: 16 bytes of each frame, 147 apart
// from byte 7, XOR 5Ah.
Bytes Damaged(Bytes audio, std::uint32_t firstLba, const std::vector<std::uint32_t>& lbas) {
    for (std::uint32_t lba : lbas)
        for (std::size_t k = 0; k < 16; ++k) audio.at((lba - firstLba) * 2352 + 7 + 147 * k) ^= 0x5A;
    return audio;
}

// Sectors a drive without C2 pointers returns damaged on the first read
// only: the test pass and the copy differ. Each such track gets its
// MISMATCH line with the CRC32 of what each pass read, the files hold the
// clean second read, and the run fails after the last track naming them.
struct MismatchCase {
    const char* name;
    const char* faults;                               // profile lines
    std::vector<std::vector<std::uint32_t>> damaged;  // per audio track (1, 3): sectors the test pass got damaged
    const char* tracks;                               // as the error names them
};
void PrintTo(const MismatchCase& c, std::ostream* os) { *os << c.name; }

class TestAndCopyMismatch : public testing::TestWithParam<MismatchCase> {};

TEST_P(TestAndCopyMismatch, FailsAfterTheLastTrackNamingTheTracks) {
    const MismatchCase& c = GetParam();
    vrip::DiscSpec spec = rip::AudioDataAudio(vrip::Fill::Tone);
    // A small cache: emptying it reads 28 sectors at the far end of the disc, away from the damage.
    spec.driveProfile = std::string("cache = 64\n") + c.faults;
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game", "/VERIFY"});
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    const std::string error = std::string("Error: Test and copy CRCs differ on track(s) ") + c.tracks + "\r\n";
    EXPECT_NE(run.output.find("\r\nOverall Progress: 100.0% (3/3 tracks)\r\n\r\n" + error), std::string::npos)
        << run.output;
    EXPECT_EQ(vrip::Count(run.output, "Error: "), 1u) << run.output;
    const std::string log = vrip::ReadFileText(f.ImageFile("Game", "Game.log"));
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t track = kAudioTracks[i];
        const Bytes clean = vrip::StoredTrackBytes(f.disc, track);
        const std::uint32_t test = Crc32Of(Damaged(clean, f.disc.starts[track], c.damaged[i]));
        const std::uint32_t copy = Crc32Of(clean);
        EXPECT_EQ(test == copy, c.damaged[i].empty());
        EXPECT_NE(run.output.find(CrcLine(test, copy)), std::string::npos) << run.output;
        EXPECT_NE(log.find("  Test CRC32          : " + LowerHex(test) + "\r\n  Copy CRC32          : " +
                           LowerHex(copy) + "\r\n  Test and copy       : " + (test == copy ? "OK" : "MISMATCH")),
                  std::string::npos)
            << log;
    }
    for (std::size_t track = 0; track < 3; ++track) {
        const std::string ext = track == 1 ? ".iso" : ".wav";
        EXPECT_TRUE(ReadFileBytes(f.ImageFile("Game", "0" + std::to_string(track + 1) + " Game" + ext)) ==
                    rip::RippedTrackFile(f.disc, track))
            << "track " << track + 1;
    }
    EXPECT_NE(log.find("Result              : Rip failed after track 03: Test and copy CRCs differ on track(s) " +
                       std::string(c.tracks) + "\r\nExit status         : 1\r\n"),
              std::string::npos)
        << log;
    const ProgramRun check = CheckDump(f, "Game", "Game");
    EXPECT_EQ(check.exitStatus, 0) << check.output;
}

INSTANTIATE_TEST_SUITE_P(
    Rip, TestAndCopyMismatch,
    testing::Values(MismatchCase{"FirstTrack", "c2-error = 100 x1\n", {{100}, {}}, "01"},
                    MismatchCase{"LastTrack", "c2-error = 1150-1151 x1\n", {{}, {1150, 1151}}, "03"},
                    MismatchCase{"BothTracks", "c2-error = 0 x1\nc2-error = 1000 x1\n", {{0}, {1000}}, "01, 03"}),
    [](const testing::TestParamInfo<MismatchCase>& info) { return std::string(info.param.name); });

// A track shorter than the drive's cache is still there, whole, after its
// test pass. The copy reads the disc again only because the cache was
// emptied in between: the damage the test pass read does not come back.
TEST(TestAndCopy, TheCopyOfATrackInTheCacheComesFromTheDisc) {
    vrip::DiscSpec spec = vrip::ExactLayout({0, 20, 200}, {TrackKind::Audio, TrackKind::Audio}, vrip::Fill::Tone);
    spec.name = "Source";
    spec.driveProfile = "cache = 64\nc2-error = 5 x1\n";
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    vrip::OrvexCall call;
    call.arguments = {"/1", "/NAME=Game", "/VERIFY"};
    call.workDir = f.ripDir;
    call.commandLog = f.dir.File("commands.log");
    const ProgramRun run = vrip::RunOrvex(f.disc, call);
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    const Bytes clean = vrip::StoredTrackBytes(f.disc, 0);
    EXPECT_NE(run.output.find(CrcLine(Crc32Of(Damaged(clean, 0, {5})), Crc32Of(clean))), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Error: Test and copy CRCs differ on track(s) 01\r\n"), std::string::npos) << run.output;
    EXPECT_TRUE(ReadFileBytes(f.ImageFile("Game", "01 Game.wav")) == rip::RippedTrackFile(f.disc, 0));
    // Between the two passes of track 1: at least the cache's 27 frames
    // read, none of them the track's.
    const std::vector<vrip::SentCommand> log = vrip::ReadCommandLog(call.commandLog);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;  // READ CDs: first sector, count
    for (const vrip::SentCommand& c : log) {
        if (c.opcode() != kOpReadCd) continue;
        reads.emplace_back((std::uint32_t(c.cdb[2]) << 24) | (std::uint32_t(c.cdb[3]) << 16) |
                               (std::uint32_t(c.cdb[4]) << 8) | c.cdb[5],
                           (std::uint32_t(c.cdb[6]) << 16) | (std::uint32_t(c.cdb[7]) << 8) | c.cdb[8]);
    }
    const auto passOne = std::find(reads.begin(), reads.end(), std::make_pair(0u, 20u));
    ASSERT_NE(passOne, reads.end());
    const auto passTwo = std::find(passOne + 1, reads.end(), std::make_pair(0u, 20u));
    ASSERT_NE(passTwo, reads.end());
    std::uint32_t between = 0;
    for (auto r = passOne + 1; r != passTwo; ++r) {
        EXPECT_GE(r->first, 20u);
        between += r->second;
    }
    EXPECT_GE(between, 27u);
}

// A read error in the test pass ends the rip as in the copy, before the
// track's file is touched: a file of its name from an earlier rip stays as
// it was and the log gives it no hashes; the log names the read.
TEST(TestAndCopy, ReadErrorInTheTestPassEndsTheRipBeforeTheFile) {
    DiscFixture f(rip::OneTrack(TrackKind::Audio, 100, "read-error = 40 3/11/00\n"));
    ASSERT_EQ(f.error, "");
    ASSERT_EQ(mkdir((f.ripDir + "/Game").c_str(), 0755), 0);
    const std::string earlier = "an earlier rip's file";
    {
        std::ofstream out(f.ImageFile("Game", "01 Game.wav"), std::ios::binary);
        out << earlier;
    }
    const ProgramRun run = vrip::Rip(f, {"/1", "/NAME=Game", "/VERIFY"});
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_NE(run.output.find("Testing: Audio Track 01 ("), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Ripping: "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Test CRC "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\r\nRead Error at LBA 000040: Unrecovered read error\r\n"), std::string::npos)
        << run.output;
    EXPECT_EQ(vrip::ReadFileText(f.ImageFile("Game", "01 Game.wav")), earlier);
    const std::string log = vrip::ReadFileText(f.ImageFile("Game", "Game.log"));
    EXPECT_EQ(log.find("  Size                : "), std::string::npos) << log;
    EXPECT_NE(log.find("    LBA 000027 to 000053: sense key 03, ASC 11, ASCQ 00\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  Complete            : No\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Test CRC32"), std::string::npos) << log;
    const ProgramRun check = CheckDump(f, "Game", "Game");
    EXPECT_EQ(check.exitStatus, 0) << check.output;
}

}  // namespace

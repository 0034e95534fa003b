// Secure reads end to end: sectors that fail a few times are read again until
// they come, through the drive's cache (emptied before each re-read) and at
// the slowest speed; sectors that never come end the rip as before; audio
// read with C2 error pointers is read again until two clean reads agree, and
// kept as well as it came when it never does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/rip_e2e/rip_support.h"

namespace {

using rip::Bytes;
using rip::OneTrack;
using vrip::DiscFixture;
using vrip::ReadFileBytes;
using vrip::SentCommand;
using vrip::TrackKind;

constexpr std::uint8_t kOpRead10 = 0x28;
constexpr std::uint8_t kOpReadCd = 0xBE;
constexpr std::uint8_t kOpModeSense = 0x5A;
constexpr std::uint8_t kOpSetCdSpeed = 0xBB;

std::uint32_t LbaOf(const SentCommand& c) {
    return (std::uint32_t(c.cdb[2]) << 24) | (std::uint32_t(c.cdb[3]) << 16) | (std::uint32_t(c.cdb[4]) << 8) |
           c.cdb[5];
}
std::uint32_t CountOf(const SentCommand& c) {
    if (c.opcode() == kOpRead10) return (std::uint32_t(c.cdb[7]) << 8) | c.cdb[8];
    return (std::uint32_t(c.cdb[6]) << 16) | (std::uint32_t(c.cdb[7]) << 8) | c.cdb[8];
}
bool IsRead(const SentCommand& c) { return c.opcode() == kOpRead10 || c.opcode() == kOpReadCd; }
bool Touches(const SentCommand& c, std::uint32_t lba) {
    return IsRead(c) && LbaOf(c) <= lba && lba < LbaOf(c) + CountOf(c);
}

struct Ripped {
    ProgramRun run;
    std::vector<SentCommand> commands;
    std::string log;
    Bytes file;
};

Ripped RipOne(const DiscFixture& f, TrackKind kind, std::vector<std::string> options) {
    vrip::OrvexCall call;
    call.arguments = {"/1", "/NAME=Game"};
    call.arguments.insert(call.arguments.end(), options.begin(), options.end());
    call.workDir = f.ripDir;
    call.commandLog = f.dir.File("commands.log");
    Ripped r;
    r.run = vrip::RunOrvex(f.disc, call);
    r.commands = vrip::ReadCommandLog(call.commandLog);
    r.log = vrip::ReadFileText(f.ImageFile("Game", "Game.log"));
    r.file = ReadFileBytes(f.ImageFile("Game", kind == TrackKind::Audio ? "01 Game.wav" : "01 Game.iso"));
    return r;
}

ProgramRun CheckDump(const DiscFixture& f) {
    return RunProgram({PYTHON3, CHECK_DUMP_SCRIPT, f.ripDir + "/Game", "Game"});
}

// Read errors that pass after a few tries, at the start, in the middle and in
// the last chunk of a track of 100 sectors: the files are whole and exact.
struct TransientCase {
    const char* name;
    TrackKind kind;
    const char* readError;
    std::vector<std::string> options;
    std::string recovered;  // the console line, between CR LF
    std::string logLine;    // the dump log's entry
};
void PrintTo(const TransientCase& c, std::ostream* os) { *os << c.name; }

const TransientCase kTransientCases[] = {
    // Gone at the first re-read: which sector of the chunk failed is not known.
    {"AudioFirstChunkOnce",
     TrackKind::Audio,
     "0 3/11/05 x1",
     {},
     "Recovered: LBA 000000 to 000026 after 1 re-read",
     "    LBA 000000 to 000026: recovered after 1 re-read"},
    {"AudioMiddleThreeTimes",
     TrackKind::Audio,
     "40 3/11/05 x3",
     {"/RETRIES=5"},
     "Recovered: LBA 000040 after 3 re-reads",
     "    LBA 000040 to 000040: recovered after 3 re-reads"},
    // The chunk's read and the first two single reads fail.
    {"AudioLastChunkThreeTimes",
     TrackKind::Audio,
     "98 3/11/05 x3",
     {},
     "Recovered: LBA 000098 after 3 re-reads",
     "    LBA 000098 to 000098: recovered after 3 re-reads"},
    {"DataFirstChunkThreeTimes",
     TrackKind::Mode1,
     "3 3/11/05 x3",
     {"/RETRIES=5"},
     "Recovered: LBA 000003 after 3 re-reads",
     "    LBA 000003 to 000003: recovered after 3 re-reads"},
    {"DataMiddleOnce",
     TrackKind::Mode1,
     "50 3/11/00 x1",
     {},
     "Recovered: LBA 000027 to 000053 after 1 re-read",
     "    LBA 000027 to 000053: recovered after 1 re-read"},
    // In the last 31 sectors the near-end rule never comes into it: the sector is read.
    {"DataLastChunkThreeTimes",
     TrackKind::Mode1,
     "95 3/11/05 x3",
     {"/RETRIES=5"},
     "Recovered: LBA 000095 after 3 re-reads",
     "    LBA 000095 to 000095: recovered after 3 re-reads"},
    // The last re-read allowed is enough.
    {"LastRereadAllowed",
     TrackKind::Audio,
     "60 3/11/05 x3",
     {"/RETRIES=3"},
     "Recovered: LBA 000060 after 3 re-reads",
     "    LBA 000060 to 000060: recovered after 3 re-reads"},
};

class Transient : public testing::TestWithParam<TransientCase> {};

TEST_P(Transient, RecoveredFilesExactAndTheRereadsShownAndLogged) {
    const TransientCase& c = GetParam();
    DiscFixture f(OneTrack(c.kind, 100, std::string("read-error = ") + c.readError + "\n"));
    ASSERT_EQ(f.error, "");
    const Ripped r = RipOne(f, c.kind, c.options);
    ASSERT_EQ(r.run.exitStatus, 0) << r.run.output;
    EXPECT_TRUE(r.file == rip::RippedTrackFile(f.disc, 0)) << r.file.size();
    EXPECT_EQ(vrip::Count(r.run.output, "\r\n" + c.recovered + "\r\n"), 1u) << r.run.output;
    EXPECT_EQ(vrip::Count(r.run.output, "Recovered:"), 1u) << r.run.output;
    EXPECT_EQ(r.run.output.find("Note: Unreadable"), std::string::npos) << r.run.output;
    EXPECT_NE(r.log.find("\r\n" + c.logLine + "\r\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("  Read errors         : 1\r\n"), std::string::npos) << r.log;
    const ProgramRun check = CheckDump(f);
    EXPECT_EQ(check.exitStatus, 0) << check.output;
}

INSTANTIATE_TEST_SUITE_P(Rip, Transient, testing::ValuesIn(kTransientCases),
                         [](const testing::TestParamInfo<TransientCase>& info) {
                             return std::string(info.param.name);
                         });

// A sector that fails every try ends the rip with the read error of old; the
// log names it and its tries.
struct PersistentCase {
    const char* name;
    TrackKind kind;
    const char* readError;
    std::vector<std::string> options;
    std::string logLine;  // empty: no re-read entry at all
    std::uint32_t kept;   // sectors the file keeps: those read before the stop; also the sector named
};
void PrintTo(const PersistentCase& c, std::ostream* os) { *os << c.name; }

const PersistentCase kPersistentCases[] = {
    {"AudioForEver", TrackKind::Audio, "40 3/11/05", {}, "    LBA 000040 to 000040: unreadable after 5 re-reads", 40},
    {"OneFailureTooMany",
     TrackKind::Mode1,
     "40 3/11/05 x2",
     {"/RETRIES=1"},
     "    LBA 000040 to 000040: unreadable after 1 re-read",
     40},
    {"NoRereads", TrackKind::Audio, "40 3/11/05 x1", {"/RETRIES=0"}, "", 27},
};

class Persistent : public testing::TestWithParam<PersistentCase> {};

TEST_P(Persistent, EndsTheRipWithTheReadError) {
    const PersistentCase& c = GetParam();
    DiscFixture f(OneTrack(c.kind, 100, std::string("read-error = ") + c.readError + "\n"));
    ASSERT_EQ(f.error, "");
    const Ripped r = RipOne(f, c.kind, c.options);
    EXPECT_EQ(r.run.exitStatus, 1) << r.run.output;
    char lba[8];
    std::snprintf(lba, sizeof lba, "%06u", c.kept);
    const std::string message = "Progress:  27.0%, LBA: 000000 to 000026" + std::string(13, ' ') +
                                "\r\r\nRead Error at LBA " + lba + ": Layered-Error Correction uncorrectable error\r\n";
    EXPECT_NE(r.run.output.find(message), std::string::npos) << r.run.output;
    EXPECT_EQ(r.run.output.find("Recovered:"), std::string::npos) << r.run.output;
    if (!c.logLine.empty()) {
        EXPECT_NE(r.log.find("\r\n" + c.logLine + "\r\n"), std::string::npos) << r.log;
    }
    EXPECT_EQ(r.log.find(": unreadable after") != std::string::npos, !c.logLine.empty()) << r.log;
    // The file keeps the first chunk, and of the failed one what was read again before the stop.
    const bool audio = c.kind == TrackKind::Audio;
    EXPECT_EQ(r.file.size(), (audio ? 44u : 0u) + c.kept * (audio ? 2352u : 2048u));
    const ProgramRun check = CheckDump(f);
    EXPECT_EQ(check.exitStatus, 0) << check.output;
}

INSTANTIATE_TEST_SUITE_P(Rip, Persistent, testing::ValuesIn(kPersistentCases),
                         [](const testing::TestParamInfo<PersistentCase>& info) {
                             return std::string(info.param.name);
                         });

// Without re-reads the failed read is the last read: the rip stops there, as
// it always did.
TEST(Rereads, NoneAfterAFailedReadWithRetriesZero) {
    DiscFixture f(OneTrack(TrackKind::Audio, 100, "read-error = 40 3/11/05 x1\n"));
    ASSERT_EQ(f.error, "");
    const Ripped r = RipOne(f, TrackKind::Audio, {"/RETRIES=0"});
    ASSERT_FALSE(r.commands.empty());
    const auto failed =
        std::find_if(r.commands.begin(), r.commands.end(), [](const SentCommand& c) { return Touches(c, 40); });
    ASSERT_NE(failed, r.commands.end());
    EXPECT_EQ(std::count_if(failed + 1, r.commands.end(), IsRead), 0);
}

// The drive keeps 256 KB (111 sectors) of what it read: before each re-read
// at least that much of the disc away from the chunk is read, so the re-read
// reaches the disc. The later tries go at the slowest speed the drive lists;
// the next chunk at the rip's speed again.
TEST(Rereads, EmptyTheCacheFirstAndGoSlowerAfterTheFirstTry) {
    DiscFixture f(OneTrack(TrackKind::Audio, 600, "cache = 256\nspeeds = 24 8 4\nread-error = 300 3/11/05 x3\n"));
    ASSERT_EQ(f.error, "");
    const Ripped r = RipOne(f, TrackKind::Audio, {"/SPEED=8"});
    ASSERT_EQ(r.run.exitStatus, 0) << r.run.output;
    EXPECT_TRUE(r.file == rip::RippedTrackFile(f.disc, 0));
    EXPECT_NE(r.run.output.find("\r\nRecovered: LBA 000300 after 3 re-reads\r\n"), std::string::npos) << r.run.output;
    const std::vector<SentCommand>& log = r.commands;
    // The failed chunk: 297 to 323.
    auto at = std::find_if(log.begin(), log.end(), [](const SentCommand& c) { return Touches(c, 300); });
    ASSERT_NE(at, log.end());
    ASSERT_EQ(LbaOf(*at), 297u);
    // Then the buffer size, asked for once.
    ++at;
    ASSERT_NE(at, log.end());
    EXPECT_EQ(at->opcode(), kOpModeSense);
    EXPECT_EQ(at->cdb[2] & 0x3F, 0x2A);
    // Each single read of sector 300 follows reads of at least 111 other sectors, none of the chunk.
    std::uint32_t away = 0;
    int singleReads = 0;
    std::vector<std::uint16_t> speedsBeforeEach;
    std::uint16_t speed = 0;
    for (++at; at != log.end() && singleReads < 3; ++at) {
        if (at->opcode() == kOpSetCdSpeed) speed = std::uint16_t((at->cdb[2] << 8) | at->cdb[3]);
        if (!IsRead(*at)) continue;
        if (LbaOf(*at) == 300 && CountOf(*at) == 1) {
            EXPECT_GE(away, 111u) << "before read " << singleReads + 1;
            speedsBeforeEach.push_back(speed);
            away = 0;
            ++singleReads;
        } else if (CountOf(*at) == 1 && LbaOf(*at) >= 297 && LbaOf(*at) < 300) {
            continue;  // the sectors before it in the chunk, read once each
        } else {
            EXPECT_TRUE(LbaOf(*at) + CountOf(*at) <= 297 || LbaOf(*at) >= 324) << LbaOf(*at);
            away += CountOf(*at);
        }
    }
    ASSERT_EQ(singleReads, 3);
    // First re-read at the rip's speed; the later ones at 4x (706 kB/s).
    EXPECT_EQ(speedsBeforeEach, (std::vector<std::uint16_t>{0, 706, 706}));
    // The rest of the chunk one by one, then 8x (1412 kB/s) again before the next chunk.
    for (std::uint32_t lba = 301; lba <= 323; ++lba, ++at) {
        ASSERT_NE(at, log.end());
        EXPECT_TRUE(IsRead(*at) && LbaOf(*at) == lba && CountOf(*at) == 1) << lba;
    }
    ASSERT_NE(at, log.end());
    EXPECT_EQ(at->opcode(), kOpSetCdSpeed);
    EXPECT_EQ((at->cdb[2] << 8) | at->cdb[3], 1412);
    ++at;
    ASSERT_NE(at, log.end());
    EXPECT_TRUE(IsRead(*at) && LbaOf(*at) == 324 && CountOf(*at) == 27);
}

// Without emptying, a drive with a cache would answer every re-read with the
// failure it keeps: the rip recovers only because the re-reads reach the disc.
TEST(Rereads, ADriveWithACacheStillRecovers) {
    DiscFixture f(OneTrack(TrackKind::Mode1, 300, "cache = 64\nread-error = 150 3/11/00 x1\n"));
    ASSERT_EQ(f.error, "");
    const Ripped r = RipOne(f, TrackKind::Mode1, {});
    ASSERT_EQ(r.run.exitStatus, 0) << r.run.output;
    EXPECT_TRUE(r.file == rip::RippedTrackFile(f.disc, 0));
    EXPECT_EQ(r.log.find("Cache not emptied"), std::string::npos) << r.log;
}

// A cache larger than the disc (4 MB, 1,783 sectors, against 1,445): the
// reads before each re-read take in every other sector of the disc, which is
// still not the cache's worth, so the drive answers the failure it keeps.
// The rip ends on the sector as before, and the log says why the re-reads
// cannot be trusted to have reached the disc.
TEST(Rereads, ACacheLargerThanTheDiscIsNamedInTheLog) {
    DiscFixture f(OneTrack(TrackKind::Audio, 1445, "cache = 4096\nread-error = 700 3/11/00 x1\n"));
    ASSERT_EQ(f.error, "");
    const Ripped r = RipOne(f, TrackKind::Audio, {});
    EXPECT_EQ(r.run.exitStatus, 1) << r.run.output;
    EXPECT_NE(r.run.output.find("\r\nRead Error at LBA 000700: Unrecovered read error\r\n"), std::string::npos)
        << r.run.output;
    // Before the chunk's re-reads, and before each of the four later tries of sector 700.
    EXPECT_NE(r.log.find("\r\n  Cache not emptied   : 5 (the drive's 4096 KB is more than the rest of the disc)\r\n"),
              std::string::npos)
        << r.log;
    // Each emptying read the far end of the disc first, then the near end: every sector but the chunk's.
    auto chunk =
        std::find_if(r.commands.begin(), r.commands.end(), [](const SentCommand& c) { return Touches(c, 700); });
    ASSERT_NE(chunk, r.commands.end());
    std::uint32_t away = 0;
    auto at = chunk + 1;
    for (; at != r.commands.end() && !(IsRead(*at) && LbaOf(*at) == 675 && CountOf(*at) == 1); ++at)
        if (IsRead(*at)) away += CountOf(*at);
    ASSERT_NE(at, r.commands.end());
    EXPECT_EQ(away, 1445u - 27u);
    const ProgramRun check = CheckDump(f);
    EXPECT_EQ(check.exitStatus, 0) << check.output;
}

// A slow spot: every read that reaches sector 40 takes 0.2 s longer, the
// first two fail. The rip waits each one out rather than give up on it.
TEST(Rereads, SlowSectorsAreWaitedFor) {
    DiscFixture f(OneTrack(TrackKind::Audio, 100, "slow = 40 200\nread-error = 40 3/11/05 x2\n"));
    ASSERT_EQ(f.error, "");
    const auto start = std::chrono::steady_clock::now();
    const Ripped r = RipOne(f, TrackKind::Audio, {});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(r.run.exitStatus, 0) << r.run.output;
    EXPECT_TRUE(r.file == rip::RippedTrackFile(f.disc, 0));
    EXPECT_NE(r.run.output.find("\r\nRecovered: LBA 000040 after 2 re-reads\r\n"), std::string::npos) << r.run.output;
    // The chunk read and two single reads reached the slow sector.
    EXPECT_EQ(std::count_if(r.commands.begin(), r.commands.end(), [](const SentCommand& c) { return Touches(c, 40); }),
              3);
    EXPECT_GE(took, std::chrono::milliseconds(600));
}

// C2 error pointers on audio.
bool AsksForC2(const SentCommand& c) { return c.opcode() == kOpReadCd && (c.cdb[9] & 0x06) != 0; }

TEST(C2, FlaggedSectorsReadUntilTwoCleanReadsAgree) {
    DiscFixture f(OneTrack(TrackKind::Audio, 100, "c2 = yes\nc2-error = 40 x2\n"));
    ASSERT_EQ(f.error, "");
    const Ripped r = RipOne(f, TrackKind::Audio, {});
    ASSERT_EQ(r.run.exitStatus, 0) << r.run.output;
    EXPECT_TRUE(r.file == rip::RippedTrackFile(f.disc, 0));
    // The chunk's read and the first re-read are flagged; two clean ones follow.
    EXPECT_NE(r.run.output.find("\r\nRecovered: LBA 000040 after 3 re-reads\r\n"), std::string::npos) << r.run.output;
    EXPECT_NE(r.log.find("\r\n    LBA 000040 to 000040: recovered after 3 re-reads\r\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("\r\n  C2                  : used on audio\r\n"), std::string::npos) << r.log;
    // Audio goes in chunks of 24 sectors, C2 pointers and all.
    EXPECT_NE(r.run.output.find("Progress:  24.0%, LBA: 000000 to 000023"), std::string::npos) << r.run.output;
    for (const SentCommand& c : r.commands) {
        if (c.opcode() == kOpReadCd && c.cdb[1] == 0x04) {
            EXPECT_EQ(c.cdb[9], 0xFA) << LbaOf(c);
        }
    }
    const ProgramRun check = CheckDump(f);
    EXPECT_EQ(check.exitStatus, 0) << check.output;
}

TEST(C2, ASectorThatNeverReadsCleanIsKeptAndTheRunEndsInError) {
    DiscFixture f(OneTrack(TrackKind::Audio, 100, "c2 = yes\nc2-error = 40\n"));
    ASSERT_EQ(f.error, "");
    const Ripped r = RipOne(f, TrackKind::Audio, {"/RETRIES=2"});
    EXPECT_EQ(r.run.exitStatus, 1) << r.run.output;
    EXPECT_NE(r.run.output.find("Error: 1 audio sector(s) may hold read errors (see the log)\r\n"), std::string::npos)
        << r.run.output;
    EXPECT_EQ(r.run.output.find("Recovered:"), std::string::npos) << r.run.output;
    EXPECT_NE(r.log.find("\r\n    LBA 000040 to 000040: suspicious after 2 re-reads, 16 bytes flagged\r\n"),
              std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("1 audio sector(s) may hold read errors"), std::string::npos) << r.log;
    // Every track is whole: only sector 40 differs from the disc, in 16 bytes.
    const Bytes source = rip::RippedTrackFile(f.disc, 0);
    ASSERT_EQ(r.file.size(), source.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (r.file[i] == source[i]) continue;
        ++differ;
        EXPECT_TRUE(i >= 44 + 40 * 2352 && i < 44 + 41 * 2352) << i;
    }
    EXPECT_EQ(differ, 16u);
    const ProgramRun check = CheckDump(f);
    EXPECT_EQ(check.exitStatus, 0) << check.output;
}

// A drive without C2 pointers is never asked for them, and the log says so.
TEST(C2, NotAskedOfADriveWithoutThem) {
    DiscFixture f(OneTrack(TrackKind::Audio, 100, "c2-error = 40 x1\n"));
    ASSERT_EQ(f.error, "");
    const Ripped r = RipOne(f, TrackKind::Audio, {});
    ASSERT_EQ(r.run.exitStatus, 0) << r.run.output;
    EXPECT_EQ(std::count_if(r.commands.begin(), r.commands.end(), AsksForC2), 0);
    EXPECT_NE(r.log.find("\r\n  C2                  : not supported by the drive\r\n"), std::string::npos) << r.log;
    EXPECT_EQ(r.run.output.find("Recovered:"), std::string::npos) << r.run.output;
}

// Reads shifted by the read offset are made without C2 pointers on a drive
// that has them: the pointers would mark the bytes as sent, not the samples
// moved into place. The log says the drive has them and they were not used.
TEST(C2, NotUsedWhenTheReadOffsetIsCorrected) {
    DiscFixture f(OneTrack(TrackKind::Audio, 100, "c2 = yes\n"));
    ASSERT_EQ(f.error, "");
    const Ripped r = RipOne(f, TrackKind::Audio, {"/OFFSET=0"});
    ASSERT_EQ(r.run.exitStatus, 0) << r.run.output;
    EXPECT_EQ(std::count_if(r.commands.begin(), r.commands.end(), AsksForC2), 0);
    EXPECT_NE(r.log.find("\r\n  C2                  : not used (offset-corrected reads)\r\n"), std::string::npos)
        << r.log;
    const ProgramRun check = CheckDump(f);
    EXPECT_EQ(check.exitStatus, 0) << check.output;
}

// The preservation layout reads audio with the C2 pointers and the
// sub-channel in one command (23 sectors a read): a flagged sector is read
// again until two clean reads agree, and one that never reads clean ends
// the run in error, as in the other layouts.
TEST(C2, PreservationReadsCarryThePointersBesideTheSubchannel) {
    const struct {
        const char* name;
        const char* profile;
        int exitStatus;
        const char* console;
    } cases[] = {
        {"Transient", "c2 = yes\nc2-error = 40 x2\n", 0, "\r\nRecovered: LBA 000040 after 3 re-reads\r\n"},
        {"Persistent", "c2 = yes\nc2-error = 40\n", 1,
         "Error: 1 audio sector(s) may hold read errors (see the log)\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiscFixture f(OneTrack(TrackKind::Audio, 100, c.profile));
        ASSERT_EQ(f.error, "");
        const Ripped r = RipOne(f, TrackKind::Audio, {"/BIN"});
        EXPECT_EQ(r.run.exitStatus, c.exitStatus) << r.run.output;
        EXPECT_NE(r.run.output.find(c.console), std::string::npos) << r.run.output;
        EXPECT_NE(r.run.output.find("Progress:  23.0%, LBA: 000000 to 000022"), std::string::npos) << r.run.output;
        EXPECT_NE(r.log.find("\r\n  C2                  : used on audio\r\n"), std::string::npos) << r.log;
        std::size_t audioReads = 0;
        // Every read of the track's frames with their sub-channel; the gap
        // search reads the sub-channel alone, the cache is emptied by plain reads.
        for (const SentCommand& read : r.commands) {
            if (read.opcode() != kOpReadCd || read.cdb[9] == 0 || read.cdb[10] != 0x01) continue;
            ++audioReads;
            EXPECT_EQ(read.cdb[9], 0xFA) << LbaOf(read);
        }
        EXPECT_GT(audioReads, 4u);
        const Bytes file = ReadFileBytes(f.ImageFile("Game", "Game.bin"));
        const Bytes source = rip::RippedTrackFile(f.disc, 0);
        ASSERT_EQ(file.size() + 44, source.size());
        std::size_t differ = 0;
        for (std::size_t i = 0; i < file.size(); ++i) differ += file[i] != source[i + 44] ? 1 : 0;
        EXPECT_EQ(differ, c.exitStatus == 0 ? 0u : 16u);
    }
}

// A clean disc: the same files with or without C2 pointers, and the commands
// differ only in the audio reads. Without them, the rip's reads are its
// chunks and nothing else.
TEST(C2, CleanDiscSameFilesOnlyTheAudioReadsDiffer) {
    const auto layout = [](const std::string& profile) {
        vrip::DiscSpec spec = rip::AudioDataAudio();
        spec.name = "Source";
        spec.driveProfile = profile;
        return spec;
    };
    DiscFixture plain(layout("")), withC2(layout("c2 = yes\n"));
    ASSERT_EQ(plain.error, "");
    ASSERT_EQ(withC2.error, "");
    const Ripped a = RipOne(plain, TrackKind::Audio, {});
    const Ripped b = RipOne(withC2, TrackKind::Audio, {});
    ASSERT_EQ(a.run.exitStatus, 0) << a.run.output;
    ASSERT_EQ(b.run.exitStatus, 0) << b.run.output;
    for (const char* name : {"01 Game.wav", "02 Game.iso", "03 Game.wav", "Game.cue"})
        EXPECT_TRUE(ReadFileBytes(plain.ImageFile("Game", name)) == ReadFileBytes(withC2.ImageFile("Game", name)))
            << name;
    const auto withoutAudioReads = [](const std::vector<SentCommand>& log) {
        std::vector<std::vector<std::uint8_t>> kept;
        for (const SentCommand& c : log)
            if (!(c.opcode() == kOpReadCd && c.cdb[1] == 0x04)) kept.push_back(c.cdb);
        return kept;
    };
    EXPECT_TRUE(withoutAudioReads(a.commands) == withoutAudioReads(b.commands));
    EXPECT_EQ(std::count_if(a.commands.begin(), a.commands.end(), AsksForC2), 0);
    EXPECT_GT(std::count_if(b.commands.begin(), b.commands.end(), AsksForC2), 0);
    // From the first chunk of track 1 on, the reads are the chunks of the
    // tracks, in order, and nothing else: as many as the files' sectors take.
    auto at = std::find_if(a.commands.begin(), a.commands.end(), [](const SentCommand& c) {
        return c.opcode() == kOpReadCd && c.cdb[1] == 0x04 && LbaOf(c) == 0 && CountOf(c) == 27;
    });
    ASSERT_NE(at, a.commands.end());
    std::size_t reads = 0;
    std::uint32_t end = 0;
    for (; at != a.commands.end(); ++at) {
        if (!IsRead(*at)) continue;
        EXPECT_GE(LbaOf(*at), end);
        end = LbaOf(*at) + CountOf(*at);
        ++reads;
    }
    const auto chunks = [](std::size_t bytes, std::size_t sectorSize) { return (bytes / sectorSize + 26) / 27; };
    const std::size_t expected = chunks(ReadFileBytes(plain.ImageFile("Game", "01 Game.wav")).size() - 44, 2352) +
                                 chunks(ReadFileBytes(plain.ImageFile("Game", "02 Game.iso")).size(), 2048) +
                                 chunks(ReadFileBytes(plain.ImageFile("Game", "03 Game.wav")).size() - 44, 2352);
    EXPECT_EQ(reads, expected);
}

}  // namespace

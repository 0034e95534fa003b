// Emptying the drive's read cache through the program's own operations,
// against a virtual drive that keeps a cache: a sector whose failure the
// cache holds reads again only once the buffer's worth of other sectors was
// read, and those reads keep away from the sectors to be read again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "aspi/big_endian.h"
#include "scsi/drive_cache.h"
#include "scsi/mmc_commands.h"
#include "scsi/transport.h"
#include "tests/support/virtual_rip.h"
#include "tests/virtual/fixtures.h"

namespace {

// The built layer bound as the program binds it, with a command log.
class Bound {
public:
    Bound(const std::string& cue, const std::string& log) {
        setenv("ORVEX_VIRTUAL_DISC", cue.c_str(), 1);
        setenv("ORVEX_VIRTUAL_LOG", log.c_str(), 1);
        std::snprintf(aspiBinding.libraryName, sizeof aspiBinding.libraryName, "libwnaspi32.so");
        std::snprintf(aspiBinding.loadPath, sizeof aspiBinding.loadPath, "%s", VIRTUAL_LAYER_PATH);
        ok = BindAspiLayer();
        driveAddress = DriveAddress{0, 0, 0};
        senseInfo = SenseInfo{};
    }
    ~Bound() {
        UnloadAspiManager();
        unsetenv("ORVEX_VIRTUAL_LOG");
    }
    bool ok = false;
};

using Stretch = std::pair<std::uint32_t, std::uint32_t>;  // first sector, count

// The READ CD commands of the log from entry `from` on, as the stretches they read.
std::vector<Stretch> ReadsLogged(const std::string& log, std::size_t from) {
    std::vector<Stretch> reads;
    const std::vector<vrip::SentCommand> sent = vrip::ReadCommandLog(log);
    for (std::size_t i = from; i < sent.size(); ++i) {
        if (sent[i].opcode() != 0xBE || sent[i].cdb.size() < 9) continue;
        reads.emplace_back(GetBigEndian32(&sent[i].cdb[2]), GetBigEndian24(&sent[i].cdb[6]));
    }
    return reads;
}

TEST(DriveCache, BufferSizesBecomeWholeSectors) {
    EXPECT_EQ(CacheEmptyingSectors(64), 28u);  // 65,536 / 2,352 = 27.9
    EXPECT_EQ(CacheEmptyingSectors(0), 892u);  // nothing reported: 2 MB
    EXPECT_EQ(CacheEmptyingSectors(2048), 892u);
    EXPECT_EQ(CacheEmptyingSectors(147), 64u);  // 150,528 bytes: exactly 64 frames
}

TEST(DriveCache, ARereadAfterEmptyingReachesTheDisc) {
    vtest::ScratchDir dir;
    const vtest::OrvexStyleDisc disc = vtest::MakeOrvexStyleDisc(dir);
    dir.Write("A.drive", "cache = 64\nread-error = 100 3/11/05 x1\n");
    const std::string log = dir.path() + "/commands.log";
    Bound bound(disc.cue, log);
    ASSERT_TRUE(bound.ok);
    EXPECT_EQ(DriveBufferKb(), 64u);
    EXPECT_NE(ReadCdAudioRaw(100, 1), aspi::SS_COMP);
    // The drive's one failure of the sector is spent, but its cache still holds it.
    EXPECT_NE(ReadCdAudioRaw(100, 1), aspi::SS_COMP);
    const std::size_t before = vrip::ReadCommandLog(log).size();
    ASSERT_EQ(EmptyDriveCache(DriveBufferKb(), DiscArea{0, 975}, 100, 1), CacheEmptying::Emptied);
    // The far end of the disc from sector 100, 28 sectors: one read of 27, one of 1.
    EXPECT_EQ(ReadsLogged(log, before), (std::vector<Stretch>{{947, 27}, {974, 1}}));
    ASSERT_EQ(ReadCdAudioRaw(100, 1), aspi::SS_COMP);
    EXPECT_EQ(std::memcmp(TransferBuffer(), disc.audio1.data() + 100 * 2352, 2352), 0);
}

struct AreaCase {
    const char* name;
    DiscArea area;
    std::uint32_t keepFirst, keepCount;
    std::vector<Stretch> reads;  // 28 sectors in all
    CacheEmptying result = CacheEmptying::Emptied;
};

const AreaCase kAreaCases[] = {
    {"FarEndAfter", {0, 975}, 100, 27, {{947, 27}, {974, 1}}},
    {"FarEndBefore", {0, 975}, 900, 27, {{0, 27}, {27, 1}}},
    {"AreaNotFromZero", {525, 975}, 900, 10, {{525, 27}, {552, 1}}},
    // Neither side holds 28 sectors: the longer side whole, then the other side's far end.
    {"BothSidesOfAShortArea", {0, 40}, 10, 11, {{21, 19}, {0, 9}}},
    // Fewer sectors than the buffer: all there are besides the kept ones, and
    // the cache is not taken for emptied.
    {"AreaShorterThanTheBuffer", {0, 20}, 5, 5, {{10, 10}, {0, 5}}, CacheEmptying::NotWhole},
    {"NothingBesidesTheKeptSectors", {0, 20}, 0, 20, {}, CacheEmptying::NotWhole},
};

void PrintTo(const AreaCase& c, std::ostream* os) { *os << c.name; }

class EmptyingArea : public ::testing::TestWithParam<AreaCase> {};

TEST_P(EmptyingArea, ReadsTheBufferAwayFromTheKeptSectors) {
    const AreaCase& c = GetParam();
    vtest::ScratchDir dir;
    const vtest::OrvexStyleDisc disc = vtest::MakeOrvexStyleDisc(dir);
    dir.Write("A.drive", "cache = 64\n");
    const std::string log = dir.path() + "/commands.log";
    Bound bound(disc.cue, log);
    ASSERT_TRUE(bound.ok);
    EXPECT_EQ(EmptyDriveCache(64, c.area, c.keepFirst, c.keepCount), c.result);
    EXPECT_EQ(ReadsLogged(log, 0), c.reads);
}

INSTANTIATE_TEST_SUITE_P(Areas, EmptyingArea, ::testing::ValuesIn(kAreaCases),
                         [](const ::testing::TestParamInfo<AreaCase>& info) { return std::string(info.param.name); });

}  // namespace

// The gap search against a drive whose Q sub-channel is built from a known
// layout, with the faults real drives show: Q that fails its CRC (for good or
// for a few reads), Q of another mode at the boundary, no sub-channel at all.
#include "disc/gap_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <vector>

#include "disc/subchannel_q.h"
#include "disc/toc.h"
#include "disc_test_support.h"

namespace {

struct ModelTrack {
    std::uint32_t index0;  // first sector of the track (its pregap), LBA
    std::uint32_t index1;
    bool data;
    std::uint8_t session = 1;
};

// A disc as its sub-channel tells it; sectors in no track (between sessions)
// cannot be read.
struct ModelDisc {
    std::vector<ModelTrack> tracks;
    std::vector<std::uint32_t> sessionLeadouts;  // one per session
    std::map<std::uint32_t, int> badCrc;         // LBA -> reads whose Q fails (-1: every read)
    std::set<std::uint32_t> catalogQ;            // LBAs whose Q is of mode 2 (catalog)

    std::uint8_t Serve(std::uint32_t lba, std::uint8_t* pw) {
        int k = -1;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            const std::uint32_t end = i + 1 < tracks.size() && tracks[i + 1].session == tracks[i].session
                                          ? tracks[i + 1].index0
                                          : sessionLeadouts[tracks[i].session - 1];
            if (lba >= tracks[i].index0 && lba < end) k = static_cast<int>(i);
        }
        if (k < 0) return 4;
        const ModelTrack& t = tracks[static_cast<std::size_t>(k)];
        const bool pause = lba < t.index1;
        QBytes q{};
        q[0] = static_cast<std::uint8_t>(((t.data ? 4 : 0) << 4) | 1);
        q[1] = cd::ToBcd(static_cast<std::uint32_t>(k + 1));
        q[2] = pause ? 0 : 1;
        cd::PutBcdMsf(q.data() + 3, cd::FramesToMsf(pause ? t.index1 - lba : lba - t.index1));
        cd::PutBcdMsf(q.data() + 7, cd::LbaToMsf(static_cast<std::int32_t>(lba)));
        if (catalogQ.count(lba) != 0) q = QBytes{0x02, 0x49, 0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x20, 0x00};
        const std::uint16_t crc = cd::SubcodeCrc(q.data(), 10);
        q[10] = static_cast<std::uint8_t>(crc >> 8);
        q[11] = static_cast<std::uint8_t>(crc);
        auto bad = badCrc.find(lba);
        if (bad != badCrc.end() && bad->second != 0) {
            q[11] ^= 0x33;
            if (bad->second > 0) --bad->second;
        }
        InterleaveQ(q, pause, std::span<std::uint8_t, kRawSubchannelSize>(pw, kRawSubchannelSize));
        return 1;
    }
};

// The map the search starts from: the TOC of the model (INDEX 01s) and its
// sessions, gaps assumed.
GapMap AssumedMap(const ModelDisc& m) {
    std::vector<TrackSpec> specs;
    for (const ModelTrack& t : m.tracks) specs.push_back({t.index1, t.data});
    const TocBuffer toc = ConvertedToc(1, specs, m.sessionLeadouts.back());
    FullTocBuffer full{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < m.tracks.size(); ++i) {
        full.descriptors[n] = {};
        full.descriptors[n].sessionNumber = m.tracks[i].session;
        full.descriptors[n].point = static_cast<std::uint8_t>(i + 1);
        ++n;
    }
    for (std::size_t s = 0; s < m.sessionLeadouts.size(); ++s) {
        const cd::Msf msf = cd::LbaToMsf(static_cast<std::int32_t>(m.sessionLeadouts[s]));
        full.descriptors[n] = {};
        full.descriptors[n].sessionNumber = static_cast<std::uint8_t>(s + 1);
        full.descriptors[n].point = kPointLeadOut;
        full.descriptors[n].pmin = static_cast<std::uint8_t>(msf.minutes);
        full.descriptors[n].psec = static_cast<std::uint8_t>(msf.seconds);
        full.descriptors[n].pframe = static_cast<std::uint8_t>(msf.frames);
        ++n;
    }
    full.descriptorCount = static_cast<std::uint16_t>(n);
    full.firstSession = 1;
    full.lastSession = static_cast<std::uint8_t>(m.sessionLeadouts.size());
    GapMap map;
    AssumeGaps(toc, full, map);
    return map;
}

struct SearchOutcome {
    GapSearchEnd end;
    GapMap map;
    std::uint32_t commands;
};

// The 16 bytes of formatted Q a drive gives for the sector: Q as the raw
// P-W block holds it, then four zero bytes.
std::uint8_t ServeFormattedQ(ModelDisc& m, std::uint32_t lba, std::uint8_t* out) {
    std::array<std::uint8_t, kRawSubchannelSize> pw{};
    const std::uint8_t status = m.Serve(lba, pw.data());
    if (status != 1) return status;
    const QBytes q = DeinterleaveQ(pw);
    std::fill(out, out + 16, 0);
    std::copy(q.begin(), q.end(), out);
    return status;
}

// The search with its Q from raw P-W (a drive with it), or from formatted Q
// (a drive that gives no raw P-W: its raw reads fail).
SearchOutcome Search(ModelDisc& m, QSource source = QSource::RawPW) {
    RecordedDrive drive;
    if (source == QSource::RawPW) {
        drive.subchannel = [&m](std::uint32_t lba, std::uint8_t* pw) { return m.Serve(lba, pw); };
    } else {
        drive.formattedQ = [&m](std::uint32_t lba, std::uint8_t* q) { return ServeFormattedQ(m, lba, q); };
    }
    DriveBinding binding(drive);
    SearchOutcome out{GapSearchEnd::Unreadable, AssumedMap(m), 0};
    out.end = ReadGaps(out.map, out.commands, source);
    EXPECT_EQ(out.commands, source == QSource::RawPW ? drive.subchannelReads : drive.formattedQReads);
    EXPECT_EQ(source == QSource::RawPW ? drive.formattedQReads : drive.subchannelReads, 0u);
    return out;
}

// A PC Engine layout (audio, data, three audio, data) whose gaps are not the
// standard ones: 2 s before the first data track, 3 s before the audio after
// it, none before track 4, 1 s before track 5, 2 s 10 frames before the last.
ModelDisc OddGaps() {
    return ModelDisc{{{0, 0, false},
                      {2850, 3000, true},
                      {9775, 10000, false},
                      {14000, 14000, false},
                      {18925, 19000, false},
                      {24840, 25000, true}},
                     {30000},
                     {},
                     {}};
}

void ExpectGapsOf(const ModelDisc& m, const SearchOutcome& out) {
    ASSERT_EQ(out.end, GapSearchEnd::Read);
    EXPECT_TRUE(out.map.read);
    ASSERT_EQ(out.map.trackCount, m.tracks.size());
    for (std::size_t k = 0; k < m.tracks.size(); ++k) {
        EXPECT_EQ(out.map.tracks[k].index0, m.tracks[k].index0) << "track " << k + 1;
        EXPECT_EQ(out.map.tracks[k].index1, m.tracks[k].index1) << "track " << k + 1;
        EXPECT_TRUE(out.map.tracks[k].read);
    }
}

struct FaultCase {
    const char* name;
    void (*spoil)(ModelDisc&);
    // Sectors at a boundary whose Q never reads: only the pause flag of raw
    // P-W tells which side they lie on. Formatted Q has none; the search
    // gives them to the track before and says it guessed.
    std::uint32_t placedByPauseAlone = 0;
};

class GapSearchFinds : public testing::TestWithParam<FaultCase> {};

TEST_P(GapSearchFinds, EveryIndex00Exactly) {
    ModelDisc m = OddGaps();
    GetParam().spoil(m);
    const ModelDisc truth = m;
    const SearchOutcome out = Search(m);
    ExpectGapsOf(truth, out);
    EXPECT_EQ(out.map.boundariesGuessed, 0u);
}

TEST_P(GapSearchFinds, FromFormattedQEveryIndex00ExactlyOrAGuessSaidSo) {
    ModelDisc m = OddGaps();
    GetParam().spoil(m);
    const ModelDisc truth = m;
    const SearchOutcome out = Search(m, QSource::FormattedQ);
    const std::uint32_t off = GetParam().placedByPauseAlone;
    if (out.map.boundariesGuessed == 0) {
        EXPECT_EQ(off, 0u) << "a guess the search does not own up to";
        ExpectGapsOf(truth, out);
        return;
    }
    // A guess may be right (the sectors that never read were the track
    // before's); where it is not, the pregap starts after them.
    ASSERT_EQ(out.end, GapSearchEnd::Read);
    for (std::size_t k = 1; k < truth.tracks.size(); ++k) {
        const std::uint32_t index0 = out.map.tracks[k].index0;
        const std::uint32_t shortest = std::min(truth.tracks[k].index0 + off, truth.tracks[k].index1);
        EXPECT_TRUE(index0 >= truth.tracks[k].index0 && index0 <= shortest) << "track " << k + 1 << ": " << index0;
    }
}

// Each boundary sector, and each sector beside one, in turn.
void EveryBoundary(ModelDisc& m, int offset, int reads) {
    for (std::size_t k = 1; k < m.tracks.size(); ++k)
        m.badCrc[static_cast<std::uint32_t>(static_cast<int>(m.tracks[k].index0) + offset)] = reads;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GapSearchFinds,
    testing::Values(FaultCase{"clean", [](ModelDisc&) {}},
                    FaultCase{"boundary_crc_fails_three_reads", [](ModelDisc& m) { EveryBoundary(m, 0, 3); }},
                    FaultCase{"boundary_crc_fails_always", [](ModelDisc& m) { EveryBoundary(m, 0, -1); }, 1},
                    FaultCase{"sector_before_boundary_fails_always", [](ModelDisc& m) { EveryBoundary(m, -1, -1); }},
                    FaultCase{"sector_after_boundary_fails_always", [](ModelDisc& m) { EveryBoundary(m, 1, -1); }},
                    FaultCase{"three_sectors_around_boundary_fail_always",
                              [](ModelDisc& m) {
                                  for (int offset : {-1, 0, 1}) EveryBoundary(m, offset, -1);
                              },
                              2},
                    FaultCase{"seven_sectors_from_boundary_fail_always",
                              [](ModelDisc& m) {
                                  for (int offset = 0; offset < 7; ++offset) EveryBoundary(m, offset, -1);
                              },
                              7},
                    FaultCase{"catalog_q_on_boundaries",
                              [](ModelDisc& m) {
                                  for (std::size_t k = 1; k < m.tracks.size(); ++k)
                                      m.catalogQ.insert(m.tracks[k].index0);
                              },
                              1},
                    FaultCase{"standard_gaps",
                              [](ModelDisc& m) {
                                  m.tracks[1].index0 = 2775;
                                  m.tracks[2].index0 = 9850;
                                  m.tracks[4].index0 = 19000;
                                  m.tracks[5].index0 = 24775;
                              }}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(GapSearch, ReadsFewSectorsPerBoundary) {
    ModelDisc m = OddGaps();
    const SearchOutcome out = Search(m);
    ExpectGapsOf(m, out);
    // A stepped-back then halved search: about two reads per doubling of the gap,
    // nowhere near a read per sector of it.
    EXPECT_LT(out.commands, 5u * 24u) << out.commands;
}

// A pregap that takes every sector from the INDEX 01 of the track before
// leaves that track empty; the boundary lies at that INDEX 01.
TEST(GapSearch, PregapThatTakesTheWholeTrackBefore) {
    ModelDisc m{{{0, 0, false}, {0, 225, true}, {525, 675, false}, {675, 675, false}}, {1000}, {}, {}};
    ExpectGapsOf(m, Search(m));
}

TEST(GapSearch, SecondSessionPregapWithinItsLeadIn) {
    ModelDisc m{
        {{0, 0, false}, {4000, 4000, false}, {6000 + 11400 - 150, 6000 + 11400, true, 2}}, {6000, 20000}, {}, {}};
    ExpectGapsOf(m, Search(m));
    ModelDisc bare{{{0, 0, false}, {4000, 4000, false}, {6000 + 11400, 6000 + 11400, true, 2}}, {6000, 20000}, {}, {}};
    ExpectGapsOf(bare, Search(bare));
}

TEST(GapSearch, DriveWithoutSubchannelKeepsTheAssumedGaps) {
    ModelDisc m = OddGaps();
    const GapMap assumed = AssumedMap(m);
    RecordedDrive drive;  // every sub-channel read fails
    DriveBinding binding(drive);
    GapMap map = assumed;
    std::uint32_t commands = 0;
    EXPECT_EQ(ReadGaps(map, commands), GapSearchEnd::Unreadable);
    EXPECT_FALSE(map.read);
    for (std::size_t k = 0; k < m.tracks.size(); ++k) EXPECT_EQ(map.tracks[k].index0, assumed.tracks[k].index0);
    // The assumed map is the seed's: 225 before data after audio, 150 before audio after data.
    EXPECT_EQ(assumed.tracks[1].index0, 3000u - 225u);
    EXPECT_EQ(assumed.tracks[2].index0, 10000u - 150u);
    EXPECT_EQ(assumed.tracks[3].index0, 14000u);
    EXPECT_EQ(assumed.tracks[0].index0, 0u);
}

// Formatted Q whose CRC bytes a drive leaves zero cannot be checked: it is
// no Q, and the gaps stay assumed.
TEST(GapSearch, FormattedQWithoutItsCrcIsNoSubchannel) {
    ModelDisc m = OddGaps();
    RecordedDrive drive;
    drive.formattedQ = [&m](std::uint32_t lba, std::uint8_t* q) {
        const std::uint8_t status = ServeFormattedQ(m, lba, q);
        q[10] = q[11] = 0;
        return status;
    };
    DriveBinding binding(drive);
    GapMap map = AssumedMap(m);
    std::uint32_t commands = 0;
    EXPECT_EQ(ReadGaps(map, commands, QSource::FormattedQ), GapSearchEnd::Unreadable);
    EXPECT_FALSE(map.read);
    EXPECT_EQ(commands, kQReadAttempts);
}

TEST(GapSearch, SubchannelOfZerosIsNoSubchannel) {
    ModelDisc m = OddGaps();
    RecordedDrive drive;
    drive.subchannel = [](std::uint32_t, std::uint8_t* pw) {
        std::fill(pw, pw + kRawSubchannelSize, 0);
        return std::uint8_t{1};
    };
    DriveBinding binding(drive);
    GapMap map = AssumedMap(m);
    std::uint32_t commands = 0;
    EXPECT_EQ(ReadGaps(map, commands), GapSearchEnd::Unreadable);
    EXPECT_FALSE(map.read);
}

TEST(GapMap, BinFilesRunFromIndex00ToTheNextIndex00OrTheLeadOut) {
    ModelDisc m{
        {{0, 150, false}, {4000, 4150, true}, {6000 + 11400 - 150, 6000 + 11400, true, 2}}, {6000, 20000}, {}, {}};
    GapMap map = AssumedMap(m);
    map.tracks[1].index0 = 4000;
    map.tracks[2].index0 = 6000 + 11400 - 150;
    const std::array<BinFileExtent, 3> expected{{{0, 4000}, {4000, 2000}, {17250, 20000 - 17250}}};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(BinFileOf(map, k).first, expected[k].first) << k;
        EXPECT_EQ(BinFileOf(map, k).count, expected[k].count) << k;
    }
    EXPECT_EQ(BinFileOf(map, 3).count, 0u);
}

}  // namespace

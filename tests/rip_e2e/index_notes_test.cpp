// The later index points of the preservation layout (/BIN) come from the Q
// of the sectors as the rip reads them, whatever form the reads take: with
// the drive's read offset corrected (the samples come from the neighbouring
// sector, the Q does not), and when the sector that starts INDEX 02 fails
// once and is read again, by the re-reads or by the recovery near a data
// track's end, and when the drive sends C2 pointers between a sector and its
// sub-channel. The cue sheet then names every INDEX 02 where the source has
// it, and the files hold the source's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rip_e2e/rip_support.h"
#include "tests/support/redump_image.h"

namespace {

// The odd gaps layout with an INDEX 02 near the end of the last (data)
// track too: track 5's starts at LBA 3125, track 6's at 4340, ten sectors
// before the lead-out.
redump::Disc IndexedDisc(const std::string& profile) {
    redump::Disc disc = redump::PcEngineOddGaps();
    disc.tracks.back().laterIndexes = {790};
    disc.driveProfile = profile;
    return disc;
}

struct IndexCase {
    const char* name;
    std::vector<std::string> options;
    std::string profile;
    std::uint32_t offset;  // the drive's read offset, corrected by /OFFSET= of the same; 0: none
};
void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

const IndexCase kCases[] = {
    {"Plain", {}, "", 0},
    {"OffsetCorrected", {"/OFFSET=48"}, "read-offset = 48\n", 48},
    // The samples of a sector come from the two after it; its Q is its own.
    {"OffsetCorrectedByMoreThanASector", {"/OFFSET=1000"}, "read-offset = 1000\n", 1000},
    {"AudioIndexSectorReadAgain", {}, "read-error = 3125 3/11/00 x1\n", 0},
    {"AudioIndexSectorReadAgainOffsetCorrected",
     {"/OFFSET=48"},
     "read-offset = 48\nread-error = 3125 3/11/00 x1\n",
     48},
    {"DataIndexSectorReadAgain", {}, "read-error = 4340 3/11/00 x1\n", 0},
    {"DataIndexSectorRecoveredNearTheEnd", {"/RETRIES=0"}, "read-error = 4340 3/11/00 x1\n", 0},
    // The sub-channel comes after the C2 pointers; the flagged sector's Q is that of its clean re-reads.
    {"AudioIndexSectorFlaggedByC2", {}, "c2 = yes\nc2-error = 3125 x1\n", 0},
};

class IndexNotes : public testing::TestWithParam<IndexCase> {};

TEST_P(IndexNotes, CueSheetHasTheSourceIndexLines) {
    const IndexCase& c = GetParam();
    const redump::Disc disc = IndexedDisc(c.profile);
    rip::RedumpFixture f(disc);
    ASSERT_EQ(f.error, "");
    ASSERT_EQ(vrip::Count(f.image.cueText, "    INDEX 02 "), 2u) << f.image.cueText;
    std::vector<std::string> arguments = {"/1", "/NAME=Game", "/BIN"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramRun run = f.Rip(arguments);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(vrip::ReadFileText(f.File("Game.cue")), f.image.cueText);
    for (std::size_t k = 0; k < f.image.fileNames.size(); ++k) {
        EXPECT_TRUE(vrip::ReadFileBytes(f.File(f.image.fileNames[k])) ==
                    rip::OffsetCorrectedBinFile(disc, f.image, k, c.offset))
            << f.image.fileNames[k];
    }
}

INSTANTIATE_TEST_SUITE_P(Rip, IndexNotes, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<IndexCase>& info) { return std::string(info.param.name); });

}  // namespace

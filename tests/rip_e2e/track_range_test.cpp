// The choice of tracks to rip from the plan: all of them, or the one /TRACK=
// names, never an entry beyond the plan on a TOC whose numbers are odd.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/settings.h"
#include "session/stage_functions.h"
#include "tests/support/stdio_capture.h"

namespace {

struct RangeCase {
    const char* name;
    std::uint8_t firstTrack, lastTrack;
    std::vector<std::uint8_t> planned;  // track numbers of the filled plan entries, from the first
    std::uint32_t trackOnly;
    std::size_t firstEntry;  // index of the first entry ripped; ignored when refused
    std::uint32_t count, overallTotal;
    const char* refusal;  // the message, or nullptr when the range is taken
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class TrackRangeChoice : public testing::TestWithParam<RangeCase> {};

TEST_P(TrackRangeChoice, EntriesAndTotal) {
    const RangeCase& c = GetParam();
    // As the session allocates it: as many entries as the last track number.
    std::vector<TrackEntry> plan(c.lastTrack);
    for (std::size_t i = 0; i < c.planned.size(); ++i) plan[i].trackNumber = c.planned[i];
    SessionState state;
    state.disc.firstTrack = c.firstTrack;
    state.disc.lastTrack = c.lastTrack;
    state.disc.trackCount = std::uint8_t(c.lastTrack - c.firstTrack + 1);
    state.disc.plan = plan.data();
    settings.trackOnly = c.trackOnly;
    StageResult result;
    std::string printed;
    {
        testsupport::StdoutCapture out;
        result = TrackRangeStage(state);
        printed = out.Finish();
    }
    settings.trackOnly = 0;
    if (c.refusal != nullptr) {
        EXPECT_EQ(result, StageResult::Failed);
        EXPECT_EQ(printed, c.refusal);
        return;
    }
    EXPECT_EQ(result, StageResult::Next);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(state.range.first, plan.data() + c.firstEntry);
    EXPECT_EQ(state.range.count, c.count);
    EXPECT_EQ(state.range.overallTotal, c.overallTotal);
}

INSTANTIATE_TEST_SUITE_P(
    Rip, TrackRangeChoice,
    testing::Values(RangeCase{"Whole", 1, 3, {1, 2, 3}, 0, 0, 3, 3, nullptr},
                    RangeCase{"OneTrack", 1, 3, {1, 2, 3}, 2, 1, 1, 1, nullptr},
                    RangeCase{"BeyondTheCount", 1, 3, {1, 2, 3}, 4, 0, 0, 0, "Error: Track #04 does not exist\r\n"},
                    RangeCase{"Above255", 1, 3, {1, 2, 3}, 257, 0, 0, 0, "Error: Track #257 does not exist\r\n"},
                    // Tracks 2 and 3: the count is 2, so 1 passes the first test but no entry has it.
                    RangeCase{"NumberNotOnTheDisc", 2, 3, {2, 3}, 1, 0, 0, 0, "Error: Track #01 does not exist\r\n"},
                    RangeCase{"LaterFirstTrack", 2, 3, {2, 3}, 2, 0, 1, 1, nullptr},
                    // The number is held against the count first, so track 3 of
                    // tracks 2 and 3 is refused although it is there.
                    RangeCase{
                        "LaterFirstTrackAboveCount", 2, 3, {2, 3}, 3, 0, 0, 0, "Error: Track #03 does not exist\r\n"},
                    RangeCase{"LaterFirstTrackWhole", 2, 3, {2, 3}, 0, 0, 2, 2, nullptr},
                    // A first track of 0 counts one track more than the plan holds.
                    RangeCase{"TrackZeroWhole", 0, 2, {0, 1}, 0, 0, 2, 2, nullptr},
                    RangeCase{"TrackZeroLastCounted", 0, 2, {0, 1}, 3, 0, 0, 0, "Error: Track #03 does not exist\r\n"}),
    [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

}  // namespace

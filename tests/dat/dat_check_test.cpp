// A disc held against a DAT: the games of its track sizes and each track
// file against its entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/dat_check.h"
#include "tests/support/stdio_capture.h"

namespace {

// Builds a DAT game as the checks see it: a .cue entry of size 123 first, then one "(Track N).bin"
// entry per size, each with the shared CRC and a SHA-1 of 40 copies of 'a' + i, so tracks 1 to 3
// carry kShaA, kShaB and kShaC.
DatGame Game(const std::string& name, const std::vector<std::uint64_t>& sizes, const std::string& crc = "00000000") {
    DatGame g{name, {}};
    // The .cue entry is no track: game A below, with it in first place, still matches three track
    // sizes.
    g.roms.push_back(DatRom{name + ".cue", 123, "11111111", "", ""});
    for (std::size_t i = 0; i < sizes.size(); ++i)
        g.roms.push_back(DatRom{name + " (Track " + std::to_string(i + 1) + ").bin", sizes[i], crc, "",
                                std::string(40, static_cast<char>('a' + i))});
    return g;
}

// A game matches only when its track sizes equal the disc's in count and order: B has two swapped,
// C lacks one, D has one more, so A and E come back, in DAT order.
TEST(DatMatch, OnlyGamesWithEveryTrackSizeInOrder) {
    DatFile dat;
    dat.games = {Game("A", {100, 200, 300}), Game("B", {100, 300, 200}), Game("C", {100, 200}),
                 Game("D", {100, 200, 300, 400}), Game("E", {100, 200, 300})};
    const std::vector<std::uint64_t> sizes = {100, 200, 300};
    const std::vector<const DatGame*> found = GamesOfTrackSizes(dat, sizes);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->name, "A");
    EXPECT_EQ(found[1]->name, "E");
    // An empty size list matches no game at all.
    EXPECT_TRUE(GamesOfTrackSizes(dat, std::vector<std::uint64_t>{}).empty());
}

// A track file as the checker sees it: track number index + 1, its index, whether it holds raw
// sectors, whether it is a whole track, then its size and digests.
TrackFileFacts File(std::uint8_t index, bool raw, std::uint64_t size, const char* crc, const char* sha1,
                    bool whole = false) {
    return TrackFileFacts{static_cast<std::uint8_t>(index + 1), index, raw, whole, true, size, crc, sha1};
}

// The SHA-1 values Game gives tracks 1, 2 and 3.
const std::string kShaA(40, 'a'), kShaB(40, 'b'), kShaC(40, 'c');

// One table row: the files ripped, the check expected for each, and the whole console text.
struct CheckCase {
    const char* name;
    std::vector<TrackFileFacts> files;
    std::vector<DatCheck> checks;
    std::string console;
};

class DatVerification : public testing::TestWithParam<CheckCase> {};

TEST_P(DatVerification, ComparesRawFilesOfTheEntrysSize) {
    const DatGame game = Game("Game (Japan)", {2352, 4704, 7056});
    const DatGame* candidates[] = {&game};
    const CheckCase& c = GetParam();
    // With one candidate the verdict must name it, whatever the checks find.
    const DatVerdict v = CheckTrackFiles(candidates, c.files);
    ASSERT_EQ(v.game, &game);
    EXPECT_EQ(v.checks, c.checks);
    // PrintDatVerdict also fills this buffer with the summary, which must equal the last console
    // line without its "DAT: " prefix and CRLF.
    char summary[260];
    testsupport::StdoutCapture out;
    PrintDatVerdict(v, c.files, summary, sizeof summary);
    EXPECT_EQ(out.Finish(), c.console);
    EXPECT_EQ("DAT: " + std::string(summary) + "\r\n", c.console.substr(c.console.rfind("DAT: ")));
}

// Only tracks that differ or cannot be compared get a line of their own; verified tracks show only
// in the count. In OneHashDiffers track 2 differs by CRC and track 3 by SHA-1 (kShaA against
// kShaC), each line giving the file's size and digests and then the DAT's. In SomeNotComparable
// track 1 is not raw, and track 3 is raw but 4704 bytes against 7056 without being a whole track.
INSTANTIATE_TEST_SUITE_P(
    Dat, DatVerification,
    testing::Values(
        CheckCase{"AllVerified",
                  {File(0, true, 2352, "00000000", kShaA.c_str()), File(1, true, 4704, "00000000", kShaB.c_str()),
                   File(2, true, 7056, "00000000", kShaC.c_str(), true)},
                  {DatCheck::Verified, DatCheck::Verified, DatCheck::Verified},
                  "DAT: Game (Japan) - all 3 tracks verified\r\n"},
        CheckCase{"OneHashDiffers",
                  {File(0, true, 2352, "00000000", kShaA.c_str()), File(1, true, 4704, "00000001", kShaB.c_str()),
                   File(2, true, 7056, "00000000", kShaA.c_str())},
                  {DatCheck::Verified, DatCheck::Differs, DatCheck::Differs},
                  "DAT: Track 02 differs: size 4704 CRC32 00000001 SHA-1 " + kShaB +
                      "; the DAT has size 4704 CRC32 00000000 SHA-1 " + kShaB +
                      "\r\nDAT: Track 03 differs: size 7056 CRC32 00000000 SHA-1 " + kShaA +
                      "; the DAT has size 7056 CRC32 00000000 SHA-1 " + kShaC +
                      "\r\nDAT: Game (Japan) - 2 of 3 tracks differ\r\n"},
        // Not raw sectors (a WAV, an ISO of 2048-byte sectors), or raw but of
        // another extent than the entry's: nothing to compare.
        CheckCase{"SomeNotComparable",
                  {File(0, false, 2352, "00000000", kShaA.c_str()), File(1, true, 4704, "00000000", kShaB.c_str()),
                   File(2, true, 4704, "00000000", kShaC.c_str())},
                  {DatCheck::NotComparable, DatCheck::Verified, DatCheck::NotComparable},
                  "DAT: Track 01 not comparable\r\nDAT: Track 03 not comparable\r\n"
                  "DAT: Game (Japan) - 1 of 3 tracks verified, 2 not comparable\r\n"},
        // A whole track file of the wrong size is a file that differs.
        CheckCase{"WholeTrackOfAnotherSize",
                  {File(0, true, 2353, "00000000", kShaA.c_str(), true)},
                  {DatCheck::Differs},
                  "DAT: Track 01 differs: size 2353 CRC32 00000000 SHA-1 " + kShaA +
                      "; the DAT has size 2352 CRC32 00000000 SHA-1 " + kShaA +
                      "\r\nDAT: Game (Japan) - 1 of 1 tracks differ\r\n"}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(DatVerification, TheCandidateWhoseFilesAgreeIsChosen) {
    // Every track of Wrong has CRC 99999999, so the file disagrees with it; Right, listed second,
    // is chosen because its entry agrees.
    const DatGame wrong = Game("Wrong", {2352}, "99999999");
    const DatGame right = Game("Right", {2352});
    const DatGame* candidates[] = {&wrong, &right};
    const std::vector<TrackFileFacts> files = {File(0, true, 2352, "00000000", kShaA.c_str())};
    EXPECT_EQ(CheckTrackFiles(candidates, files).game, &right);
    // None agrees: the first is held against, and its differences shown.
    const DatGame* onlyWrong[] = {&wrong, &wrong};
    const DatVerdict v = CheckTrackFiles(onlyWrong, files);
    EXPECT_EQ(v.game, &wrong);
    // The one file is counted as differing from the game taken.
    EXPECT_EQ(v.differing, 1u);
}

TEST(DatVerification, NoCandidateIsTheNotice) {
    const std::vector<TrackFileFacts> files = {File(0, true, 2352, "00000000", kShaA.c_str())};
    // An empty candidate list leaves the verdict without a game.
    const DatVerdict v = CheckTrackFiles({}, files);
    EXPECT_EQ(v.game, nullptr);
    char summary[260];
    testsupport::StdoutCapture out;
    PrintDatVerdict(v, files, summary, sizeof summary);
    // With no game only the notice is printed, with no per-track lines.
    EXPECT_EQ(out.Finish(), "DAT: no game in the DAT matches this disc\r\n");
}

}  // namespace

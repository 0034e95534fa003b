/*
 * Checks the built-in table of disc signatures and the lookup that matches a disc's TOC against
 * it. The first test pins the table's size, order, region markers, UTF-8 titles and which nine
 * records carry a track layout. The others build a TocBuffer from track starts and a lead-out
 * through ConvertedToc, run IdentifyDisc while capturing stdout, and compare the record it returns
 * and the text it prints. The one-sector-off and extra-track cases show that a match needs every
 * track start, the track count and the lead-out to agree. PlatformWord picks the platform name
 * from the title text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "disc/signature_database.h"
#include "disc_test_support.h"
#include "tests/disc_e2e/e2e_common.h"

namespace {

// Every track is made with the false flag, which is the audio kind of track spec.
std::vector<TrackSpec> Layout(const std::vector<std::uint32_t>& starts) {
    std::vector<TrackSpec> tracks;
    for (std::uint32_t lba : starts) tracks.push_back({lba, false});
    return tracks;
}

// The 26 track starts of the layout that the Fighting Street records carry.
const std::vector<std::uint32_t> kFightingStreet = {
    0,      3595,   11481,  21313,  22085,  32079,  41634,  51679,  61402,  71353,  81297,  91129,  101075,
    110930, 120867, 121691, 122320, 132086, 141787, 144874, 147286, 155105, 155469, 156480, 173727, 174253};
constexpr std::uint32_t kFightingStreetLeadOut = 181839;
const std::vector<std::uint32_t> kImplode = {225, 1093, 2263, 18613, 35221, 52075, 68425, 85225, 98709, 113859};
constexpr std::uint32_t kImplodeLeadOut = 128009;

TEST(SignatureDatabase, HoldsEveryTitleInOrderWithTheKnownLayouts) {
    const auto db = SignatureDatabase();
    // 501 records; the (J) and (U) counts below add up to this, so every title ends in one of
    // those two markers.
    ASSERT_EQ(db.size(), 501u);
    std::size_t japanese = 0, american = 0;
    for (const TocSignature& s : db) {
        const std::size_t n = std::strlen(s.title);
        ASSERT_GE(n, 3u);
        if (std::strcmp(s.title + n - 3, "(J)") == 0) ++japanese;
        if (std::strcmp(s.title + n - 3, "(U)") == 0) ++american;
    }
    EXPECT_EQ(japanese, 450u);
    EXPECT_EQ(american, 51u);
    EXPECT_STREQ(db[0].title, "1552 Tenka Tairan (J)");
    EXPECT_STREQ(db[500].title, "Zero Wing (J)");
    // Kept in UTF-8, the encoding of the names they give.
    EXPECT_STREQ(db[116].title, "Fausset\xC3\xA9 Amour (J)");
    EXPECT_STREQ(db[321].title, "Ranma \xC2\xBD (J)");

    // These are 1-based positions in table order of the records with a nonzero count. The loop
    // fails on any other record with a count, or on one of these without one.
    const std::size_t knownPositions[] = {27, 34, 75, 78, 119, 120, 174, 301, 364};
    std::size_t known = 0;
    for (std::size_t i = 0; i < db.size(); ++i)
        if (db[i].count != 0) {
            ASSERT_LT(known, std::size(knownPositions));
            EXPECT_EQ(i + 1, knownPositions[known++]) << db[i].title;
        }
    EXPECT_EQ(known, 9u);
    EXPECT_EQ(KnownSignatureCount(), 9u);
    EXPECT_STREQ(db[77].title, "Deden no Den (J)");
    // Count 2 with addresses[2] equal to 4013: after the track starts comes the lead-out, as in
    // the Deden no Den case below, with starts 0 and 3590 and lead-out 4013.
    EXPECT_EQ(db[77].count, 2);
    EXPECT_EQ(db[77].addresses[2], 4013u);
    EXPECT_STREQ(db[119].title, "Fighting Street (U)");
    // The records at positions 119 and 120 share one layout. The Fighting Street layout case
    // expects the (J) title, so IdentifyDisc reports the first record that matches.
    EXPECT_EQ(std::memcmp(db[118].addresses, db[119].addresses, sizeof db[118].addresses), 0);
    // Position 174 is a layout whose first track starts at 225, like the Implode case.
    EXPECT_EQ(db[173].addresses[0], 225u);
}

struct IdentifyCase {
    const char* name;
    std::vector<std::uint32_t> starts;
    std::uint32_t leadOut;
    // Platform is compared only when a title is expected.
    const char* title;  // nullptr: no match
    const char* platform;
};

TEST(IdentifyDisc, AnnouncesTheFirstMatchingTitleWithItsPlatform) {
    const IdentifyCase cases[] = {
        {"Fighting Street layout", kFightingStreet, kFightingStreetLeadOut, "Fighting Street (J)", "PC Engine"},
        {"Implode, first track at 225", kImplode, kImplodeLeadOut, "Implode (U)", "TurboGrafx-16"},
        {"Deden no Den", {0, 3590}, 4013, "Deden no Den (J)", "PC Engine"},
        {"Sherlock Holmes, one track", {0}, 291775, "Sherlock Holmes Consulting Detective (U)", "TurboGrafx-16"},
        {"lead-out one sector late", kFightingStreet, kFightingStreetLeadOut + 1, nullptr, nullptr},
        {"lead-out one sector early", {0, 3590}, 4012, nullptr, nullptr},
        {"a track one sector off", {0, 3591}, 4013, nullptr, nullptr},
        {"same addresses, one track more", {0, 3590, 4013}, 5000, nullptr, nullptr},
    };
    for (const IdentifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TocBuffer toc = ConvertedToc(1, Layout(c.starts), c.leadOut);
        StdoutCapture capture;
        const TocSignature* match = IdentifyDisc(toc);
        const std::string console = capture.Finish();
        if (c.title == nullptr) {
            EXPECT_EQ(match, nullptr);
            EXPECT_EQ(console, disc_e2e::NoMatchNotice());
        } else {
            ASSERT_NE(match, nullptr);
            // The silent lookup FindSignature must return the same record that IdentifyDisc
            // announces.
            EXPECT_EQ(match, FindSignature(toc));
            // The printed text starts with the number of records that carry a layout, the same 9
            // that KnownSignatureCount returns.
            EXPECT_EQ(console, "A TOC match of your disc against 9" + disc_e2e::MatchMessage(c.platform, c.title));
            EXPECT_STREQ(match->title, c.title);  // the title the identification stage adopts
        }
    }
}

TEST(IdentifyDisc, ARecordWithoutALayoutNeverMatches) {
    // A zeroed TOC has the shape of an unknown record (count 0, addresses 0).
    const TocBuffer toc{};
    StdoutCapture capture;
    EXPECT_EQ(IdentifyDisc(toc), nullptr);
    EXPECT_EQ(capture.Finish(), disc_e2e::NoMatchNotice());
    // The silent lookup finds no record for the zeroed TOC either.
    EXPECT_EQ(FindSignature(toc), nullptr);
}

// The name is PC Engine when "(J)" appears anywhere in the title, even before a "(U)". Otherwise
// it is TurboGrafx-16, and that includes a title with no marker at all.
TEST(IdentifyDisc, PlatformLooksForJapanAnywhereInTheTitle) {
    EXPECT_STREQ(PlatformWord("Ys IV - The Dawn of Ys {HCD3051-4-1108-R1F} (J)"), "PC Engine");
    EXPECT_STREQ(PlatformWord("Game (J) Special (U)"), "PC Engine");
    EXPECT_STREQ(PlatformWord("Bikini Girls (U)"), "TurboGrafx-16");
    EXPECT_STREQ(PlatformWord("No marker"), "TurboGrafx-16");
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "disc/signature_database.h"
#include "disc_test_support.h"

namespace {

std::vector<TrackSpec> Layout(const std::vector<std::uint32_t>& starts) {
    std::vector<TrackSpec> tracks;
    for (std::uint32_t lba : starts) tracks.push_back({lba, false});
    return tracks;
}

const std::vector<std::uint32_t> kFightingStreet = {0,      3595,   11481,  21313,  22085,  32079,  41634,
                                                    51679,  61402,  71353,  81297,  91129,  101075, 110930,
                                                    120867, 121691, 122320, 132086, 141787, 144874, 147286,
                                                    155105, 155469, 156480, 173727, 174253};
constexpr std::uint32_t kFightingStreetLeadOut = 181839;
const std::vector<std::uint32_t> kImplode = {225, 1093, 2263, 18613, 35221, 52075, 68425, 85225, 98709, 113859};
constexpr std::uint32_t kImplodeLeadOut = 128009;

std::string MatchMessage(const char* platform, const char* title) {
    return std::string("A TOC match of your disc against 9 known authentic signatures available\r\n"
                       "from the \"TOC Database\" has been made! The title of the ") +
           platform +
           " CD-ROM\r\n"
           "game that has been detected in your drive is:\r\n\r\n\"" +
           title +
           "\"\r\n\r\n"
           "Note: A TOC match likely indicates that you're ripping from an original copy,\r\n"
           "but if in fact it is a burned CD-R, it does not guarantee that the audio data\r\n"
           "hasn't been degraded by say a lossy encoder such as OGG...\r\n\r\n";
}

const std::string kNotice =
    "Note: A valid PC Engine/TurboGrafx-16 game disc was not detected! You're either\r\n"
    "not ripping one, in which case, use this program at your own risk, or, you're\r\n"
    "possibly ripping a CD-R from a rebuilt image of an ISO/MP3/CUE file set. If the\r\n"
    "latter is the case, you must run 'Trimora' to properly resize the track files\r\n"
    "this program will output to ensure the game will function properly! Be advised.\r\n\r\n";

TEST(SignatureDatabase, HoldsEveryTitleInOrderWithTheKnownLayouts) {
    const auto db = SignatureDatabase();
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
    // Built in Windows-1252.
    EXPECT_STREQ(db[116].title, "Fausset\xE9 Amour (J)");
    EXPECT_STREQ(db[321].title, "Ranma \xBD (J)");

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
    EXPECT_EQ(db[77].count, 2);
    EXPECT_EQ(db[77].addresses[2], 4013u);
    EXPECT_STREQ(db[119].title, "Fighting Street (U)");
    EXPECT_EQ(std::memcmp(db[118].addresses, db[119].addresses, sizeof db[118].addresses), 0);
    EXPECT_EQ(db[173].addresses[0], 225u);
}

struct IdentifyCase {
    const char* name;
    std::vector<std::uint32_t> starts;
    std::uint32_t leadOut;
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
            EXPECT_EQ(console, kNotice);
        } else {
            ASSERT_NE(match, nullptr);
            EXPECT_EQ(match, FindSignature(toc));
            EXPECT_EQ(console, MatchMessage(c.platform, c.title));
            EXPECT_STREQ(match->title, c.title);  // the title the identification stage adopts
        }
    }
}

TEST(IdentifyDisc, ARecordWithoutALayoutNeverMatches) {
    // A zeroed TOC has the shape of an unknown record (count 0, addresses 0).
    const TocBuffer toc{};
    StdoutCapture capture;
    EXPECT_EQ(IdentifyDisc(toc), nullptr);
    EXPECT_EQ(capture.Finish(), kNotice);
    EXPECT_EQ(FindSignature(toc), nullptr);
}

TEST(IdentifyDisc, PlatformLooksForJapanAnywhereInTheTitle) {
    EXPECT_STREQ(PlatformWord("Ys IV - The Dawn of Ys {HCD3051-4-1108-R1F} (J)"), "PC Engine");
    EXPECT_STREQ(PlatformWord("Game (J) Special (U)"), "PC Engine");
    EXPECT_STREQ(PlatformWord("Bikini Girls (U)"), "TurboGrafx-16");
    EXPECT_STREQ(PlatformWord("No marker"), "TurboGrafx-16");
}

}  // namespace

// The TOC listing, on the console and in the .toc file, and the /TOC stop.
#include <gtest/gtest.h>

#include "tests/support/virtual_rip.h"

namespace {

using namespace vrip;

// The last start, 17842, is the lead-out, so this is a two-track disc. The whole console output
// must match the golden text. The .toc file must then hold exactly the part of that text that
// TocListing takes out of it, so the console and the file cannot drift apart.
TEST(TocListing, ExampleDiscOnTheConsoleAndInTheTocFile) {
    ScratchDir dir;
    VirtualDisc disc;
    ASSERT_EQ(WriteDisc(ExactLayout({0, 3590, 17842}, {TrackKind::Audio, TrackKind::Mode1}), dir.path(), disc), "");
    ASSERT_EQ(disc.starts, (std::vector<std::uint32_t>{0, 3590, 17842}));
    ProgramRun run = RunOrvex(disc, {"/1", "/TOC", "/NAME=Example"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    const std::string golden = testsupport::Golden("disc_e2e/toc.golden");
    EXPECT_EQ(run.output, golden);
    const std::string listing = testsupport::TocListing(golden);
    // An empty listing would make the file comparison below prove little, so it is ruled out
    // first.
    EXPECT_NE(listing, "");
    EXPECT_EQ(ReadFileText(dir.File("Example/Example.toc")), listing);
}

// Listings beyond the example: 99 tracks, addresses of six digits near the
// end of a disc, and audio tracks with every other CONTROL bit set (still
// "Audio": only the data bit counts).
TEST(TocListing, LongDiscsManyTracksAndFlags) {
    struct Case {
        const char* what;
        DiscSpec spec;
        std::vector<std::string> lines;  // expected among the listing's lines
        std::size_t trackLines;
    };
    std::vector<Case> cases;
    {
        // MSF adds 150 frames to an LBA before dividing by 75. The lead-out 449849 becomes 449999
        // frames, which is 5999 s and 74 frames, or 99:59:74; 100000 gives 100150 frames, or
        // 22:15:25.
        DiscSpec spec =
            ExactLayout({0, 100000, 449000, 449849}, {TrackKind::Audio, TrackKind::Mode1, TrackKind::Audio});
        cases.push_back({"the longest disc",
                         spec,
                         {"Track 02 Data  22:15:25 LBA=100000\r\n", "Track 03 Audio 99:48:50 LBA=449000\r\n",
                          "\r\nLeadout: 99:59:74\tLBA 449849\r\n\r\n"},
                         3});
    }
    {
        // Ten sectors each puts track n at 10 × (n − 1). Track 98 at 970 becomes 1120 frames, or
        // 00:14:70, and the lead-out at 990 becomes 00:15:15.
        DiscSpec spec;
        spec.tracks.resize(99);
        for (TrackSpec& t : spec.tracks) t.sectors = 10;
        spec.tracks[98].kind = TrackKind::Mode1;
        cases.push_back({"99 tracks",
                         spec,
                         {"Track 01 Audio 00:02:00 LBA=000000\r\n", "Track 98 Audio 00:14:70 LBA=000970\r\n",
                          "Track 99 Data  00:15:05 LBA=000980\r\n", "\r\nLeadout: 00:15:15\tLBA 000990\r\n\r\n"},
                         99});
    }
    {
        DiscSpec spec = ExactLayout({0, 3590, 17842}, {TrackKind::Audio, TrackKind::Mode1});
        // These flags set CONTROL bits other than the data bit, so track 01 must still be listed
        // as Audio.
        spec.tracks[0].extraLines = "FLAGS DCP PRE 4CH";
        cases.push_back(
            {"flags", spec, {"Track 01 Audio 00:02:00 LBA=000000\r\nTrack 02 Data  00:49:65 LBA=003590\r\n"}, 2});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        VirtualDisc disc;
        ASSERT_EQ(WriteDisc(c.spec, dir.path(), disc), "");
        ProgramRun run = RunOrvex(disc, {"/1", "/TOC", "/NAME=Listing"});
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        const std::string listing = testsupport::TocListing(run.output);
        for (const std::string& line : c.lines) EXPECT_NE(listing.find(line), std::string::npos) << line << listing;
        std::size_t tracks = 0;
        // Searching again from at + 1 counts each "Track " once. A dropped or doubled line then
        // changes the total.
        for (std::size_t at = listing.find("Track "); at != std::string::npos; at = listing.find("Track ", at + 1))
            ++tracks;
        EXPECT_EQ(tracks, c.trackLines);
        EXPECT_EQ(ReadFileText(dir.File("Listing/Listing.toc")), listing);
    }
}

}  // namespace

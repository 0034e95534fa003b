/*
 * Tests the track planning stage: AnalyseTrackModes, BuildTrackPlan, track file naming and
 * FillDiscSummary. Each analysis test binds a RecordedDrive, which answers READ HEADER and READ CD
 * from per-LBA tables and records every command sent. StdoutCapture collects the console text, so
 * both the messages and the exact command order are checked. Plan tests go through PlanFixture in
 * a fixed order: ConvertedToc, mode codes set as analysis would leave them, FillDiscSummary, plan
 * entries allocated, then an optional full TOC and Build. Build runs BuildTrackPlan and, only when
 * it succeeds, NameTrackFiles.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "disc/cd_text.h"
#include "disc/track_plan.h"
#include "disc_test_support.h"
#include "frame/abort.h"
#include "output/naming.h"

namespace {

// Clears the abort flag a test raised, so the next test starts clean.
struct AbortFlagReset {
    ~AbortFlagReset() { abortRequested.store(0); }
};

struct ModeCase {
    const char* name;
    // Maps an LBA to the mode byte READ HEADER returns there; an LBA missing here makes READ
    // HEADER fail, and the analysis then reads the raw sector instead.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> headers;  // READ HEADER answers
    std::vector<std::pair<std::uint32_t, std::uint8_t>> raws;     // raw sector mode bytes
    // Passed as AnalyseTrackModes' second argument; per the third case it turns mode code 1 into 2
    // and leaves mode 2 data at 3.
    bool rawData;
    bool ok;
    // Expected codes: 0 for audio, 1 for a mode 0 or mode 1 header, 3 for a mode 2 header.
    std::vector<std::uint8_t> codes;  // mode codes of tracks 1..3 when ok
    std::string console;
    // The exact commands in order, so a case also proves which reads were not sent.
    std::vector<std::string> commands;
};

// Track 1 audio at 0, track 2 data at 3590, track 3 data at 9000, lead-out 17842.
TEST(AnalyseTrackModes, ModeCodesFromHeadersOrRawSectors) {
    const std::string start = "Performing Track Mode Analysis... One moment...\r\n";
    const ModeCase cases[] = {
        {"mode 1 and mode 2 headers",
         {{3590, 1}, {9000, 2}},
         {},
         false,
         true,
         {0, 1, 3},
         start,
         {"READ HEADER 3590", "READ HEADER 9000"}},
        {"a mode 0 header is read as mode 1",
         {{3590, 0}, {9000, 0}},
         {},
         false,
         true,
         {0, 1, 1},
         start,
         {"READ HEADER 3590", "READ HEADER 9000"}},
        {"/RAW changes only mode 1 tracks",
         {{3590, 1}, {9000, 2}},
         {},
         true,
         true,
         {0, 2, 3},
         start,
         {"READ HEADER 3590", "READ HEADER 9000"}},
        {"READ HEADER unsupported falls back to the raw sector",
         {},
         {{3590, 1}, {9000, 2}},
         false,
         true,
         {0, 1, 3},
         start,
         {"READ HEADER 3590", "READ CD 3590 1", "READ HEADER 9000", "READ CD 9000 1"}},
        {"both reads failing stop the analysis",
         {{3590, 1}},
         {},
         false,
         false,
         {},
         start + "Error with Data Track 03: Recorded sense text\r\n",
         {"READ HEADER 3590", "READ HEADER 9000", "READ CD 9000 1"}},
        {"an illegal mode byte stops the analysis",
         {{3590, 1}, {9000, 0x30}},
         {},
         false,
         false,
         {},
         start + "Error with Data Track 03: Undetectable or illegal mode (Mode: 0x30)\r\n",
         {"READ HEADER 3590", "READ HEADER 9000"}},
        {"an illegal mode byte in the raw sector",
         {},
         {{3590, 0xE2}},
         false,
         false,
         {},
         start + "Error with Data Track 02: Undetectable or illegal mode (Mode: 0xE2)\r\n",
         {"READ HEADER 3590", "READ CD 3590 1"}},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedDrive drive;
        for (const auto& [lba, mode] : c.headers) drive.headerModes[lba] = mode;
        for (const auto& [lba, mode] : c.raws) drive.rawModes[lba] = mode;
        DriveBinding binding(drive);
        TocBuffer toc = ConvertedToc(1, {{0, false}, {3590, true}, {9000, true}}, 17842);
        // The audio track must come out as 0, so analysis has to overwrite this byte rather than
        // keep it.
        toc.descriptors[0].modeCode = 0x55;  // whatever the drive left in the reserved byte
        StdoutCapture capture;
        EXPECT_EQ(AnalyseTrackModes(toc, c.rawData), c.ok);
        EXPECT_EQ(capture.Finish(), c.console);
        EXPECT_EQ(drive.commands, c.commands);
        for (std::size_t k = 0; k < c.codes.size(); ++k) EXPECT_EQ(toc.descriptors[k].modeCode, c.codes[k]) << k;
        // The lead-out descriptor after the three tracks must be left untouched by the analysis.
        EXPECT_EQ(toc.descriptors[3].trackNumber, 0xAA);
    }
}

TEST(AnalyseTrackModes, ATimedOutRawReadGetsTheFallbackText) {
    RecordedDrive drive;
    // A failed read reported with status 0 carries no sense text, so the message falls back to
    // "Unknown read failure".
    drive.failedReadStatus = 0;
    DriveBinding binding(drive);
    TocBuffer toc = ConvertedToc(1, {{0, true}}, 1000);
    StdoutCapture capture;
    EXPECT_FALSE(AnalyseTrackModes(toc, false));
    EXPECT_EQ(capture.Finish(),
              "Performing Track Mode Analysis... One moment...\r\nError with Data Track 01: Unknown read failure\r\n");
}

TEST(AnalyseTrackModes, AnAbortRequestStopsBeforeTheNextTrackWithoutAMessage) {
    AbortFlagReset reset;
    RecordedDrive drive;
    DriveBinding binding(drive);
    TocBuffer toc = ConvertedToc(1, {{0, true}, {5000, true}}, 9000);
    // The flag is raised before the call, so the first track is never read: no commands and no
    // error line.
    abortRequested.store(1);
    StdoutCapture capture;
    EXPECT_FALSE(AnalyseTrackModes(toc, false));
    EXPECT_EQ(capture.Finish(), "Performing Track Mode Analysis... One moment...\r\n");
    EXPECT_TRUE(drive.commands.empty());
}

// A plan over a TOC whose mode codes are set as analysis would leave them.
struct PlanFixture {
    TocBuffer toc{};
    FullTocBuffer fullToc{};
    std::vector<TrackEntry> entries;
    DiscInfo disc{};

    // entries is sized from disc.lastTrack, and disc.plan points into it, so any reassignment of
    // entries must set disc.plan again.
    PlanFixture(const std::vector<TrackSpec>& tracks, const std::vector<std::uint8_t>& modes, std::uint32_t leadOut) {
        toc = ConvertedToc(1, tracks, leadOut);
        for (std::size_t k = 0; k < modes.size(); ++k) toc.descriptors[k].modeCode = modes[k];
        FillDiscSummary(toc, disc);
        entries.assign(disc.lastTrack, TrackEntry{});
        disc.plan = entries.data();
    }
    // descriptors must fit fullToc.descriptors; disc.sessionCount is set too, because the plan
    // reads the full TOC only for multi-session discs, as the single-session test shows.
    void AddFullToc(const std::vector<mmc::FullTocDescriptor>& descriptors, std::uint8_t sessions) {
        fullToc.descriptorCount = static_cast<std::uint16_t>(descriptors.size());
        fullToc.firstSession = 1;
        fullToc.lastSession = sessions;
        for (std::size_t i = 0; i < descriptors.size(); ++i) fullToc.descriptors[i] = descriptors[i];
        disc.sessionCount = sessions;
    }
    // The plan, and its files named as the session names them once the plan stands.
    bool Build(std::string& console) {
        StdoutCapture capture;
        const bool ok = BuildTrackPlan(toc, fullToc, disc);
        if (ok) NameTrackFiles(disc, TrackNaming{NameFlavour::Standard, "Game (J)", ".wav"});
        console = capture.Finish();
        return ok;
    }
};

// pmin, psec and pframe are the point's address in minutes, seconds and frames; an LBA is (pmin *
// 60 + psec) * 75 + pframe - 150.
mmc::FullTocDescriptor Point(std::uint8_t session, std::uint8_t point, std::uint8_t pmin, std::uint8_t psec = 0,
                             std::uint8_t pframe = 0) {
    mmc::FullTocDescriptor d{};
    d.sessionNumber = session;
    d.adrControl = 0x14;
    d.point = point;
    d.pmin = pmin;
    d.psec = psec;
    d.pframe = pframe;
    return d;
}

TEST(BuildTrackPlan, TheExampleDiscCutsTheGapsAndSizesEachTrack) {
    // Audio is cut 225 sectors before a data track: 3590 - 225 - 1 = 3364, so 3365 sectors of 2352
    // bytes, 7,914,480. Data is cut 150 before audio: 17842 - 150 - 1 = 17691, so 14,102 sectors
    // of 2048 bytes for mode 1, 28,880,896.
    PlanFixture f({{0, false}, {3590, true}, {17842, false}}, {0, 1, 0}, 20000);
    std::string console;
    ASSERT_TRUE(f.Build(console));
    EXPECT_EQ(console, "");
    const TrackEntry& t1 = f.entries[0];
    EXPECT_EQ(t1.firstSector, 0u);
    EXPECT_EQ(t1.lastSector, 3364u);
    EXPECT_EQ(t1.sectorCount, 3365u);
    EXPECT_STREQ(t1.sectorCountText, "3,365");
    EXPECT_EQ(t1.byteSize, 7914480u);
    EXPECT_STREQ(t1.byteSizeText, "7,914,480");
    EXPECT_STREQ(t1.fileName, "01 Game (J).wav");
    const TrackEntry& t2 = f.entries[1];
    EXPECT_EQ(t2.firstSector, 3590u);
    EXPECT_EQ(t2.lastSector, 17691u);
    EXPECT_STREQ(t2.sectorCountText, "14,102");
    EXPECT_STREQ(t2.byteSizeText, "28,880,896");
    EXPECT_EQ(t2.modeCode, 1);
    EXPECT_STREQ(t2.fileName, "02 Game (J).iso");
    const TrackEntry& t3 = f.entries[2];  // the last track ends at the lead-out, never cut
    EXPECT_EQ(t3.lastSector, 19999u);
    EXPECT_EQ(t3.sectorCount, 2158u);
    for (const TrackEntry& e : f.entries) EXPECT_EQ(e.sessionNumber, 1);
}

TEST(BuildTrackPlan, CutsOnlyBetweenTracksOfDifferentKindsAndSizesByModeCode) {
    // audio, audio, data(1), data(3), data(2), audio
    PlanFixture f({{0, false}, {1000, false}, {2000, true}, {3000, true}, {4000, true}, {5000, false}},
                  {0, 0, 1, 3, 2, 0}, 6000);
    std::string console;
    ASSERT_TRUE(f.Build(console));
    // Audio to audio and data to data are not cut (1000); audio to data loses 225 (775) and data
    // to audio loses 150 (850).
    const std::uint32_t counts[] = {1000, 775, 1000, 1000, 850, 1000};
    // Only mode code 1 gives 2048 bytes a sector; codes 0, 2 and 3 give 2352.
    const std::uint32_t sizes[] = {1000 * 2352, 775 * 2352, 1000 * 2048, 1000 * 2352, 850 * 2352, 1000 * 2352};
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(f.entries[k].sectorCount, counts[k]) << k;
        EXPECT_EQ(f.entries[k].byteSize, sizes[k]) << k;
        EXPECT_EQ(f.entries[k].lastSector, f.entries[k].firstSector + counts[k] - 1) << k;
    }
}

TEST(BuildTrackPlan, EachSessionsLastTrackEndsBeforeItsLeadOut) {
    // Session 1: tracks 1-2 (audio, audio), lead-out at 10:00:00 = LBA 44850.
    // Session 2: track 3 (data) from 56250, disc lead-out 60000.
    PlanFixture f({{0, false}, {20000, false}, {56250, true}}, {0, 0, 1}, 60000);
    // Session 1's A2 point at 10:00:00 gives (600 * 75) - 150 = 44850, so track 2 ends at 44849
    // instead of being cut from track 3's start.
    f.AddFullToc({Point(1, 0x01, 0), Point(1, 0xA0, 1), Point(1, 0xA1, 2), Point(1, 0xA2, 10, 0, 0), Point(1, 0x02, 0),
                  Point(1, 0xB0, 12), Point(2, 0xA0, 3), Point(2, 0xA1, 3), Point(2, 0xA2, 13, 20, 0),
                  Point(2, 0x03, 12, 32, 0)},
                 2);
    std::string console;
    ASSERT_TRUE(f.Build(console));
    EXPECT_EQ(f.entries[0].sessionNumber, 1);
    EXPECT_EQ(f.entries[0].lastSector, 19999u);
    EXPECT_EQ(f.entries[1].sessionNumber, 1);
    EXPECT_EQ(f.entries[1].lastSector, 44849u);  // not 56250 - 225 - 1 from the TOC
    EXPECT_EQ(f.entries[2].sessionNumber, 2);
    // The last session's A2 point replaces the TOC's lead-out: (13 * 60 + 20) * 75 - 150 = 59850.
    EXPECT_EQ(f.entries[2].lastSector, 59849u);
}

TEST(BuildTrackPlan, ASingleSessionOrUnreadFullTocGivesSessionOneToEveryTrack) {
    PlanFixture f({{0, true}, {5000, false}}, {1, 0}, 9000);
    // With one session the full TOC is not consulted, so the TOC's own cut stands: 5000 - 150 - 1
    // = 4849 for the data track.
    f.AddFullToc({Point(1, 0xA0, 1), Point(1, 0xA1, 2), Point(1, 0xA2, 2)}, 1);
    std::string console;
    ASSERT_TRUE(f.Build(console));
    EXPECT_EQ(f.entries[0].sessionNumber, 1);
    EXPECT_EQ(f.entries[1].sessionNumber, 1);
    EXPECT_EQ(f.entries[0].lastSector, 4849u);
    EXPECT_EQ(f.entries[1].lastSector, 8999u);
}

TEST(BuildTrackPlan, AFullTocCountBeyondTheBufferIsNotWalkedPast) {
    // 127 descriptors claimed, none of them the points looked for.
    PlanFixture f({{0, false}, {5000, true}}, {0, 1}, 9000);
    for (auto& d : f.fullToc.descriptors) d = Point(1, 0x01, 0);
    // 127 exceeds what the buffer holds; no A2 point is found, so track 1 keeps the TOC's 225 cut:
    // 5000 - 225 - 1 = 4774.
    f.fullToc.descriptorCount = 127;
    f.disc.sessionCount = 2;
    std::string console;
    EXPECT_TRUE(f.Build(console));
    EXPECT_EQ(f.entries[0].lastSector, 4774u);
}

TEST(BuildTrackPlan, ATrackEndingBeforeItStartsIsABadToc) {
    struct Case {
        const char* name;
        std::vector<TrackSpec> tracks;
        std::vector<std::uint8_t> modes;
        std::uint32_t leadOut;
        const char* console;
    };
    // Each case leaves a last sector below the first: 200 - 225 and 149 - 150 go negative, 4000
    // comes before 5000, and a lead-out of 4999 ends track 2 at 4998.
    const Case cases[] = {
        {"the 225 cut swallows a short audio track",
         {{0, false}, {200, true}},
         {0, 1},
         9000,
         "Error: Bad TOC: Track 01 ends before it starts\r\n"},
        {"the 150 cut goes past the start of a data track",
         {{0, true}, {149, false}},
         {1, 0},
         9000,
         "Error: Bad TOC: Track 01 ends before it starts\r\n"},
        {"addresses that go backwards",
         {{0, false}, {5000, false}, {4000, false}},
         {0, 0, 0},
         9000,
         "Error: Bad TOC: Track 02 ends before it starts\r\n"},
        {"a lead-out before the last track's start",
         {{0, false}, {5000, false}},
         {0, 0},
         4999,
         "Error: Bad TOC: Track 02 ends before it starts\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanFixture f(c.tracks, c.modes, c.leadOut);
        std::string console;
        EXPECT_FALSE(f.Build(console));
        EXPECT_EQ(console, c.console);
    }
}

// A cut that ends exactly where the track starts leaves it no sector: an
// empty track of the plan, not a bad TOC.
TEST(BuildTrackPlan, ACutToTheTracksStartLeavesAnEmptyTrack) {
    struct Case {
        const char* name;
        std::vector<TrackSpec> tracks;
        std::vector<std::uint8_t> modes;
        std::uint32_t leadOut;
        std::size_t empty;   // the entry left without sectors
        std::uint32_t next;  // the sector count of the entry after it
    };
    // The cut lands exactly on the next start: 225 - 225 = 0 and 150 - 150 = 0, while the
    // following track keeps its 300 sectors; a lead-out equal to the last start also leaves 0.
    const Case cases[] = {
        {"track 1 audio of 225 sectors before data", {{0, false}, {225, true}}, {0, 1}, 525, 0, 300},
        {"audio of 225 sectors between audio and data",
         {{0, false}, {300, false}, {525, true}},
         {0, 0, 1},
         825,
         1,
         300},
        {"data of 150 sectors before audio", {{0, true}, {150, false}}, {1, 0}, 450, 0, 300},
        {"Mode 2 data of 150 sectors before audio", {{0, true}, {150, false}}, {3, 0}, 450, 0, 300},
        {"a lead-out at the last track's start", {{0, false}, {5000, false}}, {0, 0}, 5000, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanFixture f(c.tracks, c.modes, c.leadOut);
        std::string console;
        ASSERT_TRUE(f.Build(console));
        EXPECT_EQ(console, "");
        const TrackEntry& e = f.entries[c.empty];
        EXPECT_EQ(e.sectorCount, 0u);
        EXPECT_EQ(e.byteSize, 0u);
        EXPECT_STREQ(e.sectorCountText, "0");
        EXPECT_STREQ(e.byteSizeText, "0");
        EXPECT_EQ(e.firstSector, c.tracks[c.empty].lba);
        // The range is shown as the first sector alone, never wrapped below 0.
        EXPECT_EQ(e.lastSector, e.firstSector);
        if (c.empty + 1 < f.entries.size()) {
            EXPECT_EQ(f.entries[c.empty + 1].sectorCount, c.next);
        }
    }
}

TEST(BuildTrackPlan, AnA2LeadOutBeforeTheTrackIsABadToc) {
    PlanFixture f({{0, false}, {20000, false}}, {0, 0}, 60000);
    // Point A2 at 00:02:00 is (2 * 75) - 150 = LBA 0, so track 2 would end at -1.
    f.AddFullToc({Point(1, 0xA0, 1), Point(1, 0xA1, 2), Point(1, 0xA2, 0, 2, 0)}, 2);  // lead-out at LBA 0
    std::string console;
    EXPECT_FALSE(f.Build(console));
    EXPECT_EQ(console, "Error: Bad TOC: Track 02 ends before it starts\r\n");
}

// A session's lead-out in the full TOC past 99:59:74 (PMIN up to 255) would
// give its last track more sectors than any disc holds.
TEST(BuildTrackPlan, AnA2LeadOutPastTheLastAddressIsABadToc) {
    struct Case {
        std::uint8_t pmin, psec, pframe;
        bool bad;
    };
    // 99:59:74 is (5999 * 75) + 74 - 150 = 449849, so track 2 ends at 449848 with 429,849 sectors
    // of 2352 bytes, 1,011,004,848; any later address is refused.
    const Case cases[] = {{99, 59, 74, false}, {100, 0, 0, true}, {255, 255, 255, true}};
    for (const Case& c : cases) {
        PlanFixture f({{0, false}, {20000, false}}, {0, 0}, 60000);
        f.AddFullToc({Point(1, 0xA0, 1), Point(1, 0xA1, 2), Point(1, 0xA2, c.pmin, c.psec, c.pframe)}, 2);
        std::string console;
        EXPECT_EQ(f.Build(console), !c.bad) << unsigned(c.pmin);
        if (c.bad) {
            EXPECT_EQ(console, "Error: Bad TOC: The 'Lead-out' area lies past 99:59:74\r\n") << unsigned(c.pmin);
        } else {
            EXPECT_EQ(f.entries[1].lastSector, 449848u);
            EXPECT_STREQ(f.entries[1].byteSizeText, "1,011,004,848");
        }
    }
}

TEST(BuildTrackPlan, CdTextTrackTitlesNameTheirFilesInPlanOrder) {
    PlanFixture f({{0, true}, {5000, false}, {9000, false}}, {1, 0, 0}, 12000);
    // Titles are indexed by plan entry; entry 0 keeps an empty title.
    CdTextTrack titles[3] = {};
    CdTextAlbum album{};
    std::snprintf(titles[1].title, sizeof titles[1].title, "Opening Theme");
    // As the expected name shows, '?' becomes '_' and '/' becomes '-'.
    std::snprintf(titles[2].title, sizeof titles[2].title, "Why? / Because");
    album.tracks = titles;
    f.disc.cdText = &album;
    std::string console;
    ASSERT_TRUE(f.Build(console));
    EXPECT_STREQ(f.entries[0].fileName, "01 Game (J).iso");  // empty title: the base name
    EXPECT_STREQ(f.entries[1].fileName, "02 Opening Theme.wav");
    EXPECT_STREQ(f.entries[2].fileName, "03 Why_ - Because.wav");
}

TEST(BuildTrackPlan, AnAbortRequestStopsThePlan) {
    AbortFlagReset reset;
    PlanFixture f({{0, false}, {5000, true}}, {0, 1}, 9000);
    // With the flag raised no entry is filled, so trackNumber stays 0 and nothing is printed.
    abortRequested.store(1);
    std::string console;
    EXPECT_FALSE(f.Build(console));
    EXPECT_EQ(console, "");
    EXPECT_EQ(f.entries[0].trackNumber, 0);
}

TEST(BuildTrackPlan, NeverFillsMoreEntriesThanTheLastTrackNumber) {
    // Track numbers that repeat: more track descriptors than plan entries.
    PlanFixture f({{0, false}, {1000, false}, {2000, false}}, {0, 0, 0}, 3000);
    // Three descriptors but a last track of 2, with track 1 repeated; the plan must stop at two
    // entries rather than write past the vector.
    f.toc.lastTrack = 2;
    f.toc.descriptors[1].trackNumber = 1;
    f.toc.descriptors[2].trackNumber = 2;
    f.disc.lastTrack = 2;
    // entries is reassigned, so disc.plan has to point into the new storage.
    f.entries.assign(2, TrackEntry{});
    f.disc.plan = f.entries.data();
    std::string console;
    EXPECT_TRUE(f.Build(console));
    EXPECT_EQ(f.entries[1].firstSector, 1000u);
    EXPECT_EQ(f.disc.plannedTracks, 2);
}

TEST(DiscSummary, TracksFromTheHeaderAndOneSession) {
    DiscInfo disc{};
    TocBuffer toc{};
    toc.firstTrack = 2;
    toc.lastTrack = 5;
    FillDiscSummary(toc, disc);
    EXPECT_EQ(disc.firstTrack, 2);
    EXPECT_EQ(disc.lastTrack, 5);
    // trackCount is lastTrack - firstTrack + 1: 5 - 2 + 1 = 4.
    EXPECT_EQ(disc.trackCount, 4);
    EXPECT_EQ(disc.sessionCount, 1);
    // A first track after the last must give 0 tracks instead of wrapping the unsigned count.
    toc.firstTrack = 6;
    FillDiscSummary(toc, disc);
    EXPECT_EQ(disc.trackCount, 0);  // not a wrapped 255
}

}  // namespace

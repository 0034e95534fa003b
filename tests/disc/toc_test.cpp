/*
 * Runs ReadToc, ReadFullToc and their helpers against a RecordedDrive that replays canned READ TOC
 * replies, and checks what each prints, returns and leaves in its buffers. ReadToc makes an LBA
 * pass and an MSF pass, converts descriptor addresses in place to host-order LBAs, and writes a
 * listing into the shared transfer buffer. It rejects tables with an address past 99:59:74 and
 * tables whose walk meets no lead-out. The full-TOC tests build format 2 replies point by point: a
 * reply that agrees with the plain TOC is counted and used, and each reply spoiled in one way is
 * set aside, with the disc taken as one session and driveTraits recording the outcome.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "aspi/big_endian.h"
#include "aspi/cd.h"
#include "disc/disc_commands.h"
#include "disc/toc.h"
#include "disc_test_support.h"
#include "scsi/drive_traits.h"
#include "tests/support/console_text.h"

namespace {

// An audio track at 0 and a data track at 3590 with its lead-out at 17842; the golden listing
// belongs to this disc.
const std::vector<TrackSpec> kExampleTracks = {{0, false}, {3590, true}};
constexpr std::uint32_t kExampleLeadOut = 17842;

// The listing of the example disc, as its /TOC run prints it.
std::string ExampleListing() { return testsupport::TocListing(testsupport::Golden("disc_e2e/toc.golden")); }

// ok is ReadToc's result, console is what it printed, listing is the text left in the transfer
// buffer, and length is the length ReadToc reported.
struct ReadResult {
    bool ok;
    std::string console;
    std::string listing;
    std::uint32_t length;
};

// The drive stays bound for the whole function. ReadToc runs inside the stdout capture, and the
// NUL-terminated listing is copied from the transfer buffer after the capture ends.
ReadResult RunReadToc(RecordedDrive& drive, TocBuffer& toc) {
    DriveBinding binding(drive);
    ReadResult r{};
    StdoutCapture capture;
    r.ok = ReadToc(toc, r.length);
    r.console = capture.Finish();
    const char* text = reinterpret_cast<const char*>(discCommands.transferBuffer());
    r.listing.assign(text, std::strlen(text));
    return r;
}

TEST(ReadToc, ExampleDiscListsByteForByte) {
    RecordedDrive drive;
    drive.tocReply = TocReply(1, kExampleTracks, kExampleLeadOut);
    drive.msfReply = MsfReply(1, kExampleTracks, kExampleLeadOut);
    TocBuffer toc{};
    const ReadResult r = RunReadToc(drive, toc);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.console, "Attempting to read the disc's TOC... OK...\r\n\r\n");
    EXPECT_EQ(r.listing, ExampleListing());
    EXPECT_EQ(r.length, ExampleListing().size());
    // The plain pass runs first and the MSF pass second, each sent once.
    EXPECT_EQ(drive.commands, (std::vector<std::string>{"READ TOC 0 804", "READ TOC 0 MSF 804"}));
}

TEST(ReadToc, AddressesBecomeHostOrderLbasInPlace) {
    RecordedDrive drive;
    // The lead-out 0x00060504 has a different value in each byte, so a wrong byte swap changes it.
    // At 394500 it is still below 449849, so the TOC is accepted.
    drive.tocReply = TocReply(1, {{0, false}, {70000, true}, {300000, false}}, 0x00060504);
    drive.msfReply = MsfReply(1, {{0, false}, {70000, true}, {300000, false}}, 0x00060504);
    TocBuffer toc{};
    ASSERT_TRUE(RunReadToc(drive, toc).ok);
    EXPECT_EQ(toc.descriptors[1].startAddress, 70000u);
    EXPECT_EQ(toc.descriptors[2].startAddress, 300000u);
    EXPECT_EQ(toc.descriptors[3].startAddress, 0x00060504u);  // the lead-out too
    // The header keeps the drive's big-endian length.
    EXPECT_EQ(GetBigEndian16(toc.dataLength), 2 + 8 * 4);
}

// The times are the drive's MSF copy as it came: minutes past 99 print in
// full. The LBAs, which no disc has past 449849, always take six digits.
TEST(ReadToc, NumbersPrintWithAtLeastTheirWidthAndLargerInFull) {
    std::vector<TrackSpec> tracks;
    // Twelve tracks 40000 sectors apart, with the twelfth marked as data, reach past 99 minutes at
    // the lead-out.
    for (std::uint32_t k = 0; k < 12; ++k) tracks.push_back({k * 40000u, k == 11});
    RecordedDrive drive;
    drive.tocReply = TocReply(1, tracks, 449849);
    drive.msfReply = MsfReply(1, tracks, 449849);
    // 4 header bytes plus 12 descriptors of 8 bytes reach the lead-out's descriptor, and byte 5 of
    // a descriptor is the minutes of its MSF address.
    drive.msfReply[4 + 8 * 12 + 5] = 255;  // the lead-out's minutes
    TocBuffer toc{};
    const ReadResult r = RunReadToc(drive, toc);
    ASSERT_TRUE(r.ok);
    EXPECT_NE(r.listing.find("Track 01 Audio 00:02:00 LBA=000000\r\n"), std::string::npos);
    // 400000 plus the 150-frame offset is 400150 = 88 * 4500 + 55 * 75 + 25, so the time reads
    // 88:55:25.
    EXPECT_NE(r.listing.find("Track 11 Audio 88:55:25 LBA=400000\r\n"), std::string::npos);
    EXPECT_NE(r.listing.find("Track 12 Data  97:48:50 LBA=440000\r\n"), std::string::npos);
    // Minutes of 255 print as three digits, and the lead-out line puts a tab before its LBA.
    EXPECT_NE(r.listing.find("\r\nLeadout: 255:59:74\tLBA 449849\r\n\r\n"), std::string::npos);
}

// A start or lead-out past 99:59:74 (LBA 449849), such as a wrapped or
// all-ones address, is no disc's: the run would read billions of sectors.
TEST(ReadToc, AnAddressPastTheLastOneIsABadToc) {
    struct Case {
        const char* name;
        std::vector<TrackSpec> tracks;
        std::uint32_t leadOut;
        const char* error;
    };
    const Case cases[] = {
        {"lead-out 7FFFFFFFh", kExampleTracks, 0x7FFFFFFF, "The 'Lead-out' area lies past 99:59:74"},
        {"lead-out FFFFFFFFh", kExampleTracks, 0xFFFFFFFF, "The 'Lead-out' area lies past 99:59:74"},
        {"lead-out one past", kExampleTracks, 449850, "The 'Lead-out' area lies past 99:59:74"},
        {"track start FFFFFFFFh", {{0, false}, {0xFFFFFFFF, true}}, 17842, "Track 02 starts past 99:59:74"},
        {"track start one past", {{0, false}, {449850, true}}, 449900, "Track 02 starts past 99:59:74"},
    };
    // Each case gets a fresh drive and buffer, so no state carries over between cases.
    for (const Case& c : cases) {
        RecordedDrive drive;
        drive.tocReply = TocReply(1, c.tracks, c.leadOut);
        drive.msfReply = MsfReply(1, c.tracks, c.leadOut);
        TocBuffer toc{};
        const ReadResult r = RunReadToc(drive, toc);
        EXPECT_FALSE(r.ok) << c.name;
        // Both passes succeed and print OK before the address check rejects the table.
        EXPECT_EQ(r.console,
                  std::string("Attempting to read the disc's TOC... OK...\r\n\r\nError: Bad TOC: ") + c.error + "\r\n")
            << c.name;
    }
}

TEST(ReadToc, TheDataFlagAloneDecidesDataOrAudio) {
    std::vector<std::uint8_t> toc = TocReply(1, {{0, false}, {5000, true}}, 9000);
    std::vector<std::uint8_t> msf = MsfReply(1, {{0, false}, {5000, true}}, 9000);
    // Byte 1 of a descriptor holds ADR in its high nibble and control in its low nibble; both
    // values written here carry control 4.
    toc[4 + 1] = 0x24;      // ADR 2 on an audio track: still audio
    toc[4 + 8 + 1] = 0x04;  // ADR 0 on a data track: still data
    RecordedDrive drive;
    drive.tocReply = toc;
    drive.msfReply = msf;
    TocBuffer buffer{};
    const ReadResult r = RunReadToc(drive, buffer);
    // Since both descriptors now carry control 4, the listing shows both tracks as Data whatever
    // their ADR.
    EXPECT_NE(r.listing.find("Track 01 Data  "), std::string::npos);
    EXPECT_NE(r.listing.find("Track 02 Data  "), std::string::npos);
}

TEST(ReadToc, NoLeadOutWhereTheWalkStopsIsABadToc) {
    std::vector<std::uint8_t> toc = TocReply(1, kExampleTracks, kExampleLeadOut);
    // 4 + 16 reaches the third descriptor, the one after track 2, and its byte 2 is the track
    // number. Writing 3 there leaves the walk with no lead-out number to find.
    toc[4 + 16 + 2] = 0x03;  // the descriptor after track 2 is not the lead-out
    RecordedDrive drive;
    drive.tocReply = toc;
    drive.msfReply = MsfReply(1, kExampleTracks, kExampleLeadOut);
    TocBuffer buffer{};
    const ReadResult r = RunReadToc(drive, buffer);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.console,
              "Attempting to read the disc's TOC... OK...\r\n\r\n"
              "Error: Bad TOC: The 'Lead-out' area was not detected\r\n");
}

// Track numbers cycle from 1 to 99 over all kTocDescriptorCapacity descriptors, and none is the
// lead-out, so the walk has to end at the buffer's capacity and report no lead-out.
TEST(ConvertTocAndList, AWalkThatFindsNoLeadOutStopsAtTheHundredthDescriptor) {
    // Every one of the 100 descriptors claims a track number within range.
    TocBuffer toc{};
    toc.firstTrack = 1;
    toc.lastTrack = 99;
    for (std::size_t k = 0; k < kTocDescriptorCapacity; ++k)
        toc.descriptors[k].trackNumber = static_cast<std::uint8_t>(k % 99 + 1);
    TocMsfBuffer msf{};
    char listing[kTransferBufferSize];
    std::uint32_t length = 0;
    StdoutCapture capture;
    EXPECT_FALSE(ConvertTocAndList(toc, msf, listing, length));
    EXPECT_EQ(capture.Finish(), "Error: Bad TOC: The 'Lead-out' area was not detected\r\n");
}

TEST(ReadToc, AFailedPassPrintsFailureAndTheStatusText) {
    struct Case {
        std::uint8_t tocStatus, msfStatus;
        const char* console;
    };
    // A failing status on either pass prints Failure followed by the drive's text. In the last
    // case, status 0 on the first pass prints Failure with no Error line.
    const Case cases[] = {
        {4, 1, "Attempting to read the disc's TOC... Failure...\r\nError: Recorded sense text\r\n"},
        {1, 4, "Attempting to read the disc's TOC... Failure...\r\nError: Recorded sense text\r\n"},
        {0, 1, "Attempting to read the disc's TOC... Failure...\r\n"},  // no text for a timeout: none printed
    };
    for (const Case& c : cases) {
        RecordedDrive drive;
        drive.tocReply = TocReply(1, kExampleTracks, kExampleLeadOut);
        drive.msfReply = MsfReply(1, kExampleTracks, kExampleLeadOut);
        drive.tocStatus = c.tocStatus;
        drive.msfStatus = c.msfStatus;
        TocBuffer toc{};
        const ReadResult r = RunReadToc(drive, toc);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.console, c.console);
    }
}

// A full TOC reply for a disc: per session its A0h, A1h and A2h points,
// then a point per track (binary MSF, ADR 1).
struct FullTocSession {
    // The first and last track numbers of a session and the LBA of the lead-out that ends it.
    std::uint8_t firstTrack, lastTrack;
    std::uint32_t leadOut;
};

// Appends one 11-byte descriptor: the session, ADR in the high nibble with control 4 in the low, a
// zero byte, the point, four zero bytes, then the binary minutes, seconds and frames from
// LbaToMsf.
void PutPoint(std::vector<std::uint8_t>& reply, std::uint8_t session, std::uint8_t adr, std::uint8_t point,
              std::uint32_t lba) {
    const cd::Msf at = cd::LbaToMsf(static_cast<std::int32_t>(lba));
    const std::uint8_t d[11] = {session,
                                static_cast<std::uint8_t>(adr << 4 | 0x04),
                                0,
                                point,
                                0,
                                0,
                                0,
                                0,
                                static_cast<std::uint8_t>(at.minutes),
                                static_cast<std::uint8_t>(at.seconds),
                                static_cast<std::uint8_t>(at.frames)};
    reply.insert(reply.end(), d, d + 11);
}

std::vector<std::uint8_t> FullTocReply(const std::vector<FullTocSession>& sessions,
                                       const std::vector<std::uint32_t>& trackStarts) {
    // Bytes 2 and 3 of the header are the first and last session numbers, here 1 and the session
    // count.
    std::vector<std::uint8_t> reply(4, 0);
    reply[2] = 1;
    reply[3] = static_cast<std::uint8_t>(sessions.size());
    for (std::size_t s = 0; s < sessions.size(); ++s) {
        const auto number = static_cast<std::uint8_t>(s + 1);
        const FullTocSession& session = sessions[s];
        PutPoint(reply, number, 1, 0xA0, 0);
        // For A0h and A1h, the byte three from the end, the minutes, carries the first or last
        // track number instead of a time.
        reply[reply.size() - 3] = session.firstTrack;
        PutPoint(reply, number, 1, 0xA1, 0);
        reply[reply.size() - 3] = session.lastTrack;
        // A2h carries the session's lead-out address.
        PutPoint(reply, number, 1, 0xA2, session.leadOut);
        for (std::uint8_t t = session.firstTrack; t <= session.lastTrack; ++t)
            PutPoint(reply, number, 1, t, trackStarts[t - 1]);
    }
    // The data length counts every byte after its own two.
    PutBigEndian16(reply.data(), static_cast<std::uint16_t>(reply.size() - 2));
    return reply;
}

// Two sessions: tracks 1 and 2 (audio at 0, data at 3590) before a lead-out
// at 8000, track 3 at 19400.
const std::vector<TrackSpec> kTwoSessionTracks = {{0, false}, {3590, true}, {19400, true}};
constexpr std::uint32_t kTwoSessionLeadOut = 25000;
std::vector<std::uint8_t> TwoSessionFullToc() {
    // Session 1 holds tracks 1 and 2 with a lead-out at 8000, and session 2 holds track 3 with a
    // lead-out at 25000. That makes 3 + 2 + 3 + 1 = 9 descriptors.
    return FullTocReply({{1, 2, 8000}, {3, 3, kTwoSessionLeadOut}}, {0, 3590, 19400});
}

TEST(FullToc, DataLengthBecomesTheMaskedDescriptorCountAndWalksStayInTheBuffer) {
    struct Case {
        std::uint16_t dataLength;
        std::uint16_t count;
        std::size_t held;
    };
    const Case cases[] = {
        {0, 0, 0},
        {2 + 11 * 3, 3, 3},
        {2 + 11 * 3 + 8, 3, 3},  // a partial descriptor is not counted
        {2 + 11 * 100, 100, 100},
        {2 + 11 * 127, 127, 100},  // more than the buffer holds: walks stop at 100
        {2 + 11 * 130, 2, 2},      // 130 masked to its low 7 bits
    };
    // The count is (dataLength - 2) / 11 kept to its low 7 bits, and the number held is that count
    // capped at 100. For example, 2 + 11 * 130 gives 130 & 127 = 2, and a length of 0 gives 0.
    for (const Case& c : cases) {
        FullTocBuffer fullToc{};
        PutBigEndian16(reinterpret_cast<std::uint8_t*>(&fullToc), c.dataLength);
        // The count is taken from the length header alone, since no descriptor bytes are written.
        CountFullTocDescriptors(fullToc);
        EXPECT_EQ(fullToc.descriptorCount, c.count) << c.dataLength;
        EXPECT_EQ(FullTocDescriptorsHeld(fullToc), c.held) << c.dataLength;
    }
}

TEST(FullToc, AFullTocOfTheDiscIsCountedAndUsed) {
    RecordedDrive drive;
    drive.fullTocReply = TwoSessionFullToc();
    DriveBinding binding(drive);
    const TocBuffer toc = ConvertedToc(1, kTwoSessionTracks, kTwoSessionLeadOut);
    FullTocBuffer fullToc{};
    StdoutCapture capture;
    // Success returns 1, and the reply's header supplies the last session, 2.
    EXPECT_EQ(ReadFullToc(fullToc, toc), 1);
    EXPECT_EQ(capture.Finish(), "Now reading full TOC... OK...\r\n\r\n");
    // Nine descriptors: three points for each of the two sessions plus three track points.
    EXPECT_EQ(fullToc.descriptorCount, 9);
    EXPECT_EQ(fullToc.lastSession, 2);
    EXPECT_EQ(driveTraits.fullToc, ReplyCheck::Used);
    EXPECT_EQ(drive.commands, (std::vector<std::string>{"READ TOC 2 1104"}));
}

TEST(FullToc, AFailurePrintsOnlyFailureAndReturnsTheStatus) {
    RecordedDrive drive;
    drive.fullTocStatus = 4;
    DriveBinding binding(drive);
    const TocBuffer toc = ConvertedToc(1, kTwoSessionTracks, kTwoSessionLeadOut);
    FullTocBuffer fullToc{};
    StdoutCapture capture;
    // The drive's failing status is returned unchanged, with nothing counted.
    EXPECT_EQ(ReadFullToc(fullToc, toc), 4);
    EXPECT_EQ(capture.Finish(), "Now reading full TOC... Failure...\r\n");
    EXPECT_EQ(fullToc.descriptorCount, 0);
    EXPECT_EQ(driveTraits.fullToc, ReplyCheck::Failed);
}

// Replies that are not a full TOC of this disc, each named after the rule it
// breaks: the disc is read as one session, the run goes on.
TEST(FullToc, AReplyThatIsNotOneIsNotUsed) {
    struct Case {
        const char* rule;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
    };
    // Descriptors start at byte 4 and are 11 bytes each. Indexes 0 to 4 are session 1's A0h, A1h,
    // A2h and tracks 1 and 2; indexes 5 to 8 are session 2's A0h, A1h, A2h and track 3. So 4 + 11
    // * 4 is track 1's descriptor, where +1 is its ADR and control, +3 its point and +10 its
    // frame, and 4 + 11 * 7 + 3 is the point of session 2's A2h.
    const Case cases[] = {
        {"the plain TOC in reply to format 2",
         [](std::vector<std::uint8_t>& r) { r = TocReply(1, kTwoSessionTracks, kTwoSessionLeadOut); }},
        {"a length that is not whole descriptors",
         [](std::vector<std::uint8_t>& r) {
             // Cutting 4 bytes leaves a length after the header that is not a multiple of 11.
             r.resize(r.size() - 4);
             PutBigEndian16(r.data(), static_cast<std::uint16_t>(r.size() - 2));
         }},
        {"fewer than a session's three points",
         [](std::vector<std::uint8_t>& r) {
             // Keeps the header and two descriptors, which is fewer than session 1's three points.
             r.resize(4 + 22);
             PutBigEndian16(r.data(), 2 + 22);
         }},
        {"a session number beyond the last", [](std::vector<std::uint8_t>& r) { r[4 + 11 * 4] = 3; }},
        {"a session number of 0", [](std::vector<std::uint8_t>& r) { r[4] = 0; }},
        {"a header whose first session lies after its last", [](std::vector<std::uint8_t>& r) { r[2] = 3; }},
        {"no A2h point in the second session", [](std::vector<std::uint8_t>& r) { r[4 + 11 * 7 + 3] = 0xB0; }},
        {"a track point at another address than the TOC's",
         [](std::vector<std::uint8_t>& r) { r[4 + 11 * 4 + 10] = 74; }},
        {"a track point the TOC does not list", [](std::vector<std::uint8_t>& r) { r[4 + 11 * 4 + 3] = 7; }},
        {"a track of the TOC without its point", [](std::vector<std::uint8_t>& r) { r[4 + 11 * 4 + 1] = 0x24; }},
    };
    // The plain TOC is built once, and every spoiled reply is judged against it.
    const TocBuffer toc = ConvertedToc(1, kTwoSessionTracks, kTwoSessionLeadOut);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        std::vector<std::uint8_t> reply = TwoSessionFullToc();
        c.spoil(reply);
        RecordedDrive drive;
        drive.fullTocReply = reply;
        DriveBinding binding(drive);
        FullTocBuffer fullToc{};
        StdoutCapture capture;
        // The read still returns 1, but nothing is counted or held, and lastSession is set to 1.
        EXPECT_EQ(ReadFullToc(fullToc, toc), 1);
        EXPECT_EQ(capture.Finish(),
                  "Now reading full TOC... Failure...\r\n"
                  "Notice: The drive's full TOC is not usable; the disc is taken as one session\r\n\r\n");
        EXPECT_EQ(fullToc.descriptorCount, 0);
        EXPECT_EQ(fullToc.lastSession, 1);
        EXPECT_EQ(FullTocDescriptorsHeld(fullToc), 0u);
        EXPECT_EQ(driveTraits.fullToc, ReplyCheck::NotUsable);
    }
}

// Points of another ADR (mode 5 pointers of a multi-session disc) are not
// held against the reply.
TEST(FullToc, PointsOfAnotherAdrAreLeftAlone) {
    std::vector<std::uint8_t> reply = TwoSessionFullToc();
    // An ADR 5 point B0h is appended after session 2's points, but its session byte says 1, and
    // the length is updated to include it.
    PutPoint(reply, 1, 5, 0xB0, 12345);
    PutBigEndian16(reply.data(), static_cast<std::uint16_t>(reply.size() - 2));
    FullTocBuffer fullToc{};
    // The reply is copied straight into the buffer, and FullTocMatches is called without a drive.
    std::memcpy(&fullToc, reply.data(), reply.size());
    EXPECT_TRUE(FullTocMatches(fullToc, ConvertedToc(1, kTwoSessionTracks, kTwoSessionLeadOut)));
}

}  // namespace

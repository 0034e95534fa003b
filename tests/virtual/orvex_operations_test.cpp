// The virtual drive through Orvex's own command operations (scsi/): the layer
// bound as the program binds it, every command as the program sends it, and
// failures as the program records them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "disc/cd_text.h"
#include "disc/disc_info.h"
#include "disc/toc.h"
#include "scsi/drive_scan.h"
#include "scsi/mmc_commands.h"
#include "scsi/transport.h"
#include "tests/support/console_text.h"
#include "tests/virtual/fixtures.h"
#include "tests/virtual/frame_check.h"

namespace {

// Binds the built layer for a disc (and optional profile) and unbinds it after.
class Bound {
public:
    // The env is set before binding because the layer reads it at its first call.
    explicit Bound(const std::string& cue) {
        setenv("ORVEX_VIRTUAL_DISC", cue.c_str(), 1);
        // The program's binding is global state, so each test fills in both the library name and
        // the path to the built layer.
        std::snprintf(aspiBinding.libraryName, sizeof aspiBinding.libraryName, "libwnaspi32.so");
        std::snprintf(aspiBinding.loadPath, sizeof aspiBinding.loadPath, "%s", VIRTUAL_LAYER_PATH);
        ok = BindAspiLayer();
        // The global drive address and sense record are reset so that nothing from an earlier
        // binding carries into this test.
        driveAddress = DriveAddress{0, 0, 0};
        senseInfo = SenseInfo{};
    }
    // Unloading on scope exit lets the next Bound load a layer that reads the env afresh.
    ~Bound() { UnloadAspiManager(); }
    bool ok = false;
};

// Checks the global sense record that the last failing command filled in.
void ExpectSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    EXPECT_EQ(senseInfo.senseKey, key);
    EXPECT_EQ(senseInfo.asc, asc);
    EXPECT_EQ(senseInfo.ascq, ascq);
}

class Operations : public ::testing::Test {
protected:
    vtest::ScratchDir dir;
    // Each test gets its own scratch directory and its own disc.
    vtest::OrvexStyleDisc disc = vtest::MakeOrvexStyleDisc(dir);
};

TEST_F(Operations, EveryCommandAnswers) {
    Bound bound(disc.cue);
    ASSERT_TRUE(bound.ok);
    EXPECT_EQ(TestUnitReady(), aspi::SS_COMP);
    EXPECT_EQ(LoadMedium(), aspi::SS_COMP);
    EXPECT_EQ(RezeroUnit(), 1);
    std::uint8_t inquiry[kInquiryReplyLength] = {};
    EXPECT_EQ(InquiryDevice(DriveAddress{0, 0, 0}, inquiry), aspi::SS_COMP);
    // INQUIRY bytes 8 to 35 hold the vendor (8 bytes), the product (16 bytes) and the revision (4
    // bytes).
    EXPECT_EQ(std::string(reinterpret_cast<char*>(inquiry + 8), 28), "ORVEX   VIRTUAL CD-ROM  1.00");

    std::uint8_t toc[kTocReplyLength] = {}, msf[kTocReplyLength] = {};
    ASSERT_EQ(ReadTocCommand(kTocFormatToc, false, toc, kTocReplyLength), aspi::SS_COMP);
    ASSERT_EQ(ReadTocCommand(kTocFormatToc, true, msf, kTocReplyLength), aspi::SS_COMP);
    // Each descriptor follows a 4-byte header and is 8 bytes long, with its address at +4: the
    // second descriptor starts at LBA 525.
    EXPECT_EQ(vtest::Be32(toc + 4 + 8 + 4), 525u);
    // In MSF form 525 plus 150 frames is 675 frames, which is exactly 9 seconds, so the seconds
    // byte is 9.
    EXPECT_EQ(msf[4 + 8 + 6], 9);
    EXPECT_EQ(vtest::Be32(toc + 4 + 24 + 4), 975u);
    std::vector<std::uint8_t> full(kFullTocReplyLength);
    ASSERT_EQ(ReadTocCommand(kTocFormatFullToc, false, full.data(), kFullTocReplyLength), aspi::SS_COMP);
    // The length field counts the 2 bytes after itself plus 6 descriptors of 11 bytes each, which
    // is 68.
    EXPECT_EQ(vtest::Be16(full.data()), 2 + 6 * 11);
    std::vector<std::uint8_t> text(63504);
    ASSERT_EQ(ReadTocCommand(kTocFormatCdText, false, text.data(), 63504), aspi::SS_COMP);
    EXPECT_GT(vtest::Be16(text.data()), 4);
    // This is the first byte of the first pack, right after the 4-byte header.
    EXPECT_EQ(text[4], 0x80);

    EXPECT_EQ(ReadHeader(525), aspi::SS_COMP);
    // The first reply byte of READ HEADER is the data mode of the sector.
    EXPECT_EQ(TransferBuffer()[0], 1);
    ASSERT_EQ(ReadSectors2048(525, 31), aspi::SS_COMP);
    // 31 user sectors of 2048 bytes, starting at track 2, must match the bytes the fixture wrote.
    EXPECT_EQ(std::memcmp(TransferBuffer(), disc.data2.data(), 31 * 2048), 0);
    ASSERT_EQ(ReadCdAudioRaw(0, 27), aspi::SS_COMP);
    // Raw audio frames are 2352 bytes, so 27 frames from LBA 0 are compared with the track 1 file.
    EXPECT_EQ(std::memcmp(TransferBuffer(), disc.audio1.data(), 27 * 2352), 0);
    ASSERT_EQ(ReadCdAnyRaw(530, 1), aspi::SS_COMP);
    // CheckMode1Frame returns an empty string when the raw frame is a valid Mode 1 frame for LBA
    // 530.
    EXPECT_EQ(vtest::CheckMode1Frame(TransferBuffer(), 530), "");
}

TEST_F(Operations, PagesSpeedsAndRetryCount) {
    Bound bound(disc.cue);
    ASSERT_TRUE(bound.ok);
    std::uint8_t buffer[255] = {};
    const std::uint8_t* page = ModeSensePage(0x2A, buffer, 30, 16);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page[5] & 0x07, 0x07);
    // Dividing by 176500 as the speed probe does, 8467000 rounds to 48, and after SetCdSpeed(4)
    // the reading is 706000, which is exactly 4.
    EXPECT_EQ(CurrentReadSpeed(), 8467000u);
    EXPECT_EQ(SetCdSpeed(4), aspi::SS_COMP);
    EXPECT_EQ(CurrentReadSpeed(), 706000u);

    std::memset(buffer, 0, 20);
    page = ModeSensePage(0x01, buffer, 20, 4);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page[3], 9);
    // This write lands on page[3], the byte that was read back as 9, so the next sense must show
    // 5.
    buffer[8 + 3] = 5;
    // The select length is the page length in page[1], plus the page's 2-byte head, plus 8 bytes
    // before the page.
    EXPECT_EQ(ModeSelectPage(buffer, std::uint16_t(page[1] + 10)), aspi::SS_COMP);
    std::memset(buffer, 0, 20);
    page = ModeSensePage(0x01, buffer, 20, 4);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page[3], 5);
}

// The speed probe of drive preparation walks down from the maximum and lists
// each speed the drive reports as lower than any before.
TEST_F(Operations, SpeedProbeListsTheDrivesSpeeds) {
    Bound bound(disc.cue);
    ASSERT_TRUE(bound.ok);
    // 0xFFFF asks for the highest speed the drive has.
    ASSERT_EQ(SetCdSpeed(0xFFFF), aspi::SS_COMP);
    std::vector<std::uint32_t> listed;
    std::uint32_t lowest = 0xFFFFFFFF;
    // Once a reading drops below every earlier one, i jumps to that reading rounded, so the loop
    // skips straight past speeds the drive lacks. Otherwise i just counts down. The loop ends
    // after it sets speed 0.
    for (int i = 65535; i >= 1;) {
        std::uint32_t reading = CurrentReadSpeed();
        if (reading < lowest) {
            lowest = reading;
            i = int(std::nearbyint(float(reading) / 176500.0f));
            listed.push_back(std::uint32_t(i));
        }
        --i;
        SetCdSpeed(std::uint16_t(i));
    }
    EXPECT_EQ(listed, (std::vector<std::uint32_t>{48, 40, 32, 24, 16, 8, 4}));
}

// The program's own TOC reader and listing on a disc with the layout of the
// demo disc (track 1 audio at 0, track 2 data at 3590, lead-out 4013).
TEST(ProgramOnTheDrive, ListsTheTocOfTheDemoLayout) {
    vtest::ScratchDir dir;
    // 3365 audio frames, then a pregap of 3 seconds (225 frames), put track 2 at 3590. Its 423
    // sectors then put the lead-out at 4013.
    dir.Write("01 Demo.wav", vtest::WaveAround(std::vector<std::uint8_t>(3365 * 2352, 0), false));
    dir.Write("02 Demo.iso", std::vector<std::uint8_t>(423 * 2048, 0x20));
    dir.Write("Demo.cue",
              "FILE \"01 Demo.wav\" WAVE\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
              "FILE \"02 Demo.iso\" BINARY\r\n  TRACK 02 MODE1/2048\r\n    PREGAP 00:03:00\r\n"
              "    INDEX 01 00:00:00\r\n");
    Bound bound(dir.File("Demo.cue"));
    ASSERT_TRUE(bound.ok);
    TocBuffer toc{};
    std::uint32_t length = 0;
    // ReadToc leaves its text listing in TransferBuffer and sets length to the listing's size.
    ASSERT_TRUE(ReadToc(toc, length));
    // The listing the demo rip prints.
    const std::string listing = testsupport::TocListing(testsupport::Golden("rip_e2e/demo_rip.golden"));
    // A golden file without a listing would otherwise match an empty reply.
    EXPECT_NE(listing, "");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(TransferBuffer()), length), listing);
}

TEST(ProgramOnTheDrive, DecodesTheCdTextItIsServed) {
    vtest::ScratchDir dir;
    vtest::OrvexStyleDisc d = vtest::MakeOrvexStyleDisc(dir);
    Bound bound(d.cue);
    ASSERT_TRUE(bound.ok);
    std::vector<std::uint8_t> reply(63504, 0);
    ASSERT_TRUE(ReadCdText(reply.data(), std::uint32_t(reply.size())));
    DiscInfo disc{};
    // The decoder is given the track range before it runs.
    disc.firstTrack = 1;
    disc.lastTrack = 3;
    disc.trackCount = 3;
    ASSERT_TRUE(DecodeCdText(disc, reply.data(), reply.size()));
    ASSERT_NE(disc.cdText, nullptr);
    EXPECT_STREQ(disc.cdText->title, "Album");
    EXPECT_STREQ(disc.cdText->performer, "The Band");
    EXPECT_STREQ(disc.cdText->composer, "Composer Name");
    EXPECT_STREQ(disc.cdText->discId, "4988001234567");
    EXPECT_STREQ(disc.cdText->upcEan, "0123456789012");
    ASSERT_NE(disc.cdText->genreName, nullptr);
    EXPECT_STREQ(disc.cdText->genreName, "Dance");
    EXPECT_STREQ(disc.cdText->genreDescription, "Chiptune remixes of the eighties");
    EXPECT_STREQ(disc.cdText->tracks[0].title, "Song one with a long title");
    EXPECT_STREQ(disc.cdText->tracks[0].isrc, "JPXX01234567");
    EXPECT_STREQ(disc.cdText->tracks[2].title, "Song two");
    // Releases the CD-Text record that DecodeCdText attached to disc.
    FreeCdText(disc);
}

TEST(ProgramOnTheDrive, CountsTheSessionsOfTheFullToc) {
    vtest::ScratchDir dir;
    Bound bound(vtest::MakeTwoSessionDisc(dir));
    ASSERT_TRUE(bound.ok);
    TocBuffer toc{};
    std::uint32_t listingLength = 0;
    ASSERT_TRUE(ReadToc(toc, listingLength));
    FullTocBuffer full{};
    // ReadFullToc builds on the TOC that ReadToc read just before it.
    ASSERT_EQ(ReadFullToc(full, toc), aspi::SS_COMP);
    EXPECT_EQ(full.lastSession, 2);
    EXPECT_EQ(full.descriptorCount, 10);
}

struct FaultCase {
    const char* name;
    const char* profile;
    std::function<void()> check;
};

// The static list is built once and read both by the instantiation, for its names and count, and
// by each test body.
const std::vector<FaultCase>& FaultCases() {
    static const std::vector<FaultCase> cases = {
        {"Read10OfAudio", "",
         [] {
             EXPECT_EQ(ReadSectors2048(0, 1), aspi::SS_ERR);
             ExpectSense(5, 0x64, 0x00);
         }},
        {"ReadCdAudioOfData", "",
         [] {
             EXPECT_EQ(ReadCdAudioRaw(525, 1), aspi::SS_ERR);
             ExpectSense(5, 0x64, 0x00);
         }},
        {"ReadPastLeadout", "",
         [] {
             EXPECT_EQ(ReadCdAnyRaw(975, 1), aspi::SS_ERR);
             ExpectSense(5, 0x21, 0x00);
         }},
        {"NotReadyThenReady", "tur = 2*2/04/01 ready\n",
         [] {
             EXPECT_EQ(TestUnitReady(), aspi::SS_ERR);
             ExpectSense(2, 0x04, 0x01);
             EXPECT_EQ(TestUnitReady(), aspi::SS_ERR);
             EXPECT_EQ(TestUnitReady(), aspi::SS_COMP);
         }},
        {"NoDisc", "tur = 2/3A/00\n",
         [] {
             EXPECT_EQ(LoadMedium(), aspi::SS_ERR);
             ExpectSense(2, 0x3A, 0x00);
         }},
        {"MediumError", "read-error = 600-610 3/11/00\n",
         [] {
             // Sectors 590 to 616 overlap the failing range 600 to 610.
             EXPECT_EQ(ReadSectors2048(590, 27), aspi::SS_ERR);
             ExpectSense(3, 0x11, 0x00);
         }},
        {"ReadHeaderUnsupported", "read-header = no\n",
         [] {
             EXPECT_EQ(ReadHeader(525), aspi::SS_ERR);
             ExpectSense(5, 0x20, 0x00);
             EXPECT_EQ(ReadCdAnyRaw(525, 1), aspi::SS_COMP);
             // Byte 15 of a raw frame is the mode byte of its header, so the raw read still gives
             // the mode that READ HEADER refused.
             EXPECT_EQ(TransferBuffer()[15], 1);
         }},
        {"DvdInTheDrive", "medium = dvd\n",
         [] {
             std::vector<std::uint8_t> full(kFullTocReplyLength);
             EXPECT_EQ(ReadTocCommand(kTocFormatFullToc, false, full.data(), kFullTocReplyLength), aspi::SS_ERR);
             ExpectSense(5, 0x24, 0x00);
         }},
        {"NoCdText", "cd-text = none\n",
         [] {
             std::vector<std::uint8_t> text(63504);
             EXPECT_EQ(ReadTocCommand(kTocFormatCdText, false, text.data(), 63504), aspi::SS_COMP);
             // A length of 4 or less leaves room for no CD-Text pack.
             EXPECT_LE(vtest::Be16(text.data()), 4);
         }},
        {"InaccurateStreamAndFewSpeeds", "capabilities = 0x01\nspeeds = 16 8\n",
         [] {
             std::uint8_t buffer[255] = {};
             const std::uint8_t* page = ModeSensePage(0x2A, buffer, 30, 16);
             ASSERT_NE(page, nullptr);
             EXPECT_EQ(page[5] & 0x02, 0);
             // 2822000 divided by 176500 rounds to 16, the highest of the listed speeds.
             EXPECT_EQ(CurrentReadSpeed(), 2822000u);
         }},
        {"RetryCountLocked", "retry-count = 3\nretry-select = no\n",
         [] {
             std::uint8_t buffer[255] = {};
             const std::uint8_t* page = ModeSensePage(0x01, buffer, 20, 4);
             ASSERT_NE(page, nullptr);
             buffer[8 + 3] = 5;
             EXPECT_EQ(ModeSelectPage(buffer, 20), aspi::SS_ERR);
             ExpectSense(5, 0x26, 0x00);
         }},
        {"CommandThatNeverAnswers", "never = READ_TOC\n",
         [] {
             // The wait is a global that persists, so it is shortened only for this command and
             // restored before the next one.
             requestWaitMilliseconds = 200;
             std::uint8_t toc[kTocReplyLength] = {};
             EXPECT_EQ(ReadTocCommand(kTocFormatToc, false, toc, kTocReplyLength), aspi::SS_PENDING);
             requestWaitMilliseconds = kRequestWaitMilliseconds;
             // Once the READ TOC has been given up on, the drive must still answer the commands
             // that follow.
             EXPECT_EQ(TestUnitReady(), aspi::SS_COMP);
         }},
        {"CommandThatAnswersLate", "late = READ_10 400 x1\n",
         [] {
             // A 100 ms wait is shorter than the 400 ms delay, so the first read is given up as
             // pending, while the read after it completes.
             requestWaitMilliseconds = 100;
             EXPECT_EQ(ReadSectors2048(525, 1), aspi::SS_PENDING);
             requestWaitMilliseconds = kRequestWaitMilliseconds;
             EXPECT_EQ(ReadSectors2048(525, 1), aspi::SS_COMP);
         }},
    };
    return cases;
}

class Fault : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Fault, IsReportedAsTheProgramSeesIt) {
    vtest::ScratchDir dir;
    vtest::OrvexStyleDisc disc = vtest::MakeOrvexStyleDisc(dir);
    // The profile is written before binding, because the layer reads its configuration at its
    // first call.
    dir.Write("A.drive", FaultCases()[GetParam()].profile);
    Bound bound(disc.cue);
    ASSERT_TRUE(bound.ok);
    FaultCases()[GetParam()].check();
}

// Each parameter is an index into FaultCases, and each instance takes the name of its case.
INSTANTIATE_TEST_SUITE_P(Profiles, Fault, ::testing::Range<std::size_t>(0, FaultCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(FaultCases()[info.param].name);
                         });

}  // namespace

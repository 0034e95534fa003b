// Rips on drives that do not do what they say: reads they end short or pad
// with zeros, raw sectors that do not hold together, commands they refuse
// though their capabilities page claims them, full TOC and CD-TEXT replies
// that are something else, read forms whose extra parts are not where they
// belong. Each is either recovered, with the image exact, or ends the run
// with exit status 1 and its message; none gives a wrong image as clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/rip_e2e/rip_support.h"

namespace {

using rip::Bytes;
using rip::OneTrack;
using vrip::DiscFixture;
using vrip::ReadFileBytes;
using vrip::ReadFileText;
using vrip::TrackKind;

constexpr std::uint8_t kOpReadCd = 0xBE;

struct Rip {
    ProgramRun run;
    std::string log;  // the dump log, "" when none was written
    std::vector<vrip::SentCommand> commands;
};

Rip RipOf(const DiscFixture& f, const std::vector<std::string>& arguments) {
    vrip::OrvexCall call;
    call.arguments = arguments;
    call.workDir = f.ripDir;
    call.commandLog = f.dir.File("commands.log");
    call.environment = {"XDG_CACHE_HOME=" + f.cache};
    Rip r;
    r.run = vrip::RunOrvex(f.disc, call);
    const std::string log = f.ImageFile("Game", "Game.log");
    if (vrip::PathExists(log)) r.log = ReadFileText(log);
    r.commands = vrip::ReadCommandLog(call.commandLog);
    return r;
}

// The dump log and its JSON twin agree with each other and the files.
void ExpectDumpAgrees(const DiscFixture& f) {
    const ProgramRun check = RunProgram({PYTHON3, CHECK_DUMP_SCRIPT, f.ripDir + "/Game", "Game"});
    EXPECT_EQ(check.exitStatus, 0) << check.output;
    EXPECT_EQ(check.output, "dump ok\n");
}

// READ CDs of whole frames that start at lba.
std::size_t RawReadsAt(const std::vector<vrip::SentCommand>& log, std::uint32_t lba) {
    return std::count_if(log.begin(), log.end(), [lba](const vrip::SentCommand& c) {
        const std::uint32_t at =
            std::uint32_t(c.cdb[2]) << 24 | std::uint32_t(c.cdb[3]) << 16 | std::uint32_t(c.cdb[4]) << 8 | c.cdb[5];
        return c.opcode() == kOpReadCd && c.cdb[9] != 0 && at == lba;
    });
}

// The raw frames of a 100-sector Mode 1 track at LBA 0, with sector k's
// user data byte changed as the edc-error rule changes it.
Bytes RawTrack(const DiscFixture& f, int broken = -1) {
    Bytes frames = vrip::ExpectedSectors(f.disc, 0, 100, vrip::SectorForm::Raw);
    if (broken >= 0) frames[std::size_t(broken) * 2352 + 0x100] ^= 0x01;
    return frames;
}

TEST(RawSectorCheck, ASectorThatFailsIsReadAgain) {
    DiscFixture f(OneTrack(TrackKind::Mode1, 100, "edc-error = 30 x1\n"));
    ASSERT_EQ(f.error, "");
    const Rip r = RipOf(f, {"/1", "/NAME=Game", "/RAW"});
    EXPECT_EQ(r.run.exitStatus, 0) << r.run.output;
    EXPECT_NE(r.run.output.find("\r\nRecovered: LBA 000030 after 1 re-read\r\n"), std::string::npos) << r.run.output;
    EXPECT_TRUE(ReadFileBytes(f.ImageFile("Game", "01 Game.iso")) == RawTrack(f));
    EXPECT_NE(r.log.find("    LBA 000030 to 000030: recovered after 1 re-read\r\n"), std::string::npos) << r.log;
}

// A sector no read of which passes is kept as read, listed in the log with
// what it failed, and the run ends in error, with or without re-reads.
TEST(RawSectorCheck, ASectorThatNeverPassesIsKeptListedAndFailsTheRun) {
    for (const char* retries : {"/RETRIES=5", "/RETRIES=0"}) {
        SCOPED_TRACE(retries);
        DiscFixture f(OneTrack(TrackKind::Mode1, 100, "edc-error = 30\n"));
        ASSERT_EQ(f.error, "");
        const Rip r = RipOf(f, {"/1", "/NAME=Game", "/RAW", retries});
        EXPECT_EQ(r.run.exitStatus, 1) << r.run.output;
        EXPECT_NE(r.run.output.find("Error: 1 data sector(s) failed their check (see the log)\r\n"), std::string::npos)
            << r.run.output;
        EXPECT_EQ(r.run.output.find("Recovered"), std::string::npos) << r.run.output;
        EXPECT_TRUE(ReadFileBytes(f.ImageFile("Game", "01 Game.iso")) == RawTrack(f, 30));
        const std::string rereads = std::string(retries) == "/RETRIES=5" ? "5 re-reads" : "0 re-reads";
        EXPECT_NE(r.log.find("    LBA 000030 to 000030: failed its check (EDC) after " + rereads + "\r\n"),
                  std::string::npos)
            << r.log;
        EXPECT_NE(r.log.find("  Failed checks       : 1\r\n"), std::string::npos) << r.log;
        EXPECT_NE(r.log.find("Result              : Rip failed after track 01: 1 data sector(s) failed their check"),
                  std::string::npos)
            << r.log;
        ExpectDumpAgrees(f);
    }
}

// A drive that builds raw frames itself fails every sector the same way:
// the first chunk says so, and nothing is read again.
TEST(RawSectorCheck, AChunkThatFailsWholeEndsTheRipAtOnce) {
    DiscFixture f(OneTrack(TrackKind::Mode1, 100, "edc-error = 0-99\n"));
    ASSERT_EQ(f.error, "");
    const Rip r = RipOf(f, {"/1", "/NAME=Game", "/RAW"});
    EXPECT_EQ(r.run.exitStatus, 1) << r.run.output;
    EXPECT_NE(r.run.output.find("\r\nError: The drive does not return raw sectors as they are on the disc:\r\n"
                                "every sector of LBA 000000 to 000026 failed its EDC check\r\n"),
              std::string::npos)
        << r.run.output;
    EXPECT_EQ(r.run.output.find("Recovered"), std::string::npos);
    EXPECT_EQ(r.run.output.find("Progress:"), std::string::npos);
    // The mode check and the chunk: no re-read of a sector of it.
    for (std::uint32_t lba = 1; lba < 27; ++lba) EXPECT_EQ(RawReadsAt(r.commands, lba), 0u) << lba;
    EXPECT_NE(r.log.find("The drive does not return raw sectors as they are on the disc"), std::string::npos) << r.log;
}

// Reads the drive ends early (the residual set) or pads with zeros (none):
// the first is a failed read, the second is caught by the sector check.
TEST(ShortTransfers, AreReadAgainAndTheImageIsExact) {
    struct Case {
        const char* profile;
        std::vector<std::string> arguments;
        const char* recovered;
    };
    const Case cases[] = {
        {"short-read = 40 x1\n", {"/1", "/NAME=Game"}, "\r\nRecovered: LBA 000027 to 000053 after 1 re-read\r\n"},
        {"short-read = 40 x1\n",
         {"/1", "/NAME=Game", "/RAW"},
         "\r\nRecovered: LBA 000027 to 000053 after 1 re-read\r\n"},
        {"zero-fill = 40 x1\n",
         {"/1", "/NAME=Game", "/RAW"},
         "\r\nRecovered: LBA 000040 to 000053 after 1 re-read\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile + c.arguments.back());
        DiscFixture f(OneTrack(TrackKind::Mode1, 100, c.profile));
        ASSERT_EQ(f.error, "");
        const Rip r = RipOf(f, c.arguments);
        EXPECT_EQ(r.run.exitStatus, 0) << r.run.output;
        EXPECT_NE(r.run.output.find(c.recovered), std::string::npos) << r.run.output;
        const bool raw = c.arguments.back() == "/RAW";
        EXPECT_TRUE(ReadFileBytes(f.ImageFile("Game", "01 Game.iso")) ==
                    vrip::ExpectedSectors(f.disc, 0, 100, raw ? vrip::SectorForm::Raw : vrip::SectorForm::User));
    }
}

TEST(ShortTransfers, ThatNeverEndEndTheRun) {
    DiscFixture f(OneTrack(TrackKind::Mode1, 100, "short-read = 40\n"));
    ASSERT_EQ(f.error, "");
    const Rip r = RipOf(f, {"/1", "/NAME=Game"});
    EXPECT_EQ(r.run.exitStatus, 1) << r.run.output;
    EXPECT_NE(r.run.output.find("\r\nRead Error: The drive sent fewer bytes than the command asked for\r\n"),
              std::string::npos)
        << r.run.output;
    EXPECT_NE(r.log.find("  Short transfers     : "), std::string::npos) << r.log;
}

// A drive like QEMU's SCSI CD-ROM: its capabilities page claims CD-DA, R-W
// and C2, but it knows neither READ HEADER nor READ CD.
constexpr char kRefusingDrive[] = "refuse = READ_HEADER READ_CD\ncapabilities = 0x07\nc2 = yes\n";

TEST(RefusedCommands, ADataTrackIsTakenAsMode1AndRippedWithRead10) {
    DiscFixture f(OneTrack(TrackKind::Mode1, 100, kRefusingDrive));
    ASSERT_EQ(f.error, "");
    const Rip r = RipOf(f, {"/1", "/NAME=Game"});
    EXPECT_EQ(r.run.exitStatus, 0) << r.run.output;
    for (const char* line :
         {"Notice: The drive refuses READ HEADER and READ CD; Data Track 01 is taken as Mode 1\r\n",
          "Notice: The drive refuses READ CD (BEh), which its capabilities page claims;\r\n"
          "its CD-DA, sub-channel and C2 reading are taken as absent\r\n",
          "Notice: This drive cannot read sub-channel data; gaps are assumed\r\n",
          "Read R-W Subcode Supported: No\r\nCD-DA Commands Supported  : No\r\nCD-DA Stream-Is-Accurate  : Yes\r\n"})
        EXPECT_EQ(vrip::Count(r.run.output, line), 1u) << line << r.run.output;
    EXPECT_TRUE(ReadFileBytes(f.ImageFile("Game", "01 Game.iso")) ==
                vrip::ExpectedSectors(f.disc, 0, 100, vrip::SectorForm::User));
    for (const char* line : {"  Refused commands    : READ HEADER (44h), READ CD (BEh)\r\n",
                             "  Claims taken back   : CD-DA commands, R-W subcode, C2 (READ CD refused)\r\n",
                             "Mode assumed        : Track 01 taken as Mode 1 (READ HEADER and READ CD refused)\r\n"})
        EXPECT_NE(r.log.find(line), std::string::npos) << line << r.log;
    // READ CD is not sent again once it was refused: the mode read, then none.
    EXPECT_EQ(vrip::CountCommands(r.commands, kOpReadCd), 1u);
    ExpectDumpAgrees(f);
}

TEST(RefusedCommands, RawAndBinEndBeforeAnyFileIsWritten) {
    for (const char* option : {"/RAW", "/BIN"}) {
        SCOPED_TRACE(option);
        DiscFixture f(OneTrack(TrackKind::Mode1, 100, kRefusingDrive));
        ASSERT_EQ(f.error, "");
        const Rip r = RipOf(f, {"/1", "/NAME=Game", option});
        EXPECT_EQ(r.run.exitStatus, 1) << r.run.output;
        const std::string end = "Error: This drive cannot read raw sectors (READ CD refused)\r\n";
        ASSERT_GE(r.run.output.size(), end.size());
        EXPECT_EQ(r.run.output.substr(r.run.output.size() - end.size()), end) << r.run.output;
        EXPECT_FALSE(vrip::PathExists(f.ripDir + "/Game"));
    }
}

TEST(RefusedCommands, AnAudioReadNamesTheCommandAndIsNotRepeated) {
    DiscFixture refusing([] {
        vrip::DiscSpec spec = rip::AudioDataAudio();
        spec.driveProfile = kRefusingDrive;
        return spec;
    }());
    ASSERT_EQ(refusing.error, "");
    const Rip r = RipOf(refusing, {"/1", "/NAME=Game"});
    EXPECT_EQ(r.run.exitStatus, 1) << r.run.output;
    EXPECT_NE(r.run.output.find("\r\nRead Error: READ CD (BEh) refused: Invalid Command operation code\r\n"),
              std::string::npos)
        << r.run.output;
    // The mode read and the track's first read, nothing more.
    EXPECT_EQ(vrip::CountCommands(r.commands, kOpReadCd), 2u);
}

// A drive that reads the format of READ TOC from byte 9: formats 2 and 5 get
// the plain TOC, which is neither a full TOC nor CD-TEXT.
TEST(Replies, APlainTocInPlaceOfTheFullTocAndCdTextIsNotUsed) {
    vrip::DiscSpec spec = rip::AudioDataAudio();
    spec.album.title = "Album";
    spec.driveProfile = "toc-format = byte9\n";
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    const Rip r = RipOf(f, {"/1", "/NAME=Game"});
    EXPECT_EQ(r.run.exitStatus, 0) << r.run.output;
    EXPECT_NE(r.run.output.find("Now reading full TOC... Failure...\r\n"
                                "Notice: The drive's full TOC is not usable; the disc is taken as one session\r\n\r\n"
                                "Checking for CD-TEXT data... Not found...\r\n"),
              std::string::npos)
        << r.run.output;
    EXPECT_EQ(r.run.output.find("Album Title"), std::string::npos);
    EXPECT_NE(r.log.find("Full TOC            : not usable; taken as one session\r\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("CD-TEXT             : not CD-TEXT (another reply)\r\n"), std::string::npos) << r.log;
}

TEST(Replies, CdTextWithBrokenCrcsOrPacks) {
    struct Case {
        const char* profile;
        const char* console;  // after "Checking for CD-TEXT data..."
        bool titled;          // the album title was taken
        const char* logLine;  // "" for none
    };
    const Case cases[] = {
        {"cd-text = no-crc\n", " Found...", true, "CD-TEXT CRCs        : none of "},
        {"cd-text-crc-error = 0\n", " Found...", false, "CD-TEXT CRCs        : 1 of "},
        {"cd-text-crc-error = 1\n", " Found...", true, "CD-TEXT CRCs        : 1 of "},
        {"cd-text = cut\n", " Not found...", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        vrip::DiscSpec spec = rip::AudioDataAudio();
        spec.album.title = "Album";
        spec.album.performer = "Band";
        spec.driveProfile = c.profile;
        DiscFixture f(spec);
        ASSERT_EQ(f.error, "");
        const Rip r = RipOf(f, {"/1", "/NAME=Game"});
        EXPECT_EQ(r.run.exitStatus, 0) << r.run.output;
        EXPECT_NE(r.run.output.find(std::string("Checking for CD-TEXT data...") + c.console + "\r\n"),
                  std::string::npos)
            << r.run.output;
        EXPECT_EQ(r.run.output.find("Album Title: \"Album\"") != std::string::npos, c.titled) << r.run.output;
        const std::string logLine = c.logLine[0] != '\0' ? c.logLine : "CD-TEXT CRCs";
        EXPECT_EQ(r.log.find(logLine) != std::string::npos, c.logLine[0] != '\0') << r.log;
    }
}

// A sub-channel that arrives short or whose every Q fails its CRC is no
// sub-channel data: the gaps are assumed and the rip goes on, and /BIN,
// which needs the sub-channel, says so.
TEST(Replies, SubchannelThatIsNoSubchannelMeansTheGapsAreAssumed) {
    for (const char* profile : {"q-crc-error = 0-1299\n", "short-read = 0-1299 x9\n"}) {
        SCOPED_TRACE(profile);
        vrip::DiscSpec spec = rip::AudioDataAudio();
        spec.driveProfile = profile;
        DiscFixture f(spec);
        ASSERT_EQ(f.error, "");
        const Rip plain = RipOf(f, {"/1", "/NAME=Game", "/RETRIES=9"});
        EXPECT_EQ(plain.run.exitStatus, 0) << plain.run.output;
        EXPECT_EQ(
            vrip::Count(plain.run.output, "Notice: This drive cannot read sub-channel data; gaps are assumed\r\n"), 1u)
            << plain.run.output;
        EXPECT_NE(plain.log.find("Gaps                : assumed (no sub-channel data)\r\n"), std::string::npos)
            << plain.log;
        for (std::size_t track : {0u, 2u})
            EXPECT_TRUE(ReadFileBytes(f.ImageFile("Game", track == 0 ? "01 Game.wav" : "03 Game.wav")) ==
                        rip::RippedTrackFile(f.disc, track));
    }
}

// C2 pointers and sub-channel asked for, and the drive sends the frames
// alone with zeros after them: the forms are not used.
TEST(ReadForms, C2PointersThatDoNotHoldAreNotUsed) {
    vrip::DiscSpec spec = rip::AudioDataAudio();
    spec.driveProfile = "c2 = yes\nread-cd-extras = zero-fill\n";
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    const Rip r = RipOf(f, {"/1", "/NAME=Game"});
    EXPECT_EQ(r.run.exitStatus, 0) << r.run.output;
    EXPECT_NE(r.run.output.find("Notice: The drive's READ CD with C2 pointers does not hold (the second sector's "
                                "parts lie elsewhere);\r\nC2 pointers are not used\r\n"),
              std::string::npos)
        << r.run.output;
    for (std::size_t track : {0u, 2u})
        EXPECT_TRUE(ReadFileBytes(f.ImageFile("Game", track == 0 ? "01 Game.wav" : "03 Game.wav")) ==
                    rip::RippedTrackFile(f.disc, track));
    EXPECT_NE(r.log.find("  C2                  : not used (the drive's reads with them do not hold)\r\n"),
              std::string::npos)
        << r.log;
    EXPECT_NE(r.log.find("  C2 reads            : do not hold (parts of the second sector lie elsewhere)\r\n"),
              std::string::npos)
        << r.log;
    // The check's two reads (two sectors, then the second alone) were the
    // only ones with the error field set.
    const std::size_t withC2 = std::count_if(r.commands.begin(), r.commands.end(), [](const vrip::SentCommand& c) {
        return c.opcode() == kOpReadCd && (c.cdb[9] & 0x06) != 0;
    });
    EXPECT_EQ(withC2, 2u);
    ExpectDumpAgrees(f);
}

TEST(ReadForms, C2PointersThatHoldAreUsed) {
    vrip::DiscSpec spec = rip::AudioDataAudio();
    spec.driveProfile = "c2 = yes\n";
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    const Rip r = RipOf(f, {"/1", "/NAME=Game"});
    EXPECT_EQ(r.run.exitStatus, 0) << r.run.output;
    EXPECT_EQ(r.run.output.find("does not hold"), std::string::npos) << r.run.output;
    EXPECT_NE(r.log.find("  C2                  : used on audio\r\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("  C2 reads            : hold\r\n"), std::string::npos) << r.log;
}

TEST(ReadForms, AnAudioDiscOfSilenceCannotShowTheFormAndItIsNotUsed) {
    vrip::DiscSpec spec = vrip::ExactLayout({0, 300}, {TrackKind::Audio}, vrip::Fill::Zeros);
    spec.name = "Source";
    spec.driveProfile = "c2 = yes\n";
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    const Rip r = RipOf(f, {"/1", "/NAME=Game"});
    EXPECT_EQ(r.run.exitStatus, 0) << r.run.output;
    EXPECT_NE(r.run.output.find("(only silence to check it by);\r\nC2 pointers are not used\r\n"), std::string::npos)
        << r.run.output;
}

TEST(ReadForms, BinEndsWhenTheFramesComeWithoutTheirSubchannel) {
    vrip::DiscSpec spec = rip::AudioDataAudio();
    spec.driveProfile = "read-cd-extras = zero-fill\n";
    DiscFixture f(spec);
    ASSERT_EQ(f.error, "");
    const Rip r = RipOf(f, {"/1", "/NAME=Game", "/BIN"});
    EXPECT_EQ(r.run.exitStatus, 1) << r.run.output;
    EXPECT_NE(r.run.output.find("Notice: The drive's READ CD with sub-channel data does not hold (the second "
                                "sector's parts lie elsewhere)\r\nError: /BIN needs a drive that reads sub-channel "
                                "data\r\n"),
              std::string::npos)
        << r.run.output;
    EXPECT_FALSE(vrip::PathExists(f.ImageFile("Game", "Game (Track 1).bin")));
    EXPECT_NE(r.log.find("  P-W reads           : do not hold (parts of the second sector lie elsewhere)\r\n"),
              std::string::npos)
        << r.log;
    ExpectDumpAgrees(f);
}

}  // namespace

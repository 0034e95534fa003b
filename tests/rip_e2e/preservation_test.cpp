// Gaps read from the disc's Q sub-channel, end to end: a redump-style image
// whose gaps are not the standard ones is ripped in the preservation layout
// (/BIN) to the source's own files and cue sheet, and in the other flavours
// with the gaps cut where they really are; Q that fails its CRC on the
// boundaries changes nothing, and a disc with the standard gaps gives the
// files it always gave.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/rip_e2e/rip_support.h"
#include "tests/support/redump_image.h"

namespace {

using redump::Bytes;
using rip::RedumpFixture;
using vrip::ReadFileBytes;
using vrip::ReadFileText;

constexpr std::size_t kWavHeader = 44;

Bytes WithoutWavHeader(const Bytes& file) {
    return file.size() < kWavHeader ? Bytes{} : Bytes(file.begin() + kWavHeader, file.end());
}

void ExpectBinImageIsTheSource(const RedumpFixture& f) {
    for (std::size_t k = 0; k < f.image.fileNames.size(); ++k)
        EXPECT_TRUE(ReadFileBytes(f.File(f.image.fileNames[k])) == f.image.files[k]) << f.image.fileNames[k];
    EXPECT_EQ(ReadFileText(f.File("Game.cue")), f.image.cueText);
}

TEST(PreservationLayout, BinRipGivesTheSourceFilesAndCueSheet) {
    RedumpFixture f(redump::PcEngineOddGaps());
    ASSERT_EQ(f.error, "");
    const ProgramRun run = f.Rip({"/1", "/NAME=Game", "/BIN"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    std::vector<std::string> names = f.image.fileNames;
    names.insert(names.end(), {"Game.cue", "Game.json", "Game.log", "Game.toc"});
    std::sort(names.begin(), names.end());
    EXPECT_EQ(testsupport::FolderNames(f.ripDir + "/Game"), names);
    ExpectBinImageIsTheSource(f);
    // The cue sheet names INDEX 02 of track 5, which only the Q read with the sectors shows.
    EXPECT_NE(f.image.cueText.find("    INDEX 02 00:03:25\r\n"), std::string::npos);
    EXPECT_NE(run.output.find("Notice: Track 02 has a 00:02:00 pregap; the standard is 00:03:00\r\n"),
              std::string::npos)
        << run.output;
}

// A disc of one track: redump.org names its one file after the disc alone.
TEST(PreservationLayout, OneTrackDiscGivesOneFileNamedAfterTheDisc) {
    redump::Disc disc;
    disc.tracks = {{redump::Kind::Mode1, 0, 600}};
    RedumpFixture f(disc);
    ASSERT_EQ(f.error, "");
    ASSERT_EQ(f.image.fileNames, std::vector<std::string>{"Game.bin"});
    const ProgramRun run = f.Rip({"/1", "/NAME=Game", "/BIN"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(testsupport::FolderNames(f.ripDir + "/Game"),
              (std::vector<std::string>{"Game.bin", "Game.cue", "Game.json", "Game.log", "Game.toc"}));
    ExpectBinImageIsTheSource(f);
    EXPECT_NE(f.image.cueText.find("FILE \"Game.bin\" BINARY\r\n"), std::string::npos);
}

// A disc of two sessions: the last track of the first session runs to that
// session's lead-out, the second session's track starts at its INDEX 00,
// and the cue sheet says where each session begins.
TEST(PreservationLayout, TwoSessionsGiveTheSourceFilesAndCueSheet) {
    RedumpFixture f(redump::TwoSessions());
    ASSERT_EQ(f.error, "");
    ASSERT_NE(f.image.cueText.find("\r\nREM SESSION 02\r\n\r\nFILE \"Game (Track 4).bin\" BINARY\r\n"),
              std::string::npos);
    const ProgramRun run = f.Rip({"/1", "/NAME=Game", "/BIN"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("A multi-session disc consisting of 2 sessions was detected...\r\n"), std::string::npos)
        << run.output;
    ExpectBinImageIsTheSource(f);
}

// A drive listed +48 read with /OFFSET=48: every file holds the source's
// bytes, except the last 48 samples of an audio track followed by a data
// track, which no CD-DA read can give (zeros).
TEST(PreservationLayout, OffsetCorrectedBinRipGivesTheSourceSamples) {
    redump::Disc disc = redump::PcEngineOddGaps();
    disc.driveProfile = "read-offset = 48\n";
    RedumpFixture f(disc);
    ASSERT_EQ(f.error, "");
    const ProgramRun run = f.Rip({"/1", "/NAME=Game", "/BIN", "/OFFSET=48"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    for (std::size_t k = 0; k < f.image.fileNames.size(); ++k) {
        EXPECT_TRUE(ReadFileBytes(f.File(f.image.fileNames[k])) == rip::OffsetCorrectedBinFile(disc, f.image, k, 48))
            << f.image.fileNames[k];
    }
}

TEST(PreservationLayout, QCrcErrorsOnBoundarySectorsDoNotMoveTheGaps) {
    redump::Disc disc = redump::PcEngineOddGaps();
    // Track 3's first pregap sector for good, the first sector of track 2
    // for a few reads, and the no-pregap boundary of track 4 with both its
    // neighbours for good.
    disc.driveProfile = "q-crc-error = 1750\nq-crc-error = 600 x3\nq-crc-error = 2474-2476\n";
    RedumpFixture f(disc);
    ASSERT_EQ(f.error, "");
    const ProgramRun run = f.Rip({"/1", "/NAME=Game", "/BIN"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    ExpectBinImageIsTheSource(f);
}

TEST(PreservationLayout, TenTracksOrMoreAreNumberedWithTwoDigits) {
    redump::Disc disc;
    for (int k = 0; k < 10; ++k) disc.tracks.push_back({redump::Kind::Audio, k == 0 ? 0u : 75u, 80});
    RedumpFixture f(disc);
    ASSERT_EQ(f.error, "");
    EXPECT_EQ(f.image.fileNames[9], "Game (Track 10).bin");
    const ProgramRun run = f.Rip({"/1", "/NAME=Game", "/BIN"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    ExpectBinImageIsTheSource(f);
}

TEST(PreservationLayout, DriveWithoutSubchannelIsRefused) {
    redump::Disc disc = redump::PcEngineOddGaps();
    disc.driveProfile = "capabilities = 0x03\n";
    RedumpFixture f(disc);
    ASSERT_EQ(f.error, "");
    const ProgramRun run = f.Rip({"/1", "/NAME=Game", "/BIN"});
    EXPECT_EQ(run.exitStatus, 1) << run.output;
    EXPECT_NE(run.output.find("Error: /BIN needs a drive that reads sub-channel data\r\n"), std::string::npos)
        << run.output;
    EXPECT_FALSE(vrip::PathExists(f.File("Game (Track 1).bin")));
}

TEST(PreservationLayout, ExcludedWithOtherAudioForms) {
    RedumpFixture f(redump::PcEngineOddGaps());
    ASSERT_EQ(f.error, "");
    const ProgramRun run = f.Rip({"/1", "/NAME=Game", "/BIN", "/APE"});
    EXPECT_EQ(run.exitStatus, 2) << run.output;
    EXPECT_NE(run.output.find("Error: Too many mutually exclusive parameters. Remove one or more\r\n"),
              std::string::npos);
}

// The seed's WAV/ISO flavour on the same disc: the tracks before a change of
// kind end at the next track's real INDEX 00, so the 75 sectors of music
// before the 2-second data gap are kept and track 2 is not read into the
// audio of track 3's 3-second gap. That gap holds music, which track 3's
// file keeps from its INDEX 00; the data tracks' pregaps (data of their
// own) stay out of the ISO files, each named in a notice.
TEST(GapsFromTheDisc, PlainRipCutsAtTheRealGapsAndDeclaresThem) {
    RedumpFixture f(redump::PcEngineOddGaps());
    ASSERT_EQ(f.error, "");
    const ProgramRun run = f.Rip({"/1", "/NAME=Game"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const redump::Image& i = f.image;
    struct Expected {
        const char* name;
        Bytes bytes;
    };
    const Expected files[] = {
        {"01 Game.wav", redump::Sectors(i, 0, 600)},    {"02 Game.iso", redump::UserData(i, 750, 1000)},
        {"03 Game.wav", redump::Sectors(i, 1750, 725)}, {"04 Game.wav", redump::Sectors(i, 2475, 550)},
        {"05 Game.wav", redump::Sectors(i, 3025, 300)}, {"06 Game.iso", redump::UserData(i, 3550, 800)},
    };
    for (const Expected& e : files) {
        Bytes file = ReadFileBytes(f.File(e.name));
        if (std::string(e.name).ends_with(".wav")) file = WithoutWavHeader(file);
        EXPECT_TRUE(file == e.bytes) << e.name << ": " << file.size() << " bytes, " << e.bytes.size() << " expected";
    }
    const std::string sheet = ReadFileText(f.File("Game.cue"));
    EXPECT_NE(sheet.find("  TRACK 02 MODE1/2048\r\n    PREGAP 00:02:00\r\n    INDEX 01 00:00:00\r\n"),
              std::string::npos)
        << sheet;
    EXPECT_NE(sheet.find("  TRACK 03 AUDIO\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:03:00\r\n"), std::string::npos)
        << sheet;
    EXPECT_NE(sheet.find("  TRACK 06 MODE1/2048\r\n    PREGAP 00:03:00\r\n    INDEX 01 00:00:00\r\n"),
              std::string::npos)
        << sheet;
    EXPECT_EQ(vrip::Count(sheet, "PREGAP"), 2u) << sheet;
    EXPECT_NE(run.output.find("Notice: Track 02 has a 00:02:00 pregap; the standard is 00:03:00\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Notice: Track 03 has a 00:03:00 pregap; the standard is 00:02:00\r\n"),
              std::string::npos)
        << run.output;
    for (const char* notice :
         {"Notice: Track 02's pregap holds data; it is not in this flavour's files; /BIN keeps it",
          "Notice: Track 03's pregap holds audio; it is kept in its file (INDEX 00)",
          "Notice: Track 06's pregap holds data; it is not in this flavour's files; /BIN keeps it"})
        EXPECT_NE(run.output.find(std::string(notice) + "\r\n"), std::string::npos) << notice;
    EXPECT_EQ(vrip::Count(run.output, "Notice: Track"), 5u) << run.output;
    // The log lists every track's pregap as read.
    const std::string log = ReadFileText(f.File("Game.log"));
    EXPECT_NE(log.find("Gaps                : read from the sub-channel"), std::string::npos) << log;
    for (const char* pregap : {"Track 02\r\n", "Track 03\r\n", "Track 05\r\n", "Track 06\r\n"})
        EXPECT_NE(log.find(pregap), std::string::npos) << pregap;
    EXPECT_EQ(vrip::Count(log, "  Pregap              : 150\r\n"), 2u) << log;
    EXPECT_EQ(vrip::Count(log, "  Pregap              : 225\r\n"), 2u) << log;
}

// HUGO-X (MP3 audio, ISO data) ends its data tracks at the real gaps too.
TEST(GapsFromTheDisc, HugoxDataTrackEndsAtTheRealGap) {
    RedumpFixture f(redump::PcEngineOddGaps());
    ASSERT_EQ(f.error, "");
    const ProgramRun run = f.Rip({"/1", "/NAME=Game", "/HUGOX"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(ReadFileBytes(f.File("Game-02.iso")) == redump::UserData(f.image, 750, 1000));
    EXPECT_TRUE(ReadFileBytes(f.File("Game-06.iso")) == redump::UserData(f.image, 3550, 800));
}

// With the standard gaps the reading changes nothing: the files, the cue
// sheet and the absence of notices are those of a drive without sub-channel
// data, whose gaps are assumed.
TEST(GapsFromTheDisc, StandardGapsGiveTheSameImageAsAssumedGaps) {
    RedumpFixture read(redump::PcEngineStandardGaps());
    redump::Disc assumedDisc = redump::PcEngineStandardGaps();
    assumedDisc.driveProfile = "capabilities = 0x03\nformatted-q = no\n";
    RedumpFixture assumed(assumedDisc);
    ASSERT_EQ(read.error, "");
    ASSERT_EQ(assumed.error, "");
    const ProgramRun withGaps = read.Rip({"/1", "/NAME=Game"});
    const ProgramRun without = assumed.Rip({"/1", "/NAME=Game"});
    ASSERT_EQ(withGaps.exitStatus, 0) << withGaps.output;
    ASSERT_EQ(without.exitStatus, 0) << without.output;
    // Only the notices of what the gaps hold (music before track 3, data before tracks 2 and 6), alike.
    EXPECT_EQ(vrip::Count(withGaps.output, "Notice:"), 3u) << withGaps.output;
    EXPECT_EQ(vrip::Count(without.output, "Notice: Track"), 3u) << without.output;
    EXPECT_NE(without.output.find("Notice: This drive cannot read sub-channel data; gaps are assumed\r\n"),
              std::string::npos)
        << without.output;
    const std::vector<std::string> names = testsupport::FolderNames(read.ripDir + "/Game");
    EXPECT_EQ(names, testsupport::FolderNames(assumed.ripDir + "/Game"));
    for (const std::string& name : names) {
        if (name.ends_with(".log") || name.ends_with(".json")) continue;
        EXPECT_TRUE(ReadFileBytes(read.File(name)) == ReadFileBytes(assumed.File(name))) << name;
    }
    EXPECT_TRUE(WithoutWavHeader(ReadFileBytes(read.File("01 Game.wav"))) == redump::Sectors(read.image, 0, 600));
    EXPECT_TRUE(ReadFileBytes(read.File("02 Game.iso")) == redump::UserData(read.image, 825, 1000));
    EXPECT_TRUE(WithoutWavHeader(ReadFileBytes(read.File("03 Game.wav"))) == redump::Sectors(read.image, 1825, 650));
}

// A drive whose capabilities page does not offer R-W (so no raw P-W) but
// that gives formatted Q: the gaps are read from it, so a 2-second gap before
// the data track and none before the audio after it are cut as they are,
// where the assumed 3 and 2 seconds would cut 75 sectors of music from track
// 1 and 150 sectors from the data track. The image is the one a drive with
// raw P-W gives.
TEST(GapsFromTheDisc, ReadFromFormattedQWhereTheDriveHasNoRawSubchannel) {
    redump::Disc disc;
    disc.tracks = {{redump::Kind::Audio, 0, 600}, {redump::Kind::Mode1, 150, 300}, {redump::Kind::Audio, 0, 300}};
    redump::Disc withoutRaw = disc;
    withoutRaw.driveProfile = "capabilities = 0x03\n";
    RedumpFixture q(withoutRaw);
    RedumpFixture raw(disc);
    ASSERT_EQ(q.error, "");
    ASSERT_EQ(raw.error, "");
    const std::string commands = q.dir.File("commands.log");
    const ProgramRun run = q.Rip({"/1", "/NAME=Game"}, commands);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("Read R-W Subcode Supported: No\r\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("cannot read sub-channel data"), std::string::npos) << run.output;
    EXPECT_TRUE(WithoutWavHeader(ReadFileBytes(q.File("01 Game.wav"))) == redump::Sectors(q.image, 0, 600));
    EXPECT_TRUE(ReadFileBytes(q.File("02 Game.iso")) == redump::UserData(q.image, 750, 300));
    EXPECT_TRUE(WithoutWavHeader(ReadFileBytes(q.File("03 Game.wav"))) == redump::Sectors(q.image, 1050, 300));
    const std::string sheet = ReadFileText(q.File("Game.cue"));
    EXPECT_NE(sheet.find("  TRACK 02 MODE1/2048\r\n    PREGAP 00:02:00\r\n    INDEX 01 00:00:00\r\n"),
              std::string::npos)
        << sheet;
    EXPECT_EQ(vrip::Count(sheet, "PREGAP"), 1u) << sheet;
    const std::string log = ReadFileText(q.File("Game.log"));
    EXPECT_NE(log.find("Gaps                : read from the sub-channel's formatted Q ("), std::string::npos) << log;
    // Only formatted Q was asked for: sub-channel selection 010b, no main channel.
    std::size_t formatted = 0;
    for (const vrip::SentCommand& c : vrip::ReadCommandLog(commands)) {
        if (c.opcode() != 0xBE || c.cdb.size() <= 10 || c.cdb[10] == 0) continue;
        EXPECT_EQ(c.cdb[10], 0x02);
        EXPECT_EQ(c.cdb[9], 0);
        ++formatted;
    }
    EXPECT_GT(formatted, 0u);
    const ProgramRun check = RunProgram({PYTHON3, CHECK_DUMP_SCRIPT, q.ripDir + "/Game", "Game"});
    EXPECT_EQ(check.exitStatus, 0) << check.output;

    ASSERT_EQ(raw.Rip({"/1", "/NAME=Game"}).exitStatus, 0);
    const std::vector<std::string> names = testsupport::FolderNames(q.ripDir + "/Game");
    EXPECT_EQ(names, testsupport::FolderNames(raw.ripDir + "/Game"));
    for (const std::string& name : names) {
        if (name.ends_with(".log") || name.ends_with(".json")) continue;
        EXPECT_TRUE(ReadFileBytes(q.File(name)) == ReadFileBytes(raw.File(name))) << name;
    }
}

// A drive that gives neither raw P-W nor formatted Q gets the assumed gaps,
// with the notice, after one refused read.
TEST(GapsFromTheDisc, NeitherRawNorFormattedQGivesTheAssumedGaps) {
    redump::Disc disc;
    disc.tracks = {{redump::Kind::Audio, 0, 600}, {redump::Kind::Mode1, 225, 300}};
    disc.driveProfile = "capabilities = 0x03\nformatted-q = no\n";
    RedumpFixture f(disc);
    ASSERT_EQ(f.error, "");
    const std::string commands = f.dir.File("commands.log");
    const ProgramRun run = f.Rip({"/1", "/NAME=Game"}, commands);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("Notice: This drive cannot read sub-channel data; gaps are assumed\r\n"),
              std::string::npos)
        << run.output;
    std::size_t subchannelReads = 0;
    for (const vrip::SentCommand& c : vrip::ReadCommandLog(commands))
        if (c.opcode() == 0xBE && c.cdb.size() > 10 && c.cdb[10] != 0) ++subchannelReads;
    EXPECT_EQ(subchannelReads, 1u);
    const std::string log = ReadFileText(f.File("Game.log"));
    EXPECT_NE(log.find("Gaps                : assumed (no sub-channel data)\r\n"), std::string::npos) << log;
}

// The gap search reads a few sectors per boundary, not the gaps.
TEST(GapsFromTheDisc, SearchReadsFewSectorsPerBoundary) {
    RedumpFixture f(redump::PcEngineOddGaps());
    ASSERT_EQ(f.error, "");
    const std::string log = f.dir.File("commands.log");
    const ProgramRun run = f.Rip({"/1", "/NAME=Game", "/TOC"}, log);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    std::size_t subchannelReads = 0;
    for (const vrip::SentCommand& c : vrip::ReadCommandLog(log))
        if (c.opcode() == 0xBE && c.cdb.size() > 10 && c.cdb[10] == 0x01 && c.cdb[9] == 0) ++subchannelReads;
    // A /TOC run ends before the gaps are read.
    EXPECT_EQ(subchannelReads, 0u);
    const ProgramRun rip = f.Rip({"/1", "/NAME=Game", "/TRACK=1"}, log);
    ASSERT_EQ(rip.exitStatus, 0) << rip.output;
    subchannelReads = 0;
    for (const vrip::SentCommand& c : vrip::ReadCommandLog(log))
        if (c.opcode() == 0xBE && c.cdb.size() > 10 && c.cdb[10] == 0x01 && c.cdb[9] == 0) ++subchannelReads;
    std::printf("sub-channel reads for 5 boundaries: %zu\n", subchannelReads);
    EXPECT_GT(subchannelReads, 5u);
    EXPECT_LT(subchannelReads, 5u * 24u);
}

}  // namespace

// The end-to-end support's model of a disc against the virtual drive that
// serves it: the addresses it predicts and the bytes it expects must be what
// the drive gives, or every end-to-end check built on them means nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "aspi/virtual/disc_image.h"
#include "aspi/virtual/drive.h"
#include "tests/support/virtual_rip.h"

namespace {

using namespace vrip;

// Every kind of track the support writes, with pregaps, fills and a second session.
DiscSpec MixedDisc() {
    DiscSpec spec;
    spec.name = "Mixed";
    // headerMode stays -1 unless it is passed. Only the third track passes 0, and
    // ExpectsTheBytesTheDriveServes reads that 0 back from its sector header.
    auto add = [&](TrackKind kind, std::uint32_t sectors, std::uint32_t pregap, std::uint8_t session, Fill fill,
                   int headerMode = -1) {
        TrackSpec t;
        t.kind = kind;
        t.sectors = sectors;
        t.pregap = pregap;
        t.session = session;
        t.fill = fill;
        t.headerMode = headerMode;
        spec.tracks.push_back(t);
    };
    add(TrackKind::Audio, 40, 37, 1, Fill::Tone);
    add(TrackKind::Mode1, 30, 225, 1, Fill::Pattern);
    add(TrackKind::Mode1, 20, 0, 1, Fill::Pattern, 0);
    add(TrackKind::Mode2, 10, 0, 1, Fill::Pattern);
    add(TrackKind::Audio, 25, 150, 1, Fill::Pattern);
    // The second session opens with a data track that has a 150-sector pregap; session 1's
    // lead-out lies before it.
    add(TrackKind::Mode1, 12, 150, 2, Fill::Zeros);
    add(TrackKind::Audio, 10, 0, 2, Fill::Zeros);
    return spec;
}

// READ CD of `count` whole frames from the drive core.
std::vector<std::uint8_t> ReadFrames(vdrive::VirtualDrive& drive, std::uint32_t lba, std::uint32_t count, bool audio) {
    // Room for whole 2352-byte frames, whatever the track kind.
    std::vector<std::uint8_t> buffer(std::size_t(count) * 2352);
    aspi::SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = aspi::SC_EXEC_SCSI_CMD;
    srb.SRB_Flags = aspi::SRB_DIR_IN;
    srb.SRB_BufLen = std::uint32_t(buffer.size());
    srb.SRB_BufPointer = buffer.data();
    srb.SRB_SenseLen = 14;
    srb.SRB_CDBLen = 12;
    // READ CD. Byte 1 = 0x04 asks for CD-DA sectors. Byte 9 = 0x10 returns user data only, and
    // 0xF8 returns sync, header, user data and EDC/ECC, so every reply fills 2352 bytes per frame.
    srb.CDBByte[0] = 0xBE;
    srb.CDBByte[1] = audio ? 0x04 : 0x00;
    // Bytes 2 to 5 take the LBA most significant byte first.
    for (int i = 0; i < 4; ++i) srb.CDBByte[2 + i] = std::uint8_t(lba >> (24 - 8 * i));
    // Only the low byte of the transfer length is set, so count must stay below 256; the caller
    // asks for at most 27.
    srb.CDBByte[8] = std::uint8_t(count);
    srb.CDBByte[9] = audio ? 0x10 : 0xF8;
    vdrive::ExecuteCommand(drive, srb);
    EXPECT_EQ(srb.SRB_Status, aspi::SS_COMP) << "READ CD at " << lba;
    return buffer;
}

TEST(VirtualRipSupport, PredictsTheAddressesTheDriveReports) {
    ScratchDir dir;
    VirtualDisc disc;
    ASSERT_EQ(WriteDisc(MixedDisc(), dir.path(), disc), "");
    vdrive::DiscImage image;
    std::string error;
    ASSERT_TRUE(vdrive::LoadDiscImage(disc.cuePath, image, error)) << error;
    ASSERT_EQ(image.tracks.size(), disc.spec.tracks.size());
    for (std::size_t i = 0; i < image.tracks.size(); ++i) {
        // The model's start and first sector for each track must both match what the drive loaded
        // from the cue sheet.
        EXPECT_EQ(image.tracks[i].start, disc.starts[i]) << "track " << i + 1;
        EXPECT_EQ(image.tracks[i].firstSector, disc.firstSectors[i]) << "track " << i + 1;
    }
    EXPECT_EQ(image.leadout, disc.leadout());
    ASSERT_EQ(image.sessions.size(), 2u);
    EXPECT_EQ(disc.sessionLeadouts, (std::vector<std::uint32_t>{image.sessions[0].leadout, image.sessions[1].leadout}));
    // By hand: 37 + 40 + 225 + 30 + 20 + 10 + 150 + 25 = 537; session 2 from 537 + 11400.
    EXPECT_EQ(disc.starts[5], 537u + 11400u);
    // Session 2's two tracks, of 12 and 10 sectors, follow its start directly, so the lead-out is
    // 537 + 11400 + 22 = 11959.
    EXPECT_EQ(disc.leadout(), 537u + 11400u + 12 + 10);
    vdrive::CloseDiscImage(image);
}

TEST(VirtualRipSupport, ExpectsTheBytesTheDriveServes) {
    ScratchDir dir;
    VirtualDisc disc;
    ASSERT_EQ(WriteDisc(MixedDisc(), dir.path(), disc), "");
    vdrive::DiscImage image;
    std::string error;
    ASSERT_TRUE(vdrive::LoadDiscImage(disc.cuePath, image, error)) << error;
    vdrive::DriveProfile profile;
    vdrive::VirtualDrive drive;
    // A default-constructed profile is passed, so these reads use no particular drive's settings.
    vdrive::InitDrive(drive, &image, &profile);
    for (std::size_t i = 0; i < disc.spec.tracks.size(); ++i) {
        const bool audio = disc.spec.tracks[i].kind == TrackKind::Audio;
        const std::uint32_t first = disc.firstSectors[i];
        // Reading from firstSectors[i] to the track's last sector also covers any sectors the
        // model places before the track's start.
        const std::uint32_t count = disc.starts[i] + disc.spec.tracks[i].sectors - first;
        // Reads go in chunks of at most 27 frames, so a 40-sector track is read as 27 and then 13.
        for (std::uint32_t at = first; at < first + count; at += 27) {
            const std::uint32_t n = std::min<std::uint32_t>(27, first + count - at);
            EXPECT_EQ(ReadFrames(drive, at, n, audio),
                      ExpectedSectors(disc, at, n, audio ? SectorForm::Audio : SectorForm::Raw))
                << "track " << i + 1 << " at " << at;
        }
    }
    // Header mode bytes as asked: Mode 1, the stored 0, Mode 2.
    EXPECT_EQ(ExpectedSectors(disc, disc.starts[1], 1, SectorForm::Raw)[15], 1);
    EXPECT_EQ(ExpectedSectors(disc, disc.starts[2], 1, SectorForm::Raw)[15], 0);
    EXPECT_EQ(ExpectedSectors(disc, disc.starts[3], 1, SectorForm::Raw)[15], 2);
    // Between the sessions there is no sector to expect.
    EXPECT_TRUE(ExpectedSectors(disc, disc.sessionLeadouts[0], 1, SectorForm::Raw).empty());
    vdrive::CloseDiscImage(image);
}

TEST(VirtualRipSupport, StoredTrackBytesAreTheTrackFiles) {
    ScratchDir dir;
    VirtualDisc disc;
    ASSERT_EQ(WriteDisc(MixedDisc(), dir.path(), disc), "");
    // The .wav file is a 44-byte header followed by the track's 40 raw frames, and only those
    // frames are compared.
    std::vector<std::uint8_t> wave = ReadFileBytes(dir.File("01 Mixed.wav"));
    ASSERT_EQ(wave.size(), 44u + 40 * 2352);
    EXPECT_EQ(std::vector<std::uint8_t>(wave.begin() + 44, wave.end()), StoredTrackBytes(disc, 0));
    EXPECT_EQ(ReadFileBytes(dir.File("02 Mixed.iso")), StoredTrackBytes(disc, 1));
    EXPECT_EQ(ReadFileBytes(dir.File("04 Mixed.bin")), StoredTrackBytes(disc, 3));
    EXPECT_EQ(StoredTrackBytes(disc, 2).size(), 20u * 2048);  // a Mode 1 track rips as user data
    EXPECT_NE(StoredTrackBytes(disc, 1), StoredTrackBytes(disc, 2));
    // Track 7 is a Zeros-filled audio track, so its 10 frames must be all zero bytes.
    std::vector<std::uint8_t> silent = ReadFileBytes(dir.File("07 Mixed.wav"));
    ASSERT_EQ(silent.size(), 44u + 10 * 2352);
    EXPECT_EQ(std::vector<std::uint8_t>(silent.begin() + 44, silent.end()), std::vector<std::uint8_t>(10 * 2352, 0));
}

TEST(VirtualRipSupport, ExactLayoutGivesTheTocAsked) {
    struct Case {
        std::vector<std::uint32_t> starts;
        std::vector<TrackKind> kinds;
        // These are the pregaps ExactLayout must choose for each track to reach the starts asked
        // for.
        std::vector<std::uint32_t> pregaps;
    };
    const Case cases[] = {
        {{0, 3590, 17842}, {TrackKind::Audio, TrackKind::Mode1}, {0, 225}},
        {{225, 1093, 2263, 18613}, {TrackKind::Mode1, TrackKind::Audio, TrackKind::Audio}, {225, 150, 0}},
        {{37, 40, 300}, {TrackKind::Audio, TrackKind::Mode1}, {37, 0}},  // no room for the gap
        {{0, 100, 200}, {TrackKind::Mode1, TrackKind::Mode2}, {0, 0}},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        VirtualDisc disc;
        DiscSpec spec = ExactLayout(c.starts, c.kinds);
        ASSERT_EQ(WriteDisc(spec, dir.path(), disc), "");
        EXPECT_EQ(disc.starts, c.starts);
        // The pregaps are read from the spec ExactLayout returned, not from the written disc.
        for (std::size_t i = 0; i < c.pregaps.size(); ++i) EXPECT_EQ(spec.tracks[i].pregap, c.pregaps[i]);
        vdrive::DiscImage image;
        std::string error;
        ASSERT_TRUE(vdrive::LoadDiscImage(disc.cuePath, image, error)) << error;
        for (std::size_t i = 0; i < image.tracks.size(); ++i) EXPECT_EQ(image.tracks[i].start, c.starts[i]);
        // The last entry of starts is the lead-out, which is why kinds holds one entry fewer.
        EXPECT_EQ(image.leadout, c.starts.back());
        vdrive::CloseDiscImage(image);
    }
}

TEST(VirtualRipSupport, CommandLogNamesEveryCommandBlock) {
    ScratchDir dir;
    VirtualDisc disc;
    ASSERT_EQ(WriteDisc(ExactLayout({0, 3590, 17842}, {TrackKind::Audio, TrackKind::Mode1}), dir.path(), disc), "");
    OrvexCall call;
    call.arguments = {"/1", "/TOC", "/NAME=Logged"};
    call.commandLog = dir.File("commands.log");
    ProgramRun run = RunOrvex(disc, call);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    std::vector<SentCommand> log = ReadCommandLog(call.commandLog);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(CountCommands(log, 0x43, 0), 2u);  // the TOC in LBA and in MSF form
    EXPECT_EQ(CountCommands(log, 0x43), 4u);     // and the full TOC and CD-TEXT of an unknown disc
    EXPECT_EQ(CountCommands(log, 0x43, 2), 1u);
    // 2 + 1 + 1 makes the 4 READ TOC commands, so no other form was sent.
    EXPECT_EQ(CountCommands(log, 0x43, 5), 1u);
    for (const SentCommand& c : log) {
        EXPECT_EQ(c.target, 0);
        // Six bytes is the shortest command block, so no logged command is shorter than that.
        EXPECT_GE(c.cdb.size(), 6u);
    }
}

}  // namespace

// Every command the drive answers, sent to the built layer as request blocks:
// replies byte for byte, and the status, target status and sense of failures.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "tests/virtual/fixtures.h"
#include "tests/virtual/frame_check.h"
#include "tests/virtual/layer_client.h"

namespace {

using vtest::Be16;
using vtest::Be32;
using vtest::Outcome;

// Takes byte `byte` of v, counting from the least significant, so B(0x1234, 1) is 0x12; the
// helpers below put fields into command blocks most significant byte first.
std::uint8_t B(std::uint32_t v, int byte) { return std::uint8_t(v >> (8 * byte)); }

// Members are built in declaration order: the scratch directory first, then both discs in it, then
// the layer. Joining the two cue sheets with ':' makes target 0 the first disc and target 1 the
// two-session disc. Buffers start filled with 0xEE, so any byte the layer did not write still
// reads 0xEE.
class Drive : public ::testing::Test {
protected:
    vtest::ScratchDir dir;
    vtest::OrvexStyleDisc a = vtest::MakeOrvexStyleDisc(dir);
    std::string b = vtest::MakeTwoSessionDisc(dir);
    vtest::Layer layer{a.cue + ":" + b};
    // 63504 bytes is 27 raw sectors of 2352 bytes, the largest transfer the tests ask for.
    std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(63504, 0xEE);

    // READ TOC: byte 1 carries the MSF bit (0x02), byte 2 the format, byte 6 the starting track,
    // bytes 7-8 the allocation length, which is also the buffer length given to the layer.
    Outcome Toc(std::uint8_t msf, std::uint8_t format, std::uint8_t from, std::uint16_t alloc, int drive = 0) {
        return layer.Exec({0x43, msf, format, 0, 0, 0, from, B(alloc, 1), B(alloc, 0), 0}, buf.data(), alloc, drive);
    }
    Outcome Read10(std::uint32_t lba, std::uint8_t count) {
        // The transfer length goes only in byte 8, so one call reads at most 255 blocks; the
        // buffer always offers 63504 bytes.
        return layer.Exec({0x28, 0, B(lba, 3), B(lba, 2), B(lba, 1), B(lba, 0), 0, 0, count, 0}, buf.data(), 63504);
    }
    // READ CD: byte 1 the expected sector type, byte 9 the fields to return (0xF8 is the whole
    // 2352-byte frame), byte 10 the sub-channel selection.
    Outcome ReadCd(std::uint8_t type, std::uint32_t lba, std::uint8_t count, std::uint8_t fields = 0xF8,
                   std::uint8_t sub = 0) {
        return layer.Exec({0xBE, type, B(lba, 3), B(lba, 2), B(lba, 1), B(lba, 0), 0, 0, count, fields, sub, 0},
                          buf.data(), 63504);
    }
    // The page byte also carries the page control in its top two bits, so 0x41 asks for page
    // 0x01's changeable values.
    Outcome ModeSense(std::uint8_t page, std::uint16_t alloc, std::uint8_t dbd = 0) {
        return layer.Exec({0x5A, dbd, page, 0, 0, 0, 0, B(alloc, 1), B(alloc, 0), 0}, buf.data(), alloc);
    }
    // data is taken by value and outlives the call, so its storage stays valid as the outgoing
    // buffer. The PF bit defaults to 0x10; the parameter list length is the whole vector.
    Outcome ModeSelect(std::vector<std::uint8_t> data, std::uint8_t pf = 0x10) {
        std::uint16_t n = std::uint16_t(data.size());
        return layer.Exec({0x55, pf, 0, 0, 0, 0, 0, B(n, 1), B(n, 0), 0}, data.data(), n, 0,
                          aspi::SRB_DIR_OUT | aspi::SRB_EVENT_NOTIFY);
    }
    Outcome SetSpeed(std::uint16_t kbs) {
        // Bytes 2-3 are the read speed in kB/s; the write speed is left at 0xFFFF, and no data
        // moves.
        return layer.Exec({0xBB, 0, B(kbs, 1), B(kbs, 0), 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, nullptr, 0, 0,
                          aspi::SRB_DIR_OUT | aspi::SRB_EVENT_NOTIFY);
    }
    // The current read speed is bytes 14-15 of the capabilities page, after the 8-byte MODE
    // SENSE(10) header.
    std::uint16_t CurrentSpeed() {
        EXPECT_EQ(ModeSense(0x2A, 40).status, aspi::SS_COMP);
        return Be16(&buf[8 + 14]);
    }
};

void ExpectGood(const Outcome& o) {
    EXPECT_EQ(o.status, aspi::SS_COMP);
    EXPECT_EQ(o.targStat, 0);
    EXPECT_EQ(o.haStat, 0);
}

// A failure must carry fixed-format current sense (0x70) with an additional length of 10, i.e. 18
// bytes, before its key, ASC and ASCQ are checked.
void ExpectSense(const Outcome& o, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    EXPECT_EQ(o.status, aspi::SS_ERR);
    EXPECT_EQ(o.targStat, aspi::STATUS_CHKCOND);
    EXPECT_EQ(o.sense[0], 0x70);
    EXPECT_EQ(o.sense[7], 10);
    EXPECT_EQ(o.key(), key);
    EXPECT_EQ(o.asc(), asc);
    EXPECT_EQ(o.ascq(), ascq);
}

TEST_F(Drive, DeviceTypeQueryFindsOneDrivePerCueSheet) {
    // The high byte of the support info is the status (SS_COMP) and the low byte the count of host
    // adapters, here one.
    EXPECT_EQ(layer.SupportInfo(), 0x0101u);
    struct Case {
        std::uint8_t adapter, target, lun, status, type, letter;
    };
    // Only targets 0 and 1 exist, one per cue sheet, both of device type 5 (CD-ROM); a third
    // target, a second LUN and a second adapter report no device with type 0x1F.
    for (Case c : {Case{0, 0, 0, aspi::SS_COMP, 5, '0'}, Case{0, 1, 0, aspi::SS_COMP, 5, '1'},
                   Case{0, 2, 0, aspi::SS_NO_DEVICE, 0x1F, 0}, Case{0, 0, 1, aspi::SS_NO_DEVICE, 0x1F, 0},
                   Case{1, 0, 0, aspi::SS_INVALID_HA, 0x1F, 0}}) {
        aspi::SRB_GDEVBlock q{};
        q.SRB_Cmd = aspi::SC_GET_DEV_TYPE;
        q.SRB_HaId = c.adapter;
        q.SRB_Target = c.target;
        q.SRB_Lun = c.lun;
        EXPECT_EQ(layer.Send(&q), c.status);
        EXPECT_EQ(q.SRB_Status, c.status);
        EXPECT_EQ(q.SRB_DeviceType, c.type);
        EXPECT_EQ(q.SRB_Rsvd1, c.letter);
    }
    // An execute request to a missing target fails the same way as the device query.
    EXPECT_EQ(layer.Exec({0x00, 0, 0, 0, 0, 0}, nullptr, 0, 2).status, aspi::SS_NO_DEVICE);
    aspi::SRB_Header unknown{};
    unknown.SRB_Cmd = 0x07;
    EXPECT_EQ(layer.Send(&unknown), aspi::SS_INVALID_CMD);
}

TEST(DriveWithoutDiscs, ReportsOneAdapterAndNoDevice) {
    // With no cue sheet the adapter is still reported, but target 0 is absent.
    vtest::Layer layer("");
    EXPECT_EQ(layer.SupportInfo(), 0x0101u);
    aspi::SRB_GDEVBlock q{};
    q.SRB_Cmd = aspi::SC_GET_DEV_TYPE;
    EXPECT_EQ(layer.Send(&q), aspi::SS_NO_DEVICE);
}

TEST_F(Drive, SimpleCommandsSucceed) {
    // TEST UNIT READY, REZERO UNIT, and START STOP UNIT with start and load set.
    ExpectGood(layer.Exec({0x00, 0, 0, 0, 0, 0}));
    ExpectGood(layer.Exec({0x01, 0, 0, 0, 0, 0}));
    ExpectGood(layer.Exec({0x1B, 0, 0, 0, 0x03, 0}));
    ExpectGood(layer.Exec({0x12, 0, 0, 0, 36, 0}, buf.data(), 36));
    // INQUIRY: device type 5 and the removable bit in byte 1; vendor, product and revision fill
    // bytes 8-35.
    EXPECT_EQ(buf[0], 0x05);
    EXPECT_EQ(buf[1], 0x80);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&buf[8]), 28), "ORVEX   VIRTUAL CD-ROM  1.00");
}

TEST_F(Drive, TocFormat0InLbaAndMsfForm) {
    ExpectGood(Toc(0x00, 0, 0, 804));
    // The header's 34 is 2 + 4 descriptors of 8 bytes; first track 1, last 3. Control 0x14 marks
    // the data track, 0x10 audio. Addresses are big-endian LBAs, e.g. 2*256+13 = 525.
    const std::uint8_t lba[4 + 32] = {0, 34,   1,    3,                 //
                                      0, 0x10, 1,    0, 0, 0, 0, 0,     //
                                      0, 0x14, 2,    0, 0, 0, 2, 13,    // 525
                                      0, 0x10, 3,    0, 0, 0, 3, 107,   // 875
                                      0, 0x10, 0xAA, 0, 0, 0, 3, 207};  // 975
    EXPECT_EQ(std::memcmp(buf.data(), lba, sizeof lba), 0);
    // Nothing is written past the four descriptors.
    EXPECT_EQ(buf[sizeof lba], 0xEE);
    ExpectGood(Toc(0x02, 0, 0, 804));
    // MSF addresses add the 150-frame offset: 525+150 = 675 = 9*75, so 00:09:00; 875+150 = 1025 =
    // 13*75+50.
    const std::uint8_t msf[4 + 32] = {0, 34,   1,    3,                //
                                      0, 0x10, 1,    0, 0, 0, 2,  0,   // 00:02:00
                                      0, 0x14, 2,    0, 0, 0, 9,  0,   // 00:09:00
                                      0, 0x10, 3,    0, 0, 0, 13, 50,  // 00:13:50
                                      0, 0x10, 0xAA, 0, 0, 0, 15, 0};
    EXPECT_EQ(std::memcmp(buf.data(), msf, sizeof msf), 0);
}

TEST_F(Drive, TocFromATrackAndShortAllocations) {
    // Starting at track 2 leaves tracks 2 and 3 and the lead-out, 2 + 3*8 bytes.
    ExpectGood(Toc(0, 0, 2, 804));
    EXPECT_EQ(Be16(&buf[0]), 2 + 3 * 8);
    EXPECT_EQ(buf[4 + 2], 2);
    ExpectGood(Toc(0, 0, 0xAA, 804));
    EXPECT_EQ(Be16(&buf[0]), 2 + 8);
    EXPECT_EQ(buf[4 + 2], 0xAA);
    // A starting track past the last one is an invalid field in the command block.
    ExpectSense(Toc(0, 0, 4, 804), 5, 0x24, 0x00);
    std::fill(buf.begin(), buf.end(), 0xEE);
    // Twelve bytes hold the header and the first descriptor; the header still gives the full
    // length of 34.
    ExpectGood(Toc(0, 0, 0, 12));  // an allocation length shorter than the reply cuts it
    EXPECT_EQ(Be16(&buf[0]), 34);
    EXPECT_EQ(buf[11], 0);
    EXPECT_EQ(buf[12], 0xEE);
    ExpectSense(Toc(0, 3, 0, 804), 5, 0x24, 0x00);  // no PMA on a pressed disc
}

TEST_F(Drive, FullTocListsEverySession) {
    // Full TOC (format 2) of target 1: 112 = 2 + 10 descriptors of 11 bytes (session, ADR/control,
    // TNO, POINT, MSF, zero, PMSF). First session and last session, numbered 1 and 2, are in bytes
    // 2-3.
    ExpectGood(Toc(0, 2, 0, 1104, 1));
    // The PMSF fields are absolute: 00:03:25 is 3*75+25 = 250 frames, minus 150 gives LBA 100;
    // 02:36:00 is 11700 frames, so 11550.
    const std::uint8_t expect[4 + 10 * 11] = {
        0, 112,  1, 2,                              //
        1, 0x10, 0, 0xA0, 0, 0,  0, 0, 1,  0,  0,   // first track 1, CD-DA/CD-ROM disc
        1, 0x10, 0, 0xA1, 0, 0,  0, 0, 2,  0,  0,   // last track 2
        1, 0x10, 0, 0xA2, 0, 0,  0, 0, 0,  4,  0,   // lead-out 150
        1, 0x10, 0, 0x01, 0, 0,  0, 0, 0,  2,  0,   //
        1, 0x10, 0, 0x02, 0, 0,  0, 0, 0,  3,  25,  // 100
        1, 0x50, 0, 0xB0, 2, 36, 0, 1, 79, 59, 74,  // next session at 11550
        2, 0x14, 0, 0xA0, 0, 0,  0, 0, 3,  0,  0,   //
        2, 0x14, 0, 0xA1, 0, 0,  0, 0, 3,  0,  0,   //
        2, 0x14, 0, 0xA2, 0, 0,  0, 0, 2,  37, 5,   // lead-out 11630
        2, 0x14, 0, 0x03, 0, 0,  0, 0, 2,  36, 0};  // 11550
    EXPECT_EQ(std::memcmp(buf.data(), expect, sizeof expect), 0);
    // Format 1 gives the last session's number in byte 3, its first track in byte 6 and that
    // track's LBA at byte 8.
    ExpectGood(Toc(0, 1, 0, 12, 1));  // session information: the last session's first track
    EXPECT_EQ(buf[3], 2);
    EXPECT_EQ(buf[6], 3);
    EXPECT_EQ(Be32(&buf[8]), 11550u);
    ExpectGood(Toc(0, 0, 0, 804, 1));
    // Format 0 on the two-session disc lists track 3 at 11550 and the second session's lead-out
    // 11630.
    EXPECT_EQ(Be32(&buf[4 + 2 * 8 + 4]), 11550u);
    EXPECT_EQ(Be32(&buf[4 + 3 * 8 + 4]), 11630u);
}

// CRC-16 by long division of the bytes followed by 16 zero bits with
// x^16 + x^12 + x^5 + 1, inverted as CD-TEXT and the Q sub-channel store it.
std::uint16_t SlowCrc(const std::uint8_t* bytes, int n) {
    std::uint32_t r = 0;
    // All n*8 data bits and then 16 zero bits shift through r; whenever bit 16 becomes set the
    // 17-bit generator 0x11021 is subtracted (XOR), so the low 16 bits end as the remainder.
    for (int i = 0; i < (n + 2) * 8; ++i) {
        unsigned bit = i < n * 8 ? (bytes[i / 8] >> (7 - i % 8)) & 1 : 0;
        r = (r << 1) | bit;
        if (r & 0x10000) r ^= 0x11021;
    }
    return std::uint16_t(~r);
}

TEST_F(Drive, CdTextPacksDecodeBackWithGoodCrcs) {
    // Format 5 returns CD-TEXT packs after a 4-byte header; the header's length counts 2 of those
    // bytes, hence the - 2.
    ExpectGood(Toc(0, 5, 0, 63504 - 4));
    std::size_t length = Be16(&buf[0]) - 2u;
    ASSERT_EQ(length % 18, 0u);
    std::map<std::uint8_t, std::vector<std::uint8_t>> text;  // per pack type
    std::map<std::uint8_t, int> packs;
    // Each 18-byte pack is type, track number, sequence number, block/character byte, 12 text
    // bytes and a 2-byte CRC; sequence numbers run from 0 across all packs.
    for (std::size_t p = 4, seq = 0; p < 4 + length; p += 18, ++seq) {
        const std::uint8_t* pack = &buf[p];
        EXPECT_EQ(Be16(pack + 16), SlowCrc(pack, 16)) << "pack " << seq;
        EXPECT_EQ(pack[2], seq);
        EXPECT_EQ(pack[3] & 0xF0, 0);  // block 0, single-byte text
        ++packs[pack[0]];
        // 0x8F packs carry size information, not text, and are checked at the end.
        if (pack[0] == 0x8F) continue;
        std::vector<std::uint8_t>& t = text[pack[0]];
        // The track number names the text the pack's first character belongs to
        // (the genre pack starts with a binary code, so it is not counted there).
        if (pack[0] != 0x87) {
            // The number of NULs already gathered for this type is the index of the string the
            // pack starts in, so it must equal the pack's track number (0 for the album).
            EXPECT_EQ(pack[1], std::count(t.begin(), t.end(), 0)) << "pack " << seq;
        }
        t.insert(t.end(), pack + 4, pack + 16);
    }
    // Splits a type's gathered bytes at each NUL; trailing empty strings are dropped only while
    // more than four remain, keeping album plus three tracks.
    auto strings = [&](std::uint8_t type, std::size_t skip = 0) {
        std::vector<std::string> out;
        std::string cur;
        for (std::size_t i = skip; i < text[type].size(); ++i) {
            if (text[type][i]) cur += char(text[type][i]);
            else out.push_back(cur), cur.clear();
        }
        while (!out.empty() && out.back().empty() && out.size() > 4) out.pop_back();
        return out;
    };
    using V = std::vector<std::string>;
    // Type 0x80 is titles, 0x81 performers, 0x83 composers and 0x8E the UPC/EAN and ISRC codes,
    // album first, then tracks 1-3.
    EXPECT_EQ(strings(0x80), (V{"Album", "Song one with a long title", "Data", "Song two"}));
    EXPECT_EQ(strings(0x81), (V{"The Band", "Singer", "", ""}));
    EXPECT_EQ(strings(0x83), (V{"Composer Name", "", "", ""}));
    EXPECT_EQ(strings(0x8E), (V{"0123456789012", "JPXX01234567", "", ""}));
    ASSERT_FALSE(strings(0x86).empty());
    EXPECT_EQ(strings(0x86)[0], "4988001234567");
    // The genre pack's first two bytes are the binary genre code (0, 8); its text follows them.
    ASSERT_GE(text[0x87].size(), 2u);
    EXPECT_EQ(text[0x87][0], 0);
    EXPECT_EQ(text[0x87][1], 8);  // Dance
    ASSERT_FALSE(strings(0x87, 2).empty());
    EXPECT_EQ(strings(0x87, 2)[0], "Chiptune remixes of the eighties");
    EXPECT_EQ(packs.count(0x82), 0u);  // no songwriter anywhere: no packs of that type
    ASSERT_EQ(packs[0x8F], 3);
    // The three size packs are the last three; their 12 payload bytes joined give first track
    // (byte 1), last track (byte 2), pack counts per type 0x80-0x8F (bytes 4-19), the last
    // sequence number of block 0 (byte 20) and block 0's language code (byte 28).
    const std::uint8_t* size = &buf[4 + length - 3 * 18];
    std::uint8_t info[36];
    for (int k = 0; k < 3; ++k) std::memcpy(info + 12 * k, size + 18 * k + 4, 12);
    EXPECT_EQ(info[1], 1);
    EXPECT_EQ(info[2], 3);
    for (int type = 0x80; type <= 0x8F; ++type) EXPECT_EQ(info[4 + (type & 0x0F)], packs[std::uint8_t(type)]) << type;
    EXPECT_EQ(info[20], length / 18 - 1);
    EXPECT_EQ(info[28], 0x09);
}

TEST_F(Drive, ReadHeaderGivesModeAndAddress) {
    struct Case {
        std::uint32_t lba;
        std::uint8_t msf;
        std::uint8_t key, asc;
        std::uint8_t address[4];
    };
    // Address 300 is 1*256+44 in LBA form. Audio sectors (0 and 875) fail with ASC 0x64, illegal
    // mode for this track, and 975, the lead-out, with 0x21, out of range.
    for (Case c : {Case{525, 0, 0, 0, {0, 0, 2, 13}}, Case{525, 2, 0, 0, {0, 0, 9, 0}},
                   Case{300, 0, 0, 0, {0, 0, 1, 44}},  // the unstored pregap of the data track
                   Case{0, 0, 5, 0x64, {}}, Case{875, 0, 5, 0x64, {}}, Case{975, 0, 5, 0x21, {}}}) {
        std::fill(buf.begin(), buf.end(), 0xEE);
        Outcome o =
            layer.Exec({0x44, c.msf, B(c.lba, 3), B(c.lba, 2), B(c.lba, 1), B(c.lba, 0), 0, 0, 8, 0}, buf.data(), 8);
        if (c.key) {
            ExpectSense(o, c.key, c.asc, 0);
            continue;
        }
        ExpectGood(o);
        // Byte 0 of the header reply is the data mode, 1 here.
        EXPECT_EQ(buf[0], 1) << c.lba;
        EXPECT_EQ(std::memcmp(&buf[4], c.address, 4), 0) << c.lba;
    }
}

TEST_F(Drive, Read10ServesTheIsoAndZeroPregap) {
    // Reads the first 200 blocks of track 2 in runs of at most 27; the last run, from 714, has 11
    // blocks.
    for (std::uint32_t lba = 525; lba < 725; lba += 27) {
        std::uint8_t n = std::uint8_t(std::min<std::uint32_t>(27, 725 - lba));
        ExpectGood(Read10(lba, n));
        ASSERT_EQ(std::memcmp(buf.data(), &a.data2[(lba - 525) * 2048], n * 2048u), 0) << lba;
    }
    // Block 400 lies before 525, in the unstored pregap, and reads as zeros.
    ExpectGood(Read10(400, 27));
    EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + 27 * 2048, [](std::uint8_t v) { return v == 0; }));
}

TEST_F(Drive, RawMode1FramesPassTheIndependentCheck) {
    // Runs start at track 2, at 698 so that the run ends exactly at 725, and in the pregap from
    // 300.
    for (std::uint32_t lba : {525u, 698u, 300u}) {
        ExpectGood(ReadCd(0x00, lba, 27));
        for (std::uint32_t i = 0; i < 27; ++i) {
            const std::uint8_t* f = &buf[i * 2352];
            ASSERT_EQ(vtest::CheckMode1Frame(f, lba + i), "") << lba + i;
            if (lba + i >= 525) {
                // User data starts at byte 16, after the 12 sync bytes and the 4-byte header;
                // pregap frames are checked only for their framing.
                ASSERT_EQ(std::memcmp(f + 16, &a.data2[(lba + i - 525) * 2048], 2048), 0) << lba + i;
            }
        }
    }
}

TEST_F(Drive, ReadCdServesTheWaveData) {
    for (std::uint32_t lba = 0; lba < 300; lba += 27) {
        std::uint8_t n = std::uint8_t(std::min<std::uint32_t>(27, 300 - lba));
        // Type 0x04 asks for CD-DA, so only track 1 (0-299) and track 3 (from 875) can be read
        // this way.
        ExpectGood(ReadCd(0x04, lba, n));
        ASSERT_EQ(std::memcmp(buf.data(), &a.audio1[lba * 2352], n * 2352u), 0) << lba;
    }
    ExpectGood(ReadCd(0x04, 875, 27));
    EXPECT_EQ(std::memcmp(buf.data(), a.audio3.data(), 27 * 2352), 0);
    ExpectGood(ReadCd(0x04, 725, 27));  // the unstored pregap of track 3: digital silence
    EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + 27 * 2352, [](std::uint8_t v) { return v == 0; }));
}

TEST_F(Drive, ReadCdFieldSelections) {
    struct Case {
        std::uint32_t lba;
        std::uint8_t fields;
        std::size_t perSector;
        std::size_t userAt;  // where the user data starts in what is returned
    };
    // perSector is how many bytes one sector yields: 0x30 header plus user data, 2052; 0xF8|0x02
    // the frame plus 294 bytes of C2 error bits; 0x04 two more; 0x18 user data with EDC/ECC, 2336.
    // On the audio sector 0x10 returns all 2352 bytes; 0x00 returns nothing.
    for (Case c : {Case{525, 0x10, 2048, 0}, Case{525, 0x30, 2052, 4}, Case{525, 0xF8 | 0x02, 2352 + 294, 16},
                   Case{525, 0xF8 | 0x04, 2352 + 296, 16}, Case{525, 0x18, 2336, 0}, Case{0, 0x10, 2352, 0},
                   Case{525, 0x00, 0, 0}}) {
        std::fill(buf.begin(), buf.end(), 0xEE);
        ExpectGood(ReadCd(0x00, c.lba, 2, c.fields));
        // Two sectors were asked for, so the first byte after 2 * perSector must still be the 0xEE
        // fill.
        EXPECT_EQ(buf[2 * c.perSector], 0xEE) << int(c.fields);
        if (c.perSector == 0) continue;
        const std::uint8_t* expect = c.lba ? &a.data2[0] : &a.audio1[0];
        EXPECT_EQ(std::memcmp(&buf[c.userAt], expect, 2048), 0) << int(c.fields);
        // The second sector's user data starts at perSector + userAt and is the next 2048 (data)
        // or 2352 (audio) bytes of the source.
        EXPECT_EQ(std::memcmp(&buf[c.perSector + c.userAt], expect + (c.lba ? 2048 : 2352), 2048), 0) << int(c.fields);
    }
}

TEST_F(Drive, SubChannelFollowsTheLayout) {
    struct Case {
        std::uint32_t lba;
        std::uint8_t q[10];
    };
    // The Q bytes are control/ADR, track, index, relative MSF, a zero, then absolute MSF, in BCD.
    // At 500 the index is 0 and the relative time counts down 25 frames to 525; absolute 675-25 =
    // 650 = 8*75+50, so 00:08:50.
    for (Case c : {Case{525, {0x41, 0x02, 0x01, 0, 0, 0, 0, 0x00, 0x09, 0x00}},
                   Case{500, {0x41, 0x02, 0x00, 0, 0, 0x25, 0, 0x00, 0x08, 0x50}},  // 25 before INDEX 01
                   Case{1, {0x01, 0x01, 0x01, 0, 0, 0x01, 0, 0x00, 0x02, 0x01}}}) {
        std::fill(buf.begin(), buf.end(), 0xEE);
        // Sub-channel selection 0x02 puts 16 bytes of formatted Q after the frame: 10 Q bytes, the
        // CRC, padding.
        ExpectGood(ReadCd(0x00, c.lba, 1, 0xF8, 0x02));  // formatted Q after the frame
        const std::uint8_t* q = &buf[2352];
        EXPECT_EQ(std::memcmp(q, c.q, 10), 0) << c.lba;
        EXPECT_EQ(Be16(q + 10), SlowCrc(q, 10)) << c.lba;
        EXPECT_EQ(buf[2352 + 16], 0xEE);
        // Selection 0x01 with no frame fields returns only the 96 raw P-W symbols: P in bit 7, Q
        // in bit 6, R-W in the low six bits.
        ExpectGood(ReadCd(0x00, c.lba, 1, 0x00, 0x01));  // raw P-W alone
        std::uint8_t fromBits[12] = {};
        for (int i = 0; i < 96; ++i) {
            ASSERT_EQ(buf[i] >> 7, c.lba == 500 ? 1 : 0) << "P, symbol " << i;  // P marks the pause
            ASSERT_EQ(buf[i] & 0x3F, 0) << "R-W, symbol " << i;
            // Bit 6 of the 96 symbols, most significant first, rebuilds the 12 Q bytes, CRC
            // included.
            fromBits[i / 8] |= std::uint8_t(((buf[i] >> 6) & 1) << (7 - i % 8));
        }
        EXPECT_EQ(std::memcmp(fromBits, c.q, 10), 0) << c.lba;
        EXPECT_EQ(Be16(fromBits + 10), SlowCrc(fromBits, 10)) << c.lba;
    }
    ExpectGood(ReadCd(0x00, 0, 1, 0x00, 0x04));  // R-W: nothing recorded
    EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + 96, [](std::uint8_t v) { return v == 0; }));
}

TEST_F(Drive, FailuresGiveTheSenseOfARealDrive) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> cdb;
        std::uint8_t key, asc;
    };
    const std::vector<Case> cases = {
        {"READ(10) of audio", {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 5, 0x64},
        {"READ(10) running into audio", {0x28, 0, 0, 0, 2, 0xD0, 0, 0, 20, 0}, 5, 0x64},  // 720..739
        {"READ(10) past the lead-out", {0x28, 0, 0, 0, 3, 0xCA, 0, 0, 10, 0}, 5, 0x21},   // 970..979
        {"READ HEADER of audio", {0x44, 0, 0, 0, 0, 10, 0, 0, 8, 0}, 5, 0x64},
        {"READ CD of type CD-DA on data", {0xBE, 0x04, 0, 0, 2, 13, 0, 0, 1, 0xF8, 0, 0}, 5, 0x64},
        {"READ CD of type Mode 1 on audio", {0xBE, 0x08, 0, 0, 0, 0, 0, 0, 1, 0xF8, 0, 0}, 5, 0x64},
        {"READ CD past the lead-out", {0xBE, 0x00, 0, 0, 3, 0xCF, 0, 0, 1, 0xF8, 0, 0}, 5, 0x21},
        {"READ CD of a reserved sub-channel", {0xBE, 0x00, 0, 0, 0, 0, 0, 0, 1, 0xF8, 0x03, 0}, 5, 0x24},
        {"READ CD of sync without header", {0xBE, 0x00, 0, 0, 2, 13, 0, 0, 1, 0x90, 0, 0}, 5, 0x24},
        {"unknown operation code", {0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5, 0x20},
        {"READ CAPACITY is not answered", {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 5, 0x20},
        {"INQUIRY of a VPD page", {0x12, 0x01, 0x80, 0, 36, 0}, 5, 0x24},
        {"MODE SENSE of an unknown page", {0x5A, 0, 0x1D, 0, 0, 0, 0, 0, 40, 0}, 5, 0x24},
        {"MODE SENSE of saved values", {0x5A, 0, 0xC1, 0, 0, 0, 0, 0, 40, 0}, 5, 0x39},
        {"READ TOC format 4", {0x43, 0, 4, 0, 0, 0, 0, 0, 40, 0}, 5, 0x24},
    };
    for (const Case& c : cases) {
        aspi::SRB_ExecSCSICmd srb;
        // The command block is copied in after Fill, and the sense area is filled with 0xEE so the
        // bytes the layer writes can be told apart.
        layer.Fill(srb, {}, buf.data(), 63504);
        std::copy(c.cdb.begin(), c.cdb.end(), srb.CDBByte);
        srb.SRB_CDBLen = std::uint8_t(c.cdb.size());
        std::memset(srb.SenseArea, 0xEE, sizeof srb.SenseArea);
        EXPECT_EQ(layer.Send(&srb), aspi::SS_ERR) << c.what;
        EXPECT_EQ(srb.SRB_TargStat, aspi::STATUS_CHKCOND) << c.what;
        EXPECT_EQ(srb.SenseArea[0], 0x70) << c.what;
        EXPECT_EQ(srb.SenseArea[2], c.key) << c.what;
        EXPECT_EQ(srb.SenseArea[7], 10) << c.what;
        EXPECT_EQ(srb.SenseArea[12], c.asc) << c.what;
        EXPECT_EQ(srb.SenseArea[13], 0) << c.what;
        // Byte 14 keeps its 0xEE: the copy stops at SRB_SenseLen even though the additional length
        // of 10 describes 18 bytes.
        EXPECT_EQ(srb.SenseArea[14], 0xEE) << c.what << ": more than SRB_SenseLen bytes of sense";
    }
}

TEST_F(Drive, ReadIntoATooSmallBufferIsADataOverrun) {
    // 27 blocks do not fit in 2048 bytes: the host adapter status is 0x12, data overrun, with no
    // target status.
    Outcome o = layer.Exec({0x28, 0, 0, 0, 2, 13, 0, 0, 27, 0}, buf.data(), 2048);
    EXPECT_EQ(o.status, aspi::SS_ERR);
    EXPECT_EQ(o.haStat, 0x12);
    EXPECT_EQ(o.targStat, 0);
    ExpectGood(layer.Exec({0x28, 0, 0, 0, 2, 13, 0, 0, 0, 0}, nullptr, 0));  // no blocks, no data
}

TEST_F(Drive, CapabilitiesAndErrorRecoveryPages) {
    ExpectGood(ModeSense(0x2A, 30));
    // The mode data length excludes its own two bytes: 8 header + 32 page - 2. No block
    // descriptors follow the header.
    EXPECT_EQ(Be16(&buf[0]), 8 + 32 - 2);
    EXPECT_EQ(Be16(&buf[6]), 0);
    EXPECT_EQ(buf[8], 0x2A);
    EXPECT_EQ(buf[9], 30);
    EXPECT_EQ(buf[8 + 5], 0x07);
    EXPECT_EQ(Be16(&buf[8 + 14]), 8467);  // 48x
    EXPECT_EQ(buf[30], 0xEE);             // cut at the allocation length
    // Error recovery page: page length 0x0A, and the retry count in page byte 3 (buf[11]) defaults
    // to 9.
    ExpectGood(ModeSense(0x01, 20));
    EXPECT_EQ(Be16(&buf[0]), 18);
    EXPECT_EQ(buf[8], 0x01);
    EXPECT_EQ(buf[9], 0x0A);
    EXPECT_EQ(buf[11], 9);
    ExpectGood(ModeSense(0x41, 20));  // changeable values: the retry count
    EXPECT_EQ(buf[11], 0xFF);
    // All pages come in page-code order: the 12-byte page 0x01 at byte 8, then 0x2A at byte 20.
    ExpectGood(ModeSense(0x3F, 60));  // all pages
    EXPECT_EQ(buf[8], 0x01);
    EXPECT_EQ(buf[20], 0x2A);
}

TEST_F(Drive, ModeSelectSetsTheRetryCount) {
    ExpectGood(ModeSense(0x01, 20));
    // The 20 bytes just read are a complete parameter list, header included, to send back.
    std::vector<std::uint8_t> page(buf.begin(), buf.begin() + 20);
    page[11] = 5;
    ExpectGood(ModeSelect(page));
    ExpectGood(ModeSense(0x01, 20));
    EXPECT_EQ(buf[11], 5);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        std::uint8_t pf, asc;
    };
    std::vector<std::uint8_t> shortList(page.begin(), page.begin() + 15);
    std::vector<std::uint8_t> otherPage = page;
    otherPage[8] = 0x2A;
    std::vector<std::uint8_t> longPage = page;
    longPage[9] = 0x0B;
    longPage.push_back(0);
    // A list shorter than header plus page is a parameter list length error (0x1A); a wrong page
    // or page length an invalid field in the parameter list (0x26); a missing PF bit or the save
    // bit (0x01) an invalid field in the command block (0x24).
    for (const Case& c : {Case{"page cut short", shortList, 0x10, 0x1A}, Case{"another page", otherPage, 0x10, 0x26},
                          Case{"wrong page length", longPage, 0x10, 0x26}, Case{"no PF bit", page, 0x00, 0x24},
                          Case{"save pages", page, 0x11, 0x24}}) {
        Outcome o = ModeSelect(c.data, c.pf);
        EXPECT_EQ(o.status, aspi::SS_ERR) << c.what;
        EXPECT_EQ(o.key(), 5) << c.what;
        EXPECT_EQ(o.asc(), c.asc) << c.what;
    }
    // None of the refused selections changed the count set above.
    ExpectGood(ModeSense(0x01, 20));
    EXPECT_EQ(buf[11], 5);
}

TEST_F(Drive, SetCdSpeedTakesTheNearestSpeedAtOrBelow) {
    struct Case {
        std::uint16_t asked, taken;
    };
    // The speed taken is the highest supported one not above the request, and the lowest when the
    // request is below all of them (530 gives 706); 0xFFFF and larger values give the maximum.
    for (Case c : {Case{0xFFFF, 8467}, Case{706, 706}, Case{8296, 7056}, Case{530, 706}, Case{2824, 2822},
                   Case{17650, 8467}, Case{1410, 706}, Case{1411, 1411}}) {
        ExpectGood(SetSpeed(c.asked));
        EXPECT_EQ(CurrentSpeed(), c.taken) << c.asked;
    }
}

TEST_F(Drive, TrayOpenAndLoad) {
    // LoEj without Start ejects; the tray stays open until the load below.
    ExpectGood(layer.Exec({0x1B, 0, 0, 0, 0x02, 0}));  // eject
    // Not ready, medium not present with the tray open, for both TEST UNIT READY and reads.
    ExpectSense(layer.Exec({0x00, 0, 0, 0, 0, 0}), 2, 0x3A, 0x02);
    ExpectSense(Read10(525, 1), 2, 0x3A, 0x02);
    ExpectGood(ModeSense(0x2A, 30));                   // the drive itself still answers
    ExpectGood(layer.Exec({0x1B, 0, 0, 0, 0x03, 0}));  // load
    ExpectGood(layer.Exec({0x00, 0, 0, 0, 0, 0}));
}

}  // namespace

// Drive profiles: every property and fault one can give a drive, each as a
// case of a table run against the Orvex-style fixture disc.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "aspi/cd.h"
#include "tests/virtual/fixtures.h"
#include "tests/virtual/layer_client.h"

namespace {

using vtest::Be16;
using vtest::Outcome;

// Bench pairs the Layer under test with one shared reply buffer of 63504 bytes, which is 27 ×
// 2352, so one READ CD of 27 raw frames fits exactly. The buffer starts as 0xEE so a check can
// tell bytes a command wrote from bytes it left alone. Every helper below writes into this same
// buffer, so each reply overwrites the one before.
struct Bench {
    vtest::Layer& layer;
    std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(63504, 0xEE);

    // TEST UNIT READY: a six-byte CDB with no data phase.
    Outcome Tur() { return layer.Exec({0x00, 0, 0, 0, 0, 0}); }
    // READ(10) puts only the low 16 bits of the LBA into CDB bytes 4-5 and the count into byte 8,
    // so LBAs above 65535 and more than 255 blocks cannot be asked for. The buffer length passed
    // is always the whole 63504, whatever the count.
    Outcome Read10(std::uint16_t lba, std::uint8_t count) {
        return layer.Exec({0x28, 0, 0, 0, std::uint8_t(lba >> 8), std::uint8_t(lba), 0, 0, count, 0}, buf.data(),
                          63504);
    }
    // READ CD with expected sector type 0 (any) and byte 9 = 0xF8 (sync, all headers, user data
    // and EDC/ECC), so each sector returns as a full 2352-byte frame.
    Outcome ReadCd(std::uint16_t lba, std::uint8_t count) {
        return layer.Exec({0xBE, 0, 0, 0, std::uint8_t(lba >> 8), std::uint8_t(lba), 0, 0, count, 0xF8, 0, 0},
                          buf.data(), 63504);
    }
    // CD-DA with the 294 bytes of C2 error pointers after each sector.
    Outcome ReadCdC2(std::uint16_t lba, std::uint8_t count) {
        // Byte 1 = 0x04 limits the read to CD-DA sectors; byte 9 = 0xFA is the full frame of 0xF8
        // plus C2 error field 01b.
        return layer.Exec({0xBE, 0x04, 0, 0, std::uint8_t(lba >> 8), std::uint8_t(lba), 0, 0, count, 0xFA, 0, 0},
                          buf.data(), 63504);
    }
    // READ TOC with the MSF bit clear, so addresses come as LBAs. The format goes into byte 2 and
    // the allocation length 0xF810 into bytes 7-8; 0xF810 is 63504, the size of the buffer.
    Outcome Toc(std::uint8_t format) {
        return layer.Exec({0x43, 0, format, 0, 0, 0, 0, 0xF8, 0x10, 0}, buf.data(), 63504);
    }
    // MODE SENSE(10) with page control 0 (current values) unless the caller puts other bits into
    // `page`. A `dbd` of 0x08 sets the DBD bit in byte 1. Both the allocation length and the
    // buffer are 60 bytes.
    Outcome Sense(std::uint8_t page, std::uint8_t dbd = 0) {
        return layer.Exec({0x5A, dbd, page, 0, 0, 0, 0, 0, 60, 0}, buf.data(), 60);
    }
    // MODE SELECT(10) with the PF bit (0x10). The parameter list length goes into one byte, so
    // data longer than 255 bytes would be cut in the CDB. The data is sent from the by-value copy
    // `data` with the direction set to out.
    Outcome Select(std::vector<std::uint8_t> data) {
        return layer.Exec({0x55, 0x10, 0, 0, 0, 0, 0, 0, std::uint8_t(data.size()), 0}, data.data(),
                          std::uint32_t(data.size()), 0, aspi::SRB_DIR_OUT | aspi::SRB_EVENT_NOTIFY);
    }
    // SET CD SPEED: the read speed in kB/s goes into bytes 2-3, and the write speed 0xFFFF (bytes
    // 4-5) asks for the maximum.
    Outcome Speed(std::uint16_t kbs) {
        return layer.Exec({0xBB, 0, std::uint8_t(kbs >> 8), std::uint8_t(kbs), 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
    }
};

// Checks only the ASPI status, not the sense data or the target status.
void Good(const Outcome& o) { EXPECT_EQ(o.status, aspi::SS_COMP); }
// A refusal must be a CHECK CONDITION carrying exactly this sense key, ASC and ASCQ.
void Fails(const Outcome& o, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    EXPECT_EQ(o.status, aspi::SS_ERR);
    EXPECT_EQ(o.targStat, aspi::STATUS_CHKCOND);
    EXPECT_EQ(o.key(), key);
    EXPECT_EQ(o.asc(), asc);
    EXPECT_EQ(o.ascq(), ascq);
}

// `profile` is the text written as A.drive beside the fixture disc before the Layer is built.
// `name` becomes the gtest parameter name, so each one must be unique and contain only letters,
// digits or underscores.
struct ProfileCase {
    const char* name;
    const char* profile;
    std::function<void(Bench&)> check;
};

// A function-local static, built once, so the parameter range and the name generator both index
// the same vector.
const std::vector<ProfileCase>& Cases() {
    static const std::vector<ProfileCase> cases = {
        {"Identification", "vendor = PIONEER\nproduct = DVD-RW  DVR-111D\nrevision = 1.29\n",
         [](Bench& b) {
             // INQUIRY bytes 8-35 hold vendor (8), product (16) and revision (4) back to back, so
             // the 7-letter vendor shows padded with one space.
             Good(b.layer.Exec({0x12, 0, 0, 0, 36, 0}, b.buf.data(), 36));
             EXPECT_EQ(std::string(reinterpret_cast<char*>(&b.buf[8]), 28), "PIONEER DVD-RW  DVR-111D1.29");
         }},
        {"CapabilityBits", "capabilities = 0x01\n",
         [](Bench& b) {
             // With no block descriptor, the 8-byte MODE SENSE(10) header sits right before page
             // 0x2A, so byte 8 + 5 is the page's byte 5. The profile value replaces the whole
             // byte, leaving only bit 0 set.
             Good(b.Sense(0x2A));
             EXPECT_EQ(b.buf[8 + 5], 0x01);
             // Without R-W reading, READ CD of raw P-W or R-W is refused; formatted Q still answers.
             Fails(b.layer.Exec({0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xF8, 0x01, 0}, b.buf.data(), 63504), 5, 0x24, 0x00);
             // Byte 10 selects the sub-channel: 0x01 is raw P-W and 0x04 is R-W, both refused here
             // with 5/24/00.
             Fails(b.layer.Exec({0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xF8, 0x04, 0}, b.buf.data(), 63504), 5, 0x24, 0x00);
             // 0x02 is formatted Q, which still succeeds.
             Good(b.layer.Exec({0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xF8, 0x02, 0}, b.buf.data(), 63504));
         }},
        {"SpeedsAndCurrentSpeed", "speeds = 8 24 16  # any order\nspeed = 16\n",
         [](Bench& b) {
             Good(b.Sense(0x2A));
             // Page 0x2A bytes 14-15 hold the current read speed and bytes 8-9 the maximum, in
             // kB/s at 176.4 per 1x. So 16x gives 2822 and 24x gives 4234, both rounded.
             EXPECT_EQ(Be16(&b.buf[8 + 14]), 2822);
             EXPECT_EQ(Be16(&b.buf[8 + 8]), 4234);  // the maximum: 24x
             // 0xFFFF asks for the fastest speed, so the current speed becomes the 24x maximum.
             Good(b.Speed(0xFFFF));
             Good(b.Sense(0x2A));
             EXPECT_EQ(Be16(&b.buf[8 + 14]), 4234);
             // 706 kB/s is 4x, slower than every listed speed, so the drive settles on 8x and
             // reports 1411.
             Good(b.Speed(706));
             Good(b.Sense(0x2A));
             EXPECT_EQ(Be16(&b.buf[8 + 14]), 1411);  // below the slowest: the slowest
         }},
        {"RetryCountThatCannotBeChanged", "retry-count = 3\nretry-select = no\n",
         [](Bench& b) {
             // Page 0x01 starts at byte 8, so buf[11] is its byte 3, the read retry count. The 20
             // bytes copied are the 8-byte header plus the 12-byte page.
             Good(b.Sense(0x01));
             EXPECT_EQ(b.buf[11], 3);
             std::vector<std::uint8_t> page(b.buf.begin(), b.buf.begin() + 20);
             page[11] = 5;
             // Any other retry count is refused with 5/26/00 (invalid field in parameter list).
             // Sending back the unchanged value is accepted.
             Fails(b.Select(page), 5, 0x26, 0x00);
             page[11] = 3;
             Good(b.Select(page));
             // 0x41 is page 0x01 with page control 01b (changeable values). A zero retry-count
             // byte says the field cannot be changed.
             Good(b.Sense(0x41));
             EXPECT_EQ(b.buf[11], 0x00);
         }},
        {"BlockDescriptor", "block-descriptor = yes\n",
         [](Bench& b) {
             // Header bytes 6-7 give the block descriptor length, 8 bytes. The descriptor fills
             // buffer bytes 8-15, and its bytes 5-7 carry the block length 0x000800.
             Good(b.Sense(0x01));
             EXPECT_EQ(Be16(&b.buf[6]), 8);
             EXPECT_EQ(b.buf[8 + 8], 0x01);  // the page follows the descriptor
             EXPECT_EQ(b.buf[8 + 7], 0x00);  // block length 2048
             EXPECT_EQ(b.buf[8 + 6], 0x08);
             // MODE SELECT data of page length + 10 bytes no longer holds the page.
             std::vector<std::uint8_t> cut(b.buf.begin(), b.buf.begin() + 20);
             // 20 bytes are the header, the descriptor and only 4 bytes of the 12-byte page, so
             // MODE SELECT is refused with 5/1A/00 (parameter list length error).
             Fails(b.Select(cut), 5, 0x1A, 0x00);
             Good(b.Sense(0x01, 0x08));  // DBD: no descriptor
             EXPECT_EQ(Be16(&b.buf[6]), 0);
             EXPECT_EQ(b.buf[8], 0x01);
         }},
        {"BecomingReady", "tur = 3*2/04/01 ready\n",
         [](Bench& b) {
             // "3*2/04/01 ready": the first three TEST UNIT READYs report not ready (becoming
             // ready), and every one after that passes.
             for (int i = 0; i < 3; ++i) Fails(b.Tur(), 2, 0x04, 0x01);
             Good(b.Tur());
             Good(b.Tur());
         }},
        {"MediumCommandsWaitForReadiness", "tur = 2*2/04/01 ready\n",
         [](Bench& b) {
             // While the not-ready answers last, medium commands get the same 2/04/01 sense as
             // TEST UNIT READY.
             Fails(b.Toc(0), 2, 0x04, 0x01);
             Fails(b.Read10(525, 1), 2, 0x04, 0x01);
             Good(b.Sense(0x2A));                           // the drive answers for itself
             // START STOP UNIT with byte 4 = 0x03 sets the Start and LoEj bits.
             Good(b.layer.Exec({0x1B, 0, 0, 0, 0x03, 0}));  // spinning up waits until ready
             Good(b.Tur());
             Good(b.Toc(0));
         }},
        {"NoDisc", "tur = 2/3A/00\n",
         [](Bench& b) {
             // A sense with no count and no "ready" repeats forever: every TEST UNIT READY reports
             // no medium (2/3A/00), and so do START, READ and READ TOC.
             for (int i = 0; i < 3; ++i) Fails(b.Tur(), 2, 0x3A, 0x00);
             Fails(b.layer.Exec({0x1B, 0, 0, 0, 0x03, 0}), 2, 0x3A, 0x00);
             Fails(b.Read10(525, 1), 2, 0x3A, 0x00);
             Fails(b.Toc(0), 2, 0x3A, 0x00);
             // INQUIRY does not need a disc and still completes.
             Good(b.layer.Exec({0x12, 0, 0, 0, 36, 0}, b.buf.data(), 36));
         }},
        {"ReadErrorOnARange", "read-error = 530-532 3/11/00\n",
         [](Bench& b) {
             // The range is inclusive, 530 to 532. A READ(10) of 525-534 fails as a whole, and
             // READ CD of 532 fails because the last LBA is inside the range.
             Fails(b.Read10(525, 10), 3, 0x11, 0x00);
             Fails(b.ReadCd(532, 1), 3, 0x11, 0x00);
             // READ HEADER at LBA 0x0212 = 530 also hits the faulty range.
             Fails(b.layer.Exec({0x44, 0, 0, 0, 2, 0x12, 0, 0, 8, 0}, b.buf.data(), 8), 3, 0x11, 0x00);
             // 525-529 and 533-559 lie on either side of the range and read well.
             Good(b.Read10(525, 5));
             Good(b.Read10(533, 27));
             Fails(b.Read10(530, 1), 3, 0x11, 0x00);  // every time
         }},
        {"ReadErrorThatClearsOnRetry", "read-error = 600 4/44/00 x2\n",
         [](Bench& b) {
             // "x2": the first two reads that touch sector 600 fail with 4/44/00, whatever the
             // command, and the third succeeds.
             Fails(b.Read10(590, 27), 4, 0x44, 0x00);
             Fails(b.ReadCd(600, 1), 4, 0x44, 0x00);
             Good(b.Read10(590, 27));
         }},
        {"CacheAnswersARepeatedReadErrorsAndAll", "cache = 64\nread-error = 100 3/11/05 x1\n",
         [](Bench& b) {
             // Page 0x2A bytes 12-13 hold the buffer size in KB.
             Good(b.Sense(0x2A));
             EXPECT_EQ(Be16(&b.buf[8 + 12]), 64);  // the buffer size reported is the cache's
             // The first read reaches the disc, spends the rule's one failure, and the cache keeps
             // the failed result.
             Fails(b.ReadCd(100, 1), 3, 0x11, 0x05);
             Fails(b.ReadCd(100, 1), 3, 0x11, 0x05);  // from the cache: the rule's one failure is spent
             // 64 KB hold 27 whole frames: 26 others keep sector 100 in, the 27th pushes it out.
             Good(b.ReadCd(200, 26));
             Fails(b.ReadCd(100, 1), 3, 0x11, 0x05);
             Good(b.ReadCd(200, 26));  // cached ones push nothing out
             // 27 new sectors (300-326) fill the whole cache, so sector 100 is dropped and the
             // next read of it reaches the disc, where the spent rule no longer fails.
             Good(b.ReadCd(300, 27));
             Good(b.ReadCd(100, 1));
         }},
        {"BufferSizeWithoutACache", "read-error = 100 3/11/05 x1\n",
         [](Bench& b) {
             Good(b.Sense(0x2A));
             // With no cache, the reported buffer size is 2048.
             EXPECT_EQ(Be16(&b.buf[8 + 12]), 2048);
             Fails(b.ReadCd(100, 1), 3, 0x11, 0x05);
             Good(b.ReadCd(100, 1));  // nothing kept: the second read reaches the disc
         }},
        {"CacheOfNoSize", "cache = 0\n",
         [](Bench& b) {
             Good(b.Sense(0x2A));
             // An explicit zero-size cache reports a buffer size of 0.
             EXPECT_EQ(Be16(&b.buf[8 + 12]), 0);
         }},
        {"C2ErrorPointers", "c2 = yes\nc2-error = 10 x2\n",
         [](Bench& b) {
             // "c2 = yes" adds bit 0x10 (C2 pointers) to page byte 5. "c2-error = 10 x2" damages
             // the first two reads of sector 10.
             Good(b.Sense(0x2A));
             EXPECT_EQ(b.buf[8 + 5], 0x17);  // the default bits and C2 pointers
             // Each CD-DA sector comes back as 2352 bytes of audio followed by 294 bytes of C2
             // pointers, one bit per audio byte (2352 / 8 = 294).
             constexpr std::size_t kStride = 2352 + 294;
             Good(b.ReadCdC2(9, 2));
             std::vector<std::uint8_t> damaged(b.buf.begin(), b.buf.begin() + 2 * kStride);
             // The second damaged read must match the first byte for byte, so the damage is the
             // same on each read that carries it.
             Good(b.ReadCdC2(10, 1));  // the second read is still damaged
             EXPECT_TRUE(std::equal(b.buf.begin(), b.buf.begin() + kStride, damaged.begin() + kStride));
             // The third read of sector 10 is past the x2 count and comes back clean; it serves as
             // the reference.
             Good(b.ReadCdC2(9, 2));
             const std::uint8_t* clean = b.buf.data();
             // Sector 9 reads the same each time, with no pointer set.
             EXPECT_TRUE(std::equal(clean, clean + kStride, damaged.begin()));
             EXPECT_TRUE(std::all_of(clean + 2352, clean + kStride, [](std::uint8_t v) { return v == 0; }));
             // Sector 10: exactly the bytes that differ from the clean read are flagged.
             std::size_t changed = 0, flagged = 0;
             for (std::size_t i = 0; i < 2352; ++i) {
                 const bool differs = damaged[kStride + i] != clean[kStride + i];
                 // Pointers run most significant bit first: byte i / 8 of the C2 field, bit 7 - i
                 // % 8. For example, audio byte 9 maps to bit 6 of pointer byte 1.
                 const bool pointer = (damaged[kStride + 2352 + i / 8] >> (7 - i % 8)) & 1;
                 EXPECT_EQ(differs, pointer) << i;
                 changed += differs;
                 flagged += pointer;
             }
             EXPECT_GT(changed, 0u);
             EXPECT_EQ(flagged, changed);
             EXPECT_TRUE(
                 std::all_of(clean + kStride + 2352, clean + 2 * kStride, [](std::uint8_t v) { return v == 0; }));
         }},
        {"SlowSectors", "slow = 100-101 400\n",
         [](Bench& b) {
             // A READ CD of 90-100 includes slow sector 100 and must take at least the 400 ms of
             // the profile.
             auto start = std::chrono::steady_clock::now();
             Good(b.ReadCd(90, 11));
             EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
             start = std::chrono::steady_clock::now();
             // 102-128 touches no slow sector and must finish well under 400 ms; the 300 ms bound
             // leaves room for timing noise.
             Good(b.ReadCd(102, 27));
             EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
         }},
        {"ReadHeaderUnsupported", "read-header = no\n",
         [](Bench& b) {
             // READ HEADER at LBA 0x020D = 525 is refused as an invalid opcode (5/20/00), while
             // READ CD of the same sector still works.
             Fails(b.layer.Exec({0x44, 0, 0, 0, 2, 13, 0, 0, 8, 0}, b.buf.data(), 8), 5, 0x20, 0x00);
             Good(b.ReadCd(525, 1));
         }},
        {"NonCdMedium", "medium = dvd\n",
         [](Bench& b) {
             // With a DVD medium, TOC format 2 (full TOC) is refused with 5/24/00, and format 0
             // still answers.
             Fails(b.Toc(2), 5, 0x24, 0x00);
             Good(b.Toc(0));
         }},
        {"NoCdText", "cd-text = none\n",
         [](Bench& b) {
             // The data length counts the bytes after the length field, so 2 means a bare 4-byte
             // header with no CD-TEXT packs.
             Good(b.Toc(5));
             EXPECT_EQ(Be16(&b.buf[0]), 2);
         }},
        {"CdTextUnsupported", "cd-text = unsupported\n", [](Bench& b) { Fails(b.Toc(5), 5, 0x24, 0x00); }},
        {"LateAnswer", "late = READ_TOC 300\n",
         [](Bench& b) {
             // Fill builds the SRB without sending it. Send returns SS_PENDING, and completion
             // comes only through WaitEvent. The allocation length 0x0324 is 804.
             aspi::SRB_ExecSCSICmd srb;
             b.layer.Fill(srb, {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, b.buf.data(), 804);
             auto start = std::chrono::steady_clock::now();
             ASSERT_EQ(b.layer.Send(&srb), aspi::SS_PENDING);
             EXPECT_EQ(srb.SRB_Status, aspi::SS_PENDING);
             // Nothing is posted within 100 ms, which is before the 300 ms delay ends.
             EXPECT_FALSE(b.layer.WaitEvent(100));
             ASSERT_TRUE(b.layer.WaitEvent(3000));
             // 290 ms rather than 300 leaves a little slack for clock granularity.
             EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
             EXPECT_EQ(srb.SRB_Status, aspi::SS_COMP);
             // Byte 3 of a format 0 TOC is the last track number, 3 on this disc.
             EXPECT_EQ(b.buf[3], 3);  // the TOC did arrive
             Good(b.Tur());
         }},
        {"LateAnswerAbortedFirst", "late = TEST_UNIT_READY 200 x1\n",
         [](Bench& b) {
             // "x1" makes only the first TEST UNIT READY late by 200 ms. Aborting it while pending
             // succeeds, marks the SRB SS_ABORTED and posts the event at once.
             aspi::SRB_ExecSCSICmd srb;
             b.layer.Fill(srb, {0x00, 0, 0, 0, 0, 0}, nullptr, 0);
             ASSERT_EQ(b.layer.Send(&srb), aspi::SS_PENDING);
             EXPECT_EQ(b.layer.Abort(srb), aspi::SS_COMP);
             EXPECT_EQ(srb.SRB_Status, aspi::SS_ABORTED);
             EXPECT_TRUE(b.layer.WaitEvent(0));  // an aborted request is posted at once
             // After the abort the SRB is filled with 0x5A, and the wait of 350 ms outlasts the
             // 200 ms delay. No second event and an untouched status show that the late completion
             // never writes to an aborted SRB.
             std::memset(&srb, 0x5A, sizeof srb);
             std::this_thread::sleep_for(std::chrono::milliseconds(350));
             EXPECT_FALSE(b.layer.WaitEvent(0));
             EXPECT_EQ(srb.SRB_Status, 0x5A);  // the layer kept its hands off
             Good(b.Tur());                    // only the first one was late
         }},
        {"NeverAnswers", "never = 0x00\n",
         [](Bench& b) {
             // "never = 0x00" makes TEST UNIT READY never complete: it stays SS_PENDING with no
             // event until aborted.
             aspi::SRB_ExecSCSICmd srb;
             b.layer.Fill(srb, {0x00, 0, 0, 0, 0, 0}, nullptr, 0);
             ASSERT_EQ(b.layer.Send(&srb), aspi::SS_PENDING);
             EXPECT_FALSE(b.layer.WaitEvent(300));
             EXPECT_EQ(srb.SRB_Status, aspi::SS_PENDING);
             EXPECT_EQ(b.layer.Abort(srb), aspi::SS_COMP);
             EXPECT_EQ(srb.SRB_Status, aspi::SS_ABORTED);
             // Once aborted, the SRB is no longer pending, so a second abort gets SS_ABORT_FAIL.
             EXPECT_EQ(b.layer.Abort(srb), aspi::SS_ABORT_FAIL);  // nothing left to abort
             Good(b.Read10(525, 1));                              // other commands still answer
         }},
        {"ThirtyThreeDrives", "drives = 33\n",
         [](Bench& b) {
             // The ASPI support info carries SS_COMP (0x01) in the high byte and the host adapter
             // count in the low byte. 33 drives at 8 targets per adapter need 5 adapters.
             EXPECT_EQ(b.layer.SupportInfo(), 0x0105u);
             // A drive index maps to adapter index / 8 and target index % 8. Index 32 is adapter
             // 4, target 0, the last drive; index 33 is adapter 4, target 1, which has no device.
             for (int index : {0, 7, 8, 31, 32, 33}) {
                 aspi::SRB_GDEVBlock q{};
                 q.SRB_Cmd = aspi::SC_GET_DEV_TYPE;
                 q.SRB_HaId = std::uint8_t(index / 8);
                 q.SRB_Target = std::uint8_t(index % 8);
                 b.layer.Send(&q);
                 EXPECT_EQ(q.SRB_Status, index < 33 ? aspi::SS_COMP : aspi::SS_NO_DEVICE) << index;
             }
             // The fourth Exec argument picks the drive, so the last of the 33 drives answers READ
             // TOC.
             EXPECT_EQ(b.layer.Exec({0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, b.buf.data(), 804, 32).status,
                       aspi::SS_COMP);
             EXPECT_EQ(b.buf[3], 3);
         }},
        // A read cut short: what came before the sector is sent, the rest of
        // the buffer keeps what it held, and the layer says so (an underrun).
        {"ShortRead", "short-read = 530 x1\n",
         [](Bench& b) {
             // "short-read = 530 x1": a READ(10) of 525-534 stops before sector 530. It is
             // reported as SS_ERR with the data over/underrun host status and no target check
             // condition.
             const Outcome cut = b.Read10(525, 10);
             EXPECT_EQ(cut.status, aspi::SS_ERR);
             EXPECT_EQ(cut.haStat, aspi::HASTAT_DO_DU);
             EXPECT_EQ(cut.targStat, 0);
             const std::vector<std::uint8_t> first(b.buf.begin(), b.buf.begin() + 10 * 2048);
             // Only 525-529 (5 × 2048 bytes) arrive; the rest still holds the 0xEE fill, since
             // this is the first command on the fresh buffer.
             EXPECT_TRUE(std::all_of(first.begin() + 5 * 2048, first.end(), [](std::uint8_t v) { return v == 0xEE; }));
             Good(b.Read10(525, 10));  // x1: the second read is whole
             EXPECT_TRUE(std::equal(first.begin(), first.begin() + 5 * 2048, b.buf.begin()));
             // The whole second read differs from the short one, because sectors 530-534 now hold
             // data instead of 0xEE.
             EXPECT_FALSE(std::equal(first.begin(), first.end(), b.buf.begin()));
         }},
        {"ShortReadCd", "short-read = 10\n",
         [](Bench& b) {
             // With no count, every read that includes sector 10 is cut short, whether it starts
             // before it or at it.
             EXPECT_EQ(b.ReadCd(5, 10).haStat, aspi::HASTAT_DO_DU);
             EXPECT_EQ(b.ReadCd(10, 1).haStat, aspi::HASTAT_DO_DU);  // every read that touches it
             Good(b.ReadCd(11, 5));
         }},
        // Padded with zeros from the sector on, and called good.
        {"ZeroFill", "zero-fill = 530 x1\n",
         [](Bench& b) {
             // "zero-fill = 530 x1": sectors 530-534 arrive as zeros and the command reports
             // success.
             Good(b.Read10(525, 10));
             EXPECT_TRUE(std::all_of(b.buf.begin() + 5 * 2048, b.buf.begin() + 10 * 2048,
                                     [](std::uint8_t v) { return v == 0; }));
             // Byte 20480 is the first byte past the 10 sectors asked for; it keeps the 0xEE fill
             // of the fresh buffer.
             EXPECT_EQ(b.buf[10 * 2048], 0xEE);  // nothing past what was asked for
             Good(b.Read10(525, 10));
             // Past the x1 count, sector 530 reads real data again.
             EXPECT_FALSE(std::all_of(b.buf.begin() + 5 * 2048, b.buf.begin() + 6 * 2048,
                                      [](std::uint8_t v) { return v == 0; }));
         }},
        // One byte of user data changed: READ CD sees it, READ(10) does not.
        {"EdcError", "edc-error = 530 x1\n",
         [](Bench& b) {
             // First read of 529-531 carries the one-time damage to sector 530; the second, past
             // x1, is clean.
             Good(b.ReadCd(529, 3));
             const std::vector<std::uint8_t> broken(b.buf.begin(), b.buf.begin() + 3 * 2352);
             Good(b.ReadCd(529, 3));
             std::vector<std::size_t> differ;
             for (std::size_t i = 0; i < broken.size(); ++i)
                 if (broken[i] != b.buf[i]) differ.push_back(i);
             // Only one byte differs: offset 0x100 within the second frame, that of sector 530.
             EXPECT_EQ(differ, std::vector<std::size_t>{2352 + 0x100});
             const std::uint8_t* frame = broken.data() + 2352;
             // In a Mode 1 frame the EDC covers bytes 0-2063 and is stored little-endian at
             // 2064-2067. The damaged byte lies inside that span and the stored EDC is not
             // updated, so the two no longer agree.
             EXPECT_NE(cd::SectorEdc(frame, 2064), std::uint32_t(frame[2064] | frame[2065] << 8 | frame[2066] << 16 |
                                                                 std::uint32_t(frame[2067]) << 24));
         }},
        {"RefusedCommands", "refuse = READ_CD 0x44\n",
         [](Bench& b) {
             // Commands can be refused by name or by opcode. Both are refused as invalid opcodes,
             // while commands not listed still answer.
             Fails(b.ReadCd(525, 1), 5, 0x20, 0x00);
             Fails(b.layer.Exec({0x44, 0, 0, 0, 2, 13, 0, 0, 8, 0}, b.buf.data(), 8), 5, 0x20, 0x00);
             Good(b.Read10(525, 1));
             Good(b.Toc(0));
         }},
        // The format is taken from byte 9 alone: format 2 and 5 in byte 2 get the plain TOC.
        {"TocFormatInByte9", "toc-format = byte9\n",
         [](Bench& b) {
             for (std::uint8_t format : {2, 5}) {
                 Good(b.Toc(format));
                 // Format 0 with 3 tracks gives 4 descriptors (3 tracks plus lead-out) of 8 bytes
                 // each, plus the 2 bytes after the length field: 34.
                 EXPECT_EQ(Be16(&b.buf[0]), 2 + 8 * 4) << int(format);
                 EXPECT_EQ(b.buf[2], 1);
                 EXPECT_EQ(b.buf[3], 3);
             }
             // Byte 9 = 0x80 puts 10b, format 2, in the top two bits of the control byte. The
             // allocation length is 0x0450 = 1104.
             Good(b.layer.Exec({0x43, 0, 0, 0, 0, 0, 0, 0x04, 0x50, 0x80}, b.buf.data(), 1104));
             // Full TOC descriptors are 11 bytes each, so the data length minus 2 divides by 11.
             EXPECT_EQ((Be16(&b.buf[0]) - 2) % 11, 0);  // format 2 in byte 9: the full TOC
         }},
        {"CdTextWithoutCrc", "cd-text = no-crc\n",
         [](Bench& b) {
             Good(b.Toc(5));
             // CD-TEXT packs are 18 bytes each after the 4-byte header, with the CRC in pack bytes
             // 16-17.
             const std::size_t packs = (Be16(&b.buf[0]) - 2) / 18;
             ASSERT_GT(packs, 3u);
             for (std::size_t k = 0; k < packs; ++k) {
                 EXPECT_EQ(b.buf[4 + 18 * k + 16], 0) << k;
                 EXPECT_EQ(b.buf[4 + 18 * k + 17], 0) << k;
             }
         }},
        {"CdTextCrcErrors", "cd-text-crc-error = 1-2\n",
         [](Bench& b) {
             Good(b.Toc(5));
             const std::size_t packs = (Be16(&b.buf[0]) - 2) / 18;
             ASSERT_GT(packs, 3u);
             for (std::size_t k = 0; k < packs; ++k) {
                 const std::uint8_t* pack = &b.buf[4 + 18 * k];
                 // The CRC covers the first 16 pack bytes and is stored big-endian in bytes 16-17.
                 // Only packs 1 and 2 (zero-based) carry a bad CRC.
                 EXPECT_EQ(cd::SubcodeCrc(pack, 16) == Be16(pack + 16), k != 1 && k != 2) << k;
             }
         }},
        {"CdTextCut", "cd-text = cut\n",
         [](Bench& b) {
             Good(b.Toc(5));
             // A remainder of 7 means the reply ends with a partial pack of 7 bytes after the
             // whole ones.
             EXPECT_EQ((Be16(&b.buf[0]) - 2) % 18, 7);
         }},
        // C2 pointers and raw P-W asked for: the frames back to back, then
        // zeros to the end of what was asked for, and no word of it.
        {"ZeroFilledExtras", "read-cd-extras = zero-fill\n",
         [](Bench& b) {
             // Each sector asks for 2352 bytes of frame, 294 bytes of C2 pointers and 96 bytes of
             // raw P-W, 2742 in all. The buffer is exactly 2 × 2742.
             constexpr std::size_t kStride = 2352 + 294 + 96;
             // Byte 9 = 0xFA asks for the frame plus C2 pointers, and byte 10 = 0x01 for raw P-W,
             // at LBA 10, count 2.
             Good(b.layer.Exec({0xBE, 0, 0, 0, 0, 10, 0, 0, 2, 0xFA, 0x01, 0}, b.buf.data(), 2 * kStride));
             const std::vector<std::uint8_t> padded(b.buf.begin(), b.buf.begin() + 2 * kStride);
             Good(b.ReadCd(10, 2));
             // The two frames come first, packed without the extras between them, and match a
             // plain READ CD of the same sectors.
             EXPECT_TRUE(std::equal(b.buf.begin(), b.buf.begin() + 2 * 2352, padded.begin()));
             EXPECT_TRUE(std::all_of(padded.begin() + 2 * 2352, padded.end(), [](std::uint8_t v) { return v == 0; }));
             // The sub-channel alone is sent as asked.
             Good(b.layer.Exec({0xBE, 0, 0, 0, 0, 10, 0, 0, 1, 0x00, 0x01, 0}, b.buf.data(), 96));
             // With the main channel off (byte 9 = 0), the 96 P-W bytes come back with real
             // content, not zeros.
             EXPECT_FALSE(std::all_of(b.buf.begin(), b.buf.begin() + 96, [](std::uint8_t v) { return v == 0; }));
         }},
        {"UnusableProfile", "speeds = fast\n", [](Bench& b) { Fails(b.Tur(), 2, 0x3A, 0x00); }},
    };
    // An unparseable profile ("speeds = fast") leaves the drive reporting no medium on TEST UNIT
    // READY.
    return cases;
}

// The parameter is an index into Cases().
class Profile : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Profile, ChangesTheDrive) {
    const ProfileCase& c = Cases()[GetParam()];
    // Each case gets its own scratch directory and fixture disc, so one profile cannot leak into
    // another case.
    vtest::ScratchDir dir;
    vtest::OrvexStyleDisc disc = vtest::MakeOrvexStyleDisc(dir);
    // The profile file is written before the Layer is built on the cue sheet.
    dir.Write("A.drive", c.profile);
    vtest::Layer layer(disc.cue);
    Bench bench{layer};
    c.check(bench);
}

// Runs one test per case, named by the case's name.
INSTANTIATE_TEST_SUITE_P(Faults, Profile, ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(Cases()[info.param].name);
                         });

// Two fixture discs in separate directories, only the second with a profile. Joining the cue paths
// with ':' makes them drives 0 and 1.
TEST(Profiles, EachCueSheetHasItsOwn) {
    vtest::ScratchDir one, two;
    vtest::OrvexStyleDisc a = vtest::MakeOrvexStyleDisc(one);
    vtest::OrvexStyleDisc b = vtest::MakeOrvexStyleDisc(two);
    two.Write("A.drive", "vendor = SECOND\n");
    vtest::Layer layer(a.cue + ":" + b.cue);
    std::vector<std::uint8_t> reply(36);
    ASSERT_EQ(layer.Exec({0x12, 0, 0, 0, 36, 0}, reply.data(), 36, 0).status, aspi::SS_COMP);
    // Drive 0 has no profile and reports the fixture's own vendor, padded to 8 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&reply[8]), 8), "ORVEX   ");
    ASSERT_EQ(layer.Exec({0x12, 0, 0, 0, 36, 0}, reply.data(), 36, 1).status, aspi::SS_COMP);
    // Drive 1 reports its profile's vendor, padded with spaces to 8 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&reply[8]), 8), "SECOND  ");
}

}  // namespace

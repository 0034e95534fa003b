// The check of raw data sectors: a sector as the disc holds it passes, and
// each way a drive can hand over something else fails with what it broke.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "aspi/cd.h"
#include "aspi/virtual/edc_ecc.h"
#include "disc/raw_sector.h"

namespace {

using Frame = std::array<std::uint8_t, 2352>;

constexpr std::uint32_t kLba = 3590;  // 00:49:65 with the 2-second offset: BCD and binary differ

// Computes the EDC over bytes [from, to) and stores it in the four bytes starting at to, lowest
// byte first, so callers pass to as the offset of the EDC field itself: from 16 to 2072 puts a
// Form 1 EDC at 2072 to 2075.
void PutEdc(Frame& f, std::size_t from, std::size_t to) {
    const std::uint32_t edc = cd::SectorEdc(f.data() + from, to - from);
    for (int i = 0; i < 4; ++i) f[to + i] = static_cast<std::uint8_t>(edc >> (8 * i));
}

// Fills the 2048 user bytes at offset 16 with a pattern that depends on lba, so frames built for
// neighbouring LBAs differ in data as well as in header, then lets CompleteMode1Frame build the
// rest of a frame that the check passes with no faults.
Frame Mode1(std::uint32_t lba) {
    Frame f{};
    for (std::size_t i = 0; i < 2048; ++i) f[16 + i] = static_cast<std::uint8_t>(i * 7 + lba);
    vdrive::CompleteMode1Frame(f.data(), lba);
    return f;
}

// Writes sync and a mode 2 header, an 8-byte subheader whose two copies carry submode 0x20 for
// Form 2 or 0x08 for Form 1, and patterned data from offset 24. Form 1 always gets its EDC at 2072
// over bytes 16 to 2071. Form 2 gets one at 2348 over bytes 16 to 2347 when withEdc is set;
// otherwise that field stays zero. Every byte after the EDC field stays zero.
Frame Mode2(std::uint32_t lba, bool form2, bool withEdc = true) {
    Frame f{};
    vdrive::WriteSyncAndHeader(f.data(), lba, 2);
    const std::uint8_t submode = form2 ? 0x20 : 0x08;
    const std::uint8_t subheader[8] = {0, 0, submode, 0, 0, 0, submode, 0};
    std::memcpy(f.data() + 16, subheader, sizeof subheader);
    for (std::size_t i = 24; i < (form2 ? 2348u : 2072u); ++i) f[i] = static_cast<std::uint8_t>(i * 13 + lba);
    if (form2 && withEdc) PutEdc(f, 16, 2348);
    if (!form2) PutEdc(f, 16, 2072);
    return f;
}

// One row of the table. The frame is built lazily by sector, mode and pregap are what the check is
// told about the track, and faults is the exact bit set expected back, with 0 meaning the sector
// passes.
struct Case {
    const char* name;
    std::function<Frame()> sector;
    std::uint8_t mode;  // the track's
    bool pregap;
    std::uint8_t faults;
};

class RawSectorCheck : public ::testing::TestWithParam<Case> {};

// The whole mask is compared, so a case fails on a missed fault and on an extra one alike.
TEST_P(RawSectorCheck, FindsWhatTheSectorBroke) {
    const Case& c = GetParam();
    const Frame f = c.sector();
    EXPECT_EQ(CheckRawDataSector(f.data(), kLba, c.mode, c.pregap), c.faults);
}

// The last argument turns each case's name into the test name, so names must be unique and valid
// as identifiers.
INSTANTIATE_TEST_SUITE_P(
    Sectors, RawSectorCheck,
    ::testing::Values(Case{"Mode1AsOnTheDisc", [] { return Mode1(kLba); }, 1, false, 0},
                      Case{"SyncByteChanged",
                           [] {
                               Frame f = Mode1(kLba);
                               // Byte 5 lies inside the 12-byte sync pattern, and the Mode 1 EDC
                               // also covers the sync, so both faults are expected.
                               f[5] = 0xFE;
                               return f;
                           },
                           1, false, kRawSync | kRawEdc},
                      // QEMU's ATAPI drive: the header address in binary, EDC and ECC zero.
                      Case{"AddressInBinaryAndNoEdc",
                           [] {
                               Frame f = Mode1(kLba);
                               const cd::Msf msf = cd::LbaToMsf(kLba);
                               // The address is rewritten with PutMsf, not in BCD, and the memset
                               // clears every byte from 2064 to the end of the frame, where the
                               // EDC and ECC of a Mode 1 frame lie.
                               cd::PutMsf(f.data() + 12, msf);
                               std::memset(f.data() + 2064, 0, 2352 - 2064);
                               return f;
                           },
                           1, false, kRawAddress | kRawEdc},
                      Case{"AnotherSectorsFrame", [] { return Mode1(kLba + 1); }, 1, false, kRawAddress},
                      Case{"Mode2OnAMode1Track", [] { return Mode2(kLba, false); }, 1, false, kRawMode},
                      Case{"UserDataByteChanged",
                           [] {
                               Frame f = Mode1(kLba);
                               // One flipped bit in user data leaves sync, header and mode intact,
                               // so the EDC is the one fault.
                               f[0x100] ^= 0x01;
                               return f;
                           },
                           1, false, kRawEdc},
                      Case{"AllZeros", [] { return Frame{}; }, 1, false, kRawSync | kRawAddress | kRawMode | kRawEdc},
                      Case{"AllZerosInThePregap", [] { return Frame{}; }, 1, true, 0},
                      Case{"Mode0InThePregap",
                           [] {
                               Frame f{};
                               // A mode 0 frame holds sync and header and nothing else. Inside the
                               // pregap it passes, while the same frame outside the pregap is
                               // reported with a wrong mode and a failing EDC.
                               vdrive::WriteSyncAndHeader(f.data(), kLba, 0);
                               return f;
                           },
                           1, true, 0},
                      Case{"Mode0OutsideThePregap",
                           [] {
                               Frame f{};
                               // The same frame as the pregap case; the pregap flag passed to the
                               // check is the one difference.
                               vdrive::WriteSyncAndHeader(f.data(), kLba, 0);
                               return f;
                           },
                           1, false, kRawMode | kRawEdc},
                      Case{"Mode0InThePregapAtAnotherAddress",
                           [] {
                               Frame f{};
                               // Two sectors past kLba: even when a mode 0 frame is allowed, its
                               // header address is still checked.
                               vdrive::WriteSyncAndHeader(f.data(), kLba + 2, 0);
                               return f;
                           },
                           1, true, kRawAddress},
                      Case{"Mode2Form1AsOnTheDisc", [] { return Mode2(kLba, false); }, 2, false, 0},
                      Case{"Mode2Form1DataChanged",
                           [] {
                               Frame f = Mode2(kLba, false);
                               // This bit lies inside the Form 1 data that the EDC at 2072 covers.
                               f[0x300] ^= 0x40;
                               return f;
                           },
                           2, false, kRawEdc},
                      Case{"Mode2Form2WithItsEdc", [] { return Mode2(kLba, true); }, 2, false, 0},
                      Case{"Mode2Form2WithoutEdc", [] { return Mode2(kLba, true, false); }, 2, false, 0},
                      Case{"Mode2Form2WithAWrongEdc",
                           [] {
                               Frame f = Mode2(kLba, true);
                               // The Form 2 EDC field itself is changed. A zero field passes, as
                               // the case above shows, but a nonzero field that does not match
                               // fails.
                               f[2348] ^= 0x01;
                               return f;
                           },
                           2, false, kRawEdc}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// RawFaultText lists the set faults in the order sync, address, mode, EDC, separated by commas.
// With the extra true argument it names the first set fault alone. A buffer of 8 keeps 7
// characters and the terminator.
TEST(RawFaultText, NamesEachFaultOrTheFirst) {
    char text[48];
    RawFaultText(kRawFaults, text, sizeof text);
    EXPECT_STREQ(text, "sync, address, mode, EDC");
    RawFaultText(kRawAddress | kRawEdc, text, sizeof text, true);
    EXPECT_STREQ(text, "address");
    RawFaultText(kRawEdc, text, sizeof text);
    EXPECT_STREQ(text, "EDC");
    RawFaultText(kRawFaults, text, 8);
    EXPECT_STREQ(text, "sync, a");
}

}  // namespace

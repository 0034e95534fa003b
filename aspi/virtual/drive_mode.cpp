// MODE SENSE(10) of pages 01h and 2Ah, MODE SELECT(10) of page 01h, and
// SET CD SPEED.
#include <algorithm>
#include <cstring>

#include "aspi/big_endian.h"
#include "aspi/cd.h"
#include "aspi/mmc_cdb.h"
#include "aspi/mmc_reply.h"
#include "aspi/virtual/drive.h"

namespace vdrive {
namespace {

using aspi::SRB_ExecSCSICmd;

// Bit 4 of the CD-DA capabilities byte, ORed into the profile's value when it enables C2 pointers.
constexpr std::uint8_t kC2PointersSupported = 0x10;
// What a drive without a cache of the profile's size reports: 2 MB.
constexpr std::uint16_t kDefaultBufferKb = 2048;

// The two-bit page control field from the top of the CDB's page byte.
enum PageControl : std::uint8_t { kCurrent = 0, kChangeable = 1, kDefault = 2, kSaved = 3 };

// Requires a non-empty speed list, as InitDrive does.
std::uint16_t MaxSpeedKbs(const DriveProfile& p) {
    return SpeedKbs(*std::max_element(p.speeds.begin(), p.speeds.end()));
}

std::size_t PutErrorRecoveryPage(const VirtualDrive& drive, std::uint8_t pc, std::uint8_t* out) {
    mmc::ErrorRecoveryPage page{};
    page.pageCode = cd::kErrorRecoveryPage;
    // The page length counts the bytes after the two-byte page header.
    page.pageLength = sizeof page - 2;
    // For changeable values the retry byte is a mask: FFh when MODE SELECT may set it, 0 when it
    // may not.
    if (pc == kChangeable) page.readRetryCount = drive.profile->retrySelectable ? 0xFF : 0x00;
    else page.readRetryCount = pc == kDefault ? drive.profile->retryCount : drive.retryCount;
    std::memcpy(out, &page, sizeof page);
    return sizeof page;
}

std::size_t PutCapabilitiesPage(const VirtualDrive& drive, std::uint8_t pc, std::uint8_t* out) {
    mmc::CdCapabilitiesPage page{};
    page.pageCode = cd::kCapabilitiesPage;
    page.pageLength = sizeof page - 2;
    // Changeable values leave every field zero, because none of this page can be changed.
    if (pc != kChangeable) {
        const DriveProfile& p = *drive.profile;
        // Bit 3 is set only when the profile's medium is not CD.
        page.readCapabilities = std::uint8_t(0x03 | (p.cdMedium ? 0 : 0x08));  // CD-R, CD-RW (DVD-ROM)
        page.mediaFunctions = 0x71;  // audio play, Mode 2 Form 1 and 2, multi-session
        page.cddaCapabilities = std::uint8_t(p.capabilities | (p.c2Pointers ? kC2PointersSupported : 0));
        page.mechanism = 0x29;  // tray, eject, lock
        page.audioFunctions = 0x03;
        PutBigEndian16(page.maximumReadSpeed, MaxSpeedKbs(p));
        PutBigEndian16(page.volumeLevels, 256);
        // -1 (no cache kept) reports 2048 KB; a cache of 0 KB reports 0.
        PutBigEndian16(page.bufferSize, p.cacheKb >= 0 ? std::uint16_t(p.cacheKb) : kDefaultBufferKb);
        // Current values follow SET CD SPEED and InitDrive; default values give the fastest listed
        // speed.
        PutBigEndian16(page.currentReadSpeed, pc == kDefault ? MaxSpeedKbs(p) : drive.speedKbs);
    }
    std::memcpy(out, &page, sizeof page);
    return sizeof page;
}

}  // namespace

Result ModeSense(VirtualDrive& drive, SRB_ExecSCSICmd& srb) {
    const auto cdb = CdbFrom<mmc::ModeSense10Cdb>(srb.CDBByte);
    std::uint8_t pc = cdb.pageControlCode >> 6, code = cdb.pageControlCode & 0x3F;
    // Saved values are not kept, so page control 3 is refused.
    if (pc == kSaved) return Check(cd::kSavingParametersNotSupported);
    if (code != cd::kErrorRecoveryPage && code != cd::kCapabilitiesPage && code != cd::kAllPages)
        return Check(cd::kInvalidFieldInCdb);
    // Sized for the largest reply: an 8-byte header, one block descriptor and both pages.
    std::uint8_t reply[8 + 8 + sizeof(mmc::ErrorRecoveryPage) + sizeof(mmc::CdCapabilitiesPage)] = {};
    std::size_t size = 8;
    // The DBD bit (byte 1, bit 3) lets the caller turn off a descriptor the profile would send.
    if (drive.profile->blockDescriptor && !(cdb.llbaaDbd & 0x08)) {
        mmc::BlockDescriptor bd{};
        // The descriptor's block count is the lead-out LBA, or 0 with no disc.
        PutBigEndian24(bd.numberOfBlocks, drive.disc ? drive.disc->leadout : 0);
        PutBigEndian24(bd.blockLength, cd::kUserDataSize);
        std::memcpy(reply + size, &bd, sizeof bd);
        size += sizeof bd;
        // The block descriptor length sits in header bytes 6-7.
        PutBigEndian16(reply + 6, sizeof bd);
    }
    if (code == cd::kErrorRecoveryPage || code == cd::kAllPages) size += PutErrorRecoveryPage(drive, pc, reply + size);
    if (code == cd::kCapabilitiesPage || code == cd::kAllPages) size += PutCapabilitiesPage(drive, pc, reply + size);
    // The mode data length excludes its own two bytes, so a reply of 8 + N bytes gives 6 + N.
    PutBigEndian16(reply, std::uint16_t(size - 2));
    return SendReply(srb, reply, size, GetBigEndian16(cdb.allocationLength));
}

Result ModeSelect(VirtualDrive& drive, SRB_ExecSCSICmd& srb) {
    const auto cdb = CdbFrom<mmc::ModeSelect10Cdb>(srb.CDBByte);
    // PF (bit 4) must be set and SP (bit 0) clear, since pages cannot be saved.
    if (!(cdb.pfSp & 0x10) || (cdb.pfSp & 0x01)) return Check(cd::kInvalidFieldInCdb);
    std::size_t length = GetBigEndian16(cdb.parameterListLength);
    // An empty parameter list is accepted and changes nothing.
    if (length == 0) return Good();
    if (length > srb.SRB_BufLen || srb.SRB_BufPointer == nullptr) return Overrun();
    const std::uint8_t* data = srb.SRB_BufPointer;
    // A list shorter than the 8-byte header cannot hold one.
    if (length < 8) return Check(cd::kParameterListLengthError);
    // Skips the header and any block descriptors by the block descriptor length in bytes 6-7.
    std::size_t pos = 8 + GetBigEndian16(data + 6);
    std::uint8_t retry = drive.retryCount;
    while (pos < length) {
        // Each page's 2-byte header and body must lie within the list.
        if (pos + 2 > length || pos + 2 + data[pos + 1] > length) return Check(cd::kParameterListLengthError);
        std::uint8_t code = data[pos] & 0x3F, pageLength = data[pos + 1];
        // Only the error recovery page, with its exact length, may be sent.
        if (code != cd::kErrorRecoveryPage || pageLength != sizeof(mmc::ErrorRecoveryPage) - 2)
            return Check(cd::kInvalidFieldInParameterList);
        // The read retry count is byte 3 of the page.
        retry = data[pos + 3];
        // When retries are not selectable, only the current value may be sent back.
        if (!drive.profile->retrySelectable && retry != drive.retryCount)
            return Check(cd::kInvalidFieldInParameterList);
        pos += 2 + pageLength;
    }
    // Catches a block descriptor length that points past the end of the list.
    if (pos != length) return Check(cd::kParameterListLengthError);
    // Applied only after the whole list has been checked, so a bad later page leaves the count
    // unchanged; when several pages are sent, the last one wins.
    drive.retryCount = retry;
    return Good();
}

// The drive takes the fastest speed it has at or below the one asked for,
// its slowest when asked for less, its fastest for FFFFh. Timed reads
// (read_timing.h) run at it from the next read on.
Result SetCdSpeed(VirtualDrive& drive, SRB_ExecSCSICmd& srb) {
    const auto cdb = CdbFrom<mmc::SetCdSpeedCdb>(srb.CDBByte);
    // The request is in kB/s, and each listed speed is compared after SpeedKbs.
    std::uint16_t asked = GetBigEndian16(cdb.logicalUnitReadSpeed);
    const DriveProfile& p = *drive.profile;
    std::uint16_t best = 0, slowest = 0xFFFF;
    for (std::uint16_t x : p.speeds) {
        std::uint16_t kbs = SpeedKbs(x);
        slowest = std::min(slowest, kbs);
        // Example with the default speeds: asking for 3000 kB/s picks 16x (2822), since 24x is
        // 4233.
        if (kbs <= asked && kbs > best) best = kbs;
    }
    // Nothing at or below the request: asking for 500 gives the slowest, 4x (705). FFFFh exceeds
    // every listed speed (at most 65444), so it picks the fastest.
    drive.speedKbs = best ? best : slowest;
    return Good();
}

}  // namespace vdrive

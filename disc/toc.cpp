/*
 * Reads the disc's TOC in LBA and MSF form through discCommands, converts the LBA reply's
 * big-endian start addresses in place and writes the track listing into the transfer buffer. The
 * full TOC is read afterwards and trusted only when it agrees with the converted plain TOC, so
 * ReadToc must come first. A full TOC that disagrees is replaced by an empty one-session buffer,
 * and the outcome is recorded in driveTraits.fullToc. CountFullTocDescriptors overwrites the
 * length field only after FullTocMatches, which still reads it big-endian.
 */
#include "disc/toc.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "aspi/big_endian.h"
#include "aspi/cd.h"
#include "disc/disc_commands.h"
#include "frame/console.h"
#include "frame/format.h"
#include "scsi/drive_traits.h"
#include "scsi/mmc_commands.h"

namespace {

// Appends formatted text at length; the listing of 99 tracks is far below the
// transfer buffer's size, and a smaller buffer only cuts the text.
template <typename... Args>
void Append(std::span<char> listing, std::uint32_t& length, const char* format, const Args&... args) {
    // Without this guard, subspan(length) would be asked for a start past the end of the listing.
    if (length >= listing.size()) return;
    length += static_cast<std::uint32_t>(FormatInto(listing.subspan(length), format, args...));
}

// The start address arrives big-endian; afterwards it is the LBA in host order.
std::uint32_t ConvertStartAddress(TocDescriptor& d) {
    // The raw bytes are read at the field's offset in the packed struct: 00 00 01 2C becomes LBA
    // 300.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&d) + offsetof(TocDescriptor, startAddress);
    d.startAddress = GetBigEndian32(bytes);
    return d.startAddress;
}

// The plain TOC's start of track n, or -1 when it lists no such track.
std::int64_t TocTrackStart(const TocBuffer& toc, std::uint8_t n) {
    for (std::size_t k = 0; k < kTocDescriptorCapacity; ++k) {
        const TocDescriptor& d = toc.descriptors[k];
        // The search stops at the lead-out or at any number past lastTrack, so stale descriptors
        // are never searched.
        if (d.trackNumber == kLeadOutTrackNumber || d.trackNumber > toc.lastTrack) break;
        if (d.trackNumber == n) return d.startAddress;
    }
    return -1;
}

void ReportFailedPass(std::uint8_t status) {
    ConsolePrint("Failure...\r\n");
    // statusMessage may give no text, and then only "Failure..." is printed.
    const char* text = discCommands.statusMessage(status, nullptr);
    if (text != nullptr) ConsolePrint("Error: %s\r\n", text);
}

}  // namespace

bool ConvertTocAndList(TocBuffer& toc, const TocMsfBuffer& msf, std::span<char> listing, std::uint32_t& length) {
    length = 0;
    if (!listing.empty()) listing[0] = '\0';
    std::size_t k = 0;
    // The walk follows the track numbers the descriptors give; the lead-out's 0xAA ends it once it
    // exceeds lastTrack.
    unsigned n = toc.firstTrack;
    while (n <= toc.lastTrack && k < kTocDescriptorCapacity) {
        TocDescriptor& d = toc.descriptors[k];
        const std::uint32_t lba = ConvertStartAddress(d);
        // A start beyond any disc (a wrapped or garbage address) would have
        // the rip read billions of sectors.
        if (lba > cd::kLastAddressableLba) {
            ConsolePrint("Error: Bad TOC: Track %02lu starts past 99:59:74\r\n", d.trackNumber);
            return false;
        }
        const TocMsfDescriptor& m = msf.descriptors[k];
        Append(listing, length, "Track %02lu %-5s %02lu:%02lu:%02lu LBA=%06lu\r\n", d.trackNumber,
               IsDataTrack(d) ? "Data" : "Audio", m.minutes, m.seconds, m.frames, lba);
        ++k;
        // When k reaches the capacity, n keeps its value and the loop ends on the k bound, which
        // the check below reports.
        if (k < kTocDescriptorCapacity) n = toc.descriptors[k].trackNumber;
    }
    // k equal to the capacity means 100 track descriptors and no room for a lead-out.
    if (k >= kTocDescriptorCapacity || toc.descriptors[k].trackNumber != kLeadOutTrackNumber) {
        ConsolePrint("Error: Bad TOC: The 'Lead-out' area was not detected\r\n");
        return false;
    }
    TocDescriptor& leadOut = toc.descriptors[k];
    // The lead-out is converted too, since signature matching compares it as the last address.
    const std::uint32_t lba = ConvertStartAddress(leadOut);
    if (lba > cd::kLastAddressableLba) {
        ConsolePrint("Error: Bad TOC: The 'Lead-out' area lies past 99:59:74\r\n");
        return false;
    }
    // The MSF reply is indexed by the same k, so both replies must list the descriptors in the
    // same order.
    const TocMsfDescriptor& m = msf.descriptors[k];
    Append(listing, length, "\r\nLeadout: %02lu:%02lu:%02lu\tLBA %06lu\r\n\r\n", m.minutes, m.seconds, m.frames, lba);
    return true;
}

bool ReadToc(TocBuffer& toc, std::uint32_t& listingLength) {
    ConsolePrint("Attempting to read the disc's TOC... ");
    std::uint8_t status = discCommands.readToc(kTocFormatToc, false, reinterpret_cast<std::uint8_t*>(&toc), sizeof toc);
    if (status != kStatusComplete) {
        ReportFailedPass(status);
        return false;
    }
    TocMsfBuffer msf{};
    status = discCommands.readToc(kTocFormatToc, true, reinterpret_cast<std::uint8_t*>(&msf), sizeof msf);
    if (status != kStatusComplete) {
        ReportFailedPass(status);
        return false;
    }
    ConsolePrint("OK...\r\n\r\n");
    // Later commands that fill the transfer buffer, such as readHeader in track mode analysis,
    // overwrite the listing, so it must be saved before them.
    std::span<char> listing(reinterpret_cast<char*>(discCommands.transferBuffer()), kTransferBufferSize);
    return ConvertTocAndList(toc, msf, listing, listingLength);
}

void CountFullTocDescriptors(FullTocBuffer& fullToc) {
    const std::uint16_t dataLength = GetBigEndian16(reinterpret_cast<const std::uint8_t*>(&fullToc));
    // Length 145 (2 header bytes and 13 descriptors) gives 145 / 11 = 13; the mask keeps the count
    // at 127 or less.
    fullToc.descriptorCount = static_cast<std::uint16_t>((dataLength / sizeof(mmc::FullTocDescriptor)) & 0x7F);
}

std::size_t FullTocDescriptorsHeld(const FullTocBuffer& fullToc) {
    return std::min<std::size_t>(fullToc.descriptorCount, kTocDescriptorCapacity);
}

bool FullTocMatches(const FullTocBuffer& reply, const TocBuffer& toc) {
    const std::uint32_t dataLength = GetBigEndian16(reinterpret_cast<const std::uint8_t*>(&reply));
    constexpr std::uint32_t kDescriptorSize = sizeof(mmc::FullTocDescriptor);
    // The length counts the 2 session bytes, and at least the A0h, A1h and A2h descriptors must
    // follow: 35 passes, 36 fails.
    if (dataLength < 2 + 3 * kDescriptorSize || (dataLength - 2) % kDescriptorSize != 0) return false;
    const std::size_t count = (dataLength - 2) / kDescriptorSize;
    // The reply may list more descriptors than the buffer's 100; only those held are walked.
    const std::size_t held = std::min<std::size_t>(count, kTocDescriptorCapacity);
    const std::uint8_t first = reply.firstSession;
    const std::uint8_t last = reply.lastSession;
    constexpr std::uint8_t kLastNumber = 99;
    if (first == 0 || first > last || last > kLastNumber) return false;
    // Per session: bit 0 A0h, bit 1 A1h, bit 2 A2h seen.
    std::array<std::uint8_t, kLastNumber + 1> points{};
    std::array<bool, kLastNumber + 1> listed{};
    for (std::size_t i = 0; i < held; ++i) {
        const mmc::FullTocDescriptor& d = reply.descriptors[i];
        if (d.sessionNumber < first || d.sessionNumber > last) return false;
        // Mode 5 pointers (B0h, C0h) and the like say nothing checked here.
        if ((d.adrControl >> 4) != 1) continue;
        if (d.point >= kPointFirstTrack && d.point <= kPointLeadOut) {
            // Bit = point - A0h: A0h sets 1, A1h sets 2, A2h sets 4, so a complete session holds
            // 7.
            points[d.sessionNumber] =
                static_cast<std::uint8_t>(points[d.sessionNumber] | 1 << (d.point - kPointFirstTrack));
        } else if (d.point >= 1 && d.point <= kLastNumber) {
            const std::int64_t start = TocTrackStart(toc, d.point);
            // PMIN, PSEC and PFRAME are taken as binary MSF; a track missing from the plain TOC,
            // or starting elsewhere, fails the reply.
            if (start < 0 || cd::MsfToLba({d.pmin, d.psec, d.pframe}) != start) return false;
            listed[d.point] = true;
        }
    }
    const bool whole = held == count;
    // In a cut reply only the first session must be complete, because the pointers of later ones
    // may lie past the buffer.
    for (unsigned s = first; s <= last; ++s)
        if (points[s] != 7 && (whole || s == first)) return false;
    for (std::size_t k = 0; whole && k < kTocDescriptorCapacity; ++k) {
        const TocDescriptor& d = toc.descriptors[k];
        if (d.trackNumber == kLeadOutTrackNumber || d.trackNumber > toc.lastTrack) break;
        // A plain TOC track numbered above 99 cannot be in listed and fails the reply.
        if (d.trackNumber > kLastNumber || !listed[d.trackNumber]) return false;
    }
    return true;
}

std::uint8_t ReadFullToc(FullTocBuffer& fullToc, const TocBuffer& toc) {
    ConsolePrint("Now reading full TOC... ");
    const std::uint8_t status =
        discCommands.readToc(kTocFormatFullToc, false, reinterpret_cast<std::uint8_t*>(&fullToc), sizeof fullToc);
    if (status != kStatusComplete) {
        ConsolePrint("Failure...\r\n");
        // The status is returned unchanged, so the caller can report the failure with senseInfo.
        driveTraits.fullToc = ReplyCheck::Failed;
        return status;
    }
    // Some drives read the format from where older ATAPI drives kept it and
    // answer with the plain TOC: the disc is then taken as one session.
    if (!FullTocMatches(fullToc, toc)) {
        ConsolePrint("Failure...\r\n");
        ConsolePrint("Notice: The drive's full TOC is not usable; the disc is taken as one session\r\n\r\n");
        // A zero descriptorCount makes FullTocDescriptorsHeld give 0, so walks of this buffer
        // visit nothing.
        fullToc = FullTocBuffer{};
        fullToc.firstSession = 1;
        fullToc.lastSession = 1;
        driveTraits.fullToc = ReplyCheck::NotUsable;
        return status;
    }
    CountFullTocDescriptors(fullToc);
    driveTraits.fullToc = ReplyCheck::Used;
    ConsolePrint("OK...\r\n\r\n");
    return status;
}

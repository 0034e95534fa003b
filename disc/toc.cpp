#include "disc/toc.h"

#include <algorithm>
#include <cstddef>

#include "aspi/big_endian.h"
#include "aspi/cd.h"
#include "disc/disc_commands.h"
#include "frame/console.h"
#include "frame/format.h"
#include "scsi/mmc_commands.h"

namespace {

// Appends formatted text at length; the listing of 99 tracks is far below the
// transfer buffer's size, and a smaller buffer only cuts the text.
template <typename... Args>
void Append(std::span<char> listing, std::uint32_t& length, const char* format, const Args&... args) {
    if (length >= listing.size()) return;
    length += static_cast<std::uint32_t>(FormatInto(listing.subspan(length), format, args...));
}

// The start address arrives big-endian; afterwards it is the LBA in host order.
std::uint32_t ConvertStartAddress(TocDescriptor& d) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&d) + offsetof(TocDescriptor, startAddress);
    d.startAddress = GetBigEndian32(bytes);
    return d.startAddress;
}

void ReportFailedPass(std::uint8_t status) {
    ConsolePrint("Failure...\r\n");
    const char* text = discCommands.statusMessage(status, nullptr);
    if (text != nullptr) ConsolePrint("Error: %s\r\n", text);
}

}  // namespace

bool ConvertTocAndList(TocBuffer& toc, const TocMsfBuffer& msf, std::span<char> listing, std::uint32_t& length) {
    length = 0;
    if (!listing.empty()) listing[0] = '\0';
    std::size_t k = 0;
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
        if (k < kTocDescriptorCapacity) n = toc.descriptors[k].trackNumber;
    }
    if (k >= kTocDescriptorCapacity || toc.descriptors[k].trackNumber != kLeadOutTrackNumber) {
        ConsolePrint("Error: Bad TOC: The 'Lead-out' area was not detected\r\n");
        return false;
    }
    TocDescriptor& leadOut = toc.descriptors[k];
    const std::uint32_t lba = ConvertStartAddress(leadOut);
    if (lba > cd::kLastAddressableLba) {
        ConsolePrint("Error: Bad TOC: The 'Lead-out' area lies past 99:59:74\r\n");
        return false;
    }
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
    std::span<char> listing(reinterpret_cast<char*>(discCommands.transferBuffer()), kTransferBufferSize);
    return ConvertTocAndList(toc, msf, listing, listingLength);
}

void CountFullTocDescriptors(FullTocBuffer& fullToc) {
    const std::uint16_t dataLength = GetBigEndian16(reinterpret_cast<const std::uint8_t*>(&fullToc));
    fullToc.descriptorCount = static_cast<std::uint16_t>((dataLength / sizeof(mmc::FullTocDescriptor)) & 0x7F);
}

std::size_t FullTocDescriptorsHeld(const FullTocBuffer& fullToc) {
    return std::min<std::size_t>(fullToc.descriptorCount, kTocDescriptorCapacity);
}

std::uint8_t ReadFullToc(FullTocBuffer& fullToc) {
    ConsolePrint("Now reading full TOC... ");
    const std::uint8_t status =
        discCommands.readToc(kTocFormatFullToc, false, reinterpret_cast<std::uint8_t*>(&fullToc), sizeof fullToc);
    if (status != kStatusComplete) {
        ConsolePrint("Failure...\r\n");
        return status;
    }
    CountFullTocDescriptors(fullToc);
    ConsolePrint("OK...\r\n\r\n");
    return status;
}

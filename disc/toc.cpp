#include "disc/toc.h"

#include <algorithm>

#include "disc/big_endian.h"
#include "disc/disc_commands.h"
#include "frame/console.h"
#include "frame/format.h"

namespace {

constexpr std::uint8_t kTocFormatTracks = 0;
constexpr std::uint8_t kTocFormatFull = 2;

// Appends formatted text at length; the listing of 99 tracks is far below the
// transfer buffer's size, and a smaller buffer only cuts the text.
template <typename... Args>
void Append(std::span<char> listing, std::uint32_t& length, const char* format, const Args&... args) {
    if (length >= listing.size()) return;
    length += static_cast<std::uint32_t>(FormatInto(listing.subspan(length), format, args...));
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
        const std::uint32_t lba = BigEndianToHost32(d.startAddress);
        d.startAddress = lba;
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
    const std::uint32_t lba = BigEndianToHost32(leadOut.startAddress);
    leadOut.startAddress = lba;
    const TocMsfDescriptor& m = msf.descriptors[k];
    Append(listing, length, "\r\nLeadout: %02lu:%02lu:%02lu\tLBA %06lu\r\n\r\n", m.minutes, m.seconds, m.frames, lba);
    return true;
}

bool ReadToc(TocBuffer& toc, std::uint32_t& listingLength) {
    ConsolePrint("Attempting to read the disc's TOC... ");
    std::uint8_t status = discCommands.readToc(kTocFormatTracks, false, reinterpret_cast<std::uint8_t*>(&toc), sizeof toc);
    if (status != kStatusComplete) {
        ReportFailedPass(status);
        return false;
    }
    TocMsfBuffer msf{};
    status = discCommands.readToc(kTocFormatTracks, true, reinterpret_cast<std::uint8_t*>(&msf), sizeof msf);
    if (status != kStatusComplete) {
        ReportFailedPass(status);
        return false;
    }
    ConsolePrint("OK...\r\n\r\n");
    std::span<char> listing(reinterpret_cast<char*>(discCommands.transferBuffer()), kDiscTransferBufferSize);
    return ConvertTocAndList(toc, msf, listing, listingLength);
}

void CountFullTocDescriptors(FullTocBuffer& fullToc) {
    std::uint8_t raw[2];
    static_assert(sizeof raw == sizeof fullToc.descriptorCount);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&fullToc);
    raw[0] = bytes[0];
    raw[1] = bytes[1];
    fullToc.descriptorCount = static_cast<std::uint16_t>((LoadBigEndian16(raw) / sizeof(FullTocDescriptor)) & 0x7F);
}

std::size_t FullTocDescriptorsHeld(const FullTocBuffer& fullToc) {
    return std::min<std::size_t>(fullToc.descriptorCount, kTocDescriptorCapacity);
}

std::uint8_t ReadFullToc(FullTocBuffer& fullToc) {
    ConsolePrint("Now reading full TOC... ");
    const std::uint8_t status = discCommands.readToc(kTocFormatFull, false, reinterpret_cast<std::uint8_t*>(&fullToc), sizeof fullToc);
    if (status != kStatusComplete) {
        ConsolePrint("Failure...\r\n");
        return status;
    }
    CountFullTocDescriptors(fullToc);
    ConsolePrint("OK...\r\n\r\n");
    return status;
}

#include "output/hugox_cue_sheet.h"

#include <array>
#include <span>

#include "disc/disc_info.h"
#include "frame/console.h"
#include "frame/format.h"
#include "output/cue_sheet.h"
#include "output/naming.h"
#include "platform/files.h"

namespace {

constexpr std::size_t kHugoxLineCapacity = 640;

struct HugoxTrackKind {
    const char* extension;
    const char* trackMode;
};

// Indexed by mode code; the emulator takes no Mode 2 track.
constexpr std::array<HugoxTrackKind, 3> kHugoxTrackKinds = {{
    {".mp3", "AUDIO"},
    {".iso", "MODE1/2048"},
    {".iso", "MODE1/2352"},
}};

bool WriteHugoxTracks(int file, const char* baseName, const TocBuffer& toc) {
    for (std::size_t k = 0; k < kTocDescriptorCapacity; ++k) {
        const TocDescriptor& d = toc.descriptors[k];
        const std::uint32_t trackNumber = k == 0 ? toc.firstTrack : d.trackNumber;
        if (trackNumber > toc.lastTrack) break;
        if (d.modeCode >= kHugoxTrackKinds.size()) {
            ConsolePrint("Error: Track Mode Analysis apparently failed\r\n");
            return false;
        }
        const HugoxTrackKind& kind = kHugoxTrackKinds[d.modeCode];
        const std::uint32_t lba = d.startAddress;
        char line[kHugoxLineCapacity];
        // The file name is the one the HUGO-X flavour gives the track's file.
        const std::size_t length =
            FormatInto(std::span<char>(line), "FILE \"%s-%02lu%s\" BINARY\r\nTRACK %u %s\r\nINDEX 1 %02lu:%02lu:%02lu\r\n",
                       baseName, trackNumber, kind.extension, trackNumber, kind.trackMode, (lba / 75) / 60,
                       (lba / 75) % 60, lba % 75);
        if (!WriteCueLine(file, line, length)) return false;
    }
    return true;
}

}  // namespace

bool WriteHugoxCueSheet(const char* baseName, const TocBuffer& toc) {
    char fileName[kFileNameCapacity + 16];
    FormatInto(std::span<char>(fileName), "%s-HUGOX.cue", baseName);
    const int file = CreateFileForWriting(fileName);
    ConsolePrint("Save HUGO-X CUE: %s\r\n\r\n", fileName);
    if (file < 0) {
        ReportError("Error: Cannot create file for writing");
        return false;
    }
    const bool written = WriteHugoxTracks(file, baseName, toc);
    if (!CloseWrittenFile(file) && written) {
        ReportError("Error: Write operation failed");
        return false;
    }
    return written;
}

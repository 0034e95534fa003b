#include "output/hugox_cue_sheet.h"

#include <array>
#include <span>

#include "aspi/cd.h"
#include "disc/disc_info.h"
#include "frame/console.h"
#include "frame/fault_report.h"
#include "frame/format.h"
#include "output/cue_sheet.h"
#include "output/naming.h"
#include "platform/files.h"

namespace {

constexpr std::size_t kHugoxLineCapacity = 640;

// The track file's extension, indexed by mode code; the emulator takes no Mode 2 track.
constexpr std::array<const char*, 3> kHugoxExtensions = {".mp3", ".iso", ".iso"};

bool WriteHugoxTracks(int file, const char* baseName, const TocBuffer& toc) {
    for (std::size_t k = 0; k < kTocDescriptorCapacity; ++k) {
        const TocDescriptor& d = toc.descriptors[k];
        const std::uint32_t trackNumber = k == 0 ? toc.firstTrack : d.trackNumber;
        if (trackNumber > toc.lastTrack) break;
        if (d.modeCode >= kHugoxExtensions.size()) {
            ConsolePrint("Error: Track Mode Analysis apparently failed\r\n");
            return false;
        }
        const char* trackMode = cd::CueModeName(static_cast<cd::TrackMode>(d.modeCode));
        // The index is the track's LBA written as a count of frames, without the 2-second offset.
        const cd::Msf start = cd::FramesToMsf(d.startAddress);
        char line[kHugoxLineCapacity];
        // The file name is the one the HUGO-X flavour gives the track's file.
        const std::size_t length = FormatInto(
            std::span<char>(line), "FILE \"%s-%02lu%s\" BINARY\r\nTRACK %u %s\r\nINDEX 1 %02lu:%02lu:%02lu\r\n",
            baseName, trackNumber, kHugoxExtensions[d.modeCode], trackNumber, trackMode, start.minutes, start.seconds,
            start.frames);
        if (!WriteCueLine(file, line, length)) return false;
    }
    return true;
}

}  // namespace

bool WriteHugoxCueSheet(const char* baseName, const TocBuffer& toc) {
    char fileName[kFileNameCapacity + 16];
    FormatInto(std::span<char>(fileName), "%s-HUGOX.cue", baseName);
    if (RefuseSourceFile(fileName)) return false;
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

/*
 * Turns a track's output choice into a file on disk. TrackOutputOf picks the kind of output,
 * CreateTrackFile creates the file, WriteWavHeader puts the shared header first for plain audio,
 * WriteTrackChunk appends the sectors and CloseTrackFile ends the file. Only the two size fields
 * of the single wavHeader change from track to track, so PatchWavHeader must run before the header
 * is written. FitWavHeaderToFile later rewrites those fields in place from the file's real size.
 * Failures are reported here and handed back as false or -1.
 */
#include "output/track_files.h"

#include <cstddef>

#include "aspi/cd.h"
#include "disc/disc_info.h"
#include "frame/console.h"
#include "frame/fault_report.h"
#include "output/output_settings.h"
#include "platform/files.h"
#include "platform/written_files.h"

namespace {

constexpr std::uint32_t kWavSizesBeyondData = 36;  // the header after the RIFF size field, less the data

void PutLittleEndian16(std::uint8_t* field, std::uint16_t value) {
    field[0] = static_cast<std::uint8_t>(value);
    field[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutLittleEndian32(std::uint8_t* field, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) field[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

WavHeader MakeWavTemplate() {
    // The size fields start as zeros. Every numeric field is then stored byte by byte, so the
    // header comes out the same whatever the host's byte order.
    WavHeader h{{'R', 'I', 'F', 'F'}, {}, {'W', 'A', 'V', 'E'}, {'f', 'm', 't', ' '}, {}, {}, {}, {}, {}, {}, {},
                {'d', 'a', 't', 'a'}, {}};
    PutLittleEndian32(h.fmtSize, 16);
    PutLittleEndian16(h.formatTag, 1);  // PCM
    PutLittleEndian16(h.channels, 2);
    PutLittleEndian32(h.samplesPerSecond, 44100);
    // 176400 bytes per second is 44100 frames of 4 bytes each (two channels of 16 bits), and 4 is
    // also the block alignment.
    PutLittleEndian32(h.bytesPerSecond, 176400);
    PutLittleEndian16(h.blockAlign, 4);
    PutLittleEndian16(h.bitsPerSample, 16);
    return h;
}

}  // namespace

WavHeader wavHeader = MakeWavTemplate();
std::uint32_t dataSectorSize = cd::kUserDataSize;

TrackOutput TrackOutputOf(std::uint8_t modeCode, const OutputSettings& s) {
    // The preservation layout keeps every track's sectors as read.
    if (s.binOutput) return TrackOutput::Iso;
    // Outside the preservation layout, a data track gets no file in the MP3-only flavour. An audio
    // track takes MP3 before APE, and APE before plain WAV.
    if (modeCode != kModeAudio) return s.mp3Only ? TrackOutput::Skipped : TrackOutput::Iso;
    if (s.mp3Output) return TrackOutput::Mp3;
    return s.apeOutput ? TrackOutput::Ape : TrackOutput::Wav;
}

void PatchWavHeader(std::uint32_t byteSize) {
    // A track near 4 GiB would wrap the RIFF size; the plan's sizes are 32-bit like the header's.
    PutLittleEndian32(wavHeader.riffSize, byteSize + kWavSizesBeyondData);
    PutLittleEndian32(wavHeader.dataSize, byteSize);
}

int CreateTrackFile(const char* name) {
    if (RefuseSourceFile(name)) return -1;
    const int file = CreateFileForWriting(name);
    if (file < 0) ReportError("Error: Cannot create file (%s) for writing", name);
    return file;
}

bool WriteWavHeader(int file, std::uint32_t byteSize) {
    PatchWavHeader(byteSize);
    if (WriteToFile(file, &wavHeader, sizeof wavHeader)) return true;
    ReportError("Error: Write operation failed");
    return false;
}

bool FitWavHeaderToFile(int file, const char* name) {
    std::uint64_t size = 0;
    bool fitted = WrittenFileSize(file, size);
    // A header that was not written whole has no sizes to correct.
    if (fitted && size >= sizeof(WavHeader)) {
        constexpr std::uint64_t kLargestData = 0xFFFFFFFFu - kWavSizesBeyondData;
        const std::uint64_t data = size - sizeof(WavHeader);
        // The audio size is what follows the 44-byte header, capped so the RIFF size still fits in
        // 32 bits. For example, a file of 1,000,044 bytes gives a data size of 1,000,000 and a
        // RIFF size of 1,000,036.
        const auto dataSize = static_cast<std::uint32_t>(data < kLargestData ? data : kLargestData);
        std::uint8_t riffSize[4];
        std::uint8_t dataSizeField[4];
        PutLittleEndian32(riffSize, dataSize + kWavSizesBeyondData);
        PutLittleEndian32(dataSizeField, dataSize);
        fitted = RewriteFileBytes(file, offsetof(WavHeader, riffSize), riffSize, sizeof riffSize) &&
                 RewriteFileBytes(file, offsetof(WavHeader, dataSize), dataSizeField, sizeof dataSizeField);
    }
    if (!fitted) ReportError("\r\nError: Cannot correct the sizes in the WAV header of (%s)", name);
    return fitted;
}

bool WriteTrackChunk(int file, const std::uint8_t* bytes, std::size_t length) {
    if (WriteToFile(file, bytes, length)) return true;
    ReportError("\r\nError: Write operation failed");
    return false;
}

bool CloseTrackFile(int& file) {
    const bool closed = CloseWrittenFile(file);
    // The descriptor is gone even when the close fails, so -1 is stored in either case.
    file = -1;
    if (!closed) ReportError("\r\nError: Write operation failed");
    return closed;
}

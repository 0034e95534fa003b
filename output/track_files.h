// Track files: which tracks get a file of their own, how that file is
// created and filled, the 44-byte header of plain WAV tracks and the sector
// size of data tracks.
#pragma once

#include <cstddef>
#include <cstdint>

struct OutputSettings;

// Where a track's sectors go.
enum class TrackOutput : std::uint8_t {
    Skipped,  // a data track of the MP3-only flavour: no file, no lines
    Iso,      // data sectors as read, 2048 or 2352 bytes each
    Wav,      // the WAV header, then the CD-DA sectors as read
    Mp3,      // the MP3 encoder's output, written by the loop
    Ape,      // the APE compressor, which writes its file itself
};

TrackOutput TrackOutputOf(std::uint8_t modeCode, const OutputSettings& s);

#pragma pack(push, 1)
// RIFF/WAVE header of 16-bit stereo PCM at 44100 Hz; multi-byte fields little-endian.
struct WavHeader {
    char riffId[4];
    std::uint8_t riffSize[4];  // byte size + 36
    char waveId[4];
    char fmtId[4];
    std::uint8_t fmtSize[4];
    std::uint8_t formatTag[2];
    std::uint8_t channels[2];
    std::uint8_t samplesPerSecond[4];
    std::uint8_t bytesPerSecond[4];
    std::uint8_t blockAlign[2];
    std::uint8_t bitsPerSample[2];
    char dataId[4];
    std::uint8_t dataSize[4];  // byte size
};
static_assert(sizeof(WavHeader) == 44);
#pragma pack(pop)

// The one header, patched before every plain audio track.
extern WavHeader wavHeader;
// Sets both sizes from the whole planned track, known before any sector is read.
void PatchWavHeader(std::uint32_t byteSize);

// Bytes per sector of the data track being ripped: the sector size of its mode code.
extern std::uint32_t dataSectorSize;

// Creates the track's file, replacing one of that name, for sequential
// writing. Returns the descriptor, or -1 after
// "Error: Cannot create file (<name>) for writing" with the system's text.
int CreateTrackFile(const char* name);
// The patched header in one write. False after "Error: Write operation failed".
bool WriteWavHeader(int file, std::uint32_t byteSize);
// A WAV track that ended early still has the header written before its
// first sector, claiming the whole planned track. This sets both sizes to the
// audio the file holds. False after
// "\r\nError: Cannot correct the sizes in the WAV header of (<name>)" with the system's text.
bool FitWavHeaderToFile(int file, const char* name);
// One chunk, all of it. False after "\r\nError: Write operation failed".
bool WriteTrackChunk(int file, const std::uint8_t* bytes, std::size_t length);
// Closes an open track file (file becomes -1). False after
// "\r\nError: Write operation failed" when the close reports that written
// data did not reach the file.
bool CloseTrackFile(int& file);

// The compression interface of the Monkey's Audio library as it is published
// (MACDll): the wave format record, the handle, the error codes and the six
// entry points. The program loads the library at run time and looks the entry
// points up by name, so it uses the *Fn pointer types; the library defines the
// functions themselves (ape/api.cpp).
#pragma once

#include <cstdint>

namespace mac {

// Windows' WAVEFORMATEX, byte-packed as Windows lays it out (18 bytes).
#pragma pack(push, 1)
struct WAVEFORMATEX {
    std::uint16_t wFormatTag;
    std::uint16_t nChannels;
    std::uint32_t nSamplesPerSec;
    std::uint32_t nAvgBytesPerSec;
    std::uint16_t nBlockAlign;
    std::uint16_t wBitsPerSample;
    std::uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

using APE_COMPRESS_HANDLE = void*;

// Compression levels.
constexpr int COMPRESSION_LEVEL_FAST = 1000;
constexpr int COMPRESSION_LEVEL_NORMAL = 2000;
constexpr int COMPRESSION_LEVEL_HIGH = 3000;
constexpr int COMPRESSION_LEVEL_EXTRA_HIGH = 4000;
constexpr int COMPRESSION_LEVEL_INSANE = 5000;

// Special values of c_APECompress_Start's size arguments.
constexpr int MAX_AUDIO_BYTES_UNKNOWN = -1;
constexpr int CREATE_WAV_HEADER_ON_DECOMPRESSION = -1;

// Error codes, with the library's published values.
constexpr int ERROR_SUCCESS = 0;
constexpr int ERROR_IO_READ = 1000;
constexpr int ERROR_IO_WRITE = 1001;
constexpr int ERROR_INVALID_INPUT_FILE = 1002;
constexpr int ERROR_INVALID_OUTPUT_FILE = 1003;
constexpr int ERROR_INPUT_FILE_TOO_LARGE = 1004;
constexpr int ERROR_INPUT_FILE_UNSUPPORTED_BIT_DEPTH = 1005;
constexpr int ERROR_INPUT_FILE_UNSUPPORTED_SAMPLE_RATE = 1006;
constexpr int ERROR_INPUT_FILE_UNSUPPORTED_CHANNEL_COUNT = 1007;
constexpr int ERROR_INPUT_FILE_TOO_SMALL = 1008;
constexpr int ERROR_INVALID_CHECKSUM = 1009;
constexpr int ERROR_INSUFFICIENT_MEMORY = 2000;
constexpr int ERROR_BAD_PARAMETER = 5000;
constexpr int ERROR_APE_COMPRESS_TOO_MUCH_DATA = 6000;
constexpr int ERROR_UNDEFINED = -1;

extern "C" {
// A new compressor, or none with *pErrorCode set (pErrorCode may be null).
APE_COMPRESS_HANDLE c_APECompress_Create(int* pErrorCode);
void c_APECompress_Destroy(APE_COMPRESS_HANDLE hAPECompress);
// Creates pOutputFilename (replacing a file of that name) and starts a new
// file in it. nHeaderBytes CREATE_WAV_HEADER_ON_DECOMPRESSION stores no WAV
// header; nMaxAudioBytes sizes the seek table (MAX_AUDIO_BYTES_UNKNOWN: 4 GiB).
int c_APECompress_Start(APE_COMPRESS_HANDLE hAPECompress, const char* pOutputFilename, const WAVEFORMATEX* pwfeInput,
                        int nMaxAudioBytes, int nCompressionLevel, const void* pHeaderData, int nHeaderBytes);
int c_APECompress_AddData(APE_COMPRESS_HANDLE hAPECompress, unsigned char* pData, int nBytes);
// Encodes what is left, appends the terminating data and completes the file.
int c_APECompress_Finish(APE_COMPRESS_HANDLE hAPECompress, unsigned char* pTerminatingData, int nTerminatingBytes,
                         int nWAVTerminatingBytes);
int GetVersionNumber(void);
}

using ApeCompressCreateFn = APE_COMPRESS_HANDLE (*)(int*);
using ApeCompressDestroyFn = void (*)(APE_COMPRESS_HANDLE);
using ApeCompressStartFn = int (*)(APE_COMPRESS_HANDLE, const char*, const WAVEFORMATEX*, int, int, const void*, int);
using ApeCompressAddDataFn = int (*)(APE_COMPRESS_HANDLE, unsigned char*, int);
using ApeCompressFinishFn = int (*)(APE_COMPRESS_HANDLE, unsigned char*, int, int);
using GetVersionNumberFn = int (*)(void);

}  // namespace mac

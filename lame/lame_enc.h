// The MP3 encoder as the ripper calls it: the entry points, records and values
// of LAME's Windows encoder library ("lame_enc"), provided here on top of the
// system's own LAME library, which is loaded at run time. Names, field order,
// values and record sizes are the ones LAME publishes for that library, so the
// callers read exactly as they would against it.
//
// The library is loaded through platform/ (lame_library.cpp), the record is
// turned into LAME's settings by a pure mapping (lame_settings.cpp), streams
// live in a small fixed table (lame_streams.cpp) and the Xing/Info frame is
// written into the finished file through platform/'s file functions
// (vbr_header.cpp). A stream handle is the number of its slot (1 and up), 0
// is none. The LAME state of a stream is private to this adapter, which is
// what lets a mono stream switch to 2-channel input after it was opened
// (lame_set_num_channels below).
#pragma once

#include <cstddef>
#include <cstdint>

#include "lame/be_config.h"

// The configuration fields this adapter reads sit where LAME's record has them.
static_assert(sizeof(BE_CONFIG) == 331);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwBitrate) == 24);
static_assert(offsetof(BE_CONFIG, format.LHV1.bOriginal) == 60);
static_assert(offsetof(BE_CONFIG, format.LHV1.nQuality) == 92);

using BE_ERR = std::uint32_t;
using HBE_STREAM = std::uint32_t;

// Results.
constexpr BE_ERR BE_ERR_SUCCESSFUL = 0x00000000;
constexpr BE_ERR BE_ERR_INVALID_FORMAT = 0x00000001;
constexpr BE_ERR BE_ERR_INVALID_FORMAT_PARAMETERS = 0x00000002;
constexpr BE_ERR BE_ERR_NO_MORE_HANDLES = 0x00000003;
constexpr BE_ERR BE_ERR_INVALID_HANDLE = 0x00000004;
constexpr BE_ERR BE_ERR_BUFFER_TOO_SMALL = 0x00000005;

constexpr int BE_MAX_HOMEPAGE = 128;

constexpr std::uint32_t CURRENT_STRUCT_VERSION = 1;
constexpr std::uint32_t CURRENT_STRUCT_SIZE = sizeof(BE_CONFIG);

// nVbrMethod.
enum VBRMETHOD : std::int32_t {
    VBR_METHOD_NONE = -1,
    VBR_METHOD_DEFAULT = 0,
    VBR_METHOD_OLD = 1,
    VBR_METHOD_NEW = 2,
    VBR_METHOD_MTRH = 3,
    VBR_METHOD_ABR = 4,
};

// nPreset.
enum LAME_QUALITY_PRESET : std::int32_t {
    LQP_NOPRESET = -1,
    LQP_NORMAL_QUALITY = 0,
    LQP_LOW_QUALITY = 1,
    LQP_HIGH_QUALITY = 2,
    LQP_VOICE_QUALITY = 3,
    LQP_R3MIX = 4,
    LQP_VERYHIGH_QUALITY = 5,
    LQP_STANDARD = 6,
    LQP_FAST_STANDARD = 7,
    LQP_EXTREME = 8,
    LQP_FAST_EXTREME = 9,
    LQP_INSANE = 10,
    LQP_ABR = 11,
    LQP_CBR = 12,
    LQP_MEDIUM = 13,
    LQP_FAST_MEDIUM = 14,
    LQP_PHONE = 1000,
    LQP_SW = 2000,
    LQP_AM = 3000,
    LQP_FM = 4000,
    LQP_VOICE = 5000,
    LQP_RADIO = 6000,
    LQP_TAPE = 7000,
    LQP_HIFI = 8000,
    LQP_CD = 9000,
    LQP_STUDIO = 10000,
};

#pragma pack(push, 1)
struct BE_VERSION {
    std::uint8_t byDLLMajorVersion;  // interface level of this adapter
    std::uint8_t byDLLMinorVersion;
    std::uint8_t byMajorVersion;  // LAME's own version
    std::uint8_t byMinorVersion;
    std::uint8_t byDay;  // date of the loaded LAME library file
    std::uint8_t byMonth;
    std::uint16_t wYear;
    char zHomepage[BE_MAX_HOMEPAGE + 1];
    std::uint8_t byAlphaLevel;
    std::uint8_t byBetaLevel;
    std::uint8_t byMMXEnabled;
    std::uint8_t btReserved[125];
};
#pragma pack(pop)
static_assert(sizeof(BE_VERSION) == 265);

// The interface level reported in byDLLMajorVersion/byDLLMinorVersion: the one
// whose behaviour this adapter follows (VBR header written by file name after
// the stream is closed).
constexpr std::uint8_t kInterfaceMajor = 1;
constexpr std::uint8_t kInterfaceMinor = 32;

// The system's LAME library, as the dynamic loader finds it.
constexpr const char* kLameLibraryName = "libmp3lame.so.0";

// Loads the LAME library by this name and looks up every LAME function the
// adapter uses. Prints nothing. On failure the loader's text is in
// LameLoaderText() and, when the library loaded but lacks a function, that
// function's name is in LameMissingEntryPoint(). A failed load leaves the
// adapter unloaded; the library itself is never unloaded.
bool LoadLameLibrary(const char* name);
bool LameLibraryLoaded();
const char* LameLoaderText();
const char* LameMissingEntryPoint();

// Opens a stream. dwSamples: 16-bit samples to pass per beEncodeChunk call,
// all channels counted (one MPEG frame). dwBufferSize: output room that one
// call of that many samples, or the flush, may need. Fails with a non-zero
// result when the record is not of the LAME kind, holds a value outside its
// enumerations, or LAME's initialisation refuses the settings.
BE_ERR beInitStream(BE_CONFIG* pbeConfig, std::uint32_t* dwSamples, std::uint32_t* dwBufferSize,
                    HBE_STREAM* phbeStream);

// Encodes nSamples interleaved 16-bit samples (all channels counted). pOutput
// needs room for 5/4 of the per-channel sample count plus 7200 bytes.
BE_ERR beEncodeChunk(HBE_STREAM hbeStream, std::uint32_t nSamples, short* pSamples, unsigned char* pOutput,
                     std::uint32_t* pdwOutput);

// Flushes the rest of the stream; pOutput needs dwBufferSize bytes.
BE_ERR beDeinitStream(HBE_STREAM hbeStream, unsigned char* pOutput, std::uint32_t* pdwOutput);

// Frees the stream. Its Xing/Info frame, when the stream writes one, is kept
// for beWriteVBRHeader; any stream closed later replaces (or drops) it.
BE_ERR beCloseStream(HBE_STREAM hbeStream);

void beVersion(BE_VERSION* pbeVersion);

// Writes the Xing/Info frame of the last closed stream over the placeholder
// frame at the start of the finished file. The kept frame is used up by the
// call, whether it succeeds or not.
BE_ERR beWriteVBRHeader(const char* lpszFileName);

// Sets the number of interleaved input channels (1 or 2) of a stream that has
// not encoded anything yet; the output mode stays. A mono stream told 2 takes
// stereo samples and LAME averages the two channels. Returns 0, or -1 when
// refused (bad handle or count, or samples already encoded).
int lame_set_num_channels(HBE_STREAM hbeStream, int nChannels);

// LAME's Windows encoder interface on top of the system's LAME library. The
// library's own C functions are looked up with dlsym and called through the
// pointer types declared here; nothing of LAME's headers is needed to build.
#include "output/lame_adapter.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// ---- The LAME functions used, in lookup order ------------------------------

enum LameEntry : int {
    kInit,
    kSetErrorf,
    kSetDebugf,
    kSetMsgf,
    kSetInSamplerate,
    kSetOutSamplerate,
    kSetNumChannels,
    kSetMode,
    kSetBrate,
    kSetVbr,
    kSetVbrQ,
    kSetVbrMeanBitrate,
    kSetVbrMinBitrate,
    kSetVbrMaxBitrate,
    kSetPreset,
    kSetWriteVbrTag,
    kSetOriginal,
    kSetCopyright,
    kSetErrorProtection,
    kSetExtension,
    kSetStrictIso,
    kSetDisableReservoir,
    kSetQuality,
    kInitParams,
    kGetFramesize,
    kEncodeBuffer,
    kEncodeBufferInterleaved,
    kEncodeFlush,
    kGetLametagFrame,
    kClose,
    kGetVersionNumerical,
    kGetUrl,
    kEntryCount
};

constexpr std::array<const char*, kEntryCount> kEntryNames = {
    "lame_init",
    "lame_set_errorf",
    "lame_set_debugf",
    "lame_set_msgf",
    "lame_set_in_samplerate",
    "lame_set_out_samplerate",
    "lame_set_num_channels",
    "lame_set_mode",
    "lame_set_brate",
    "lame_set_VBR",
    "lame_set_VBR_q",
    "lame_set_VBR_mean_bitrate_kbps",
    "lame_set_VBR_min_bitrate_kbps",
    "lame_set_VBR_max_bitrate_kbps",
    "lame_set_preset",
    "lame_set_bWriteVbrTag",
    "lame_set_original",
    "lame_set_copyright",
    "lame_set_error_protection",
    "lame_set_extension",
    "lame_set_strict_ISO",
    "lame_set_disable_reservoir",
    "lame_set_quality",
    "lame_init_params",
    "lame_get_framesize",
    "lame_encode_buffer",
    "lame_encode_buffer_interleaved",
    "lame_encode_flush",
    "lame_get_lametag_frame",
    "lame_close",
    "get_lame_version_numerical",
    "get_lame_url",
};

// LAME's handle (lame_global_flags*), opaque here.
using LameHandle = void*;

// lame_version_t as LAME declares it.
struct LameVersion {
    int major;
    int minor;
    int alpha;
    int beta;
    int psy_major;
    int psy_minor;
    int psy_alpha;
    int psy_beta;
    const char* features;
};

// LAME's enumerations (MPEG_mode, vbr_mode) are passed as int, as C does.
using InitFn = LameHandle (*)();
using ReportFn = void (*)(const char*, va_list);
using SetReportFn = int (*)(LameHandle, ReportFn);
using SetIntFn = int (*)(LameHandle, int);
using GetIntFn = int (*)(LameHandle);
using EncodeFn = int (*)(LameHandle, const short*, const short*, int, unsigned char*, int);
using EncodeInterleavedFn = int (*)(LameHandle, short*, int, unsigned char*, int);
using FlushFn = int (*)(LameHandle, unsigned char*, int);
using LametagFn = std::size_t (*)(LameHandle, unsigned char*, std::size_t);
using VersionFn = void (*)(LameVersion*);
using UrlFn = const char* (*)();

// MPEG_mode and vbr_mode values.
constexpr int kLameStereo = 0;
constexpr int kLameJointStereo = 1;
constexpr int kLameDualChannel = 2;
constexpr int kLameMono = 3;
constexpr int kVbrOff = 0;
constexpr int kVbrRh = 2;
constexpr int kVbrAbr = 3;
constexpr int kVbrMtrh = 4;

struct LameLibrary {
    bool loaded;
    void* module;
    std::array<void*, kEntryCount> entry;
    const char* missing;
    char loaderText[512];
};

LameLibrary lame{};

template <typename Fn>
Fn Entry(LameEntry which)
{
    return reinterpret_cast<Fn>(lame.entry[which]);
}

// Most of LAME's setters pull an out-of-range value to the nearest one they
// take (their result then says so, but the value is in); the settings as a
// whole are judged by lame_init_params.
void SetInt(LameEntry which, LameHandle handle, int value)
{
    Entry<SetIntFn>(which)(handle, value);
}

// The setters of the sample rates and the channel count keep nothing they
// refuse (an output rate outside the MPEG tables, for one): such a value
// makes the configuration fail instead of leaving LAME's default in place.
bool SetStrict(LameEntry which, LameHandle handle, int value)
{
    return Entry<SetIntFn>(which)(handle, value) == 0;
}

void CopyText(char* target, std::size_t size, const char* text)
{
    std::snprintf(target, size, "%s", text != nullptr ? text : "");
}

// ---- Streams ---------------------------------------------------------------

struct StreamSlot {
    bool open;
    bool started;  // samples or the flush went in: the input layout is fixed
    int channelsIn;
    int frameSamples;  // per channel, one MPEG frame
    LameHandle handle;
    BE_CONFIG config;
};

constexpr std::size_t kStreamSlots = 8;
std::array<StreamSlot, kStreamSlots> streams{};

// The Xing/Info frame of the last closed stream, waiting for beWriteVBRHeader.
// The largest Layer III frame is 1441 bytes.
struct PendingTag {
    std::size_t size;
    std::array<unsigned char, 2048> bytes;
};
PendingTag pendingTag{};

StreamSlot* FindStream(HBE_STREAM handle)
{
    if (!lame.loaded || handle == 0 || handle > kStreamSlots)
        return nullptr;
    StreamSlot* slot = &streams[handle - 1];
    return slot->open ? slot : nullptr;
}

std::uint32_t OutputRoom(std::uint64_t samplesPerChannel)
{
    // LAME's own worst case for one encoding call.
    return static_cast<std::uint32_t>(samplesPerChannel * 5 / 4 + 7200);
}

// ---- Configuration ---------------------------------------------------------

struct ModeRow {
    std::int32_t nMode;
    int lameMode;
};
constexpr std::array<ModeRow, 4> kModes = {{
    {BE_MP3_MODE_STEREO, kLameStereo},
    {BE_MP3_MODE_JSTEREO, kLameJointStereo},
    {BE_MP3_MODE_DUALCHANNEL, kLameDualChannel},
    {BE_MP3_MODE_MONO, kLameMono},
}};

struct VbrRow {
    std::int32_t method;
    int lameVbr;
};
constexpr std::array<VbrRow, 6> kVbrMethods = {{
    {VBR_METHOD_NONE, kVbrOff},
    {VBR_METHOD_DEFAULT, kVbrMtrh},
    {VBR_METHOD_OLD, kVbrRh},
    {VBR_METHOD_NEW, kVbrMtrh},
    {VBR_METHOD_MTRH, kVbrMtrh},
    {VBR_METHOD_ABR, kVbrAbr},
}};

// What a preset sets: a quality, one of LAME's own presets (ABR rates in
// kbps, or its named presets from 1000 up), and whether it makes the output mono.
struct PresetRow {
    std::int32_t preset;
    int quality;     // -1: untouched
    int lamePreset;  // 0: none
    bool mono;
};
constexpr std::array<PresetRow, 23> kPresets = {{
    {LQP_NORMAL_QUALITY, -1, 0, false},
    {LQP_LOW_QUALITY, 9, 0, false},
    {LQP_HIGH_QUALITY, 2, 0, false},
    {LQP_VOICE_QUALITY, -1, 56, true},
    {LQP_R3MIX, -1, 1000, false},
    {LQP_VERYHIGH_QUALITY, 0, 0, false},
    {LQP_STANDARD, -1, 1001, false},
    {LQP_FAST_STANDARD, -1, 1004, false},
    {LQP_EXTREME, -1, 1002, false},
    {LQP_FAST_EXTREME, -1, 1005, false},
    {LQP_INSANE, -1, 1003, false},
    {LQP_MEDIUM, -1, 1006, false},
    {LQP_FAST_MEDIUM, -1, 1007, false},
    {LQP_PHONE, -1, 16, true},
    {LQP_SW, -1, 24, true},
    {LQP_AM, -1, 40, true},
    {LQP_FM, -1, 112, false},
    {LQP_VOICE, -1, 56, true},
    {LQP_RADIO, -1, 112, false},
    {LQP_TAPE, -1, 112, false},
    {LQP_HIFI, -1, 160, false},
    {LQP_CD, -1, 192, false},
    {LQP_STUDIO, -1, 256, false},
}};

const ModeRow* ModeFor(std::int32_t nMode)
{
    for (const ModeRow& row : kModes)
        if (row.nMode == nMode)
            return &row;
    return nullptr;
}

const VbrRow* VbrMethodFor(std::int32_t method)
{
    for (const VbrRow& row : kVbrMethods)
        if (row.method == method)
            return &row;
    return nullptr;
}

const PresetRow* PresetFor(std::int32_t preset)
{
    for (const PresetRow& row : kPresets)
        if (row.preset == preset)
            return &row;
    return nullptr;
}

int ClampKbps(std::uint32_t kbps)
{
    return kbps > 320 ? 320 : (kbps < 8 ? 8 : static_cast<int>(kbps));
}

// Mode, VBR method and bitrates: what the caller chose itself, which the
// named presets (LQP_STANDARD and up) decide instead.
void ApplyBasicSettings(LameHandle h, const BE_CONFIG& config, const ModeRow& mode, const VbrRow* vbr)
{
    const auto& c = config.format.LHV1;
    SetInt(kSetMode, h, mode.lameMode);
    if (c.bEnableVBR) {
        SetInt(kSetVbrQ, h, c.nVBRQuality);
        SetInt(kSetVbr, h, vbr->lameVbr);
    } else {
        SetInt(kSetVbr, h, kVbrOff);
    }
    SetInt(kSetBrate, h, static_cast<int>(c.dwBitrate));
    if (c.dwVbrAbr_bps > 0) {
        SetInt(kSetVbr, h, kVbrAbr);
        SetInt(kSetVbrMeanBitrate, h, ClampKbps((c.dwVbrAbr_bps + 500) / 1000));
    }
}

void ApplyPreset(LameHandle h, const BE_CONFIG& config)
{
    const auto& c = config.format.LHV1;
    if (c.nPreset == LQP_ABR)
        SetInt(kSetPreset, h, ClampKbps(c.dwVbrAbr_bps / 1000));
    if (c.nPreset == LQP_CBR) {
        SetInt(kSetPreset, h, static_cast<int>(c.dwBitrate));
        SetInt(kSetVbr, h, kVbrOff);
    }
    const PresetRow* row = PresetFor(c.nPreset);
    if (row == nullptr)
        return;  // unknown presets are ignored, as LAME's Windows library does
    if (row->mono)
        SetInt(kSetMode, h, kLameMono);
    if (row->lamePreset != 0)
        SetInt(kSetPreset, h, row->lamePreset);
    if (row->quality >= 0)
        SetInt(kSetQuality, h, row->quality);
}

// Output rate, stream flags, VBR bounds, reservoir, tag and quality. False
// when LAME refuses the output rate.
bool ApplyStreamSettings(LameHandle h, const BE_CONFIG& config)
{
    const auto& c = config.format.LHV1;
    bool taken = true;
    if (c.dwReSampleRate > 0)
        taken = SetStrict(kSetOutSamplerate, h, static_cast<int>(c.dwReSampleRate));
    if (c.nMode == BE_MP3_MODE_MONO)
        SetInt(kSetMode, h, kLameMono);
    SetInt(kSetStrictIso, h, c.bStrictIso ? 1 : 0);
    SetInt(kSetCopyright, h, c.bCopyright ? 1 : 0);
    SetInt(kSetOriginal, h, c.bOriginal ? 1 : 0);
    SetInt(kSetErrorProtection, h, c.bCRC ? 1 : 0);
    SetInt(kSetExtension, h, c.bPrivate ? 1 : 0);
    if (c.dwBitrate > 0)
        SetInt(kSetVbrMinBitrate, h, static_cast<int>(c.dwBitrate));
    if (c.dwMaxBitrate > 0)
        SetInt(kSetVbrMaxBitrate, h, static_cast<int>(c.dwMaxBitrate));
    SetInt(kSetDisableReservoir, h, c.bNoRes ? 1 : 0);
    SetInt(kSetWriteVbrTag, h, c.bWriteVBRHeader ? 1 : 0);
    const int low = c.nQuality & 0xFF;
    const int high = (c.nQuality >> 8) & 0xFF;
    if (low == (~high & 0xFF))
        SetInt(kSetQuality, h, low);
    return taken;
}

void Silent(const char*, va_list) {}

// A LAME state set up from the record, taking channelsIn interleaved input
// channels. Returns BE_ERR_SUCCESSFUL and the handle, or the reason it failed.
BE_ERR BuildEncoder(const BE_CONFIG& config, int channelsIn, LameHandle* handle)
{
    const auto& c = config.format.LHV1;
    const ModeRow* mode = ModeFor(c.nMode);
    const VbrRow* vbr = VbrMethodFor(c.nVbrMethod);
    if (mode == nullptr || (c.bEnableVBR && vbr == nullptr))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;

    LameHandle h = Entry<InitFn>(kInit)();
    if (h == nullptr)
        return BE_ERR_NO_MORE_HANDLES;
    // The ripper owns the console; LAME's complaints stay out of it.
    Entry<SetReportFn>(kSetErrorf)(h, Silent);
    Entry<SetReportFn>(kSetDebugf)(h, Silent);
    Entry<SetReportFn>(kSetMsgf)(h, Silent);

    bool taken = SetStrict(kSetInSamplerate, h, static_cast<int>(c.dwSampleRate));
    if (c.nPreset < LQP_STANDARD)
        ApplyBasicSettings(h, config, *mode, vbr);
    ApplyPreset(h, config);
    taken = ApplyStreamSettings(h, config) && taken;
    taken = SetStrict(kSetNumChannels, h, channelsIn) && taken;

    if (!taken || Entry<GetIntFn>(kInitParams)(h) != 0) {
        Entry<GetIntFn>(kClose)(h);
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    *handle = h;
    return BE_ERR_SUCCESSFUL;
}

// ---- VBR header ------------------------------------------------------------

bool FrameSyncAt(int fd, off_t offset)
{
    unsigned char header[2];
    if (pread(fd, header, sizeof header, offset) != static_cast<ssize_t>(sizeof header))
        return false;
    return header[0] == 0xFF && (header[1] & 0xE0) == 0xE0;
}

// Where the audio frames start: after an ID3v2 tag, if the file has one.
off_t AudioStart(int fd)
{
    unsigned char id3[10];
    if (pread(fd, id3, sizeof id3, 0) != static_cast<ssize_t>(sizeof id3))
        return 0;
    if (std::memcmp(id3, "ID3", 3) != 0)
        return 0;
    const off_t body = (off_t{id3[6] & 0x7Fu} << 21) | (off_t{id3[7] & 0x7Fu} << 14) |
                       (off_t{id3[8] & 0x7Fu} << 7) | off_t{id3[9] & 0x7Fu};
    return body + 10;
}

BE_ERR WriteTagFrame(int fd, const unsigned char* frame, std::size_t size)
{
    const off_t start = AudioStart(fd);
    // The placeholder has the frame's size: a frame starts where it starts and
    // another one (or the end of the file) right after it.
    struct stat info {};
    if (fstat(fd, &info) != 0 || !FrameSyncAt(fd, start))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    const off_t next = start + static_cast<off_t>(size);
    if (next > info.st_size || (next < info.st_size && !FrameSyncAt(fd, next)))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (pwrite(fd, frame, size, start) != static_cast<ssize_t>(size))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    return BE_ERR_SUCCESSFUL;
}

// ---- Version ---------------------------------------------------------------

// The date of the library file that holds lame_init.
void LibraryDate(BE_VERSION* version)
{
    Dl_info where{};
    struct stat info {};
    if (dladdr(lame.entry[kInit], &where) == 0 || where.dli_fname == nullptr || stat(where.dli_fname, &info) != 0)
        return;
    std::tm date{};
    if (gmtime_r(&info.st_mtime, &date) == nullptr)
        return;
    version->byDay = static_cast<std::uint8_t>(date.tm_mday);
    version->byMonth = static_cast<std::uint8_t>(date.tm_mon + 1);
    version->wYear = static_cast<std::uint16_t>(date.tm_year + 1900);
}

}  // namespace

// ---- Library ---------------------------------------------------------------

bool LoadLameLibrary(const char* name)
{
    lame = LameLibrary{};
    dlerror();
    void* module = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        CopyText(lame.loaderText, sizeof lame.loaderText, dlerror());
        return false;
    }
    lame.module = module;
    // Every function is looked up before any is tested; the first one missing
    // is the one reported.
    for (int i = 0; i < kEntryCount; ++i) {
        lame.entry[i] = dlsym(module, kEntryNames[i]);
        if (lame.entry[i] == nullptr && lame.missing == nullptr) {
            lame.missing = kEntryNames[i];
            CopyText(lame.loaderText, sizeof lame.loaderText, dlerror());
        }
    }
    if (lame.missing != nullptr)
        return false;
    lame.loaded = true;
    return true;
}

bool LameLibraryLoaded()
{
    return lame.loaded;
}

const char* LameLoaderText()
{
    return lame.loaderText;
}

const char* LameMissingEntryPoint()
{
    return lame.missing;
}

// ---- The seven entry points --------------------------------------------------

BE_ERR beInitStream(BE_CONFIG* pbeConfig, std::uint32_t* dwSamples, std::uint32_t* dwBufferSize, HBE_STREAM* phbeStream)
{
    if (pbeConfig == nullptr || dwSamples == nullptr || dwBufferSize == nullptr || phbeStream == nullptr)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    *phbeStream = 0;
    if (!lame.loaded || pbeConfig->dwConfig != BE_CONFIG_LAME)
        return BE_ERR_INVALID_FORMAT;

    // A caller with a shorter (older) record gets zeros for the fields it lacks.
    BE_CONFIG config{};
    const std::uint32_t given = pbeConfig->format.LHV1.dwStructSize;
    std::memcpy(&config, pbeConfig, given < sizeof config ? given : sizeof config);

    std::size_t index = 0;
    while (index < kStreamSlots && streams[index].open)
        ++index;
    if (index == kStreamSlots)
        return BE_ERR_NO_MORE_HANDLES;

    const int channelsIn = config.format.LHV1.nMode == BE_MP3_MODE_MONO ? 1 : 2;
    LameHandle handle = nullptr;
    const BE_ERR result = BuildEncoder(config, channelsIn, &handle);
    if (result != BE_ERR_SUCCESSFUL)
        return result;

    StreamSlot& slot = streams[index];
    slot = StreamSlot{};
    slot.open = true;
    slot.channelsIn = channelsIn;
    slot.frameSamples = Entry<GetIntFn>(kGetFramesize)(handle);
    slot.handle = handle;
    slot.config = config;
    *dwSamples = static_cast<std::uint32_t>(slot.frameSamples * channelsIn);
    *dwBufferSize = OutputRoom(static_cast<std::uint64_t>(slot.frameSamples));
    *phbeStream = static_cast<HBE_STREAM>(index + 1);
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beEncodeChunk(HBE_STREAM hbeStream, std::uint32_t nSamples, short* pSamples, unsigned char* pOutput, std::uint32_t* pdwOutput)
{
    if (pdwOutput != nullptr)
        *pdwOutput = 0;
    StreamSlot* slot = FindStream(hbeStream);
    if (slot == nullptr)
        return BE_ERR_INVALID_HANDLE;
    const std::uint32_t frames = nSamples / static_cast<std::uint32_t>(slot->channelsIn);
    // LAME counts samples in an int and its worst-case output must fit one too.
    if (pdwOutput == nullptr || (frames > 0 && (pSamples == nullptr || pOutput == nullptr)) || frames > (1u << 28))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    slot->started = true;
    const int room = static_cast<int>(OutputRoom(frames));
    const int produced = slot->channelsIn == 2
        ? Entry<EncodeInterleavedFn>(kEncodeBufferInterleaved)(slot->handle, pSamples, static_cast<int>(frames), pOutput, room)
        : Entry<EncodeFn>(kEncodeBuffer)(slot->handle, pSamples, pSamples, static_cast<int>(frames), pOutput, room);
    if (produced < 0)
        return BE_ERR_BUFFER_TOO_SMALL;
    *pdwOutput = static_cast<std::uint32_t>(produced);
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beDeinitStream(HBE_STREAM hbeStream, unsigned char* pOutput, std::uint32_t* pdwOutput)
{
    if (pdwOutput != nullptr)
        *pdwOutput = 0;
    StreamSlot* slot = FindStream(hbeStream);
    if (slot == nullptr)
        return BE_ERR_INVALID_HANDLE;
    if (pOutput == nullptr || pdwOutput == nullptr)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    slot->started = true;
    const int room = static_cast<int>(OutputRoom(static_cast<std::uint64_t>(slot->frameSamples)));
    const int produced = Entry<FlushFn>(kEncodeFlush)(slot->handle, pOutput, room);
    if (produced < 0)
        return BE_ERR_BUFFER_TOO_SMALL;
    *pdwOutput = static_cast<std::uint32_t>(produced);
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beCloseStream(HBE_STREAM hbeStream)
{
    StreamSlot* slot = FindStream(hbeStream);
    if (slot == nullptr)
        return BE_ERR_INVALID_HANDLE;
    // The file is finished only after this call, so the frame that describes
    // it is taken now and kept past the LAME state.
    pendingTag.size = 0;
    if (slot->config.format.LHV1.bWriteVBRHeader) {
        const std::size_t size =
            Entry<LametagFn>(kGetLametagFrame)(slot->handle, pendingTag.bytes.data(), pendingTag.bytes.size());
        pendingTag.size = size <= pendingTag.bytes.size() ? size : 0;
    }
    Entry<GetIntFn>(kClose)(slot->handle);
    *slot = StreamSlot{};
    return BE_ERR_SUCCESSFUL;
}

void beVersion(BE_VERSION* pbeVersion)
{
    if (pbeVersion == nullptr)
        return;
    *pbeVersion = BE_VERSION{};
    pbeVersion->byDLLMajorVersion = kInterfaceMajor;
    pbeVersion->byDLLMinorVersion = kInterfaceMinor;
    if (!lame.loaded)
        return;
    LameVersion version{};
    Entry<VersionFn>(kGetVersionNumerical)(&version);
    pbeVersion->byMajorVersion = static_cast<std::uint8_t>(version.major);
    pbeVersion->byMinorVersion = static_cast<std::uint8_t>(version.minor);
    pbeVersion->byAlphaLevel = static_cast<std::uint8_t>(version.alpha);
    pbeVersion->byBetaLevel = static_cast<std::uint8_t>(version.beta);
    CopyText(pbeVersion->zHomepage, sizeof pbeVersion->zHomepage, Entry<UrlFn>(kGetUrl)());
    LibraryDate(pbeVersion);
}

BE_ERR beWriteVBRHeader(const char* lpszFileName)
{
    const std::size_t size = pendingTag.size;
    pendingTag.size = 0;
    if (size == 0 || lpszFileName == nullptr)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    // The file the rip has just written: a link, a second name of a file or
    // anything but a regular file at that name now is left alone.
    const int fd = open(lpszFileName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    struct stat info {};
    const bool own = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
    const BE_ERR result = own ? WriteTagFrame(fd, pendingTag.bytes.data(), size) : BE_ERR_INVALID_FORMAT_PARAMETERS;
    if (close(fd) != 0)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    return result;
}

int lame_set_num_channels(HBE_STREAM hbeStream, int nChannels)
{
    StreamSlot* slot = FindStream(hbeStream);
    if (slot == nullptr || (nChannels != 1 && nChannels != 2))
        return -1;
    if (nChannels == slot->channelsIn)
        return 0;
    // LAME fixes its input layout when its parameters are set, so the stream
    // gets a fresh LAME state with the same settings and the new layout.
    if (slot->started)
        return -1;
    LameHandle fresh = nullptr;
    if (BuildEncoder(slot->config, nChannels, &fresh) != BE_ERR_SUCCESSFUL)
        return -1;
    Entry<GetIntFn>(kClose)(slot->handle);
    slot->handle = fresh;
    slot->channelsIn = nChannels;
    slot->frameSamples = Entry<GetIntFn>(kGetFramesize)(fresh);
    return 0;
}


// The stream entry points of the Windows encoder interface: a small fixed
// table of slots, each holding a LAME state set up from its record.
#include <array>
#include <cstdarg>
#include <cstring>

#include "lame/lame_enc.h"
#include "lame/lame_library.h"
#include "lame/lame_settings.h"
#include "lame/vbr_header.h"

namespace {

using namespace lame;

struct StreamSlot {
    bool open;
    bool started;  // samples or the flush went in: the input layout is fixed
    int channelsIn;
    int frameSamples;  // per channel, one MPEG frame
    Handle handle;
    BE_CONFIG config;
};

constexpr std::size_t kStreamSlots = 8;
std::array<StreamSlot, kStreamSlots> streams{};

StreamSlot* FindStream(HBE_STREAM handle) {
    if (!Loaded() || handle == 0 || handle > kStreamSlots) return nullptr;
    StreamSlot* slot = &streams[handle - 1];
    return slot->open ? slot : nullptr;
}

std::uint32_t OutputRoom(std::uint64_t samplesPerChannel) {
    // LAME's own worst case for one encoding call.
    return static_cast<std::uint32_t>(samplesPerChannel * 5 / 4 + 7200);
}

void Silent(const char*, va_list) {}

// A LAME state set up from the record, taking channelsIn interleaved input
// channels. Returns BE_ERR_SUCCESSFUL and the handle, or the reason it failed.
BE_ERR BuildEncoder(const BE_CONFIG& config, int channelsIn, Handle* handle) {
    Settings settings;
    const BE_ERR mapped = MapSettings(config, channelsIn, settings);
    if (mapped != BE_ERR_SUCCESSFUL) return mapped;

    Handle h = Function<InitFn>(kInit)();
    if (h == nullptr) return BE_ERR_NO_MORE_HANDLES;
    // The ripper owns the console; LAME's complaints stay out of it.
    Function<SetReportFn>(kSetErrorf)(h, Silent);
    Function<SetReportFn>(kSetDebugf)(h, Silent);
    Function<SetReportFn>(kSetMsgf)(h, Silent);

    // Every setting is made; the settings as a whole are judged by lame_init_params.
    bool taken = true;
    for (std::size_t i = 0; i < settings.count; ++i) {
        const Setting& s = settings.steps[i];
        const int result = Function<SetIntFn>(s.setter)(h, s.value);
        if (s.strict && result != 0) taken = false;
    }
    if (!taken || Function<GetIntFn>(kInitParams)(h) != 0) {
        Function<GetIntFn>(kClose)(h);
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    *handle = h;
    return BE_ERR_SUCCESSFUL;
}

int FrameSamples(Handle handle) { return Function<GetIntFn>(kGetFramesize)(handle); }

}  // namespace

BE_ERR beInitStream(BE_CONFIG* pbeConfig, std::uint32_t* dwSamples, std::uint32_t* dwBufferSize,
                    HBE_STREAM* phbeStream) {
    if (pbeConfig == nullptr || dwSamples == nullptr || dwBufferSize == nullptr || phbeStream == nullptr)
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    *phbeStream = 0;
    if (!Loaded() || pbeConfig->dwConfig != BE_CONFIG_LAME) return BE_ERR_INVALID_FORMAT;

    // A caller with a shorter (older) record gets zeros for the fields it lacks.
    BE_CONFIG config{};
    const std::uint32_t given = pbeConfig->format.LHV1.dwStructSize;
    std::memcpy(&config, pbeConfig, given < sizeof config ? given : sizeof config);

    std::size_t index = 0;
    while (index < kStreamSlots && streams[index].open) ++index;
    if (index == kStreamSlots) return BE_ERR_NO_MORE_HANDLES;

    const int channelsIn = config.format.LHV1.nMode == BE_MP3_MODE_MONO ? 1 : 2;
    Handle handle = nullptr;
    const BE_ERR result = BuildEncoder(config, channelsIn, &handle);
    if (result != BE_ERR_SUCCESSFUL) return result;

    StreamSlot& slot = streams[index];
    slot = StreamSlot{};
    slot.open = true;
    slot.channelsIn = channelsIn;
    slot.frameSamples = FrameSamples(handle);
    slot.handle = handle;
    slot.config = config;
    *dwSamples = static_cast<std::uint32_t>(slot.frameSamples * channelsIn);
    *dwBufferSize = OutputRoom(static_cast<std::uint64_t>(slot.frameSamples));
    *phbeStream = static_cast<HBE_STREAM>(index + 1);
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beEncodeChunk(HBE_STREAM hbeStream, std::uint32_t nSamples, short* pSamples, unsigned char* pOutput,
                     std::uint32_t* pdwOutput) {
    if (pdwOutput != nullptr) *pdwOutput = 0;
    StreamSlot* slot = FindStream(hbeStream);
    if (slot == nullptr) return BE_ERR_INVALID_HANDLE;
    const std::uint32_t frames = nSamples / static_cast<std::uint32_t>(slot->channelsIn);
    // LAME counts samples in an int and its worst-case output must fit one too.
    if (pdwOutput == nullptr || (frames > 0 && (pSamples == nullptr || pOutput == nullptr)) || frames > (1u << 28))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    slot->started = true;
    const int room = static_cast<int>(OutputRoom(frames));
    const int count = static_cast<int>(frames);
    const int produced =
        slot->channelsIn == 2
            ? Function<EncodeInterleavedFn>(kEncodeBufferInterleaved)(slot->handle, pSamples, count, pOutput, room)
            : Function<EncodeFn>(kEncodeBuffer)(slot->handle, pSamples, pSamples, count, pOutput, room);
    if (produced < 0) return BE_ERR_BUFFER_TOO_SMALL;
    *pdwOutput = static_cast<std::uint32_t>(produced);
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beDeinitStream(HBE_STREAM hbeStream, unsigned char* pOutput, std::uint32_t* pdwOutput) {
    if (pdwOutput != nullptr) *pdwOutput = 0;
    StreamSlot* slot = FindStream(hbeStream);
    if (slot == nullptr) return BE_ERR_INVALID_HANDLE;
    if (pOutput == nullptr || pdwOutput == nullptr) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    slot->started = true;
    const int room = static_cast<int>(OutputRoom(static_cast<std::uint64_t>(slot->frameSamples)));
    const int produced = Function<FlushFn>(kEncodeFlush)(slot->handle, pOutput, room);
    if (produced < 0) return BE_ERR_BUFFER_TOO_SMALL;
    *pdwOutput = static_cast<std::uint32_t>(produced);
    return BE_ERR_SUCCESSFUL;
}

BE_ERR beCloseStream(HBE_STREAM hbeStream) {
    StreamSlot* slot = FindStream(hbeStream);
    if (slot == nullptr) return BE_ERR_INVALID_HANDLE;
    KeepTagFrame(slot->handle, slot->config.format.LHV1.bWriteVBRHeader != 0);
    Function<GetIntFn>(kClose)(slot->handle);
    *slot = StreamSlot{};
    return BE_ERR_SUCCESSFUL;
}

int lame_set_num_channels(HBE_STREAM hbeStream, int nChannels) {
    StreamSlot* slot = FindStream(hbeStream);
    if (slot == nullptr || (nChannels != 1 && nChannels != 2)) return -1;
    if (nChannels == slot->channelsIn) return 0;
    // LAME fixes its input layout when its parameters are set, so the stream
    // gets a fresh LAME state with the same settings and the new layout.
    if (slot->started) return -1;
    Handle fresh = nullptr;
    if (BuildEncoder(slot->config, nChannels, &fresh) != BE_ERR_SUCCESSFUL) return -1;
    Function<GetIntFn>(kClose)(slot->handle);
    slot->handle = fresh;
    slot->channelsIn = nChannels;
    slot->frameSamples = FrameSamples(fresh);
    return 0;
}

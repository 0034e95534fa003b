/*
 * Turns a BE_CONFIG record into an ordered list of LAME setter calls without calling LAME.
 * MapSettings first checks the mode and, with VBR on, the VBR method against their tables. It then
 * appends the input rate, the caller's own mode, VBR and bitrate (only below LQP_STANDARD), the
 * preset steps, the stream flags, and finally the channel count. Steps are replayed in list order,
 * so a later step for the same setter, such as the mono mode, is made after an earlier one.
 */
#include "lame/lame_settings.h"

namespace lame {
namespace {

struct ModeRow {
    std::int32_t nMode;
    int lameMode;
};
// Searched by the record's nMode; a mode missing from this table makes MapSettings fail.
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
// DEFAULT, NEW and MTRH all map to the same LAME mode.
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
// Searched front to back and the first match is used; LQP_ABR and LQP_CBR are handled in
// PresetSettings before this table is consulted.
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

// Linear search through a pointer to an int32 member; returns nullptr when no row holds the key.
template <typename Row, std::size_t N>
const Row* RowOf(const std::array<Row, N>& table, std::int32_t key, std::int32_t Row::*field) {
    for (const Row& row : table)
        if (row.*field == key) return &row;
    return nullptr;
}

// Pulls a kbps value into 8..320, e.g. 400 gives 320, 5 gives 8 and 128 stays 128.
int ClampKbps(std::uint32_t kbps) { return kbps > 320 ? 320 : (kbps < 8 ? 8 : static_cast<int>(kbps)); }

// count is not checked against kMaxSettings; the steps one MapSettings call can append stay below
// 32.
void Set(Settings& s, Entry setter, int value) { s.steps[s.count++] = Setting{setter, value, false}; }
void SetStrict(Settings& s, Entry setter, int value) { s.steps[s.count++] = Setting{setter, value, true}; }

// Mode, VBR method and bitrates: what the caller chose itself, which the
// named presets (LQP_STANDARD and up) decide instead.
void BasicSettings(Settings& s, const BE_CONFIG& config, const ModeRow& mode, const VbrRow* vbr) {
    const auto& c = config.format.LHV1;
    Set(s, kSetMode, mode.lameMode);
    // Reached with VBR on only after MapSettings has found a row, so vbr is not null here.
    if (c.bEnableVBR) {
        Set(s, kSetVbrQ, c.nVBRQuality);
        Set(s, kSetVbr, vbr->lameVbr);
    } else {
        Set(s, kSetVbr, kVbrOff);
    }
    Set(s, kSetBrate, static_cast<int>(c.dwBitrate));
    // The ABR rate in bits per second is rounded to kbps, e.g. 128400 gives (128400 + 500) / 1000
    // = 128, and VBR is switched to ABR after the earlier kSetVbr step.
    if (c.dwVbrAbr_bps > 0) {
        Set(s, kSetVbr, kVbrAbr);
        Set(s, kSetVbrMeanBitrate, ClampKbps((c.dwVbrAbr_bps + 500) / 1000));
    }
}

void PresetSettings(Settings& s, const BE_CONFIG& config) {
    const auto& c = config.format.LHV1;
    // Truncates instead of rounding, e.g. 128900 gives 128.
    if (c.nPreset == LQP_ABR) Set(s, kSetPreset, ClampKbps(c.dwVbrAbr_bps / 1000));
    if (c.nPreset == LQP_CBR) {
        // The CBR preset takes the bitrate, then VBR is switched off after it.
        Set(s, kSetPreset, static_cast<int>(c.dwBitrate));
        Set(s, kSetVbr, kVbrOff);
    }
    const PresetRow* row = RowOf(kPresets, c.nPreset, &PresetRow::preset);
    if (row == nullptr) return;  // unknown presets are ignored, as LAME's Windows library does
    // Mono is set before the preset and the quality steps.
    if (row->mono) Set(s, kSetMode, kLameMono);
    if (row->lamePreset != 0) Set(s, kSetPreset, row->lamePreset);
    if (row->quality >= 0) Set(s, kSetQuality, row->quality);
}

// Output rate, stream flags, VBR bounds, reservoir, tag and quality.
void StreamSettings(Settings& s, const BE_CONFIG& config) {
    const auto& c = config.format.LHV1;
    // Strict, so a rate LAME refuses fails the whole configuration.
    if (c.dwReSampleRate > 0) SetStrict(s, kSetOutSamplerate, static_cast<int>(c.dwReSampleRate));
    // A mono record ends with mono set after any preset step.
    if (c.nMode == BE_MP3_MODE_MONO) Set(s, kSetMode, kLameMono);
    Set(s, kSetStrictIso, c.bStrictIso ? 1 : 0);
    Set(s, kSetCopyright, c.bCopyright ? 1 : 0);
    Set(s, kSetOriginal, c.bOriginal ? 1 : 0);
    Set(s, kSetErrorProtection, c.bCRC ? 1 : 0);
    Set(s, kSetExtension, c.bPrivate ? 1 : 0);
    // dwBitrate also serves as the VBR minimum.
    if (c.dwBitrate > 0) Set(s, kSetVbrMinBitrate, static_cast<int>(c.dwBitrate));
    if (c.dwMaxBitrate > 0) Set(s, kSetVbrMaxBitrate, static_cast<int>(c.dwMaxBitrate));
    Set(s, kSetDisableReservoir, c.bNoRes ? 1 : 0);
    Set(s, kSetWriteVbrTag, c.bWriteVBRHeader ? 1 : 0);
    // The quality counts only with its complement in the high byte.
    const int low = c.nQuality & 0xFF;
    const int high = (c.nQuality >> 8) & 0xFF;
    if (low == (~high & 0xFF)) Set(s, kSetQuality, low);
}

}  // namespace

BE_ERR MapSettings(const BE_CONFIG& config, int channelsIn, Settings& settings) {
    // Cleared first, so a failure leaves count at zero.
    settings = Settings{};
    const auto& c = config.format.LHV1;
    const ModeRow* mode = RowOf(kModes, c.nMode, &ModeRow::nMode);
    const VbrRow* vbr = RowOf(kVbrMethods, c.nVbrMethod, &VbrRow::method);
    // The VBR method is checked only when VBR is on, which is the only case where BasicSettings
    // reads it.
    if (mode == nullptr || (c.bEnableVBR && vbr == nullptr)) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    SetStrict(settings, kSetInSamplerate, static_cast<int>(c.dwSampleRate));
    // The test is numeric, so every value below LQP_STANDARD, unknown ones included, gets the
    // caller's own settings.
    if (c.nPreset < LQP_STANDARD) BasicSettings(settings, config, *mode, vbr);
    PresetSettings(settings, config);
    StreamSettings(settings, config);
    // Appended last and strict; the count is whatever layout the stream asked for.
    SetStrict(settings, kSetNumChannels, channelsIn);
    return BE_ERR_SUCCESSFUL;
}

}  // namespace lame

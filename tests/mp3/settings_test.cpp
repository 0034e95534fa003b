// The encoder record turned into LAME's setter calls, whole and in order,
// without a library: what the options and presets of a record make LAME do.
#include <gtest/gtest.h>

#include <vector>

#include "lame/lame_settings.h"
#include "tests/mp3/encode_support.h"

namespace {

using namespace lame;

Setting S(Entry setter, int value) { return {setter, value, false}; }
Setting Strict(Entry setter, int value) { return {setter, value, true}; }

// The calls every record ends with, for the program's defaults (original
// set, nothing else), between the output rate and the channel count.
std::vector<Setting> Flags(int original = 1) {
    return {S(kSetStrictIso, 0), S(kSetCopyright, 0), S(kSetOriginal, original), S(kSetErrorProtection, 0),
            S(kSetExtension, 0)};
}

std::vector<Setting> Join(std::initializer_list<std::vector<Setting>> parts) {
    std::vector<Setting> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct SettingsCase {
    const char* name;
    void (*adjust)(BE_CONFIG&);
    int channelsIn;
    BE_ERR result;
    std::vector<Setting> expected;
};

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

const std::vector<Setting> kNoVbrTag = {S(kSetDisableReservoir, 0), S(kSetWriteVbrTag, 0)};

const SettingsCase kCases[] = {
    {"ProgramDefaults", [](BE_CONFIG&) {}, 2, BE_ERR_SUCCESSFUL,
     Join({{Strict(kSetInSamplerate, 44100), S(kSetMode, kLameStereo), S(kSetVbr, kVbrOff), S(kSetBrate, 128),
            Strict(kSetOutSamplerate, 44100)},
           Flags(),
           {S(kSetVbrMinBitrate, 128)},
           kNoVbrTag,
           {Strict(kSetNumChannels, 2)}})},
    // The mean bitrate is rounded to whole kbps and overrides the method.
    {"VbrNewThenAbr",
     [](BE_CONFIG& c) {
         c.format.LHV1.bEnableVBR = 1;
         c.format.LHV1.nVbrMethod = VBR_METHOD_NEW;
         c.format.LHV1.nVBRQuality = 3;
         c.format.LHV1.dwVbrAbr_bps = 160400;
         c.format.LHV1.bWriteVBRHeader = 1;
         c.format.LHV1.dwMaxBitrate = 256;
     },
     2, BE_ERR_SUCCESSFUL,
     Join({{Strict(kSetInSamplerate, 44100), S(kSetMode, kLameStereo), S(kSetVbrQ, 3), S(kSetVbr, kVbrMtrh),
            S(kSetBrate, 128), S(kSetVbr, kVbrAbr), S(kSetVbrMeanBitrate, 160), Strict(kSetOutSamplerate, 44100)},
           Flags(),
           {S(kSetVbrMinBitrate, 128), S(kSetVbrMaxBitrate, 256), S(kSetDisableReservoir, 0),
            S(kSetWriteVbrTag, 1), Strict(kSetNumChannels, 2)}})},
    // A named preset decides mode, method and bitrate itself; a mono one
    // makes the output mono, and so does the record's own mode.
    {"PhonePresetMono",
     [](BE_CONFIG& c) {
         c.format.LHV1.nPreset = LQP_PHONE;
         c.format.LHV1.nMode = BE_MP3_MODE_MONO;
     },
     1, BE_ERR_SUCCESSFUL,
     Join({{Strict(kSetInSamplerate, 44100), S(kSetMode, kLameMono), S(kSetPreset, 16),
            Strict(kSetOutSamplerate, 44100), S(kSetMode, kLameMono)},
           Flags(),
           {S(kSetVbrMinBitrate, 128)},
           kNoVbrTag,
           {Strict(kSetNumChannels, 1)}})},
    {"CbrPresetAtTheBitrate",
     [](BE_CONFIG& c) {
         c.format.LHV1.nPreset = LQP_CBR;
         c.format.LHV1.dwBitrate = 192;
     },
     2, BE_ERR_SUCCESSFUL,
     Join({{Strict(kSetInSamplerate, 44100), S(kSetPreset, 192), S(kSetVbr, kVbrOff),
            Strict(kSetOutSamplerate, 44100)},
           Flags(),
           {S(kSetVbrMinBitrate, 192)},
           kNoVbrTag,
           {Strict(kSetNumChannels, 2)}})},
    // An ABR rate above 320 kbps is pulled down to it.
    {"AbrPresetClamped",
     [](BE_CONFIG& c) {
         c.format.LHV1.nPreset = LQP_ABR;
         c.format.LHV1.dwVbrAbr_bps = 500000;
     },
     2, BE_ERR_SUCCESSFUL,
     Join({{Strict(kSetInSamplerate, 44100), S(kSetPreset, 320), Strict(kSetOutSamplerate, 44100)},
           Flags(),
           {S(kSetVbrMinBitrate, 128)},
           kNoVbrTag,
           {Strict(kSetNumChannels, 2)}})},
    // The preset's quality comes first; the record's own, with its
    // complement in the high byte, has the last word.
    {"LowQualityPresetThenOwnQuality",
     [](BE_CONFIG& c) {
         c.format.LHV1.nPreset = LQP_LOW_QUALITY;
         c.format.LHV1.nQuality = 0xFA05;
     },
     2, BE_ERR_SUCCESSFUL,
     Join({{Strict(kSetInSamplerate, 44100), S(kSetMode, kLameStereo), S(kSetVbr, kVbrOff), S(kSetBrate, 128),
            S(kSetQuality, 9), Strict(kSetOutSamplerate, 44100)},
           Flags(),
           {S(kSetVbrMinBitrate, 128)},
           kNoVbrTag,
           {S(kSetQuality, 5), Strict(kSetNumChannels, 2)}})},
    // No output rate: LAME chooses; a quality without its complement is ignored.
    {"NoResampleFlagsSet",
     [](BE_CONFIG& c) {
         c.format.LHV1.dwReSampleRate = 0;
         c.format.LHV1.bCRC = 1;
         c.format.LHV1.bCopyright = 1;
         c.format.LHV1.bPrivate = 1;
         c.format.LHV1.bStrictIso = 1;
         c.format.LHV1.bNoRes = 1;
         c.format.LHV1.bOriginal = 0;
         c.format.LHV1.nQuality = 5;
     },
     2, BE_ERR_SUCCESSFUL,
     {Strict(kSetInSamplerate, 44100), S(kSetMode, kLameStereo), S(kSetVbr, kVbrOff), S(kSetBrate, 128),
      S(kSetStrictIso, 1), S(kSetCopyright, 1), S(kSetOriginal, 0), S(kSetErrorProtection, 1), S(kSetExtension, 1),
      S(kSetVbrMinBitrate, 128), S(kSetDisableReservoir, 1), S(kSetWriteVbrTag, 0), Strict(kSetNumChannels, 2)}},
    {"UnknownModeRefused", [](BE_CONFIG& c) { c.format.LHV1.nMode = 4; }, 2, BE_ERR_INVALID_FORMAT_PARAMETERS, {}},
    {"UnknownVbrMethodRefused",
     [](BE_CONFIG& c) {
         c.format.LHV1.bEnableVBR = 1;
         c.format.LHV1.nVbrMethod = 5;
     },
     2, BE_ERR_INVALID_FORMAT_PARAMETERS, {}},
};

class SettingsMapping : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsMapping, CallsInOrder) {
    const SettingsCase& c = GetParam();
    BE_CONFIG config = ProgramDefaults();
    c.adjust(config);
    Settings settings;
    EXPECT_EQ(MapSettings(config, c.channelsIn, settings), c.result);
    const std::vector<Setting> made(settings.steps.begin(),
                                    settings.steps.begin() + static_cast<std::ptrdiff_t>(settings.count));
    ASSERT_EQ(made.size(), c.expected.size());
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i].setter, c.expected[i].setter) << "call " << i;
        EXPECT_EQ(made[i].value, c.expected[i].value) << "call " << i;
        EXPECT_EQ(made[i].strict, c.expected[i].strict) << "call " << i;
    }
}

// Without VBR the method is never read, whatever it holds.
TEST(SettingsMappingRules, VbrMethodUnreadWithoutVbr) {
    BE_CONFIG config = ProgramDefaults();
    config.format.LHV1.nVbrMethod = 5;
    Settings settings;
    EXPECT_EQ(MapSettings(config, 2, settings), BE_ERR_SUCCESSFUL);
    EXPECT_GT(settings.count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Lame, SettingsMapping, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

}  // namespace

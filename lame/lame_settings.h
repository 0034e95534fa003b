// What LAME is told for an encoder record: the record turned into the list
// of LAME setter calls, in the order they are made. Pure, so that the
// mapping is seen whole without a library; the streams replay the list on a
// fresh LAME state.
#pragma once

#include <array>
#include <cstddef>

#include "lame/be_config.h"
#include "lame/lame_enc.h"
#include "lame/lame_library.h"

namespace lame {

struct Setting {
    Entry setter;  // one of the lame_set_* functions
    int value;
    // Most of LAME's setters pull an out-of-range value to the nearest one
    // they take; the sample rates and the channel count keep nothing they
    // refuse, so a refused strict setting fails the whole configuration.
    bool strict;
};

// Far more than one record can ask for.
constexpr std::size_t kMaxSettings = 32;

struct Settings {
    std::array<Setting, kMaxSettings> steps;
    std::size_t count;
};

// MPEG_mode and vbr_mode values.
constexpr int kLameStereo = 0;
constexpr int kLameJointStereo = 1;
constexpr int kLameDualChannel = 2;
constexpr int kLameMono = 3;
constexpr int kVbrOff = 0;
constexpr int kVbrRh = 2;
constexpr int kVbrAbr = 3;
constexpr int kVbrMtrh = 4;

// The settings of a stream taking channelsIn interleaved input channels.
// BE_ERR_SUCCESSFUL, or BE_ERR_INVALID_FORMAT_PARAMETERS (nothing listed)
// when the record holds a mode, or with VBR on a VBR method, outside its
// enumerations.
BE_ERR MapSettings(const BE_CONFIG& config, int channelsIn, Settings& settings);

}  // namespace lame

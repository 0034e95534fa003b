// What one run holds from start to cleanup.
#pragma once

#include <cstdint>

#include "disc/disc_info.h"
#include "disc/toc.h"

constexpr std::size_t kModePageBufferSize = 255;

struct SessionState {
    int argumentCount = 0;
    char** arguments = nullptr;
    bool aspiStarted = false;
    TocBuffer toc{};
    FullTocBuffer fullToc{};  // stays zero when the full TOC is not read
    std::uint8_t modePage[kModePageBufferSize]{};
    const std::uint8_t* capabilitiesPage = nullptr;  // page 2Ah inside modePage
    std::uint32_t listingLength = 0;  // the TOC listing waits in the transfer buffer
    bool identified = false;
    bool cdTextPresent = false;
    DiscInfo disc{};
};

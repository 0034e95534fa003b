// Small disc images of the three kinds of cue sheet, written into a temp folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/virtual/layer_client.h"

namespace vtest {

// The kind Orvex writes: a WAVE file (with a LIST chunk before "data"), an
// ISO of 2048-byte sectors after PREGAP 00:03:00, a WAVE after PREGAP
// 00:02:00, and CD-TEXT of every kind. Track 1 at 0, track 2 at 525,
// track 3 at 875, lead-out 975.
struct OrvexStyleDisc {
    std::string cue;
    std::vector<std::uint8_t> audio1, data2, audio3;
};
OrvexStyleDisc MakeOrvexStyleDisc(const ScratchDir& dir, const std::string& name = "A");

// Two sessions: audio tracks 1 (100 sectors) and 2 (50) in session 1, a
// Mode 1 track 3 (80) in session 2 at 150 + 11400 = 11550; lead-out 11630.
std::string MakeTwoSessionDisc(const ScratchDir& dir);

// Discs whose every sector is stored as a 2352-byte frame: `image` is what
// the whole disc reads as, LBA 0 to the lead-out.
struct RawDisc {
    std::string cue;
    std::vector<std::uint8_t> image;
    std::vector<std::uint32_t> starts;  // INDEX 01 of each track, then the lead-out
};
// One file per track, INDEX 00 and INDEX 01: a Mode 1 track of 60 frames,
// audio with a 150-frame INDEX 00 part, audio with a 40-frame one.
RawDisc MakePerTrackRawDisc(const ScratchDir& dir);
// One BINARY file for every track, track 1 starting at 37.
RawDisc MakeSingleBinDisc(const ScratchDir& dir);

// Valid Mode 1 frames of user data from Pattern(seed) for LBAs first.. .
std::vector<std::uint8_t> Mode1Frames(std::uint32_t first, std::uint32_t count, std::uint32_t seed);

}  // namespace vtest

// What the MP3 rip tests share: discs of a few tracks, and the checks every
// MP3 a rip writes must pass when FFmpeg reads it back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/mp3/mp3_reading.h"
#include "tests/support/virtual_rip.h"

namespace mp3rip {

// A single-session disc of these kinds: audio tracks of 240 sectors, data
// tracks of 60, with the usual gaps between kinds; tone audio.
vrip::DiscSpec Disc(const std::vector<vrip::TrackKind>& kinds, const std::string& name = "Source");

// What an MP3 the rip wrote must be: read by ffprobe and ffmpeg without an
// error, `channels` channels at `sampleRate` Hz, lasting the track's sectors
// (1/75 s each) within 0.1 s. Returns what is wrong, empty when nothing.
std::string CheckMp3(const std::string& path, std::uint32_t sectors, int channels, int sampleRate = 44100);

// The stored bytes of track i as a rip writes them into an ISO file.
std::vector<std::uint8_t> IsoBytes(const vrip::VirtualDisc& disc, std::size_t track);

}  // namespace mp3rip

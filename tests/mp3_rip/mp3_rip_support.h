// What the MP3 rip tests share: a disc in a scratch folder with a folder
// beside it for the rips, runs of the program (or its test build), and the
// checks every MP3 a rip writes must pass when FFmpeg reads it back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/mp3/mp3_reading.h"
#include "tests/support/virtual_rip.h"

namespace mp3rip {

struct DiscFixture {
    vrip::ScratchDir dir;
    vrip::VirtualDisc disc;
    std::string ripDir;  // the current folder of a run: the image folder is made in it
    std::string error;   // what WriteDisc reported; empty when the disc is there
    explicit DiscFixture(const vrip::DiscSpec& spec);
    std::string ImageFile(const std::string& folder, const std::string& name) const {
        return ripDir + "/" + folder + "/" + name;
    }
};

// orvex on the fixture's disc, in its rip folder; `program` is the built
// program or its test build, `environment` more "NAME=value" entries.
ProgramRun Rip(const DiscFixture& f, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {}, const std::string& program = ORVEX_BIN);

// A single-session disc of these kinds: audio tracks of 240 sectors, data
// tracks of 60, with the usual gaps between kinds; tone audio.
vrip::DiscSpec Disc(const std::vector<vrip::TrackKind>& kinds, const std::string& name = "Source");

// What an MP3 the rip wrote must be: read by ffprobe and ffmpeg without an
// error, `channels` channels at `sampleRate` Hz, lasting the track's sectors
// (1/75 s each) within 0.1 s. Returns what is wrong, empty when nothing.
std::string CheckMp3(const std::string& path, std::uint32_t sectors, int channels, int sampleRate = 44100);

// The names in a folder, sorted.
std::vector<std::string> FolderEntries(const std::string& path);
std::size_t Count(const std::string& text, const std::string& what);
// The stored bytes of track i as a rip writes them into an ISO file.
std::vector<std::uint8_t> IsoBytes(const vrip::VirtualDisc& disc, std::size_t track);

}  // namespace mp3rip

// What the rip tests share: discs of a few tracks, the files a rip of them
// must give, and the run in a folder of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/virtual_rip.h"

namespace rip {

using Bytes = std::vector<std::uint8_t>;

// The 44-byte header of a WAV track of byteSize bytes of CD audio, built
// field by field as a reader of RIFF files sees it.
Bytes WavHeaderFor(std::uint32_t byteSize);
Bytes Concat(const Bytes& a, const Bytes& b);

// What a plain rip writes for track i of a disc whose stored sectors are
// exactly what the plan cuts out: the header and the audio, or the 2048-byte
// user data (the raw frames for Mode 2).
Bytes RippedTrackFile(const vrip::VirtualDisc& disc, std::size_t track);

// Audio at 0, Mode 1 data, audio: the layout of the cue sheet example, at
// addresses no known game has.
vrip::DiscSpec AudioDataAudio(vrip::Fill fill = vrip::Fill::Pattern);

// A disc written into its own scratch folder, with a folder beside it for the rips.
struct DiscFixture {
    vrip::ScratchDir dir;
    vrip::VirtualDisc disc;
    std::string ripDir;  // the current folder of a run: the image folder is made in it
    std::string error;   // what WriteDisc reported; empty when the disc is there
    explicit DiscFixture(const vrip::DiscSpec& spec);
    std::string ImageFile(const std::string& base, const std::string& name) const {
        return ripDir + "/" + base + "/" + name;
    }
};

ProgramRun Rip(const DiscFixture& f, const std::vector<std::string>& arguments);

// The text from the first `from` to the end; empty when it is missing.
std::string From(const std::string& text, const std::string& from);
std::size_t Count(const std::string& text, const std::string& what);

}  // namespace rip

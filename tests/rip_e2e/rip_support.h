// What the rip tests share: discs of a few tracks and the files a rip of them
// must give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/redump_image.h"
#include "tests/support/virtual_rip.h"
#include "tests/support/wav_file.h"

namespace rip {

using Bytes = std::vector<std::uint8_t>;

Bytes Concat(const Bytes& a, const Bytes& b);

// What a plain rip writes for track i of a disc whose stored sectors are
// exactly what the plan cuts out: the header and the audio, or the 2048-byte
// user data (the raw frames for Mode 2).
Bytes RippedTrackFile(const vrip::VirtualDisc& disc, std::size_t track);

// Audio at 0, Mode 1 data, audio: the layout of the cue sheet example, at
// addresses no known game has.
vrip::DiscSpec AudioDataAudio(vrip::Fill fill = vrip::Fill::Pattern);

// One track of the given kind and length from LBA 0, with a drive profile.
vrip::DiscSpec OneTrack(vrip::TrackKind kind, std::uint32_t sectors, const std::string& profile);

// One audio track of 600 sectors from LBA 0 on a drive that takes 100 ms
// over each read: an abort sent at the first progress line arrives well
// inside it.
vrip::DiscSpec SlowAudioTrack();

// A rip of the fixture's disc by the program, in the fixture's rip folder
// with its private folder, asked to stop (SIGINT) once its first progress
// line is out.
vrip::SignalledRun AbortAtFirstProgress(const vrip::OrvexPaths& program, const vrip::DiscFixture& f,
                                        const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment = {});

// Where an aborted rip stopped in its first track, as the dump log's result
// line tells it: the LBA after the last sector handed to the track's file;
// -1 when the log has no such line.
long AbortedAtLba(const std::string& log);

// A redump-style image in a scratch folder, with a folder for the rips.
struct RedumpFixture {
    vrip::ScratchDir dir;
    redump::Image image;
    std::string ripDir, cache, error;

    explicit RedumpFixture(const redump::Disc& disc);
    // A rip of the image by the program in ripDir; commandLog: where the drive logs the commands, "" for none.
    ProgramRun RipWith(const vrip::OrvexPaths& program, const std::vector<std::string>& arguments,
                       const std::string& commandLog = "") const;
#if defined(ORVEX_BIN) && defined(ORVEX_LIB_DIR)
    ProgramRun Rip(const std::vector<std::string>& arguments, const std::string& commandLog = "") const {
        return RipWith(vrip::BuiltOrvex(), arguments, commandLog);
    }
#endif
    std::string File(const std::string& name) const { return ripDir + "/Game/" + name; }
};

// Track k's preservation file as a rip with the drive's read offset of
// offsetSamples corrected gives it: the source's bytes, except the last
// samples of an audio track followed by a data track, which no CD-DA read
// can give (zeros).
redump::Bytes OffsetCorrectedBinFile(const redump::Disc& disc, const redump::Image& image, std::size_t k,
                                     std::uint32_t offsetSamples);

}  // namespace rip

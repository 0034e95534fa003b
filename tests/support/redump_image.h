// Disc images in the preservation layout, as redump.org keeps them: one file
// of raw 2352-byte sectors per track, named "<name> (Track N).bin" (NN from 10
// tracks on; "<name>.bin" for a disc of one track), each running from the track's INDEX 00 to the next track's, and
// a cue sheet with INDEX 00, 01 and later index lines relative to each file.
// Audio is pseudo-random (never silent, gaps included), data sectors are whole
// Mode 1 frames (sync, header, EDC/ECC) or Mode 2 Form 1 frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace redump {

using Bytes = std::vector<std::uint8_t>;

enum class Kind : std::uint8_t { Audio, Mode1, Mode2 };

struct Track {
    Kind kind = Kind::Audio;
    std::uint32_t pregap = 0;                      // sectors of INDEX 00 at the start of the track's file
    std::uint32_t sectors = 1;                     // sectors from INDEX 01 to the end of the file
    std::vector<std::uint32_t> laterIndexes = {};  // INDEX 02, 03 ...: sectors after INDEX 01
    std::uint8_t session = 1;                      // a later session starts after the lead-out and lead-in
};

struct Disc {
    std::string name = "Game";
    std::vector<Track> tracks;
    std::string driveProfile = {};  // text of "<name>.drive"; empty: none
};

// The image as written and where its index points lie on the disc.
struct Image {
    std::string folder, cuePath, cueText;
    std::vector<std::string> fileNames;
    std::vector<Bytes> files;
    std::vector<std::uint32_t> index0, index1;  // LBAs of each track
    std::uint32_t leadout = 0;
};

// Writes the image into folder (which must exist). "" on success, else what failed.
// A disc of several sessions gets a REM SESSION line before each session's
// first file, in the form the program writes; each later session's first
// track has its INDEX 01 11,400 sectors after the lead-out before it, as the
// virtual drive lays sessions out.
std::string WriteImage(const Disc& disc, const std::string& folder, Image& image);

// The bytes of LBAs [first, first + count) of the image, as stored (raw frames).
Bytes Sectors(const Image& image, std::uint32_t first, std::uint32_t count);
// The 2048 user bytes of each Mode 1 sector in [first, first + count).
Bytes UserData(const Image& image, std::uint32_t first, std::uint32_t count);

// A PC Engine layout, audio, data, three audio, data, whose gaps are not the
// standard ones: 2 s before the first data track, 3 s of music before the
// audio track after it, no pregap before track 4, 2 s before track 5 (which
// also has an INDEX 02), 3 s before the last data track.
Disc PcEngineOddGaps();
// The same layout with the standard gaps: 3 s before each data track, 2 s
// before an audio track after data, none between audio tracks.
Disc PcEngineStandardGaps();
// Two sessions: three audio tracks, the second after a 1-second pregap with
// an INDEX 02, then a data session whose track has a 2-second pregap.
Disc TwoSessions();

}  // namespace redump

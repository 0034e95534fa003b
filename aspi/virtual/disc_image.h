// A disc image laid out as a drive sees the disc: every LBA from 0 to the
// lead-out belongs to one extent, either sectors stored in a file or sectors
// the cue sheet declares without storing them (PREGAP, POSTGAP), which are
// synthesised. Tracks and sessions carry what the TOC reports.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "aspi/virtual/cue_sheet.h"

namespace vdrive {

enum class SectorStore : std::uint8_t {
    AudioLittleEndian,  // WAVE or BINARY audio, served as stored
    AudioBigEndian,     // MOTOROLA audio, byte-swapped when served
    Mode1User,          // 2048 bytes stored; the raw frame is built around them
    Raw,                // whole 2352-byte frames stored
    Mode2Formless,      // 2336 bytes stored after the sync and header
    SilentAudio,        // digital silence
    BlankMode1,         // Mode 1 sectors of zero user data
    BlankMode2,         // Mode 2 sectors of zero data
};

struct Extent {
    std::uint32_t lba = 0;
    std::uint32_t count = 0;
    int fd = -1;
    std::uint64_t offset = 0;       // byte offset of the extent's first sector in its file
    std::uint64_t storedBytes = 0;  // bytes present in the file from `offset` (a short last sector reads as zeros)
    SectorStore store = SectorStore::SilentAudio;
    std::uint8_t track = 0;  // index into DiscImage::tracks
};

struct DiscTrack {
    std::uint8_t number = 0;
    std::uint8_t session = 1;
    std::uint8_t control = 0;  // Q CONTROL: 4 for data, plus the FLAGS bits
    CueTrackMode mode = CueTrackMode::Audio;
    std::uint32_t firstSector = 0;  // first sector of its pregap (or INDEX 01 when it has none)
    std::uint32_t start = 0;        // INDEX 01: the address the TOC gives
    // INDEX 02 and above: each index number with the LBA it starts at, in sheet order.
    std::vector<std::pair<std::uint8_t, std::uint32_t>> laterIndexes;
};

struct DiscSession {
    std::uint8_t number = 1;
    std::uint8_t firstTrack = 0, lastTrack = 0;  // indexes into DiscImage::tracks
    std::uint32_t leadout = 0;
};

struct DiscImage {
    std::string cuePath;
    std::vector<Extent> extents;  // in LBA order; gaps between sessions hold none
    std::vector<DiscTrack> tracks;
    std::vector<DiscSession> sessions;
    std::vector<int> fds;
    std::vector<std::uint8_t> cdTextPacks;
    bool xa = false;            // holds Mode 2 tracks
    std::uint32_t leadout = 0;  // of the last session
};

// Lays out a parsed sheet; files are named relative to `folder`. Each must
// be a regular file. On failure nothing stays open and `image` holds no disc.
bool BuildDiscImage(const CueSheet& sheet, const std::string& folder, DiscImage& image, std::string& error);

// Reads (a regular file of at most 1 MiB), parses and lays out the cue sheet
// at `cuePath`.
bool LoadDiscImage(const std::string& cuePath, DiscImage& image, std::string& error);

void CloseDiscImage(DiscImage& image);

// The extent holding `lba`, or nullptr when no sector is there.
const Extent* FindExtent(const DiscImage& image, std::uint32_t lba);

constexpr std::uint32_t kSessionGap = 11400;  // lead-out 6750 + lead-in 4500 + pregap 150
using cd::kLastAddressableLba;

}  // namespace vdrive

// Cue sheets as people hold them: the ones Orvex writes (a file per track,
// PREGAP lines, REM SESSION, CD-TEXT), one file per track with INDEX 00 and
// INDEX 01 on raw sectors, and a single BINARY file holding every track.
// The parser keeps what a drive needs: files, tracks, their indexes (each
// with the file it points into), gaps, sessions, flags and the CD-TEXT texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aspi/cd.h"

namespace vdrive {

enum class CueFileType : std::uint8_t { Binary, Motorola, Wave };

using CueTrackMode = cd::TrackMode;

struct CueTexts {
    std::string title, performer, songwriter, composer, arranger, message;
};

struct CueFile {
    std::string name;
    CueFileType type = CueFileType::Binary;
    std::uint32_t line = 0;  // of its FILE line, for messages about the file
};

struct CueIndex {
    std::uint8_t number = 0;
    std::uint32_t file = 0;    // position in CueSheet::files
    std::uint32_t frames = 0;  // sectors from the start of that file
};

// Q sub-channel CONTROL bits a FLAGS line sets.
constexpr std::uint8_t kFlagPreEmphasis = 0x01;
constexpr std::uint8_t kFlagCopyPermitted = 0x02;
constexpr std::uint8_t kFlagFourChannel = 0x08;

struct CueTrack {
    std::uint8_t number = 0;
    std::uint8_t session = 1;
    CueTrackMode mode = CueTrackMode::Audio;
    std::uint8_t flags = 0;
    std::uint32_t pregap = 0;  // sectors declared by PREGAP, not stored
    std::uint32_t postgap = 0;
    std::vector<CueIndex> indexes;  // in sheet order; INDEX 01 is always present
    CueTexts texts;
    std::string isrc;
};

struct CueSheet {
    std::vector<CueFile> files;
    std::vector<CueTrack> tracks;
    CueTexts album;
    std::string catalog;           // CATALOG: carried as the disc identification text
    std::string upc;               // REM UPC
    std::uint8_t genreCode = 0;    // REM GENRE, 0 when absent
    std::string genreDescription;  // REM GENRE_DESCRIPTION
    // The sheet's texts are kept as its bytes: UTF-8 when the whole sheet is
    // valid UTF-8 (as Orvex writes it), else ISO 8859-1.
    bool utf8 = false;
};

// Parses cue sheet text (CR LF or LF lines). On failure returns false and
// puts a one-line reason with the line number into `error`.
bool ParseCueSheet(const std::string& text, CueSheet& sheet, std::string& error);

// Writes a sheet back as text with CR LF line ends, in the layout Orvex uses.
std::string FormatCueSheet(const CueSheet& sheet);

// The FILE line's name of a file type.
const char* FileTypeName(CueFileType type);

bool IsDataMode(CueTrackMode mode);

// A number as decimal text. (std::to_string would give the layer a unique
// symbol, and a library with one cannot be unloaded again.)
std::string DecimalText(std::uint32_t value);

}  // namespace vdrive

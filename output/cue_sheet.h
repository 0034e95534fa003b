// The cue sheet "<base>.cue": one FILE/TRACK/INDEX group per track of the
// plan, the gaps the plan took off the tracks before a change of kind
// declared as PREGAP (or, before an audio track whose file starts with sound
// of its pregap, as INDEX 00 in its file and the rest as the previous track's
// POSTGAP), CD sessions marked, and the CD-TEXT when the disc has it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "disc/disc_info.h"

// The six texts of one album or track record of CD-TEXT.
struct CdTextFields {
    const char* title;
    const char* performer;
    const char* songwriter;
    const char* composer;
    const char* arranger;
    const char* message;
};

// Writes one text line to an open cue sheet, whole in one write. False after
// "Error: Write operation failed" with the system's text.
bool WriteCueLine(int file, const char* line, std::size_t length);

// Writes a line for each non-empty field, then the ISRC line when isrc is
// given and not empty; prefix goes before each keyword. A double quote inside
// a value is written as an apostrophe, so the quoted field always ends where
// the reader expects. linesWritten receives the number of lines written.
// False after a failed write (reported as WriteCueLine does).
bool WriteCdTextLines(int file, const CdTextFields& fields, const char* isrc, const char* prefix,
                      std::uint32_t& linesWritten);

struct CdTextAlbum;
struct CdTextTrack;

// The six texts of a track's CD-TEXT record.
CdTextFields FieldsOf(const CdTextTrack& t);
// Catalog, UPC/EAN, genre and the album's texts, then one empty line when
// any of them was written. False after a failed write.
bool WriteAlbumBlock(int file, const CdTextAlbum& album);

// Writes "<baseName>.cue" in the current folder, replacing any file of that
// name, after printing "Save CUE: <name>". True when every line was written;
// false after its error message (the lines written so far stay in the file).
bool WriteCueSheet(const char* baseName, const DiscInfo& disc);

// The same for a sheet whose lines writeBody writes (false after a failed write).
bool SaveCueFile(const char* baseName, const DiscInfo& disc, bool (*writeBody)(int file, const DiscInfo& disc));

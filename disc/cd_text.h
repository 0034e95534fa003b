// CD-TEXT: the album and track texts a disc may carry, read as READ TOC
// format 5 packs and decoded into fixed records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "aspi/mmc_reply.h"
#include "disc/disc_info.h"

// A text holds up to 259 characters of the disc's ISO 8859-1, kept in UTF-8
// (up to two bytes each) with the terminator.
constexpr std::size_t kCdTextCharacters = 259;
constexpr std::size_t kCdTextCapacity = 2 * kCdTextCharacters + 1;
constexpr std::size_t kCatalogCapacity = 14;  // disc identification, UPC/EAN
constexpr std::size_t kIsrcCapacity = 13;
constexpr std::size_t kCdTextBufferSize = 63504;

constexpr std::size_t kCdTextHeaderSize = 4;

struct CdTextTrack {
    char title[kCdTextCapacity];
    char performer[kCdTextCapacity];
    char songwriter[kCdTextCapacity];
    char composer[kCdTextCapacity];
    char arranger[kCdTextCapacity];
    char message[kCdTextCapacity];
    char isrc[kIsrcCapacity];
};

struct CdTextAlbum {
    char title[kCdTextCapacity];
    char performer[kCdTextCapacity];
    char songwriter[kCdTextCapacity];
    char composer[kCdTextCapacity];
    char arranger[kCdTextCapacity];
    char message[kCdTextCapacity];
    char discId[kCatalogCapacity];
    char upcEan[kCatalogCapacity];
    const char* genreName;  // from cd::kGenreNames, or none
    char genreDescription[kCdTextCapacity];
    CdTextTrack* tracks;  // one per track number 1..last track
};

// Issues READ TOC format 5 into a zero-filled buffer. True when the drive
// returned packs (" Found..."), false when none or the command failed.
bool ReadCdText(std::uint8_t* buffer, std::uint32_t length);

// The packs of a reply, bounded by both the data length the drive gave and the
// buffer: [first, end) holds whole packs only.
struct CdTextPacks {
    const mmc::CdTextPack* first;
    const mmc::CdTextPack* end;
};
CdTextPacks CdTextReplyPacks(const std::uint8_t* buffer, std::size_t bufferLength);

// Decodes one run of packs of one type, starting at pack, into the album of
// disc (which must be attached). Returns the first pack of another type (end
// when the data ends), or nullptr when the whole CD-TEXT must be discarded.
const mmc::CdTextPack* ParseCdTextPacks(DiscInfo& disc, const mmc::CdTextPack* pack, const mmc::CdTextPack* end);

// The decoding walk over a reply: attaches an album with a track array for
// disc.lastTrack tracks, decodes every run and keeps the album only when the
// walk succeeds; its texts are then converted once from the disc's ISO
// 8859-1 to UTF-8, the encoding of names, and a code (catalog number, ISRC)
// keeps ASCII alone. Returns false only when memory ran out (reported).
bool DecodeCdText(DiscInfo& disc, const std::uint8_t* buffer, std::size_t bufferLength);

enum class CdTextOutcome : std::uint8_t { Absent, Present, OutOfMemory };
// The CD-TEXT read of an unidentified disc: buffer, read, decode, and the
// "Album Title" line when the album has a title.
CdTextOutcome LoadCdText(DiscInfo& disc);

// Frees the album and its track array and sets disc.cdText to none.
void FreeCdText(DiscInfo& disc);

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
// returned CD-TEXT (" Found...": CdTextReplyHolds), false when it did not
// or the command failed.
bool ReadCdText(std::uint8_t* buffer, std::uint32_t length);

// Whether a reply holds CD-TEXT and nothing else: at least one pack, whole
// 18-byte packs within the buffer, every pack type 80h-8Fh and the sequence
// numbers counting up by one (afresh where a new block begins). A drive that
// answers another format (the plain TOC) fails it.
bool CdTextReplyHolds(const std::uint8_t* buffer, std::size_t bufferLength);

// How the packs' CRCs held up.
struct CdTextCrcCheck {
    std::uint32_t packs = 0;  // whole packs in the reply
    std::uint32_t bad = 0;    // packs whose CRC did not match
    bool unchecked = false;   // no pack's CRC matched (a drive that sends none): all kept
};
// Checks each pack's CRC (CRC-16 over its first 16 bytes, stored inverted).
// When some match, the packs that do not are dropped, and with them every
// pack of their type and block: the texts around a missing pack could not be
// placed. The reply is closed up and its data length set to what is left.
CdTextCrcCheck DropBadCdTextPacks(std::uint8_t* buffer, std::size_t bufferLength);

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

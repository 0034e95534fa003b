#include "disc/cd_text.h"

#include <algorithm>
#include <cstddef>

#include "aspi/big_endian.h"
#include "aspi/cd.h"
#include "disc/disc_commands.h"
#include "frame/console.h"
#include "frame/heap.h"
#include "frame/text.h"
#include "scsi/drive_traits.h"
#include "scsi/mmc_commands.h"

namespace {

constexpr std::uint8_t kFirstPackType = 0x80;
constexpr std::uint8_t kLastPackType = 0x8F;
constexpr std::uint8_t kPackGenre = 0x87;
constexpr std::uint8_t kDoubleByteFlag = 0x80;
constexpr std::size_t kPackTextSize = 12;

// Where the characters of each decoded pack type go, for the album text and
// for a track's text. A capacity of 0 means the characters are passed over.
struct PackFields {
    std::uint8_t packType;
    std::size_t albumOffset;
    std::size_t albumCapacity;
    std::size_t trackOffset;
    std::size_t trackCapacity;
};

// The disc's characters a text field takes while the packs are walked, one
// byte each; the conversion to UTF-8 afterwards has room for two.
constexpr std::size_t kText = kCdTextCharacters + 1;

constexpr PackFields kPackFields[] = {
    {0x80, offsetof(CdTextAlbum, title), kText, offsetof(CdTextTrack, title), kText},
    {0x81, offsetof(CdTextAlbum, performer), kText, offsetof(CdTextTrack, performer), kText},
    {0x82, offsetof(CdTextAlbum, songwriter), kText, offsetof(CdTextTrack, songwriter), kText},
    {0x83, offsetof(CdTextAlbum, composer), kText, offsetof(CdTextTrack, composer), kText},
    {0x84, offsetof(CdTextAlbum, arranger), kText, offsetof(CdTextTrack, arranger), kText},
    {0x85, offsetof(CdTextAlbum, message), kText, offsetof(CdTextTrack, message), kText},
    {0x86, offsetof(CdTextAlbum, discId), kCatalogCapacity, 0, 0},
    {0x87, offsetof(CdTextAlbum, genreDescription), kText, 0, 0},
    {0x8E, offsetof(CdTextAlbum, upcEan), kCatalogCapacity, offsetof(CdTextTrack, isrc), kIsrcCapacity},
};

const PackFields* FindPackFields(std::uint8_t packType) {
    for (const PackFields& row : kPackFields)
        if (row.packType == packType) return &row;
    return nullptr;
}

std::uint8_t BlockNumber(const mmc::CdTextPack& pack) {
    return static_cast<std::uint8_t>((pack.blockCharacter >> 4) & 0x07);
}

// A field being filled: its characters, its capacity (0: passed over).
struct TextField {
    char* text;
    std::size_t capacity;
};

TextField AlbumField(CdTextAlbum& album, const PackFields& row) {
    return {reinterpret_cast<char*>(&album) + row.albumOffset, row.albumCapacity};
}

TextField TrackField(CdTextTrack& track, const PackFields& row) {
    if (row.trackCapacity == 0) return {nullptr, 0};
    return {reinterpret_cast<char*>(&track) + row.trackOffset, row.trackCapacity};
}

// Copies the characters of one pack from position a up to its zero or its
// end; a text longer than its field is cut, the rest still counted in j so
// the following texts stay in step. Disc texts are outside input: control
// bytes would break cue sheet lines, reach the terminal as escape sequences
// or land in file names, so each is stored as "_".
void CopyPackText(TextField field, const mmc::CdTextPack& pack, std::size_t& a, std::size_t& j) {
    while (a < kPackTextSize && pack.text[a] != 0) {
        if (field.capacity > 0 && j < field.capacity - 1) {
            field.text[j] = static_cast<char>(pack.text[a]);
            MaskControlBytes(std::span<char>(field.text + j, 1));
        }
        ++j;
        ++a;
    }
}

// A catalog number or an ISRC is ASCII; any other byte is no part of one.
void KeepAscii(char* code) {
    for (; *code != '\0'; ++code)
        if (static_cast<std::uint8_t>(*code) >= 0x80) *code = '_';
}

void ConvertTexts(char (&title)[kCdTextCapacity], char (&performer)[kCdTextCapacity],
                  char (&songwriter)[kCdTextCapacity], char (&composer)[kCdTextCapacity],
                  char (&arranger)[kCdTextCapacity], char (&message)[kCdTextCapacity]) {
    for (char* text : {title, performer, songwriter, composer, arranger, message}) Latin1ToUtf8(text, kCdTextCapacity);
}

// Once, right after the walk: from here on every text is UTF-8, as the file
// names, cue sheets, log and JSON made from it are.
void ConvertToUtf8(CdTextAlbum& album, std::size_t trackRecords) {
    ConvertTexts(album.title, album.performer, album.songwriter, album.composer, album.arranger, album.message);
    Latin1ToUtf8(album.genreDescription, kCdTextCapacity);
    KeepAscii(album.discId);
    KeepAscii(album.upcEan);
    for (std::size_t k = 0; k < trackRecords; ++k) {
        CdTextTrack& t = album.tracks[k];
        ConvertTexts(t.title, t.performer, t.songwriter, t.composer, t.arranger, t.message);
        KeepAscii(t.isrc);
    }
}

}  // namespace

CdTextPacks CdTextReplyPacks(const std::uint8_t* buffer, std::size_t bufferLength) {
    const auto* first = reinterpret_cast<const mmc::CdTextPack*>(buffer + kCdTextHeaderSize);
    if (bufferLength < kCdTextHeaderSize) return {first, first};
    const std::size_t returned = std::min<std::size_t>(2u + GetBigEndian16(buffer), bufferLength);
    const std::size_t packs =
        returned > kCdTextHeaderSize ? (returned - kCdTextHeaderSize) / sizeof(mmc::CdTextPack) : 0;
    return {first, first + packs};
}

const mmc::CdTextPack* ParseCdTextPacks(DiscInfo& disc, const mmc::CdTextPack* pack, const mmc::CdTextPack* end) {
    const std::uint8_t type = pack->packType;
    const PackFields* row = FindPackFields(type);
    if (row == nullptr) return pack + 1;
    unsigned n = pack->trackNumber & 0x7F;
    if (disc.cdText == nullptr || n != 0 || (pack->blockCharacter & kDoubleByteFlag) != 0) return nullptr;
    CdTextAlbum& album = *disc.cdText;
    const std::uint8_t block = BlockNumber(*pack);
    std::size_t j = 0;
    std::size_t a = 0;
    bool runStart = true;
    for (;;) {
        if (n == 0) {
            if (type == kPackGenre && runStart) {
                album.genreName = cd::GenreName(pack->text[1]);
                a = 2;
            }
            CopyPackText(AlbumField(album, *row), *pack, a, j);
        } else {
            if (n > disc.lastTrack) return nullptr;
            CopyPackText(TrackField(album.tracks[n - 1], *row), *pack, a, j);
        }
        runStart = false;
        if (a < kPackTextSize) j = 0;
        while (a < kPackTextSize && pack->text[a] == 0) {
            ++n;
            ++a;
        }
        if (a == kPackTextSize) {
            a = 0;
            ++pack;
            if (pack == end) return end;
            if (pack->packType != type || BlockNumber(*pack) != block) return pack;
        }
    }
}

bool CdTextReplyHolds(const std::uint8_t* buffer, std::size_t bufferLength) {
    if (bufferLength < kCdTextHeaderSize) return false;
    const std::size_t dataLength = GetBigEndian16(buffer);
    const std::size_t packBytes = dataLength >= 2 ? dataLength - 2 : 0;
    constexpr std::size_t kPackSize = sizeof(mmc::CdTextPack);
    if (packBytes == 0 || packBytes % kPackSize != 0 || kCdTextHeaderSize + packBytes > bufferLength) return false;
    const auto* packs = reinterpret_cast<const mmc::CdTextPack*>(buffer + kCdTextHeaderSize);
    const std::size_t count = packBytes / kPackSize;
    for (std::size_t k = 0; k < count; ++k) {
        const mmc::CdTextPack& p = packs[k];
        if (p.packType < kFirstPackType || p.packType > kLastPackType) return false;
        if (k == 0 || BlockNumber(p) != BlockNumber(packs[k - 1])) continue;
        if (p.sequenceNumber != static_cast<std::uint8_t>(packs[k - 1].sequenceNumber + 1)) return false;
    }
    return true;
}

CdTextCrcCheck DropBadCdTextPacks(std::uint8_t* buffer, std::size_t bufferLength) {
    CdTextCrcCheck check;
    const CdTextPacks packs = CdTextReplyPacks(buffer, bufferLength);
    check.packs = static_cast<std::uint32_t>(packs.end - packs.first);
    // Types 80h-8Fh by block 0-7: a run that lost a pack.
    bool broken[16][8] = {};
    for (const mmc::CdTextPack* p = packs.first; p != packs.end; ++p) {
        if (cd::SubcodeCrc(&p->packType, 16) == GetBigEndian16(p->crc)) continue;
        ++check.bad;
        broken[p->packType & 0x0F][BlockNumber(*p)] = true;
    }
    if (check.bad == 0) return check;
    if (check.bad == check.packs) {
        check.unchecked = true;
        return check;
    }
    auto* out = reinterpret_cast<mmc::CdTextPack*>(buffer + kCdTextHeaderSize);
    std::size_t kept = 0;
    for (const mmc::CdTextPack* p = packs.first; p != packs.end; ++p)
        if (!broken[p->packType & 0x0F][BlockNumber(*p)]) out[kept++] = *p;
    FillBytes(reinterpret_cast<std::uint8_t*>(out + kept), 0, (check.packs - kept) * sizeof(mmc::CdTextPack));
    PutBigEndian16(buffer, static_cast<std::uint16_t>(2 + kept * sizeof(mmc::CdTextPack)));
    return check;
}

bool ReadCdText(std::uint8_t* buffer, std::uint32_t length) {
    ConsolePrint("Checking for CD-TEXT data...");
    const std::uint16_t allocation = static_cast<std::uint16_t>(std::min<std::uint32_t>(length, 0xFFFF));
    const std::uint8_t status = discCommands.readToc(kTocFormatCdText, false, buffer, allocation);
    bool found = false;
    if (status == kStatusComplete) {
        found = CdTextReplyHolds(buffer, allocation);
        // A reply with packs that are not CD-TEXT is another format's answer.
        if (!found && GetBigEndian16(buffer) > 4) driveTraits.cdText = ReplyCheck::NotUsable;
        ConsolePrint(found ? " Found...\r\n" : " Not found...\r\n");
    } else {
        driveTraits.cdText = ReplyCheck::Failed;
        ConsolePrint(" Failure...\r\n");
        const char* text = discCommands.statusMessage(status, nullptr);
        if (text != nullptr) ConsolePrint("Error: %s\r\n", text);
    }
    ConsolePrint("\r\n");
    return found;
}

void FreeCdText(DiscInfo& disc) {
    if (disc.cdText == nullptr) return;
    FreeBlock(disc.cdText->tracks);
    FreeBlock(disc.cdText);
    disc.cdText = nullptr;
}

bool DecodeCdText(DiscInfo& disc, const std::uint8_t* buffer, std::size_t bufferLength) {
    FreeCdText(disc);
    auto* album = static_cast<CdTextAlbum*>(AllocZeroed(1, sizeof(CdTextAlbum)));
    // A disc reporting no tracks still gets one record, so the allocation
    // cannot be mistaken for a failure.
    const std::size_t trackRecords = disc.lastTrack > 0 ? disc.lastTrack : 1;
    auto* tracks = static_cast<CdTextTrack*>(AllocZeroed(trackRecords, sizeof(CdTextTrack)));
    if (album == nullptr || tracks == nullptr) {
        FreeBlock(tracks);
        FreeBlock(album);
        ReportError("Error: Memory allocation failure");
        return false;
    }
    album->tracks = tracks;
    disc.cdText = album;
    const CdTextPacks packs = CdTextReplyPacks(buffer, bufferLength);
    // Later blocks carry the same texts in other languages; the first block's
    // texts are the ones kept, so the other blocks are stepped over whole.
    for (const mmc::CdTextPack* p = packs.first; p != packs.end && p->packType != 0;) {
        if (FindPackFields(p->packType) == nullptr || BlockNumber(*p) != 0) {
            ++p;
            continue;
        }
        p = ParseCdTextPacks(disc, p, packs.end);
        if (p == nullptr) {
            FreeCdText(disc);
            break;
        }
    }
    if (disc.cdText != nullptr) ConvertToUtf8(*disc.cdText, trackRecords);
    return true;
}

CdTextOutcome LoadCdText(DiscInfo& disc) {
    auto* raw = static_cast<std::uint8_t*>(AllocZeroed(kCdTextBufferSize, 1));
    if (raw == nullptr) {
        ReportError("Error: Memory allocation failure");
        return CdTextOutcome::OutOfMemory;
    }
    CdTextOutcome outcome = CdTextOutcome::Absent;
    if (ReadCdText(raw, kCdTextBufferSize)) {
        const CdTextCrcCheck crcs = DropBadCdTextPacks(raw, kCdTextBufferSize);
        driveTraits.cdText = ReplyCheck::Used;
        driveTraits.cdTextPacks = crcs.packs;
        driveTraits.cdTextBadCrc = crcs.bad;
        driveTraits.cdTextCrcUnchecked = crcs.unchecked;
        if (!DecodeCdText(disc, raw, kCdTextBufferSize)) {
            outcome = CdTextOutcome::OutOfMemory;
        } else if (disc.cdText != nullptr) {
            if (disc.cdText->title[0] != '\0') ConsolePrint("Album Title: \"%s\"\r\n\r\n", disc.cdText->title);
            outcome = CdTextOutcome::Present;
        }
    }
    FreeBlock(raw);
    return outcome;
}

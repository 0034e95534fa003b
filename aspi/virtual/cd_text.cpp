#include "aspi/virtual/cd_text.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "aspi/big_endian.h"
#include "aspi/utf8.h"
#include "aspi/virtual/edc_ecc.h"

namespace vdrive {
namespace {

constexpr std::size_t kPackSize = 18;
constexpr std::size_t kMaxPacks = 256;
constexpr std::uint8_t kLanguageEnglish = 0x09;

// One character of a pack type's text stream, with the track it belongs to
// and its position within that track's text.
struct StreamByte {
    std::uint8_t value, track, position;
};

// A text of the sheet as the disc carries it, in ISO 8859-1: a UTF-8 sheet's
// characters are converted, one beyond U+00FF (which the disc's character
// set does not have) becoming "?"; an ISO 8859-1 sheet's bytes are taken as they are.
std::string DiscText(const CueSheet& sheet, const std::string& text) {
    if (!sheet.utf8) return text;
    std::string latin1;
    char32_t code = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8::CharacterLength(std::string_view(text).substr(at), code);
        // The whole sheet is valid UTF-8, so each of its texts is; a step is never 0.
        latin1 += length != 0 && code <= 0xFF ? static_cast<char>(code) : '?';
        at += length != 0 ? length : 1;
    }
    return latin1;
}

void AppendText(std::vector<StreamByte>& stream, const std::string& text, std::uint8_t track) {
    std::uint8_t pos = 0;
    for (char c : text) {
        stream.push_back(StreamByte{std::uint8_t(c), track, pos});
        if (pos < 15) ++pos;
    }
    stream.push_back(StreamByte{0, track, pos});
}

const std::string& TextOf(const CueTexts& t, std::uint8_t type) {
    switch (type) {
    case 0x80: return t.title;
    case 0x81: return t.performer;
    case 0x82: return t.songwriter;
    case 0x83: return t.composer;
    case 0x84: return t.arranger;
    default: return t.message;
    }
}

// The text stream of one pack type; empty when the sheet has nothing for it.
std::vector<StreamByte> StreamFor(const CueSheet& sheet, std::uint8_t type) {
    std::vector<StreamByte> stream;
    bool any = false;
    if (type <= 0x85) {
        any = !TextOf(sheet.album, type).empty();
        for (const CueTrack& t : sheet.tracks) any = any || !TextOf(t.texts, type).empty();
        if (!any) return stream;
        AppendText(stream, DiscText(sheet, TextOf(sheet.album, type)), 0);
        for (const CueTrack& t : sheet.tracks) AppendText(stream, DiscText(sheet, TextOf(t.texts, type)), t.number);
    } else if (type == 0x86) {
        if (!sheet.catalog.empty()) AppendText(stream, sheet.catalog, 0);
    } else if (type == 0x87) {
        if (sheet.genreCode == 0 && sheet.genreDescription.empty()) return stream;
        stream.push_back(StreamByte{0, 0, 0});
        stream.push_back(StreamByte{sheet.genreCode, 0, 1});
        AppendText(stream, DiscText(sheet, sheet.genreDescription), 0);
    } else if (type == 0x8E) {
        any = !sheet.upc.empty();
        for (const CueTrack& t : sheet.tracks) any = any || !t.isrc.empty();
        if (!any) return stream;
        AppendText(stream, sheet.upc, 0);
        for (const CueTrack& t : sheet.tracks) AppendText(stream, t.isrc, t.number);
    }
    return stream;
}

// The CRC covers the 16 bytes before it.
void SealPack(std::uint8_t* pack) { PutBigEndian16(pack + 16, SubcodeCrc(pack, 16)); }

void AppendPacks(std::vector<std::uint8_t>& packs, std::uint8_t type, const std::vector<StreamByte>& stream) {
    for (std::size_t at = 0; at < stream.size(); at += 12) {
        std::uint8_t pack[kPackSize] = {};
        pack[0] = type;
        pack[1] = stream[at].track;
        pack[2] = std::uint8_t(packs.size() / kPackSize);
        pack[3] = stream[at].position;  // block 0, single-byte characters
        for (std::size_t i = 0; i < 12 && at + i < stream.size(); ++i) pack[4 + i] = stream[at + i].value;
        SealPack(pack);
        packs.insert(packs.end(), pack, pack + kPackSize);
    }
}

void AppendSizeInformation(std::vector<std::uint8_t>& packs, const CueSheet& sheet) {
    std::uint8_t info[36] = {};
    info[0] = 0x00;  // ISO 8859-1
    info[1] = sheet.tracks.front().number;
    info[2] = sheet.tracks.back().number;
    for (std::size_t p = 0; p < packs.size(); p += kPackSize) ++info[4 + (packs[p] & 0x0F)];
    info[4 + 0x0F] = 3;
    info[20] = std::uint8_t(packs.size() / kPackSize + 2);  // last sequence number of block 0
    info[28] = kLanguageEnglish;
    for (std::uint8_t k = 0; k < 3; ++k) {
        std::uint8_t pack[kPackSize] = {};
        pack[0] = 0x8F;
        pack[1] = k;
        pack[2] = std::uint8_t(packs.size() / kPackSize);
        std::memcpy(pack + 4, info + 12 * k, 12);
        SealPack(pack);
        packs.insert(packs.end(), pack, pack + kPackSize);
    }
}

}  // namespace

bool BuildCdTextPacks(const CueSheet& sheet, std::vector<std::uint8_t>& packs) {
    packs.clear();
    constexpr std::array<std::uint8_t, 9> kTypes = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x8E};
    for (std::uint8_t type : kTypes) AppendPacks(packs, type, StreamFor(sheet, type));
    if (packs.empty()) return true;
    if (packs.size() / kPackSize + 3 > kMaxPacks) {
        packs.clear();
        return false;
    }
    AppendSizeInformation(packs, sheet);
    return true;
}

}  // namespace vdrive

// The virtual drive's cue sheet parser and what is built from a sheet. A
// sheet that parses is laid out over the fixture folder's track files; a
// failed layout must leave no descriptor open, a laid-out disc must keep the
// rules of a disc (extents in LBA order, every track holding sectors, the
// lead-out in range) and is then served a run of commands. Its CD-TEXT packs,
// decoded by the program's own decoder, must give back the sheet's texts.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "aspi/big_endian.h"
#include "aspi/cd.h"
#include "aspi/virtual/cd_text.h"
#include "aspi/virtual/cue_sheet.h"
#include "aspi/virtual/disc_image.h"
#include "disc/cd_text.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/virtual_fixture.h"

namespace {

using fuzz::Require;

// Texts the decoder keeps as they are: printable ASCII that fits its field.
bool Plain(const std::string& text, std::size_t capacity) {
    if (text.size() >= capacity) return false;
    for (char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

bool PlainTexts(const vdrive::CueTexts& t) {
    for (const std::string* s : {&t.title, &t.performer, &t.songwriter, &t.composer, &t.arranger, &t.message})
        if (!Plain(*s, kCdTextCharacters + 1)) return false;
    return true;
}

bool DecodableSheet(const vdrive::CueSheet& sheet) {
    // The decoder counts texts from track 1.
    if (sheet.tracks.front().number != 1 || !PlainTexts(sheet.album)) return false;
    if (!Plain(sheet.catalog, kCatalogCapacity) || !Plain(sheet.upc, kCatalogCapacity)) return false;
    if (!Plain(sheet.genreDescription, kCdTextCharacters + 1)) return false;
    for (const vdrive::CueTrack& t : sheet.tracks)
        if (!PlainTexts(t.texts) || !Plain(t.isrc, kIsrcCapacity)) return false;
    return true;
}

void SameTexts(const vdrive::CueTexts& sheet, const char* title, const char* performer, const char* songwriter,
               const char* composer, const char* arranger, const char* message) {
    Require(sheet.title == title, "CD-TEXT title read back");
    Require(sheet.performer == performer, "CD-TEXT performer read back");
    Require(sheet.songwriter == songwriter, "CD-TEXT songwriter read back");
    Require(sheet.composer == composer, "CD-TEXT composer read back");
    Require(sheet.arranger == arranger, "CD-TEXT arranger read back");
    Require(sheet.message == message, "CD-TEXT message read back");
}

// The packs the drive would report, through the program's decoder.
void CheckCdTextRoundTrip(const vdrive::CueSheet& sheet) {
    std::vector<std::uint8_t> packs;
    if (!vdrive::BuildCdTextPacks(sheet, packs)) return;
    Require(packs.size() % 18 == 0 && packs.size() <= 256 * 18, "whole packs, one block");
    if (packs.empty() || !DecodableSheet(sheet)) return;
    std::vector<std::uint8_t> reply(4 + packs.size());
    PutBigEndian16(reply.data(), std::uint16_t(2 + packs.size()));
    std::memcpy(reply.data() + 4, packs.data(), packs.size());
    DiscInfo disc{};
    disc.firstTrack = 1;
    disc.lastTrack = sheet.tracks.back().number;
    Require(DecodeCdText(disc, reply.data(), reply.size()), "memory for CD-TEXT");
    Require(disc.cdText != nullptr, "the drive's CD-TEXT is accepted");
    const CdTextAlbum& a = *disc.cdText;
    SameTexts(sheet.album, a.title, a.performer, a.songwriter, a.composer, a.arranger, a.message);
    Require(sheet.catalog == a.discId, "CATALOG read back");
    Require(sheet.upc == a.upcEan, "UPC read back");
    Require(sheet.genreDescription == a.genreDescription, "genre description read back");
    Require(fuzz::SameText(a.genreName, cd::GenreName(sheet.genreCode)), "genre read back");
    for (const vdrive::CueTrack& t : sheet.tracks) {
        const CdTextTrack& d = a.tracks[t.number - 1];
        SameTexts(t.texts, d.title, d.performer, d.songwriter, d.composer, d.arranger, d.message);
        Require(t.isrc == d.isrc, "ISRC read back");
    }
    FreeCdText(disc);
}

void CheckLayout(const vdrive::DiscImage& image) {
    Require(image.leadout <= vdrive::kLastAddressableLba, "lead-out in range");
    for (std::size_t i = 0; i < image.extents.size(); ++i) {
        const vdrive::Extent& e = image.extents[i];
        Require(e.count > 0, "no empty extent");
        if (i > 0) {
            const vdrive::Extent& p = image.extents[i - 1];
            Require(p.lba + p.count <= e.lba, "extents in LBA order");
        }
        Require(e.lba + e.count <= image.leadout, "extents before the lead-out");
        Require(e.track < image.tracks.size(), "extent of a track");
    }
    for (std::size_t t = 0; t < image.tracks.size(); ++t) {
        const vdrive::DiscTrack& d = image.tracks[t];
        Require(d.firstSector <= d.start, "pregap before INDEX 01");
        // In the TOC a track ends at the next one's INDEX 01 in its session,
        // or at the session's lead-out. The sectors in between may all be the
        // next track's pregap: a track cut to nothing that way is served.
        std::uint32_t end = image.leadout;
        for (const vdrive::DiscSession& s : image.sessions)
            if (s.number == d.session) end = s.leadout;
        if (t + 1 < image.tracks.size() && image.tracks[t + 1].session == d.session) end = image.tracks[t + 1].start;
        Require(d.start < end, "every track holds a sector after its INDEX 01");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SilenceStandardOutput();
    const std::string& folder = fuzz::TrackFileFolder();
    std::string text(reinterpret_cast<const char*>(data), size);
    vdrive::CueSheet sheet;
    std::string error;
    if (!vdrive::ParseCueSheet(text, sheet, error)) {
        Require(!error.empty(), "a refusal gives its reason");
        return 0;
    }
    Require(!sheet.tracks.empty() && sheet.tracks.size() <= 99, "1 to 99 tracks");
    CheckCdTextRoundTrip(sheet);
    int freeBefore = fuzz::LowestFreeDescriptor();
    vdrive::DiscImage image;
    if (vdrive::BuildDiscImage(sheet, folder, image, error)) {
        CheckLayout(image);
        vdrive::DriveProfile profile;
        fuzz::ExerciseDrive(&image, profile, unsigned(size));
    } else {
        Require(!error.empty(), "a refusal gives its reason");
        Require(image.fds.empty() && image.extents.empty(), "a refused disc holds nothing");
    }
    vdrive::CloseDiscImage(image);
    Require(fuzz::LowestFreeDescriptor() == freeBefore, "no descriptor left open");
    return 0;
}

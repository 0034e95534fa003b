// The program's CD-TEXT decoder. The first input byte is the disc's last
// track number, the rest is the READ TOC format 5 reply, held in a block of
// exactly its size so that any read past the reply is caught. The reply is
// judged and its packs' CRCs checked as a run does before decoding it; the
// packs dropped must leave a reply of whole packs. Every decoded field must
// end within its capacity, and every text be UTF-8.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "aspi/big_endian.h"
#include "aspi/cd.h"
#include "aspi/mmc_reply.h"
#include "aspi/utf8.h"
#include "disc/cd_text.h"
#include "fuzz/fuzz_input.h"

namespace {

using fuzz::Require;

void Ends(const char* field, std::size_t capacity) { Require(strnlen(field, capacity) < capacity, "field ends"); }

// A text names files: it must end within its field and be UTF-8.
void EndsInUtf8(const char* field) {
    Ends(field, kCdTextCapacity);
    Require(utf8::IsValid(field), "a text is UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    DiscInfo disc{};
    disc.firstTrack = 1;
    disc.lastTrack = data[0];
    std::size_t length = size - 1;
    auto* reply = static_cast<std::uint8_t*>(std::malloc(length ? length : 1));
    if (length) std::memcpy(reply, data + 1, length);
    if (CdTextReplyHolds(reply, length)) {
        const CdTextCrcCheck check = DropBadCdTextPacks(reply, length);
        const std::size_t dataLength = GetBigEndian16(reply);
        Require(dataLength >= 2 && (dataLength - 2) % sizeof(mmc::CdTextPack) == 0, "whole packs are left");
        const std::size_t left = (dataLength - 2) / sizeof(mmc::CdTextPack);
        const bool dropped = check.bad != 0 && !check.unchecked;
        Require(dropped ? left <= check.packs - check.bad : left == check.packs, "what is left is what was kept");
    }
    Require(DecodeCdText(disc, reply, length), "memory for CD-TEXT");
    std::free(reply);
    if (disc.cdText == nullptr) return 0;
    const CdTextAlbum& a = *disc.cdText;
    for (const char* f : {a.title, a.performer, a.songwriter, a.composer, a.arranger, a.message, a.genreDescription})
        EndsInUtf8(f);
    Ends(a.discId, kCatalogCapacity);
    Ends(a.upcEan, kCatalogCapacity);
    bool knownGenre = a.genreName == nullptr;
    for (std::uint32_t code = 1; code <= 28; ++code)
        knownGenre = knownGenre || fuzz::SameText(a.genreName, cd::GenreName(code));
    Require(knownGenre, "a genre of the table");
    for (std::size_t t = 0; t < disc.lastTrack; ++t) {
        const CdTextTrack& d = a.tracks[t];
        for (const char* f : {d.title, d.performer, d.songwriter, d.composer, d.arranger, d.message}) EndsInUtf8(f);
        Ends(d.isrc, kIsrcCapacity);
    }
    FreeCdText(disc);
    return 0;
}

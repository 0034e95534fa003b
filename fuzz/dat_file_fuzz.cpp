// The DAT parsers (Logiqx XML and clrmamepro text). A DAT that parses holds
// values the comparison can use: hex digests of their lengths, names in
// UTF-8 without control characters; one that does not gives the line where it failed.
#include <cstdint>
#include <string>
#include <string_view>

#include "aspi/utf8.h"
#include "fuzz/fuzz_input.h"
#include "output/dat_check.h"
#include "output/dat_file.h"

namespace {

using fuzz::Require;

bool IsHex(const std::string& text) { return text.find_first_not_of("0123456789abcdef") == std::string::npos; }

// Names are UTF-8 without a control character (C0, DEL or C1).
bool PrintableUtf8(const std::string& text) {
    char32_t code = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8::CharacterLength(std::string_view(text).substr(at), code);
        if (length == 0 || code < 0x20 || (code >= 0x7F && code <= 0x9F)) return false;
        at += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DatFile dat;
    std::string error;
    if (!ParseDat(text, dat, error)) {
        Require(error.rfind("line ", 0) == 0, "a refusal names its line");
        Require(dat.games.empty(), "a refused DAT keeps no game");
        return 0;
    }
    for (const DatGame& game : dat.games) {
        Require(!game.name.empty() && PrintableUtf8(game.name), "game names are printable UTF-8");
        for (const DatRom& rom : game.roms) {
            Require(!rom.name.empty() && PrintableUtf8(rom.name), "rom names are printable UTF-8");
            Require(rom.crc32.size() == 8 && IsHex(rom.crc32), "a crc of 8 hex digits");
            Require(rom.sha1.empty() || (rom.sha1.size() == 40 && IsHex(rom.sha1)), "a sha1 of 40 hex digits");
            Require(rom.md5.empty() || (rom.md5.size() == 32 && IsHex(rom.md5)), "an md5 of 32 hex digits");
        }
        std::vector<std::uint64_t> sizes;
        for (const DatRom* track : game.Tracks()) sizes.push_back(track->size);
        bool found = false;
        for (const DatGame* match : GamesOfTrackSizes(dat, sizes)) found = found || match == &game;
        Require(sizes.empty() || found, "a game matches its own track sizes");
    }
    return 0;
}

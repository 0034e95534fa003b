// The DAT parsers (Logiqx XML and clrmamepro text). A DAT that parses holds
// values the comparison can use: hex digests of their lengths, names without
// control bytes; one that does not gives the line where it failed.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "output/dat_check.h"
#include "output/dat_file.h"

namespace {

using fuzz::Require;

bool IsHex(const std::string& text) { return text.find_first_not_of("0123456789abcdef") == std::string::npos; }

bool NoControlBytes(const std::string& text) {
    for (char c : text) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x20 || (b >= 0x7F && b <= 0x9F)) return false;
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
        Require(!game.name.empty() && NoControlBytes(game.name), "game names are printable");
        for (const DatRom& rom : game.roms) {
            Require(!rom.name.empty() && NoControlBytes(rom.name), "rom names are printable");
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

// A DAT file of disc hashes, as redump.org publishes them: Logiqx XML
// (<datafile><game name=...><rom name= size= crc= md5= sha1=/>) or the
// clrmamepro text form (game ( name "..." rom ( name "..." size ... ) )).
// Both give the same record. A DAT is outside input: it is bounded, every
// value is checked, and names come out in UTF-8 with control characters
// masked, as the names of the image are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The largest DAT read; redump's largest are a few MiB.
constexpr std::uint64_t kMaxDatBytes = 64ull * 1024 * 1024;

struct DatRom {
    std::string name;
    std::uint64_t size = 0;
    std::string crc32;  // 8 lower-case hex digits
    std::string md5;    // 32 lower-case hex digits, or empty when the DAT gives none
    std::string sha1;   // 40 lower-case hex digits, or empty when the DAT gives none
};

struct DatGame {
    std::string name;
    std::vector<DatRom> roms;                   // in the DAT's order
    std::vector<const DatRom*> Tracks() const;  // the ".bin" entries: a disc's track files, in order
};

struct DatFile {
    std::vector<DatGame> games;
};

// Parses DAT text of either form (XML when its first non-blank byte is
// '<'). False with "line N: reason" in error.
bool ParseDat(std::string_view text, DatFile& dat, std::string& error);

// Reads and parses the DAT at path; false after "Error: The DAT file cannot
// be used: <reason>" (a file it cannot read, one larger than 64 MiB, the
// line where it failed to parse).
bool LoadDatFile(const char* path, DatFile& dat);

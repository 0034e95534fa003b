#include "session/test_and_copy.h"

#include <zlib.h>

#include <array>
#include <span>

#include "frame/console.h"
#include "frame/format.h"
#include "output/rip_record.h"

namespace {

// Tracks run from 1 to 99: every one of them can differ.
constexpr std::size_t kMostTracks = 99;

struct Mismatches {
    std::array<std::uint8_t, kMostTracks> tracks{};
    std::size_t count = 0;
};
Mismatches mismatches;

}  // namespace

std::uint32_t AudioCrcStart() { return static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0)); }

std::uint32_t AddAudioCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    // zlib takes a 32-bit length: a longer span goes in parts.
    constexpr std::size_t kPart = 1u << 30;
    while (!bytes.empty()) {
        const std::size_t n = bytes.size() < kPart ? bytes.size() : kPart;
        crc = static_cast<std::uint32_t>(crc32(crc, bytes.data(), static_cast<uInt>(n)));
        bytes = bytes.subspan(n);
    }
    return crc;
}

void ResetTestAndCopy() { mismatches = Mismatches{}; }

void ReportTestAndCopy(std::uint8_t trackNumber, std::uint32_t testCrc, std::uint32_t copyCrc) {
    const bool agreed = testCrc == copyCrc;
    ConsolePrint("\r\nTest CRC %08lX, Copy CRC %08lX: %s\r\n", testCrc, copyCrc, agreed ? "OK" : "MISMATCH");
    NoteTestAndCopy(testCrc, copyCrc);  // dump log
    if (!agreed && mismatches.count < mismatches.tracks.size()) mismatches.tracks[mismatches.count++] = trackNumber;
}

bool TestAndCopyAgreed() {
    if (mismatches.count == 0) return true;
    // "Test and copy CRCs differ on track(s) " and 99 times ", NN".
    char reason[48 + 4 * kMostTracks];
    std::size_t at = FormatInto(std::span<char>(reason), "Test and copy CRCs differ on track(s) ");
    for (std::size_t i = 0; i < mismatches.count; ++i)
        at += FormatInto(std::span<char>(reason).subspan(at), i == 0 ? "%02u" : ", %02u", mismatches.tracks[i]);
    ConsolePrint("Error: %s\r\n", reason);
    NoteStop(reason);  // dump log
    return false;
}

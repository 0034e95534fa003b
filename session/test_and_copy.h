// Test and copy (/VERIFY): every audio track is read twice. The test pass
// only takes the CRC32 of the audio as the drive returns it; the copy pass
// then writes the track and takes the CRC32 of the same bytes, before any
// encoder sees them. A drive that hands out unsteady audio without reporting
// an error (no C2 pointers, a scratch it interpolates over) gives two
// different figures, which no single read can show. Data tracks carry their
// own error correction and are read once.
#pragma once

#include <cstdint>
#include <span>

// The CRC32 (zlib's, as in the dump log) of no bytes yet.
std::uint32_t AudioCrcStart();
// The chunk's bytes added to a CRC32 begun by AudioCrcStart.
std::uint32_t AddAudioCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// A new rip: no track compared yet.
void ResetTestAndCopy();
// The two passes of a track read whole: prints
// "Test CRC 1A2B3C4D, Copy CRC 1A2B3C4D: OK" (or ": MISMATCH" when they
// differ) on a line of its own, notes both in the dump log and remembers a
// track that differed.
void ReportTestAndCopy(std::uint8_t trackNumber, std::uint32_t testCrc, std::uint32_t copyCrc);
// After the last track: true when every compared track agreed; otherwise
// false after "Error: Test and copy CRCs differ on track(s) 02, 05", also
// kept as the dump log's reason.
bool TestAndCopyAgreed();

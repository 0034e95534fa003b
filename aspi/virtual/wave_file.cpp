/*
 * Reads the 12-byte RIFF/WAVE header, then walks the chunks from offset 12. Each chunk is an
 * 8-byte header of id and little-endian size, followed by its body padded to an even length. A
 * "fmt " chunk is checked when it is met, and "data" is accepted only after one. The walk stops at
 * the first data chunk, at the end of the file, or after 1000 earlier chunks.
 */
#include "aspi/virtual/wave_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

namespace vdrive {
namespace {

constexpr int kMostChunksBeforeData = 1000;

// The top byte is widened first because p[3] << 24 as an int could overflow.
std::uint32_t Le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

bool CheckFormat(int fd, std::uint64_t at, std::uint32_t size, std::string& error) {
    std::uint8_t fmt[16];
    if (size < 16 || pread(fd, fmt, 16, off_t(at)) != 16) {
        error = "WAVE fmt chunk too short";
        return false;
    }
    std::uint16_t tag = Le16(fmt);
    // Standard fmt layout: tag 1 (PCM) or 0xFFFE (extensible), channels at 2, sample rate at 4,
    // bits per sample at 14.
    if ((tag != 1 && tag != 0xFFFE) || Le16(fmt + 2) != 2 || Le32(fmt + 4) != 44100 || Le16(fmt + 14) != 16) {
        error = "WAVE file is not 16-bit stereo PCM at 44100 Hz";
        return false;
    }
    return true;
}

}  // namespace

bool FindWaveData(int fd, std::uint64_t& offset, std::uint64_t& length, std::string& error) {
    struct stat st;
    std::uint8_t head[12];
    if (fstat(fd, &st) != 0 || pread(fd, head, 12, 0) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
        error = "not a RIFF WAVE file";
        return false;
    }
    std::uint64_t fileSize = std::uint64_t(st.st_size);
    std::uint64_t at = 12;
    bool formatSeen = false;
    // Real files hold a handful of chunks; a large file of empty ones would
    // otherwise cost one read per 8 bytes.
    for (int chunksBefore = 0; at + 8 <= fileSize; ++chunksBefore) {
        std::uint8_t chunk[8];
        // A short read ends the walk, which then reports no data chunk.
        if (pread(fd, chunk, 8, off_t(at)) != 8) break;
        std::uint32_t size = Le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (!CheckFormat(fd, at + 8, size, error)) return false;
            formatSeen = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!formatSeen) {
                error = "WAVE data chunk before its fmt chunk";
                return false;
            }
            offset = at + 8;
            // Example: a size of 0xFFFFFFFF at offset 44 in a 1,000,044-byte file gives 1,000,000
            // bytes.
            length = std::min<std::uint64_t>(size, fileSize - offset);
            return true;
        }
        // The check follows chunk index 1000, so only the 1002nd chunk may be data.
        if (chunksBefore == kMostChunksBeforeData) {
            error = "WAVE file has more than 1000 chunks before its data";
            return false;
        }
        // An odd size takes one pad byte: a 13-byte chunk at 12 puts the next at 34.
        at += 8 + std::uint64_t(size) + (size & 1);
    }
    error = "WAVE file has no data chunk";
    return false;
}

}  // namespace vdrive

/*
 * Helpers for the APE tests. Decode runs FFmpeg on an .ape file, writing a .pcm file beside it
 * that it reads back and then removes. ReadApeFields reads descriptor and header fields straight
 * from the file's little-endian bytes. It leaves valid false when the file is too short or lacks
 * the "MAC " tag.
 */
#include "tests/ape_rip/ape_rip_support.h"

#include <cstdio>

namespace aperip {

namespace {

// Reads from the highest byte down, so the byte at `at` ends lowest: bytes 01 02 give 0x0201.
std::uint32_t Le(const Bytes& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes; i-- > 0;) v = v << 8 | b[at + std::size_t(i)];
    return v;
}

}  // namespace

bool Decode(const std::string& apePath, Bytes& pcm, std::string& log) {
    const std::string out = apePath + ".pcm";
    const ProgramRun run =
        RunProgram({APE_RIP_FFMPEG, "-nostdin", "-v", "error", "-xerror", "-err_detect", "crccheck+explode", "-i",
                    apePath, "-f", "s16le", "-c:a", "pcm_s16le", "-y", out});
    log = run.output;
    pcm = vrip::ReadFileBytes(out);
    std::remove(out.c_str());
    return run.exitStatus == 0;
}

ApeFields ReadApeFields(const Bytes& file) {
    ApeFields f;
    if (file.size() < 52 || std::string(file.begin(), file.begin() + 4) != "MAC ") return f;
    const std::uint32_t descriptorBytes = Le(file, 8, 4);
    // The header follows the descriptor, whose length is stored at offset 8. The file must hold
    // the descriptor plus the header's first 24 bytes, up to totalFrames.
    if (file.size() < std::size_t(descriptorBytes) + 24) return f;
    f.version = std::uint16_t(Le(file, 4, 2));
    f.seekTableBytes = Le(file, 16, 4);
    f.headerDataBytes = Le(file, 20, 4);
    f.compressionLevel = std::uint16_t(Le(file, descriptorBytes, 2));
    f.formatFlags = std::uint16_t(Le(file, descriptorBytes + 2, 2));
    f.blocksPerFrame = Le(file, descriptorBytes + 4, 4);
    f.totalFrames = Le(file, descriptorBytes + 12, 4);
    f.valid = true;
    return f;
}

}  // namespace aperip

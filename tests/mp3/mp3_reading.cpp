/*
 * Walks an MP3 byte buffer from offset zero, parsing each four-byte frame header to get the
 * frame's size and stepping by that size, then looks for a Xing or Info header inside the first
 * frame. Separately, it runs ffprobe for the first audio stream's channels, sample rate and
 * bitrate. Only if ffprobe exits with 0 does it run ffmpeg, reading 16-bit little-endian PCM from
 * its pipe. Both tools write their error output to a side file next to the input, which is
 * appended to the result and removed only after a full decode.
 */
#include "tests/mp3/mp3_reading.h"

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Indexed by the header's 4-bit bitrate index, which ParseHeader limits to 1..14. The second table
// serves both MPEG-2 and MPEG-2.5.
constexpr std::array<int, 15> kMpeg1Kbps = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr std::array<int, 15> kMpeg2Kbps = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
// MPEG-1 rates; MPEG-2 halves them and MPEG-2.5 quarters them, so index 1 gives 48000, 24000 or
// 12000.
constexpr std::array<int, 3> kMpeg1Rates = {44100, 48000, 32000};

bool ParseHeader(const unsigned char* h, std::size_t offset, Mp3Frame* frame) {
    // The frame sync is eleven set bits across the first two bytes.
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
    const int versionBits = (h[1] >> 3) & 3;
    const int layerBits = (h[1] >> 1) & 3;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    // Only Layer III frames are accepted; reserved values and free-format bitrate are refused.
    if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
    frame->version = versionBits == 3 ? 10 : (versionBits == 2 ? 20 : 25);
    const bool mpeg1 = frame->version == 10;
    frame->bitrateKbps = (mpeg1 ? kMpeg1Kbps : kMpeg2Kbps)[bitrateIndex];
    frame->sampleRate = kMpeg1Rates[rateIndex] / (mpeg1 ? 1 : (frame->version == 20 ? 2 : 4));
    // A clear protection bit means a 2-byte CRC follows the header, which ReadTag skips.
    frame->crc = (h[1] & 1) == 0;
    frame->privateBit = (h[2] & 1) != 0;
    frame->channelMode = h[3] >> 6;
    frame->copyright = ((h[3] >> 3) & 1) != 0;
    frame->original = ((h[3] >> 2) & 1) != 0;
    const int padding = (h[2] >> 1) & 1;
    // Integer division truncates: MPEG-1 at 128 kbps and 44100 Hz gives 144000*128/44100 = 417, or
    // 418 with padding.
    frame->size = static_cast<std::size_t>((mpeg1 ? 144000 : 72000) * frame->bitrateKbps / frame->sampleRate + padding);
    frame->offset = offset;
    return true;
}

std::uint32_t BigEndian32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The Xing/Info header sits right after the side information of the first frame.
void ReadTag(const std::vector<unsigned char>& file, const Mp3Frame& first, Mp3Layout* layout) {
    const bool mono = first.channelMode == 3;
    // Side-information size depends on version and on whether the frame is mono.
    const std::size_t side = first.version == 10 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const std::size_t at = first.offset + 4 + (first.crc ? 2 : 0) + side;
    // The id, flags and at least two 4-byte fields must fit within the first frame.
    if (at + 16 > first.offset + first.size) return;
    const std::string id(reinterpret_cast<const char*>(&file[at]), 4);
    if (id != "Xing" && id != "Info") return;
    layout->tag = id;
    const std::uint32_t flags = BigEndian32(&file[at + 4]);
    std::size_t field = at + 8;
    // The byte count sits after the frame count only when flag bit 0 is set.
    if (flags & 1) {
        layout->tagFrames = BigEndian32(&file[field]);
        field += 4;
    }
    if (flags & 2) layout->tagBytes = BigEndian32(&file[field]);
}

std::string ReadText(const std::string& path) { return testsupport::ReadFileText(path); }

// Gives -1 when pclose failed or the child did not exit normally.
int ExitStatus(int status) { return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// ffprobe's "key=value" lines for the first audio stream.
void Probe(const std::string& path, const std::string& errorFile, Decoded* out) {
    // Both paths are wrapped in single quotes for the shell.
    const std::string command =
        "ffprobe -v error -select_streams a:0 -show_entries stream=channels,sample_rate,bit_rate "
        "-of default=noprint_wrappers=1 '" +
        path + "' 2>'" + errorFile + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return;
    std::string text;
    std::array<char, 256> line{};
    while (std::fgets(line.data(), line.size(), pipe) != nullptr) text += line.data();
    out->exitStatus = ExitStatus(pclose(pipe));
    out->errors += ReadText(errorFile);
    std::istringstream lines(text);
    std::string entry;
    while (std::getline(lines, entry)) {
        const std::size_t eq = entry.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = entry.substr(0, eq);
        const std::string value = entry.substr(eq + 1);
        if (key == "channels") out->channels = std::atoi(value.c_str());
        else if (key == "sample_rate") out->sampleRate = std::atoi(value.c_str());
        else if (key == "bit_rate") out->bitRate = std::atol(value.c_str());
    }
}

}  // namespace

Mp3Layout ReadMp3Layout(const std::vector<unsigned char>& file) {
    Mp3Layout layout;
    std::size_t offset = 0;
    while (offset + 4 <= file.size()) {
        Mp3Frame frame{};
        // The first bad header or truncated frame ends the walk early, leaving tiled false and the
        // tag unread.
        if (!ParseHeader(&file[offset], offset, &frame) || offset + frame.size > file.size()) return layout;
        layout.frames.push_back(frame);
        offset += frame.size;
    }
    // True only when the last frame ends exactly at the last byte.
    layout.tiled = offset == file.size() && !layout.frames.empty();
    if (!layout.frames.empty()) ReadTag(file, layout.frames.front(), &layout);
    return layout;
}

Decoded DecodeWithFfmpeg(const std::string& path) {
    Decoded out;
    const std::string errorFile = path + ".errors";
    Probe(path, errorFile, &out);
    // A failed probe skips decoding and leaves the error file in place.
    if (out.exitStatus != 0) return out;
    const std::string command =
        "ffmpeg -nostdin -v error -i '" + path + "' -f s16le -acodec pcm_s16le - 2>'" + errorFile + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        out.exitStatus = -1;
        return out;
    }
    std::array<std::int16_t, 4096> block{};
    std::size_t got = 0;
    // fread counts whole 2-byte samples, so got is the number of samples to append.
    while ((got = std::fread(block.data(), sizeof block[0], block.size(), pipe)) > 0)
        out.pcm.insert(out.pcm.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    out.exitStatus = ExitStatus(pclose(pipe));
    out.errors += ReadText(errorFile);
    std::remove(errorFile.c_str());
    return out;
}

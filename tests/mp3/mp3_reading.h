// Reading back what the encoder wrote: the MPEG audio frames of a file walked
// by their headers, and the file decoded by FFmpeg, a decoder nobody here wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/scratch_files.h"

using testsupport::ReadFileBytes;

struct Mp3Frame {
    int version;  // 10 = MPEG-1, 20 = MPEG-2, 25 = MPEG-2.5
    int bitrateKbps;
    int sampleRate;
    int channelMode;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    bool crc;
    bool privateBit;
    bool copyright;
    bool original;
    std::size_t offset;
    std::size_t size;
};

struct Mp3Layout {
    bool tiled = false;  // the frames cover the file from its first to its last byte
    std::vector<Mp3Frame> frames;
    std::string tag;  // "Xing" or "Info" when the first frame carries that header
    std::uint32_t tagFrames = 0;
    std::uint32_t tagBytes = 0;
};

Mp3Layout ReadMp3Layout(const std::vector<unsigned char>& file);

struct Decoded {
    int exitStatus = -1;
    std::string errors;  // what ffmpeg and ffprobe printed at level "error"
    int channels = 0;
    int sampleRate = 0;
    long bitRate = 0;               // as ffprobe reports it
    std::vector<std::int16_t> pcm;  // interleaved

    std::size_t Frames() const { return channels > 0 ? pcm.size() / static_cast<std::size_t>(channels) : 0; }
    double Seconds() const { return sampleRate > 0 ? static_cast<double>(Frames()) / sampleRate : 0.0; }
};

Decoded DecodeWithFfmpeg(const std::string& path);

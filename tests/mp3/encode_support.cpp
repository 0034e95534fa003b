#include "tests/mp3/encode_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "tests/mp3/mp3_reading.h"
#include "tests/support/wav_file.h"

BE_CONFIG ProgramDefaults()
{
    BE_CONFIG config{};
    config.dwConfig = BE_CONFIG_LAME;
    auto& c = config.format.LHV1;
    c.dwStructVersion = CURRENT_STRUCT_VERSION;
    c.dwStructSize = CURRENT_STRUCT_SIZE;
    c.dwSampleRate = 44100;
    c.dwReSampleRate = 44100;
    c.dwBitrate = 128;
    c.dwMpegVersion = MPEG1;
    c.bOriginal = 1;
    return config;
}

namespace {

// One chunk in calls of `count` samples, the last call taking what is left.
std::string EncodeChunk(HBE_STREAM stream, std::uint32_t count, short* input, std::size_t samples,
                        unsigned char* mp3Buffer, std::size_t* produced)
{
    *produced = 0;
    std::size_t remaining = samples;
    while (remaining > 0) {
        const std::uint32_t now = remaining < count ? static_cast<std::uint32_t>(remaining) : count;
        std::uint32_t bytes = 0;
        if (beEncodeChunk(stream, now, input, mp3Buffer + *produced, &bytes) != BE_ERR_SUCCESSFUL)
            return "beEncodeChunk";
        input += now;
        remaining -= now;
        *produced += bytes;
        if (*produced > kMp3BufferBytes)
            return "chunk output larger than mp3Buffer";
    }
    return "";
}

std::string FeedStream(HBE_STREAM stream, const Encoded& run, const std::vector<std::int16_t>& pcm, std::FILE* file,
                       Encoded* result)
{
    // Room past mp3Buffer's end, so an overlong chunk is reported, not written past the block.
    std::vector<unsigned char> mp3Buffer(kMp3BufferBytes + 65536);
    std::vector<short> transfer(kChunkSamples);
    for (std::size_t at = 0; at < pcm.size(); at += kChunkSamples) {
        const std::size_t samples = std::min(kChunkSamples, pcm.size() - at);
        std::copy(pcm.begin() + static_cast<std::ptrdiff_t>(at),
                  pcm.begin() + static_cast<std::ptrdiff_t>(at + samples), transfer.begin());
        std::size_t produced = 0;
        const std::string failure =
            EncodeChunk(stream, run.samplesPerCall, transfer.data(), samples, mp3Buffer.data(), &produced);
        if (!failure.empty())
            return failure;
        result->largestChunkOutput = std::max(result->largestChunkOutput, produced);
        if (std::fwrite(mp3Buffer.data(), 1, produced, file) != produced)
            return "write";
    }
    std::uint32_t flushed = 0;
    if (beDeinitStream(stream, mp3Buffer.data(), &flushed) != BE_ERR_SUCCESSFUL)
        return "beDeinitStream";
    if (beCloseStream(stream) != BE_ERR_SUCCESSFUL)
        return "beCloseStream";
    if (std::fwrite(mp3Buffer.data(), 1, flushed, file) != flushed)
        return "write";
    return "";
}

Encoded Encode(const BE_CONFIG& config, const std::vector<std::int16_t>& pcm, const std::string& path,
               bool writeHeader)
{
    Encoded run;
    BE_CONFIG given = config;
    HBE_STREAM stream = 0;
    run.init = beInitStream(&given, &run.samplesPerCall, &run.bufferSize, &stream);
    if (run.init != BE_ERR_SUCCESSFUL) {
        run.failure = "beInitStream";
        return run;
    }
    if (config.format.LHV1.nMode == BE_MP3_MODE_MONO && lame_set_num_channels(stream, 2) != 0)
        run.failure = "lame_set_num_channels";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        beCloseStream(stream);
        run.failure = "open";
        return run;
    }
    const std::string failure = FeedStream(stream, run, pcm, file, &run);
    if (run.failure.empty())
        run.failure = failure;
    if (std::fclose(file) != 0 && run.failure.empty())
        run.failure = "close";
    if (run.failure.empty() && writeHeader && config.format.LHV1.bWriteVBRHeader &&
        beWriteVBRHeader(path.c_str()) != BE_ERR_SUCCESSFUL)
        run.failure = "beWriteVBRHeader";
    return run;
}

}  // namespace

Encoded EncodeFile(const BE_CONFIG& config, const std::vector<std::int16_t>& pcm, const std::string& path)
{
    return Encode(config, pcm, path, true);
}

Encoded EncodeWithoutHeader(const BE_CONFIG& config, const std::vector<std::int16_t>& pcm, const std::string& path)
{
    return Encode(config, pcm, path, false);
}

const std::vector<std::int16_t>& MusicExcerpt()
{
    static const std::vector<std::int16_t> samples =
        testsupport::WavSamples(testsupport::ReadFileBytes(ORVEX_TEST_DATA_DIR "/music-excerpt.wav"));
    return samples;
}

std::vector<std::int16_t> StereoTone(double seconds, int leftAmplitude, double leftHz, int rightAmplitude, double rightHz)
{
    const std::size_t frames = static_cast<std::size_t>(seconds * 44100);
    std::vector<std::int16_t> pcm(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 44100;
        pcm[2 * i] = static_cast<std::int16_t>(leftAmplitude * std::sin(2 * std::numbers::pi * leftHz * t));
        pcm[2 * i + 1] = static_cast<std::int16_t>(rightAmplitude * std::sin(2 * std::numbers::pi * rightHz * t));
    }
    return pcm;
}

/*
 * Encodes sample vectors to MP3 files through the program's MP3 stream operations, and builds the
 * inputs the tests feed them. Encode allocates the shared output buffer, EncodeInto opens the file
 * and the stream, and FeedStream hands the samples on in kMp3ChunkSamples pieces, writing each
 * piece's output and then the flush. The buffer is freed before beWriteVBRHeader is run on the
 * closed file. A failed step is reported by its name, and later steps do not overwrite an earlier
 * failure.
 */
#include "tests/mp3/encode_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <span>

#include "tests/mp3/mp3_reading.h"
#include "tests/support/wav_file.h"

// Starts from an all-zero record, so every field CompleteEncoderConfig leaves alone stays 0.
BE_CONFIG ProgramDefaults() {
    BE_CONFIG config{};
    CompleteEncoderConfig(config);
    return config;
}

namespace {

std::string FeedStream(const std::vector<std::int16_t>& pcm, std::FILE* file, Encoded* result) {
    for (std::size_t at = 0; at < pcm.size(); at += kMp3ChunkSamples) {
        // kMp3ChunkSamples counts 16-bit samples, and only the last chunk can be shorter. Each
        // chunk is handed on as bytes, two per sample.
        const std::size_t samples = std::min<std::size_t>(kMp3ChunkSamples, pcm.size() - at);
        const std::span<const std::uint8_t> chunk(reinterpret_cast<const std::uint8_t*>(pcm.data() + at),
                                                  samples * sizeof(std::int16_t));
        std::uint32_t produced = 0;
        const std::uint8_t* encoded = EncodeMp3Chunk(chunk, produced);
        if (encoded == nullptr) return "EncodeMp3Chunk";
        // Keeps the largest output of a single chunk for the tests' bound on it.
        result->largestChunkOutput = std::max<std::size_t>(result->largestChunkOutput, produced);
        if (std::fwrite(encoded, 1, produced, file) != produced) return "write";
    }
    std::uint32_t flushed = 0;
    // The flush runs after the last chunk, and its output closes the file.
    const std::uint8_t* tail = FlushMp3Stream(flushed);
    if (tail == nullptr) return "FlushMp3Stream";
    if (std::fwrite(tail, 1, flushed, file) != flushed) return "write";
    return "";
}

std::string EncodeInto(const BE_CONFIG& config, const std::vector<std::int16_t>& pcm, const std::string& path,
                       Encoded* run) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return "open";
    std::string failure = OpenMp3Stream(config) ? FeedStream(pcm, file, run) : "OpenMp3Stream";
    // The file is closed even when the stream failed. A close failure is reported only when
    // nothing failed before it.
    if (std::fclose(file) != 0 && failure.empty()) failure = "close";
    return failure;
}

Encoded Encode(const BE_CONFIG& config, const std::vector<std::int16_t>& pcm, const std::string& path,
               bool writeHeader) {
    Encoded run;
    if (!AllocateMp3Buffer()) {
        run.failure = "AllocateMp3Buffer";
        return run;
    }
    run.failure = EncodeInto(config, pcm, path, &run);
    // The buffer is freed in every case, before the header step. beWriteVBRHeader runs only after
    // a clean encode, and only when the caller and the configuration both ask for it.
    FreeMp3Buffer();
    if (run.failure.empty() && writeHeader && config.format.LHV1.bWriteVBRHeader &&
        beWriteVBRHeader(path.c_str()) != BE_ERR_SUCCESSFUL)
        run.failure = "beWriteVBRHeader";
    return run;
}

}  // namespace

Encoded EncodeFile(const BE_CONFIG& config, const std::vector<std::int16_t>& pcm, const std::string& path) {
    return Encode(config, pcm, path, true);
}

Encoded EncodeWithoutHeader(const BE_CONFIG& config, const std::vector<std::int16_t>& pcm, const std::string& path) {
    return Encode(config, pcm, path, false);
}

const std::vector<std::int16_t>& MusicExcerpt() {
    // Read once, on the first call, and shared by every later caller.
    static const std::vector<std::int16_t> samples =
        testsupport::WavSamples(testsupport::ReadFileBytes(ORVEX_TEST_DATA_DIR "/music-excerpt.wav"));
    return samples;
}

std::vector<std::int16_t> StereoTone(double seconds, int leftAmplitude, double leftHz, int rightAmplitude,
                                     double rightHz) {
    // seconds x 44100 is cut to whole frames, so 0.5 s gives 22050 frames and 44100 samples. Each
    // value is the amplitude times the sine at time i / 44100, with the fraction dropped by the
    // cast.
    const std::size_t frames = static_cast<std::size_t>(seconds * 44100);
    std::vector<std::int16_t> pcm(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 44100;
        pcm[2 * i] = static_cast<std::int16_t>(leftAmplitude * std::sin(2 * std::numbers::pi * leftHz * t));
        pcm[2 * i + 1] = static_cast<std::int16_t>(rightAmplitude * std::sin(2 * std::numbers::pi * rightHz * t));
    }
    return pcm;
}

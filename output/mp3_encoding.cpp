#include "output/mp3_encoding.h"

#include <cstring>
#include <span>

#include "frame/console.h"
#include "frame/heap.h"
#include "frame/reflow.h"
#include "lame/lame_enc.h"
#include "platform/last_error.h"

const char* lameLibraryName = kLameLibraryName;
std::uint8_t* mp3Buffer = nullptr;

namespace {

constexpr std::uint32_t kCdSampleRate = 44100;
constexpr std::uint32_t kDefaultBitrate = 128;
// The lowest bitrate MPEG-1 Layer III has; 144 exists only in MPEG-2.
constexpr std::uint32_t kLowestMpeg1Bitrate = 24;
constexpr std::uint32_t kMpeg2OnlyBitrate = 144;

// A failed load is explained by the loader's own text (which names the file
// and the reason), not by an error code: it takes the place of the system's
// text after " : ", and the line is re-flowed like any other report.
void ReportLoadFailure(const char* message) {
    char composed[kReportBufferSize];
    const std::size_t length = FormatInto(std::span<char>(composed), "%s : %s", message, LameLoaderText());
    char report[kReportBufferSize + 2];
    std::size_t flowed = ReflowText(composed, length, std::span<char>(report, kReportBufferSize), 80);
    report[flowed++] = '\r';
    report[flowed++] = '\n';
    ConsoleWrite(report, flowed);
    SetLastErrorCode(0);
}

void PrintVersion() {
    BE_VERSION version{};
    beVersion(&version);
    ConsolePrint("LAME MP3 Library version %u.%02u [Engine %u.%02u] (%u/%u/%u) has been loaded...\r\n\r\n",
                 version.byDLLMajorVersion, version.byDLLMinorVersion, version.byMajorVersion, version.byMinorVersion,
                 version.byMonth, version.byDay, version.wYear);
}

}  // namespace

std::uint32_t MpegVersionFor(std::uint32_t bitrateKbps) {
    return bitrateKbps < kLowestMpeg1Bitrate || bitrateKbps == kMpeg2OnlyBitrate ? MPEG2 : MPEG1;
}

void CompleteEncoderConfig(BE_CONFIG& config) {
    auto& c = config.format.LHV1;
    config.dwConfig = BE_CONFIG_LAME;
    c.dwStructVersion = CURRENT_STRUCT_VERSION;
    c.dwStructSize = CURRENT_STRUCT_SIZE;
    c.dwSampleRate = kCdSampleRate;
    if (c.dwReSampleRate == 0) c.dwReSampleRate = kCdSampleRate;
    if (c.dwBitrate == 0) c.dwBitrate = kDefaultBitrate;
    // The version follows the bitrate the stream will really ask for.
    c.dwMpegVersion = MpegVersionFor(c.dwBitrate);
    c.bOriginal = 1;
}

bool LoadMp3Encoder(BE_CONFIG& config) {
    ConsolePrint("Verifying LAME MP3 Encoding Support...\r\n");
    if (!LoadLameLibrary(lameLibraryName)) {
        if (LameMissingEntryPoint() != nullptr) {
            ReportLoadFailure("Error: Unable to obtain required LAME interfaces");
        } else {
            char message[kFormatBufferSize];
            FormatInto(std::span<char>(message), "Error: Cannot load LAME MP3 Library (%s)", lameLibraryName);
            ReportLoadFailure(message);
        }
        return false;
    }
    CompleteEncoderConfig(config);
    PrintVersion();
    return true;
}

bool AllocateMp3Buffer() {
    mp3Buffer = static_cast<std::uint8_t*>(AllocBlock(kMp3BufferSize));
    return mp3Buffer != nullptr;
}

void FreeMp3Buffer() {
    FreeBlock(mp3Buffer);
    mp3Buffer = nullptr;
}

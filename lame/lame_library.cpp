// Loading LAME and the version it reports. The library is loaded by the
// platform's loader like every other library the program loads, and is
// never unloaded.
#include "lame/lame_library.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "lame/lame_enc.h"
#include "platform/dynlib.h"
#include "platform/files.h"

namespace {

// Looked up by index, so each name must sit at the position of its lame::Entry value, e.g.
// kEntryNames[lame::kInit] is "lame_init".
constexpr std::array<const char*, lame::kEntryCount> kEntryNames = {
    "lame_init",
    "lame_set_errorf",
    "lame_set_debugf",
    "lame_set_msgf",
    "lame_set_in_samplerate",
    "lame_set_out_samplerate",
    "lame_set_num_channels",
    "lame_set_mode",
    "lame_set_brate",
    "lame_set_VBR",
    "lame_set_VBR_q",
    "lame_set_VBR_mean_bitrate_kbps",
    "lame_set_VBR_min_bitrate_kbps",
    "lame_set_VBR_max_bitrate_kbps",
    "lame_set_preset",
    "lame_set_bWriteVbrTag",
    "lame_set_original",
    "lame_set_copyright",
    "lame_set_error_protection",
    "lame_set_extension",
    "lame_set_strict_ISO",
    "lame_set_disable_reservoir",
    "lame_set_quality",
    "lame_init_params",
    "lame_get_framesize",
    "lame_encode_buffer",
    "lame_encode_buffer_interleaved",
    "lame_encode_flush",
    "lame_get_lametag_frame",
    "lame_close",
    "get_lame_version_numerical",
    "get_lame_url",
};

// lame_version_t as LAME declares it.
struct LameVersion {
    // Filled by LAME through a pointer, so field order and types must match its struct exactly.
    int major;
    int minor;
    int alpha;
    int beta;
    int psy_major;
    int psy_minor;
    int psy_alpha;
    int psy_beta;
    const char* features;
};

using VersionFn = void (*)(LameVersion*);
using UrlFn = const char* (*)();

struct LameLibrary {
    // Set only after every entry point was found; lame::Loaded and the stream functions test it.
    bool loaded;
    void* module;
    std::array<void*, lame::kEntryCount> entry;
    // Points into kEntryNames, so it stays valid after the load returns.
    const char* missing;
    char loaderText[512];
};

// The one record for the process; each LoadLameLibrary call resets it before loading.
LameLibrary library{};

// snprintf truncates to size - 1 characters and terminates the text; a null text becomes empty.
void CopyText(char* target, std::size_t size, const char* text) {
    std::snprintf(target, size, "%s", text != nullptr ? text : "");
}

// The date of the library file that holds lame_init.
void LibraryDate(BE_VERSION* version) {
    // When the path or its time cannot be had, the date fields keep the zeros beVersion put there.
    const char* path = LibraryFileOfExport(library.entry[lame::kInit]);
    std::int64_t modified = 0;
    if (path == nullptr || !FileModifiedTime(path, modified)) return;
    const auto seconds = static_cast<std::time_t>(modified);
    std::tm date{};
    if (gmtime_r(&seconds, &date) == nullptr) return;
    version->byDay = static_cast<std::uint8_t>(date.tm_mday);
    // tm_mon counts from 0 and tm_year from 1900, so both are offset before being stored.
    version->byMonth = static_cast<std::uint8_t>(date.tm_mon + 1);
    version->wYear = static_cast<std::uint16_t>(date.tm_year + 1900);
}

}  // namespace

bool lame::Loaded() { return library.loaded; }

void* lame::Address(Entry which) { return library.entry[which]; }

bool LoadLameLibrary(const char* name) {
    // Resetting first means a failed load leaves loaded false and missing naming only this
    // attempt.
    library = LameLibrary{};
    library.module = LoadLibraryFile(name);
    if (library.module == nullptr) {
        CopyText(library.loaderText, sizeof library.loaderText, LastLoaderText());
        return false;
    }
    // Every function is looked up before any is tested; the first one missing
    // is the one reported.
    for (int i = 0; i < lame::kEntryCount; ++i) {
        library.entry[i] = FindLibraryExport(library.module, kEntryNames[i]);
        if (library.entry[i] == nullptr && library.missing == nullptr) {
            library.missing = kEntryNames[i];
            // Captured at the first miss only, so the text goes with the name kept in missing.
            CopyText(library.loaderText, sizeof library.loaderText, LastLoaderText());
        }
    }
    // Returns false with loaded still false, even though the entries found are kept.
    if (library.missing != nullptr) return false;
    library.loaded = true;
    return true;
}

bool LameLibraryLoaded() { return library.loaded; }

const char* LameLoaderText() { return library.loaderText; }

const char* LameMissingEntryPoint() { return library.missing; }

void beVersion(BE_VERSION* pbeVersion) {
    if (pbeVersion == nullptr) return;
    *pbeVersion = BE_VERSION{};
    // The interface version is filled even when the library is not loaded.
    pbeVersion->byDLLMajorVersion = kInterfaceMajor;
    pbeVersion->byDLLMinorVersion = kInterfaceMinor;
    // Without a loaded library, every other field stays zero.
    if (!library.loaded) return;
    LameVersion version{};
    lame::Function<VersionFn>(lame::kGetVersionNumerical)(&version);
    // LAME's ints are narrowed to 8 bits.
    pbeVersion->byMajorVersion = static_cast<std::uint8_t>(version.major);
    pbeVersion->byMinorVersion = static_cast<std::uint8_t>(version.minor);
    pbeVersion->byAlphaLevel = static_cast<std::uint8_t>(version.alpha);
    pbeVersion->byBetaLevel = static_cast<std::uint8_t>(version.beta);
    // The address text is cut to the size of zHomepage.
    CopyText(pbeVersion->zHomepage, sizeof pbeVersion->zHomepage, lame::Function<UrlFn>(lame::kGetUrl)());
    LibraryDate(pbeVersion);
}

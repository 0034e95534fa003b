#include "output/ape_encoding.h"

#include <cerrno>
#include <cstdint>

#include "frame/console.h"
#include "frame/fault_report.h"
#include "platform/dynlib.h"
#include "platform/last_error.h"

namespace {

// The module and its entry points, kept until the process ends.
struct MacLibrary {
    void* module;
    mac::ApeCompressCreateFn create;
    mac::ApeCompressDestroyFn destroy;
    mac::ApeCompressStartFn start;
    mac::ApeCompressAddDataFn addData;
    mac::ApeCompressFinishFn finish;
    mac::GetVersionNumberFn version;
};

MacLibrary macLibrary{};
mac::APE_COMPRESS_HANDLE apeCompressor = nullptr;
// A track's compression is started and the library has refused nothing of it since.
bool compressing = false;
char libraryPath[4096];

template <typename Fn>
Fn Export(const char* name) {
    return reinterpret_cast<Fn>(FindLibraryExport(macLibrary.module, name));
}

// All six are looked up before any is tested.
bool FindEntryPoints() {
    macLibrary.create = Export<mac::ApeCompressCreateFn>("c_APECompress_Create");
    macLibrary.destroy = Export<mac::ApeCompressDestroyFn>("c_APECompress_Destroy");
    macLibrary.start = Export<mac::ApeCompressStartFn>("c_APECompress_Start");
    macLibrary.addData = Export<mac::ApeCompressAddDataFn>("c_APECompress_AddData");
    macLibrary.finish = Export<mac::ApeCompressFinishFn>("c_APECompress_Finish");
    macLibrary.version = Export<mac::GetVersionNumberFn>("GetVersionNumber");
    const bool found = macLibrary.create != nullptr && macLibrary.destroy != nullptr && macLibrary.start != nullptr &&
                       macLibrary.addData != nullptr && macLibrary.finish != nullptr && macLibrary.version != nullptr;
    // A lookup that succeeds clears the last error, so a missing entry point
    // followed by found ones would report no reason at all.
    if (!found) SetLastErrorCode(ENOSYS);
    return found;
}

void PrintMissing(const char*, const char* path) {
    ConsolePrint("Error: The required MAC APE Library '%s' is not present\nExtract: %s\n", path, path);
}

}  // namespace

bool LoadApeEncoder() {
    ConsolePrint("Verifying APE Encoding Support...\n");
    // Kept where the internal ASPI layer is, and loaded the same way: from
    // the file that was checked, never by its name.
    const int file = OpenPrivateResource(kApeLibraryFile, kApeLibraryResource, "MAC APE Library", PrintMissing,
                                         libraryPath, sizeof libraryPath);
    if (file < 0) return false;
    macLibrary = MacLibrary{};
    macLibrary.module = LoadLibraryFromDescriptor(file);
    if (macLibrary.module == nullptr) {
        ReportError("Error: Cannot load MAC APE Library (%s)", libraryPath);
        return false;
    }
    if (!FindEntryPoints()) {
        ReportError("Error: Unable to obtain required MAC interfaces");
        return false;
    }
    ConsolePrint("MAC APE Library version %4lu has been loaded...\r\n\r\n",
                 static_cast<std::uint32_t>(macLibrary.version()));
    return true;
}

bool CreateApeCompressor() {
    int error = 0;
    apeCompressor = macLibrary.create(&error);
    if (apeCompressor == nullptr) {
        ConsolePrint("Error: Failed to create the APE encoder (%d)\r\n", error);
        return false;
    }
    return true;
}

void DestroyApeCompressor() {
    if (apeCompressor == nullptr) return;
    macLibrary.destroy(apeCompressor);
    apeCompressor = nullptr;
}

const char* ApeLibraryPath() { return libraryPath; }

// The compressor creates the track's file itself, by the name relative to
// the image folder, and stores no WAV header: a decompressor builds one from
// the format. The planned byte size bounds the audio it is to expect.
bool StartApeTrack(const TrackEntry& entry, std::int32_t level) {
    // The library empties the file it is given; a source file never reaches it.
    if (RefuseSourceFile(entry.fileName)) return false;
    const int result =
        macLibrary.start(apeCompressor, entry.fileName, &apeInputFormat, static_cast<int>(entry.byteSize), level,
                         nullptr, mac::CREATE_WAV_HEADER_ON_DECOMPRESSION);
    if (result != mac::ERROR_SUCCESS) {
        ConsolePrint("Error: Failed to open APE encoding stream (%d)\r\n", result);
        return false;
    }
    compressing = true;
    return true;
}

bool AddApeChunk(std::span<const std::uint8_t> samples) {
    // The published signature takes a writable buffer; the library only reads it.
    const int result =
        macLibrary.addData(apeCompressor, const_cast<std::uint8_t*>(samples.data()), static_cast<int>(samples.size()));
    if (result != mac::ERROR_SUCCESS) {
        compressing = false;
        ConsolePrint("Error: APE encoding failure (%d)\r\n", result);
        return false;
    }
    return true;
}

bool FinishApeTrack() {
    compressing = false;
    const int result = macLibrary.finish(apeCompressor, nullptr, 0, 0);
    if (result != mac::ERROR_SUCCESS) {
        ConsolePrint("Error: APE encoding finalization failed (%d)\r\n", result);
        return false;
    }
    return true;
}

void FinishApeTrackAsItStands() {
    if (!compressing) return;
    compressing = false;
    // The rip's stop has been told; a finish that fails leaves the file as it stood.
    macLibrary.finish(apeCompressor, nullptr, 0, 0);
}

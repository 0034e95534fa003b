// A stand-in for the MAC APE library that writes no audio: it records every
// call the program makes, one line each, in the file named by APE_SPY_LOG,
// and answers with the codes APE_SPY_FAIL asks for ("add=1001", or several
// separated by commas; a call not named there succeeds). Built a second time
// without c_APECompress_Finish, as a library that lacks an entry point.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ape/mac_api.h"

namespace {

int compressor;  // the one handle this library hands out

[[gnu::format(printf, 1, 2)]] void Log(const char* format, ...) {
    const char* path = std::getenv("APE_SPY_LOG");
    if (path == nullptr) return;
    char line[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (length < 0) return;
    std::size_t size =
        static_cast<std::size_t>(length) < sizeof line - 1 ? static_cast<std::size_t>(length) : sizeof line - 2;
    line[size++] = '\n';
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (write(fd, line, size) < 0) std::perror("spy log");
    close(fd);
}

// The code APE_SPY_FAIL gives this call, 0 when none.
int FailCode(const char* call) {
    const char* list = std::getenv("APE_SPY_FAIL");
    const std::size_t length = std::strlen(call);
    for (const char* at = list; at != nullptr && *at != '\0';) {
        if (std::strncmp(at, call, length) == 0 && at[length] == '=') return std::atoi(at + length + 1);
        at = std::strchr(at, ',');
        if (at != nullptr) ++at;
    }
    return 0;
}

// Calls with a handle this library did not give out are marked.
const char* Mark(mac::APE_COMPRESS_HANDLE handle) { return handle == &compressor ? "" : "stranger "; }

}  // namespace

namespace mac {

#define SPY_EXPORT [[gnu::visibility("default")]]

extern "C" {

SPY_EXPORT APE_COMPRESS_HANDLE c_APECompress_Create(int* pErrorCode) {
    Log("create");
    const int code = FailCode("create");
    if (pErrorCode != nullptr) *pErrorCode = code;
    return code != 0 ? nullptr : &compressor;
}

SPY_EXPORT void c_APECompress_Destroy(APE_COMPRESS_HANDLE hAPECompress) { Log("%sdestroy", Mark(hAPECompress)); }

SPY_EXPORT int c_APECompress_Start(APE_COMPRESS_HANDLE hAPECompress, const char* pOutputFilename, const WAVEFORMATEX* f,
                                   int nMaxAudioBytes, int nCompressionLevel, const void* pHeaderData,
                                   int nHeaderBytes) {
    Log("%sstart '%s' max=%d level=%d header=%s/%d format=%u,%u,%u,%u,%u,%u,%u", Mark(hAPECompress),
        pOutputFilename != nullptr ? pOutputFilename : "(none)", nMaxAudioBytes, nCompressionLevel,
        pHeaderData != nullptr ? "data" : "none", nHeaderBytes, f->wFormatTag, f->nChannels, f->nSamplesPerSec,
        f->nAvgBytesPerSec, f->nBlockAlign, f->wBitsPerSample, f->cbSize);
    const int code = FailCode("start");
    // A started stream has its file, as with the real library (empty here):
    // the rip reads every finished track file back for its hashes.
    if (code == 0 && pOutputFilename != nullptr) {
        const int fd = open(pOutputFilename, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
    }
    return code;
}

SPY_EXPORT int c_APECompress_AddData(APE_COMPRESS_HANDLE hAPECompress, unsigned char* pData, int nBytes) {
    Log("%sadd %d%s", Mark(hAPECompress), nBytes, pData == nullptr ? " (no data)" : "");
    return FailCode("add");
}

#ifndef APE_SPY_WITHOUT_FINISH
SPY_EXPORT int c_APECompress_Finish(APE_COMPRESS_HANDLE hAPECompress, unsigned char* pTerminatingData,
                                    int nTerminatingBytes, int nWAVTerminatingBytes) {
    Log("%sfinish tail=%s/%d/%d", Mark(hAPECompress), pTerminatingData != nullptr ? "data" : "none", nTerminatingBytes,
        nWAVTerminatingBytes);
    return FailCode("finish");
}
#endif

// Short enough to show the padding of the version line.
SPY_EXPORT int GetVersionNumber(void) { return 17; }

}  // extern "C"

}  // namespace mac

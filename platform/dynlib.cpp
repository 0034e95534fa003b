#include "platform/dynlib.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstring>

#include "frame/text.h"
#include "platform/last_error.h"

namespace {

char loaderText[512];

void KeepLoaderText() {
    const char* text = dlerror();
    CopyText(loaderText, sizeof loaderText, text != nullptr ? text : "");
}

// The loader does not leave errno behind reliably, but it ends the text of a
// file it could not open with the system's text for the reason. A file that
// opened but is no usable library counts as a corrupted one.
int CodeOfLoaderText() {
    constexpr int kCodes[] = {ENOENT, EACCES, ENOTDIR, ELOOP, ENAMETOOLONG, ENOMEM, EPERM, EISDIR, ENOEXEC};
    const std::size_t length = std::strlen(loaderText);
    for (int code : kCodes) {
        char reason[128];
        SystemErrorText(code, reason, sizeof reason);
        const std::size_t n = std::strlen(reason);
        if (n + 2 <= length && std::strcmp(loaderText + length - n, reason) == 0 &&
            std::strncmp(loaderText + length - n - 2, ": ", 2) == 0)
            return code;
    }
    return ELIBBAD;
}

}  // namespace

void* LoadLibraryFile(const char* name) {
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        KeepLoaderText();
        SetLastErrorCode(CodeOfLoaderText());
        return nullptr;
    }
    SetLastErrorCode(0);
    return library;
}

void* FindLibraryExport(void* library, const char* name) {
    dlerror();
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        KeepLoaderText();
        SetLastErrorCode(ENOSYS);
        return nullptr;
    }
    SetLastErrorCode(0);
    return symbol;
}

void FreeLibraryFile(void* library) {
    if (library != nullptr) dlclose(library);
}

const char* LastLoaderText() { return loaderText; }

#include "platform/dynlib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/last_error.h"

namespace {

char loaderText[512];

void KeepLoaderText() {
    const char* text = dlerror();
    std::snprintf(loaderText, sizeof loaderText, "%s", text != nullptr ? text : "");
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

// Descriptors of libraries loaded through /proc/self/fd/N. The loader knows
// such a library by that name and hands it out again for the same name, so
// the descriptor stays open (its number taken) for as long as a library is
// loaded under it; otherwise a later library loaded from a descriptor of the
// same number would be taken for the old one.
constexpr std::size_t kMaxHeld = 16;
int heldDescriptors[kMaxHeld];
std::size_t heldCount = 0;

void DescriptorName(int fd, char (&name)[32]) { std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd); }

void CloseUnneededDescriptors() {
    for (std::size_t i = heldCount; i-- > 0;) {
        char name[32];
        DescriptorName(heldDescriptors[i], name);
        if (void* loaded = dlopen(name, RTLD_LAZY | RTLD_NOLOAD)) {
            dlclose(loaded);
            continue;
        }
        close(heldDescriptors[i]);
        heldDescriptors[i] = heldDescriptors[--heldCount];
    }
    dlerror();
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

void* LoadLibraryFromDescriptor(int fd) {
    if (heldCount == kMaxHeld) CloseUnneededDescriptors();
    if (heldCount == kMaxHeld) {
        close(fd);
        SetLastErrorCode(EMFILE);
        return nullptr;
    }
    char name[32];
    DescriptorName(fd, name);
    void* library = LoadLibraryFile(name);
    if (library == nullptr) {
        close(fd);
        return nullptr;
    }
    heldDescriptors[heldCount++] = fd;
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

const char* LibraryFileOfExport(const void* symbol) {
    Dl_info where{};
    if (symbol == nullptr || dladdr(symbol, &where) == 0) return nullptr;
    return where.dli_fname;
}

void FreeLibraryFile(void* library) {
    if (library == nullptr) return;
    dlclose(library);
    CloseUnneededDescriptors();
}

const char* LastLoaderText() { return loaderText; }

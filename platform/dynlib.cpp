#include "platform/dynlib.h"

#include <dlfcn.h>

#include <cerrno>

#include "frame/text.h"
#include "platform/last_error.h"

namespace {

char loaderText[512];

void KeepLoaderText() {
    const char* text = dlerror();
    CopyText(loaderText, sizeof loaderText, text != nullptr ? text : "");
}

}  // namespace

void* LoadLibraryFile(const char* name) {
    errno = 0;
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // The loader sets errno when a file could not be opened; a file that
        // opened but is no usable library leaves it unset.
        const int code = errno != 0 ? errno : ELIBBAD;
        KeepLoaderText();
        SetLastErrorCode(code);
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

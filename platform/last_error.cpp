#include "platform/last_error.h"

#include <cerrno>
#include <cstring>

namespace {
thread_local int lastErrorCode = 0;
}

void SetLastErrorCode(int code) { lastErrorCode = code; }

int GetLastErrorCode() { return lastErrorCode; }

bool FailWithErrno() {
    lastErrorCode = errno;
    return false;
}

void SystemErrorText(int code, char* out, std::size_t capacity) {
    if (capacity == 0) return;
    // The GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(code, out, capacity);
    if (text != out) {
        std::size_t n = std::strlen(text);
        if (n >= capacity) n = capacity - 1;
        std::memcpy(out, text, n);
        out[n] = '\0';
    }
}

#include "platform/spawn.h"

#include <spawn.h>
#include <sys/types.h>

#include "frame/text.h"

extern char** environ;

namespace {

constexpr int kMaxWords = 16;

// Splits text in place at blanks and tabs; returns the number of words.
int SplitWords(char* text, char* (&words)[kMaxWords + 1]) {
    int count = 0;
    char* p = text;
    while (*p != '\0' && count < kMaxWords) {
        while (*p == ' ' || *p == '\t') *p++ = '\0';
        if (*p == '\0') break;
        words[count++] = p;
        while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    }
    words[count] = nullptr;
    return count;
}

}  // namespace

void StartProgram(const char* commandLine) {
    char copy[1024];
    CopyText(copy, sizeof copy, commandLine);
    char* words[kMaxWords + 1];
    if (SplitWords(copy, words) == 0) return;
    pid_t child = 0;
    // The caller's environment and current folder go with it; descriptors the
    // program opened itself are close-on-exec, so only the console is shared.
    posix_spawn(&child, words[0], nullptr, nullptr, words, environ);
}

#include "platform/spawn.h"

#include <spawn.h>
#include <sys/types.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <initializer_list>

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

// Signals this program ignores (a closed pipe, a file-size limit) or handles
// would otherwise stay ignored in the new program, as ignoring survives exec.
void StartFresh(posix_spawnattr_t& attributes) {
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT, SIGHUP, SIGTERM}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace

void StartProgram(const char* commandLine) {
    char copy[1024];
    std::snprintf(copy, sizeof copy, "%s", commandLine);
    char* words[kMaxWords + 1];
    if (SplitWords(copy, words) == 0) return;
    // posix_spawn itself never searches PATH; spelling the current folder
    // out keeps a bare name from ever reading as a name to look up.
    char path[sizeof copy + 2];
    std::snprintf(path, sizeof path, std::strchr(words[0], '/') == nullptr ? "./%s" : "%s", words[0]);
    posix_spawnattr_t attributes;
    StartFresh(attributes);
    pid_t child = 0;
    // The caller's environment and current folder go with it; descriptors the
    // program opened itself are close-on-exec, so only the console is shared.
    posix_spawn(&child, path, nullptr, &attributes, words, environ);
    posix_spawnattr_destroy(&attributes);
}

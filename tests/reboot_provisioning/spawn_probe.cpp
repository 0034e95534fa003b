// Started by the tests of StartProgram: records what it was started with —
// its arguments, its folder, and which signals it found ignored or blocked —
// into the file its first argument names, then ends with status 7.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

struct Named {
    int number;
    const char* name;
};

constexpr Named kIgnoredChecked[] = {{SIGPIPE, "PIPE"}, {SIGXFSZ, "XFSZ"}, {SIGINT, "INT"}, {SIGHUP, "HUP"}};
constexpr Named kBlockedChecked[] = {
    {SIGPIPE, "PIPE"}, {SIGINT, "INT"}, {SIGQUIT, "QUIT"}, {SIGHUP, "HUP"}, {SIGTERM, "TERM"}};

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    std::string text = std::string("argv0 ") + argv[0] + "\nargs";
    for (int i = 1; i < argc; ++i) text += std::string(" [") + argv[i] + "]";
    char folder[4096];
    text += std::string("\ncwd ") + (getcwd(folder, sizeof folder) != nullptr ? folder : "?") + "\nignored";
    for (const Named& s : kIgnoredChecked) {
        struct sigaction now {};
        if (sigaction(s.number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) text += std::string(" ") + s.name;
    }
    text += "\nblocked";
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    for (const Named& s : kBlockedChecked)
        if (sigismember(&mask, s.number) == 1) text += std::string(" ") + s.name;
    text += "\n";
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) return 1;
    std::fputs(text.c_str(), out);
    return std::fclose(out) == 0 ? 7 : 1;
}

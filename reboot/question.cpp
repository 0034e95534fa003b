#include "reboot/question.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>

namespace {

volatile sig_atomic_t interrupted = 0;

void NoteInterrupt(int) { interrupted = 1; }

constexpr std::array<int, 4> kInterruptSignals = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// Blocks the interrupt signals and returns the mask in force before, which the
// wait for input unblocks atomically; an interrupt can then never slip in
// between the check of the flag and the wait.
sigset_t HoldInterrupts() {
    struct sigaction action = {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kInterruptSignals) {
        sigaction(signal, &action, nullptr);
        sigaddset(&held, signal);
    }
    sigset_t before;
    sigprocmask(SIG_BLOCK, &held, &before);
    for (int signal : kInterruptSignals) sigdelset(&before, signal);
    return before;
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool ShowQuestion(int tty) {
    return WriteAll(tty, kRebootCaption) && WriteAll(tty, "\n\n") && WriteAll(tty, kRebootText) &&
           WriteAll(tty, "\n\n") && WriteAll(tty, kRebootPrompt);
}

// Waits for one byte with the interrupts let through only while waiting.
// Returns 1 with a byte, 0 at end of input, an error or an interrupt.
int ReadByte(int tty, const sigset_t& waitMask, char& byte) {
    for (;;) {
        if (interrupted) return 0;
        pollfd ready = {tty, POLLIN, 0};
        int count = ppoll(&ready, 1, nullptr, &waitMask);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return 0;
        ssize_t got = read(tty, &byte, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return got == 1 ? 1 : 0;
    }
}

// A line, its line end dropped, is a yes when it reads "y" or "yes" in any case.
bool IsYesAnswer(std::string_view line) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (line.size() != 1 && line.size() != 3) return false;
    constexpr std::string_view yes = "yes";
    for (size_t i = 0; i < line.size(); ++i) {
        if (lower(line[i]) != yes[i]) return false;
    }
    return true;
}

// Reads up to the line end. A line cut off before its line end (end of
// input, hang-up, interrupt) is no answer at all.
bool ReadAnswer(int tty, const sigset_t& waitMask) {
    std::array<char, 8> line{};
    size_t length = 0;
    bool tooLong = false;
    char byte = 0;
    while (ReadByte(tty, waitMask, byte)) {
        if (byte == '\n') {
            if (length > 0 && line[length - 1] == '\r') --length;
            return !tooLong && IsYesAnswer(std::string_view(line.data(), length));
        }
        if (length < line.size()) line[length++] = byte;
        else tooLong = true;
    }
    WriteAll(tty, "\n");  // the shell's next prompt starts on a line of its own
    return false;
}

}  // namespace

bool AskRebootQuestion() {
    sigset_t waitMask = HoldInterrupts();
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return false;
    // Keys typed before the question was shown must not answer it.
    tcflush(tty, TCIFLUSH);
    bool yes = ShowQuestion(tty) && ReadAnswer(tty, waitMask);
    close(tty);
    return yes;
}

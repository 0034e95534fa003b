/*
 * Writes console text and terminal escape sequences to standard output, and reads keys and lines
 * from standard input. Every escape sequence goes through WriteSequence, which drops it unless
 * output is a terminal, and every read goes through ReadByte, which retries on EINTR.
 */
#include "platform/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

void WriteRaw(const char* text, std::size_t length) {
    while (length > 0) {
        ssize_t n = write(STDOUT_FILENO, text, length);
        if (n < 0 && errno == EINTR) continue;
        return;  // one write per call; a short write is not retried
    }
}

void WriteSequence(const char* sequence) {
    if (OutputIsTerminal()) WriteRaw(sequence, std::strlen(sequence));
}

// read() that retries on EINTR, so a signal whose handler only sets a flag
// does not look like the end of input.
ssize_t ReadByte(char* c) {
    for (;;) {
        ssize_t n = read(STDIN_FILENO, c, 1);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

}  // namespace

void WriteConsoleText(const char* text, std::size_t length) { WriteRaw(text, length); }

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool InputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

void ClearTerminalScreen() { WriteSequence("\x1b[H\x1b[2J"); }

void SaveTerminalCursor() {
    WriteSequence(
        "\x1b"
        "7");
}

// ESC 8 brings back the cursor saved by ESC 7, and ESC [J then erases from there to the end of the
// screen.
void RestoreTerminalCursor() {
    WriteSequence(
        "\x1b"
        "8\x1b[J");
}

bool ReadOneKey() {
    termios saved{};
    // When standard input is no terminal, tcgetattr fails, so the byte is read with no mode change
    // and none to undo.
    bool raw = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (raw) {
        termios keyMode = saved;
        keyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        // VMIN 1 with VTIME 0 makes the read wait for exactly one byte, with no timeout.
        keyMode.c_cc[VMIN] = 1;
        keyMode.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &keyMode);
    }
    char key = 0;
    ssize_t n = ReadByte(&key);
    if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return n == 1;
}

std::size_t ReadInputLine(char* out, std::size_t capacity) {
    std::size_t stored = 0;
    char c = 0;
    while (ReadByte(&c) == 1) {
        // Bytes past capacity are still read and dropped up to the newline, so the next call
        // starts on the next line; no terminating zero is written.
        if (stored < capacity) out[stored++] = c;
        if (c == '\n') break;
    }
    return stored;
}

#include "frame/reflow.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Copies text with every line break (CR LF, CR or LF) turned into one space.
std::size_t FoldBreaks(const char* text, std::size_t length, std::span<char> out) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < length && n + 1 < out.size(); ++i) {
        char c = text[i];
        if (c == '\r' && i + 1 < length && text[i + 1] == '\n') ++i;
        out[n++] = (c == '\r' || c == '\n') ? ' ' : c;
    }
    out[n] = '\0';
    return n;
}

}  // namespace

std::size_t ReflowText(const char* text, std::size_t length, std::span<char> out, std::size_t width) {
    if (out.empty()) return 0;
    char folded[2048];
    std::size_t n = FoldBreaks(text, length, std::span<char>(folded, sizeof folded));

    std::size_t written = 0;
    std::size_t lineStart = 0;     // index in folded where the current line starts
    std::size_t lastBlank = n;     // last white space of the current line, or n for none
    std::size_t lastBlankOut = 0;  // its position in out
    for (std::size_t i = 0; i < n && written + 1 < out.size(); ++i) {
        if (IsBlank(folded[i])) {
            lastBlank = i;
            lastBlankOut = written;
        }
        out[written++] = folded[i];
        if (i - lineStart + 1 <= width || lastBlank == n || lastBlank < lineStart) continue;
        // The line has outgrown the width: break at its last white space.
        if (written + 2 > out.size()) break;
        for (std::size_t k = written; k > lastBlankOut + 1; --k) out[k] = out[k - 1];
        out[lastBlankOut] = '\r';
        out[lastBlankOut + 1] = '\n';
        ++written;
        lineStart = lastBlank + 1;
        lastBlank = n;
    }
    out[written] = '\0';
    return written;
}

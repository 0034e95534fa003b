// Re-flows a report line to a maximum width the way the system's message
// formatter does: line breaks already in the text count as single spaces,
// and a new break (CR LF) replaces the last white space before a line would
// grow past the width. A word longer than the width is never split.
#pragma once

#include <cstddef>
#include <span>

// Re-flows text[0..length) into out (terminated); returns the new length,
// cut to out.size() - 1.
std::size_t ReflowText(const char* text, std::size_t length, std::span<char> out, std::size_t width);

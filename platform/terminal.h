// Console input and output on descriptors 0 and 1. Escape sequences go out
// only when the output is a terminal, so redirected output stays plain text.
#pragma once

#include <cstddef>

// One write() of the whole text to standard output; short or failed writes are ignored.
void WriteConsoleText(const char* text, std::size_t length);
bool OutputIsTerminal();
bool InputIsTerminal();
void ClearTerminalScreen();
void SaveTerminalCursor();
void RestoreTerminalCursor();
// Reads one byte without echo or line editing (raw mode on a terminal).
// Returns false at end of input.
bool ReadOneKey();
// Reads up to capacity bytes of one line from standard input, the line end
// included when it fits; the rest of a longer line is dropped. Returns the
// number of bytes stored, 0 at end of input.
std::size_t ReadInputLine(char* out, std::size_t capacity);

// Console output, the error report, the paging pause and line prompts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "frame/format.h"

// Formats into a 1,024-byte buffer (longer text is cut) and writes it with
// one write to standard output; returns the number of bytes written.
std::size_t ConsolePrintArgs(const char* format, std::span<const FormatArg> args);
// Captures the last error first; with a non-zero code appends " : " and the
// system's text and re-flows the line to 80 columns; ends it with CR LF.
// Returns the captured code.
int ReportErrorArgs(const char* format, std::span<const FormatArg> args);

// The text of the last error report, on one line; empty before the first.
const char* LastErrorReport();

template <typename... Args>
std::size_t ConsolePrint(const char* format, const Args&... args) {
    const FormatArg list[sizeof...(Args) + 1] = {FormatArg(args)...};
    return ConsolePrintArgs(format, std::span<const FormatArg>(list, sizeof...(Args)));
}

template <typename... Args>
int ReportError(const char* format, const Args&... args) {
    const FormatArg list[sizeof...(Args) + 1] = {FormatArg(args)...};
    return ReportErrorArgs(format, std::span<const FormatArg>(list, sizeof...(Args)));
}

// Writes a text that is already composed (a listing longer than the format
// buffer) with one write, unchanged.
void ConsoleWrite(const char* text, std::size_t length);

// Clears the screen and homes the cursor; nothing when output is not a terminal.
void ClearConsole();
// "-- More -- ", one key (one byte of input; end of input goes on), then the prompt is erased.
void MorePause();

// Line prompts: the cursor position after the prompt text is noted, and an
// empty answer puts the cursor back there to wait again.
void NotePromptCursor();
void ReturnToPromptCursor();
enum class PromptLine : std::uint8_t { Text, Empty, EndOfInput };
// Reads one line of at most capacity - 1 bytes; stores it without its line
// end (LF or CR LF), terminated. An empty line is one with nothing but its end.
PromptLine ReadPromptLine(char* out, std::size_t capacity);

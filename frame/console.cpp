/*
 * Formats text into fixed stack buffers and writes each result with one call to the terminal
 * layer. Error reports add the system's text, re-flow to 80 columns and keep a one-line copy for
 * LastErrorReport. Prompt reading turns the terminal's raw line into a terminated string and sorts
 * it into text, empty or end of input.
 */
#include "frame/console.h"

#include <cstring>

#include "frame/reflow.h"
#include "platform/last_error.h"
#include "platform/terminal.h"

std::size_t ConsolePrintArgs(const char* format, std::span<const FormatArg> args) {
    char buffer[kFormatBufferSize];
    std::size_t length = FormatText(buffer, format, args);
    WriteConsoleText(buffer, length);
    return length;
}

namespace {
char lastErrorReport[kReportBufferSize];
}  // namespace

const char* LastErrorReport() { return lastErrorReport; }

int ReportErrorArgs(const char* format, std::span<const FormatArg> args) {
    const int code = GetLastErrorCode();
    char composed[kReportBufferSize];
    std::size_t length = FormatText(composed, format, args);
    char report[kReportBufferSize + 2];
    if (code != 0) {
        static constexpr char separator[] = " : ";
        // The separator is cut short rather than overrun composed, and composed stays terminated
        // so SystemErrorText writes right after it.
        for (const char* s = separator; *s != '\0' && length + 1 < sizeof composed; ++s) composed[length++] = *s;
        composed[length] = '\0';
        SystemErrorText(code, composed + length, sizeof composed - length);
        length += std::strlen(composed + length);
        // Leading line breaks start the report on a fresh line (after a
        // progress line, say); only the text after them is re-flowed.
        std::size_t lead = 0;
        while (lead < length && (composed[lead] == '\r' || composed[lead] == '\n')) ++lead;
        std::memcpy(report, composed, lead);
        // The reflow gets kReportBufferSize - lead bytes and returns at most one less, so the two
        // spare bytes of report always hold the CR LF added below.
        length = lead + ReflowText(composed + lead, length - lead,
                                   std::span<char>(report + lead, kReportBufferSize - lead), 80);
    } else {
        std::memcpy(report, composed, length);
    }
    // The last report is kept, line breaks folded, for the record of a run that stops.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < length && kept + 1 < sizeof lastErrorReport; ++i) {
        const char c = report[i];
        if (c == '\r') continue;
        if (c == '\n') {
            // A break becomes one space, and none is added at the start or after a space: "a\r\nb"
            // is kept as "a b".
            if (kept > 0 && lastErrorReport[kept - 1] != ' ') lastErrorReport[kept++] = ' ';
            continue;
        }
        lastErrorReport[kept++] = c;
    }
    lastErrorReport[kept] = '\0';
    report[length++] = '\r';
    report[length++] = '\n';
    WriteConsoleText(report, length);
    return code;
}

void ConsoleWrite(const char* text, std::size_t length) { WriteConsoleText(text, length); }

void ClearConsole() { ClearTerminalScreen(); }

void MorePause() {
    ConsolePrint("-- More -- ");
    ReadOneKey();
    ConsolePrint("\r           \r");
}

void NotePromptCursor() { SaveTerminalCursor(); }

void ReturnToPromptCursor() { RestoreTerminalCursor(); }

PromptLine ReadPromptLine(char* out, std::size_t capacity) {
    // One byte is held back for the terminator, and a zero count is taken as end of input.
    std::size_t length = ReadInputLine(out, capacity - 1);
    if (length == 0) {
        out[0] = '\0';
        return PromptLine::EndOfInput;
    }
    // A line that filled the buffer has no LF at its end and is returned as Text as read.
    if (out[length - 1] == '\n') {
        --length;
        if (length > 0 && out[length - 1] == '\r') --length;
        out[length] = '\0';
        return length == 0 ? PromptLine::Empty : PromptLine::Text;
    }
    out[length] = '\0';
    return PromptLine::Text;
}

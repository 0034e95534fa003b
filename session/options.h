// The command line into RipSettings, the help text and the exclusion rule.
#pragma once

#include <cstdint>

#include "session/settings.h"

enum class OptionOutcome : std::uint8_t { GoOn, HelpShown, TooLong };

// Arguments longer than this do not fit the typed copy and are refused.
constexpr std::size_t kMaxArgumentLength = 270;

// Parses entries 1..count-1, lower-casing each in place (/NAME= gets its typed
// case back). Prints the help text or the too-long message itself.
OptionOutcome ParseOptions(int count, char** entries, RipSettings& out);
// The output flavours that exclude each other; prints the message and
// returns false when two are chosen together.
bool CheckExclusiveOptions(const RipSettings& s);
void PrintHelpText();

// The command line into RipSettings, the help text and the exclusion rule.
#pragma once

#include <cstdint>
#include <span>

#include "session/settings.h"

enum class OptionOutcome : std::uint8_t { GoOn, HelpShown, TooLong, BadValue };

// Arguments longer than this do not fit the typed copy and are refused.
constexpr std::size_t kMaxArgumentLength = 270;
// An argument of a path option may hold a whole path (the longest the system
// takes, less its terminator), the option's name included.
constexpr std::size_t kMaxPathArgumentLength = 4095;

// The options added after the table above are read by stricter rules, since
// paths and signed numbers do not survive lower-casing and matching anywhere
// in the argument: each matches only at the start of the argument (in any
// case), is tried before the table, and leaves its argument as typed.
enum class PrefixKind : std::uint8_t {
    Path,    // the rest of the argument, any bytes, up to kMaxPathArgumentLength in all
    Number,  // the rest is a decimal number with an optional sign, within low..high
    Whole,   // the whole argument is the name, nothing follows it
};

struct PrefixOption {
    const char* name;  // as the help text and the messages show it: "/IMAGE="
    PrefixKind kind;
    std::int32_t low;  // Number only: the range, both ends allowed
    std::int32_t high;
    // text: what follows the name (as typed); number: its value (Number only).
    void (*apply)(RipSettings& s, const char* text, std::int32_t number);
};

// The program's prefix options.
std::span<const PrefixOption> PrefixOptions();

// Parses entries 1..count-1: the prefix options first, then the table, each
// other argument lower-cased in place (/NAME= gets its typed case back).
// Prints the help text, the too-long message or a bad value's message
// ("Error: /OFFSET= takes -2940 to 2940") itself.
OptionOutcome ParseOptions(int count, char** entries, RipSettings& out);
// The same with another set of prefix options (tests of the rules).
OptionOutcome ParseOptionsWith(int count, char** entries, RipSettings& out, std::span<const PrefixOption> prefixed);
// The output flavours that exclude each other; prints the message and
// returns false when two are chosen together.
bool CheckExclusiveOptions(const RipSettings& s);
void PrintHelpText();

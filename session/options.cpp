/*
 * Fills RipSettings from the command line, one argument at a time from entry 1. Each argument is
 * tried first against the prefix options, which match only at its start, in any case, and leave it
 * as typed. Any other argument is copied as typed, lower-cased in place and checked for /? or -?.
 * It is then matched against kOptions, whose first matching row applies to the text after the
 * option name; an argument that matches no row is ignored. /NAME=, /IMAGE= and /DAT= leave
 * pointers into the entries themselves, so the entries must outlive the settings.
 */
#include "session/options.h"

#include <cstring>

#include "frame/console.h"
#include "frame/text.h"

RipSettings settings;

namespace {

enum class Match : std::uint8_t { Contains, Equals };

struct OptionRow {
    const char* text;
    Match match;
    bool digitTest;  // the character right after the option text (at its fixed position) must be a digit
    void (*apply)(RipSettings& s, const char* value);
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::uint32_t Number(const char* value) { return static_cast<std::uint32_t>(ParseInteger(value)); }

void ApplySpeed(RipSettings& s, const char* value) {
    // The argument was lower-cased first, so MAX and Max also select the maximum; any other text
    // is parsed as a number and cut to 16 bits.
    s.readSpeed = std::strcmp(value, "max") == 0 ? kReadSpeedMax : static_cast<std::uint16_t>(Number(value));
}
void ApplyTrack(RipSettings& s, const char* value) { s.trackOnly = Number(value); }
void ApplyReadRetry(RipSettings& s, const char* value) { s.readRetry = static_cast<std::uint8_t>(Number(value)); }
void ApplyDevices(RipSettings& s, const char*) { s.devicesOnly = true; }
void ApplyForceRip(RipSettings& s, const char*) { s.forceRip = true; }
void ApplyToc(RipSettings& s, const char*) { s.tocOnly = true; }
void ApplyRaw(RipSettings& s, const char*) { s.rawData = 1; }
void ApplyBitrate(RipSettings& s, const char* value) { s.encoderConfig.format.LHV1.dwBitrate = Number(value); }
// Shared by /mbr= and /vbr=: either one turns on VBR with its header and marks MP3 output, which
// is what CheckExclusiveOptions weighs against /ape.
void EnableVbr(RipSettings& s) {
    s.encoderConfig.format.LHV1.bWriteVBRHeader = 1;
    s.encoderConfig.format.LHV1.bEnableVBR = 1;
    s.mp3Output = true;
}
void ApplyMaxBitrate(RipSettings& s, const char* value) {
    s.encoderConfig.format.LHV1.dwMaxBitrate = Number(value);
    EnableVbr(s);
}
void ApplyResample(RipSettings& s, const char* value) { s.encoderConfig.format.LHV1.dwReSampleRate = Number(value); }
// Only the one digit counts: /vbr=37 is quality 3.
void ApplyVbr(RipSettings& s, const char* value) {
    // The row's digit test has already checked this very character, so the quality is always 0 to
    // 9.
    s.encoderConfig.format.LHV1.nVBRQuality = value[0] - '0';
    EnableVbr(s);
}
void ApplyMp3(RipSettings& s, const char*) {
    s.mp3Only = true;
    s.mp3Output = true;
}
void ApplyApe(RipSettings& s, const char*) { s.apeOutput = true; }

struct ApeLevelName {
    const char* name;
    std::int32_t level;
};
// There is no row for normal: /apelevel=normal, like any unknown name, leaves apeLevel as it was
// and still turns on APE output.
constexpr ApeLevelName kApeLevels[] = {{"fast", 1000}, {"high", 3000}, {"extrahigh", 4000}, {"insane", 5000}};

void ApplyApeLevel(RipSettings& s, const char* value) {
    for (const ApeLevelName& row : kApeLevels)
        if (std::strcmp(value, row.name) == 0) s.apeLevel = row.level;
    s.apeOutput = true;
}
void ApplyPcep(RipSettings& s, const char*) {
    s.pcepOutput = true;
    s.encoderConfig.format.LHV1.nMode = BE_MP3_MODE_MONO;
    s.mp3Output = true;
}
void ApplyHugox(RipSettings& s, const char*) {
    s.hugoxOutput = true;
    s.mp3Output = true;
}
void ApplySystemAspi(RipSettings& s, const char*) { s.systemAspi = 1; }
// /NAME= is handled apart: it needs the typed copy and the place where it was found.

constexpr OptionRow kOptions[] = {
    {"/speed=", Match::Contains, false, ApplySpeed},
    {"/track=", Match::Contains, true, ApplyTrack},
    {"/readretry=", Match::Contains, true, ApplyReadRetry},
    {"/devices", Match::Equals, false, ApplyDevices},
    {"/forcerip", Match::Equals, false, ApplyForceRip},
    {"/toc", Match::Equals, false, ApplyToc},
    {"/raw", Match::Equals, false, ApplyRaw},
    {"/br=", Match::Contains, true, ApplyBitrate},
    {"/mbr=", Match::Contains, true, ApplyMaxBitrate},
    {"/rs=", Match::Contains, true, ApplyResample},
    {"/vbr=", Match::Contains, true, ApplyVbr},
    {"/mp3", Match::Equals, false, ApplyMp3},
    {"/ape", Match::Equals, false, ApplyApe},
    {"/apelevel=", Match::Contains, false, ApplyApeLevel},
    {"/pcep", Match::Equals, false, ApplyPcep},
    {"/hugox", Match::Equals, false, ApplyHugox},
    {"/name=", Match::Contains, false, nullptr},
    {"/systemaspi", Match::Equals, false, ApplySystemAspi},
};

// For Contains rows the text may sit anywhere, but the digit test and the value both use the fixed
// offset of the text's length from the argument's start. Example: in x/br=128, /br= is found, yet
// argument[4] is '=', not a digit, so the row does not match.
bool RowMatches(const OptionRow& row, const char* argument) {
    if (row.match == Match::Equals) return std::strcmp(argument, row.text) == 0;
    if (FindText(argument, row.text) == nullptr) return false;
    // The value is read at a fixed place: the option text's length from the start.
    return !row.digitTest || IsDigit(argument[std::strlen(row.text)]);
}

// argument is the lower-cased copy, searched so that /NAME= matches in any case. The typed text,
// of the same length, is then copied back over it. baseName points 6 characters (the length of
// /name=) past where the option was found, so x/Name=Foo gives Foo with its case kept.
void ApplyName(RipSettings& s, char* argument, const char* typed) {
    const char* found = FindText(argument, "/name=");
    std::strcpy(argument, typed);
    s.baseName = argument + (found - argument) + 6;
}

void ApplyArgument(RipSettings& s, char* argument, const char* typed) {
    // A slash and a digit select the drive by that one digit; anything after it is ignored, so /12
    // selects drive 1.
    if (argument[0] == '/' && IsDigit(argument[1])) {
        s.driveId = static_cast<std::uint8_t>(argument[1] - '0');
        s.driveNumberGiven = true;
        return;
    }
    for (const OptionRow& row : kOptions) {
        if (!RowMatches(row, argument)) continue;
        if (row.apply == nullptr) {
            ApplyName(s, argument, typed);
        } else {
            row.apply(s, argument + std::strlen(row.text));
        }
        // The first matching row ends the search, so row order decides between rows that could
        // both match; an argument that matches nothing is dropped without a message.
        return;
    }
}

// The path is not copied: imagePath points into the argument as typed, just after the name.
void ApplyImage(RipSettings& s, const char* text, std::int32_t) { s.imagePath = text; }
void ApplyBin(RipSettings& s, const char*, std::int32_t) { s.binOutput = true; }
void ApplyRetries(RipSettings& s, const char*, std::int32_t number) {
    s.sectorRetries = static_cast<std::uint8_t>(number);
}
void ApplyVerify(RipSettings& s, const char*, std::int32_t) { s.verify = true; }
void ApplyOffset(RipSettings& s, const char*, std::int32_t samples) {
    s.readOffsetGiven = true;
    s.readOffset = samples;
}
void ApplyDat(RipSettings& s, const char* text, std::int32_t) { s.datPath = text; }

constexpr PrefixOption kPrefixOptions[] = {
    {"/IMAGE=", PrefixKind::Path, 0, 0, ApplyImage},
    {"/BIN", PrefixKind::Whole, 0, 0, ApplyBin},
    {"/OFFSET=", PrefixKind::Number, -kMaxReadOffsetSamples, kMaxReadOffsetSamples, ApplyOffset},
    {"/DAT=", PrefixKind::Path, 0, 0, ApplyDat},
    {"/RETRIES=", PrefixKind::Number, 0, 99, ApplyRetries},
    {"/VERIFY", PrefixKind::Whole, 0, 0, ApplyVerify},
};

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text starts with name, letter case aside; the length of name when it does, else 0.
std::size_t StartsWithName(const char* text, const char* name) {
    std::size_t i = 0;
    for (; name[i] != '\0'; ++i)
        if (LowerAscii(text[i]) != LowerAscii(name[i])) return 0;
    return i;
}

const PrefixOption* FindPrefixOption(std::span<const PrefixOption> prefixed, const char* argument,
                                     std::size_t& nameLength) {
    for (const PrefixOption& row : prefixed) {
        nameLength = StartsWithName(argument, row.name);
        if (nameLength == 0) continue;
        // A Whole row needs the argument to end right after the name. /BINARY starts with /BIN but
        // is passed over, and with no other prefix row it falls through to the lower-cased table,
        // where no row matches it.
        if (row.kind != PrefixKind::Whole || argument[nameLength] == '\0') return &row;
    }
    return nullptr;
}

// A decimal number with an optional sign and nothing else, within the row's range.
bool ReadRangedNumber(const PrefixOption& row, const char* text, std::int32_t& value) {
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    if (*text == '\0') return false;
    // Because the magnitude stops growing past 0xFFFFFFFF, it stays below about 4.3e10 and cannot
    // overflow. Any such value lies outside every int32 range and is refused by the range test.
    std::int64_t magnitude = 0;
    for (; *text != '\0'; ++text) {
        if (!IsDigit(*text)) return false;
        // Past any 32-bit range already: the rest need only be digits.
        if (magnitude <= 0xFFFFFFFFll) magnitude = magnitude * 10 + (*text - '0');
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue < row.low || signedValue > row.high) return false;
    value = static_cast<std::int32_t>(signedValue);
    return true;
}

OptionOutcome ApplyPrefixOption(const PrefixOption& row, RipSettings& s, const char* value) {
    std::int32_t number = 0;
    if (row.kind == PrefixKind::Number && !ReadRangedNumber(row, value, number)) {
        ConsolePrint("Error: %s takes %d to %d\r\n", row.name, row.low, row.high);
        return OptionOutcome::BadValue;
    }
    row.apply(s, value, number);
    return OptionOutcome::GoOn;
}

OptionOutcome ArgumentTooLong(int index, std::size_t limit) {
    ConsolePrint("Error: Parameter %d is longer than %lu characters\r\n", index, limit);
    return OptionOutcome::TooLong;
}

}  // namespace

std::span<const PrefixOption> PrefixOptions() { return kPrefixOptions; }

OptionOutcome ParseOptions(int count, char** entries, RipSettings& out) {
    return ParseOptionsWith(count, entries, out, kPrefixOptions);
}

OptionOutcome ParseOptionsWith(int count, char** entries, RipSettings& out, std::span<const PrefixOption> prefixed) {
    // Holds each non-prefix argument as typed; its size is why those arguments are refused above
    // kMaxArgumentLength before the copy.
    char typed[kMaxArgumentLength + 1];
    for (int i = 1; i < count; ++i) {
        char* argument = entries[i];
        const std::size_t length = std::strlen(argument);
        std::size_t nameLength = 0;
        if (const PrefixOption* row = FindPrefixOption(prefixed, argument, nameLength)) {
            // Prefix arguments are never copied, so a path option may run to
            // kMaxPathArgumentLength, its name included.
            const std::size_t limit = row->kind == PrefixKind::Path ? kMaxPathArgumentLength : kMaxArgumentLength;
            if (length > limit) return ArgumentTooLong(i, limit);
            const OptionOutcome outcome = ApplyPrefixOption(*row, out, argument + nameLength);
            // A bad value stops the parse at that argument; the arguments before it are already
            // applied to out.
            if (outcome != OptionOutcome::GoOn) return outcome;
            continue;
        }
        if (length > kMaxArgumentLength) return ArgumentTooLong(i, kMaxArgumentLength);
        std::strcpy(typed, argument);
        ToLowerAscii(argument);
        // The help check comes after the prefix options and after lower-casing, so /? and -? are
        // caught wherever they stand, and arguments after them are not read.
        if ((argument[0] == '/' || argument[0] == '-') && argument[1] == '?') {
            PrintHelpText();
            return OptionOutcome::HelpShown;
        }
        ApplyArgument(out, argument, typed);
    }
    return OptionOutcome::GoOn;
}

bool CheckExclusiveOptions(const RipSettings& s) {
    // An image is the one drive: no other layer, drive number or drive list goes with it.
    const bool excluded = (s.hugoxOutput && s.pcepOutput) || (s.mp3Only && (s.hugoxOutput || s.pcepOutput)) ||
                          (s.apeOutput && s.mp3Output) ||
                          // The preservation layout keeps raw sectors of every track, audio as read.
                          (s.binOutput && (s.rawData != 0 || s.mp3Output || s.apeOutput)) ||
                          (s.imagePath != nullptr && (s.systemAspi != 0 || s.driveNumberGiven || s.devicesOnly)) ||
                          // A run that rips nothing cannot compare two reads of it.
                          (s.verify && (s.tocOnly || s.devicesOnly));
    // One message covers every pair. mp3Output is set by /mp3, /mbr=, /vbr=, /pcep and /hugox, so
    // /ape with /vbr=2 is refused here, and so is /bin with /raw.
    if (excluded) ConsolePrint("Error: Too many mutually exclusive parameters. Remove one or more\r\n");
    return !excluded;
}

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
    s.readSpeed = std::strcmp(value, "max") == 0 ? kReadSpeedMax : static_cast<std::uint16_t>(Number(value));
}
void ApplyTrack(RipSettings& s, const char* value) { s.trackOnly = Number(value); }
void ApplyReadRetry(RipSettings& s, const char* value) { s.readRetry = static_cast<std::uint8_t>(Number(value)); }
void ApplyDevices(RipSettings& s, const char*) { s.devicesOnly = true; }
void ApplyForceRip(RipSettings& s, const char*) { s.forceRip = true; }
void ApplyToc(RipSettings& s, const char*) { s.tocOnly = true; }
void ApplyRaw(RipSettings& s, const char*) { s.rawData = 1; }
void ApplyBitrate(RipSettings& s, const char* value) { s.encoderConfig.format.LHV1.dwBitrate = Number(value); }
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

bool RowMatches(const OptionRow& row, const char* argument) {
    if (row.match == Match::Equals) return std::strcmp(argument, row.text) == 0;
    if (FindText(argument, row.text) == nullptr) return false;
    // The value is read at a fixed place: the option text's length from the start.
    return !row.digitTest || IsDigit(argument[std::strlen(row.text)]);
}

void ApplyName(RipSettings& s, char* argument, const char* typed) {
    const char* found = FindText(argument, "/name=");
    std::strcpy(argument, typed);
    s.baseName = argument + (found - argument) + 6;
}

void ApplyArgument(RipSettings& s, char* argument, const char* typed) {
    if (argument[0] == '/' && IsDigit(argument[1])) {
        s.driveId = static_cast<std::uint8_t>(argument[1] - '0');
        return;
    }
    for (const OptionRow& row : kOptions) {
        if (!RowMatches(row, argument)) continue;
        if (row.apply == nullptr) {
            ApplyName(s, argument, typed);
        } else {
            row.apply(s, argument + std::strlen(row.text));
        }
        return;
    }
}

}  // namespace

OptionOutcome ParseOptions(int count, char** entries, RipSettings& out) {
    char typed[kMaxArgumentLength + 1];
    for (int i = 1; i < count; ++i) {
        char* argument = entries[i];
        if (std::strlen(argument) > kMaxArgumentLength) {
            ConsolePrint("Error: Parameter %d is longer than %lu characters\r\n", i, kMaxArgumentLength);
            return OptionOutcome::TooLong;
        }
        std::strcpy(typed, argument);
        ToLowerAscii(argument);
        if ((argument[0] == '/' || argument[0] == '-') && argument[1] == '?') {
            PrintHelpText();
            return OptionOutcome::HelpShown;
        }
        ApplyArgument(out, argument, typed);
    }
    return OptionOutcome::GoOn;
}

bool CheckExclusiveOptions(const RipSettings& s) {
    const bool excluded = (s.hugoxOutput && s.pcepOutput) || (s.mp3Only && (s.hugoxOutput || s.pcepOutput)) ||
                          (s.apeOutput && s.mp3Output);
    if (excluded) ConsolePrint("Error: Too many mutually exclusive parameters. Remove one or more\r\n");
    return !excluded;
}

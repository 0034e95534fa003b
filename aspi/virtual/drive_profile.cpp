/*
 * Parses the profile text of a virtual drive into a DriveProfile. The text is made of "key =
 * value" lines; '#' cuts off the rest of a line and blank lines are skipped. Each key is looked up
 * in kSettings, and its handler checks the value and writes it in. Rule keys append one rule per
 * line, while speeds and tur replace their lists. The first line that fails stops parsing with an
 * error naming its line. After all lines, a nonzero speed must be one of the listed speeds.
 * LoadDriveProfile reads the file found by ProfilePathFor, and gives the default profile when
 * there is no file.
 */
#include "aspi/virtual/drive_profile.h"

#include <strings.h>
#include <sys/stat.h>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "aspi/mmc_cdb.h"
#include "aspi/virtual/cue_sheet.h"
#include "aspi/virtual/regular_file.h"

namespace vdrive {
namespace {

struct OpcodeName {
    const char* name;
    std::uint8_t opcode;
};
// Names that refuse, late and never accept, compared without case; a plain number works too.
constexpr std::array<OpcodeName, 11> kOpcodeNames = {{
    {"TEST_UNIT_READY", mmc::TEST_UNIT_READY},
    {"REZERO_UNIT", mmc::REZERO_UNIT},
    {"INQUIRY", mmc::INQUIRY},
    {"START_STOP_UNIT", mmc::START_STOP_UNIT},
    {"READ_10", mmc::READ_10},
    {"READ_TOC", mmc::READ_TOC_PMA_ATIP},
    {"READ_HEADER", mmc::READ_HEADER},
    {"MODE_SELECT_10", mmc::MODE_SELECT_10},
    {"MODE_SENSE_10", mmc::MODE_SENSE_10},
    {"SET_CD_SPEED", mmc::SET_CD_SPEED},
    {"READ_CD", mmc::READ_CD},
}};

// Splits on runs of spaces and tabs, so repeated separators give no empty words; blank input gives
// no words.
std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        if (i > start) words.push_back(s.substr(start, i - start));
    }
    return words;
}

// Base 0 accepts decimal, 0x-prefixed hex and 0-prefixed octal. Trailing characters, out-of-range
// values, values above max and a leading '-' (which strtoul would wrap into a large value) are all
// rejected.
bool Number(const std::string& s, std::uint32_t max, std::uint32_t& value) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(s.c_str(), &end, 0);
    if (*end != 0 || errno != 0 || v > max || s[0] == '-') return false;
    value = std::uint32_t(v);
    return true;
}

bool Hex(const std::string& s, std::uint8_t max, std::uint8_t& value) {
    // At most two hex digits, as a sense byte needs.
    if (s.empty() || s.size() > 2) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 16);
    if (*end != 0 || v > max) return false;
    value = std::uint8_t(v);
    return true;
}

// "K/AA/QQ" in hexadecimal, as sense data is usually written.
bool Sense(const std::string& s, SenseCode& sense) {
    // Example: "2/3A/00" gives key 2, ASC 3Ah and ASCQ 00h. A third slash leaves extra text in the
    // last part, which Hex rejects.
    std::size_t a = s.find('/'), b = s.find('/', a == std::string::npos ? a : a + 1);
    if (a == std::string::npos || b == std::string::npos) return false;
    // The key is limited to 15, the four bits of a sense key, and must be nonzero, since key 0
    // means ready.
    return Hex(s.substr(0, a), 15, sense.key) && Hex(s.substr(a + 1, b - a - 1), 255, sense.asc) &&
           Hex(s.substr(b + 1), 255, sense.ascq) && sense.key != 0;
}

// An optional trailing "xN" count.
bool Times(const std::vector<std::string>& w, std::size_t at, std::uint32_t& times) {
    // With no count word, times stays 0, which the rules read as every time.
    times = 0;
    if (w.size() == at) return true;
    // The count must be the last word, and 1 to 1000000.
    return w.size() == at + 1 && w[at].size() > 1 && (w[at][0] == 'x' || w[at][0] == 'X') &&
           Number(w[at].substr(1), 1000000, times) && times > 0;
}

bool YesNo(const std::string& s, bool& v) {
    // Compared without case, unlike the other word settings, which must be lowercase.
    if (strcasecmp(s.c_str(), "yes") == 0) v = true;
    else if (strcasecmp(s.c_str(), "no") == 0) v = false;
    else return false;
    return true;
}

bool Opcode(const std::string& s, std::uint8_t& opcode) {
    for (const OpcodeName& o : kOpcodeNames) {
        if (strcasecmp(o.name, s.c_str()) == 0) {
            opcode = o.opcode;
            return true;
        }
    }
    // Example: "0x43" gives opcode 43h when no name matches.
    std::uint32_t v;
    if (!Number(s, 255, v)) return false;
    opcode = std::uint8_t(v);
    return true;
}

bool ReadySequence(const std::vector<std::string>& w, DriveProfile& p) {
    // Cleared first, so the last tur line wins.
    p.ready.clear();
    for (const std::string& item : w) {
        ReadyStep step;
        std::string what = item;
        std::size_t star = item.find('*');
        if (star != std::string::npos) {
            // "N*WHAT" gives the step N answers, from 1 to 1000000; without a star, ReadyStep's
            // repeat of 1 stays.
            if (!Number(item.substr(0, star), 1000000, step.repeat) || step.repeat == 0) return false;
            what = item.substr(star + 1);
        }
        // Example: "3*2/04/01 ready" gives a not-ready step answered 3 times, then a ready step
        // that lasts for ever.
        if (strcasecmp(what.c_str(), "ready") != 0 && !Sense(what, step.sense)) return false;
        p.ready.push_back(step);
    }
    return !p.ready.empty();
}

bool ReadError(const std::vector<std::string>& w, DriveProfile& p) {
    ReadErrorRule r;
    // Needs at least a range and a sense; a fourth word fails in Times.
    if (w.size() < 2) return false;
    std::size_t dash = w[0].find('-');
    std::string last = dash == std::string::npos ? w[0] : w[0].substr(dash + 1);
    // Takes the range the same way LbaRange does: a lone number is a one-sector range.
    if (!Number(w[0].substr(0, dash), 0xFFFFFFFF, r.first) || !Number(last, 0xFFFFFFFF, r.last) || r.last < r.first ||
        !Sense(w[1], r.sense) || !Times(w, 2, r.times))
        return false;
    p.readErrors.push_back(r);
    return true;
}

// "FIRST[-LAST]" as an inclusive range of LBAs.
bool LbaRange(const std::string& s, std::uint32_t& first, std::uint32_t& last) {
    std::size_t dash = s.find('-');
    std::string end = dash == std::string::npos ? s : s.substr(dash + 1);
    // Example: "100-149" gives 100..149 and "100" gives 100..100. A reversed range fails.
    return Number(s.substr(0, dash), 0xFFFFFFFF, first) && Number(end, 0xFFFFFFFF, last) && last >= first;
}

bool C2Error(const std::vector<std::string>& w, DriveProfile& p) {
    C2ErrorRule r;
    if (w.empty() || !LbaRange(w[0], r.first, r.last) || !Times(w, 1, r.times)) return false;
    p.c2Errors.push_back(r);
    return true;
}

bool Slow(const std::vector<std::string>& w, DriveProfile& p) {
    SlowRule r;
    // A minute is far beyond any command timeout a caller keeps.
    if (w.size() != 2 || !LbaRange(w[0], r.first, r.last) || !Number(w[1], 60000, r.delayMs)) return false;
    p.slow.push_back(r);
    return true;
}

bool QCrcError(const std::vector<std::string>& w, DriveProfile& p) {
    QCrcErrorRule r;
    if (w.empty() || !LbaRange(w[0], r.first, r.last) || !Times(w, 1, r.times)) return false;
    p.qCrcErrors.push_back(r);
    return true;
}

bool TransferFault(const std::vector<std::string>& w, bool zeroFill, DriveProfile& p) {
    TransferFaultRule r;
    r.zeroFill = zeroFill;
    // short-read and zero-fill rules share one list and differ only in zeroFill.
    if (w.empty() || !LbaRange(w[0], r.first, r.last) || !Times(w, 1, r.times)) return false;
    p.transferFaults.push_back(r);
    return true;
}

bool EdcError(const std::vector<std::string>& w, DriveProfile& p) {
    EdcErrorRule r;
    if (w.empty() || !LbaRange(w[0], r.first, r.last) || !Times(w, 1, r.times)) return false;
    p.edcErrors.push_back(r);
    return true;
}

bool Refused(const std::vector<std::string>& w, DriveProfile& p) {
    // Every word must name an opcode. Lines add to the list, and an empty value fails.
    for (const std::string& name : w) {
        std::uint8_t opcode = 0;
        if (!Opcode(name, opcode)) return false;
        p.refused.push_back(opcode);
    }
    return !w.empty();
}

bool CdTextCrcError(const std::vector<std::string>& w, DriveProfile& p) {
    PackRange r;
    // The range counts CD-TEXT packs from 0, not LBAs.
    if (w.size() != 1 || !LbaRange(w[0], r.first, r.last)) return false;
    p.cdTextCrcErrors.push_back(r);
    return true;
}

bool TocFormatSetting(const std::string& value, DriveProfile& p) {
    // Exact, lowercase values only.
    if (value != "byte2" && value != "byte9") return false;
    p.tocFormatInByte9 = value == "byte9";
    return true;
}

bool ExtrasSetting(const std::string& value, DriveProfile& p) {
    if (value != "yes" && value != "zero-fill") return false;
    p.zeroFilledExtras = value == "zero-fill";
    return true;
}

bool Timing(const std::vector<std::string>& w, bool never, DriveProfile& p) {
    TimingRule r;
    if (w.empty() || !Opcode(w[0], r.opcode)) return false;
    std::size_t at = 1;
    // never stores kNever as the delay and takes no delay word. late needs one of up to an hour,
    // and the count comes after it.
    if (never) r.delayMs = kNever;
    else if (w.size() < 2 || !Number(w[1], 3600000, r.delayMs)) return false;
    else at = 2;
    if (!Times(w, at, r.times)) return false;
    p.timing.push_back(r);
    return true;
}

bool Speeds(const std::vector<std::string>& w, DriveProfile& p) {
    p.speeds.clear();
    for (const std::string& s : w) {
        std::uint32_t x;
        if (!Number(s, 371, x) || x == 0) return false;  // 371x is the most a 16-bit kB/s field holds
        p.speeds.push_back(std::uint16_t(x));
    }
    return !p.speeds.empty();
}

bool Text(const std::string& value, std::size_t max, std::string& field) {
    // The limits used for vendor, product and revision (8, 16, 4) match the INQUIRY fields, so
    // PadCopy does not truncate.
    if (value.size() > max) return false;
    field = value;
    return true;
}

template <typename Field>
bool NumberInto(const std::string& s, std::uint32_t max, Field& field) {
    std::uint32_t v;
    if (!Number(s, max, v)) return false;
    // Each caller's max fits its field, so this cast keeps the value.
    field = Field(v);
    return true;
}

bool MediumSetting(const std::string& value, DriveProfile& p) {
    if (value != "cd" && value != "dvd") return false;
    p.cdMedium = value == "cd";
    return true;
}

bool CdTextSetting(const std::string& value, DriveProfile& p) {
    if (value == "yes") p.cdText = CdTextSupport::Present;
    else if (value == "none") p.cdText = CdTextSupport::None;
    else if (value == "unsupported") p.cdText = CdTextSupport::Unsupported;
    else if (value == "no-crc") p.cdText = CdTextSupport::NoCrc;
    else if (value == "cut") p.cdText = CdTextSupport::Cut;
    else return false;
    return true;
}

bool ReadTimingSetting(const std::string& value, DriveProfile& p) {
    if (value == "none") p.readTiming = ReadTiming::None;
    else if (value == "cav") p.readTiming = ReadTiming::Cav;
    else return false;
    return true;
}

// A drive offset in samples, decimal with an optional sign, within what a
// drive is ever listed with.
bool ReadOffsetSetting(const std::string& value, DriveProfile& p) {
    // Parsed by hand with an optional sign. Six digits at most keep the sum far from overflow
    // before the range check.
    std::size_t at = !value.empty() && (value[0] == '-' || value[0] == '+') ? 1 : 0;
    if (at == value.size() || value.size() - at > 6) return false;
    std::uint32_t magnitude = 0;
    for (std::size_t i = at; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') return false;
        magnitude = magnitude * 10 + std::uint32_t(value[i] - '0');
    }
    if (magnitude > kMaxReadOffset) return false;
    // Example: "-30" gives -30 and "+667" gives 667. "3000" was rejected above kMaxReadOffset.
    p.readOffset = value[0] == '-' ? -std::int32_t(magnitude) : std::int32_t(magnitude);
    return true;
}

using SettingFn = bool (*)(const std::string& value, DriveProfile& p);

struct SettingEntry {
    const char* key;
    SettingFn apply;
};

// Keys match exactly, with case. Note that drives must be 1 to 2040, and cache is 0 to 65535 KB.
constexpr std::array<SettingEntry, 31> kSettings = {{
    {"vendor", [](const std::string& v, DriveProfile& p) { return Text(v, 8, p.vendor); }},
    {"product", [](const std::string& v, DriveProfile& p) { return Text(v, 16, p.product); }},
    {"revision", [](const std::string& v, DriveProfile& p) { return Text(v, 4, p.revision); }},
    {"capabilities", [](const std::string& v, DriveProfile& p) { return NumberInto(v, 255, p.capabilities); }},
    {"speeds", [](const std::string& v, DriveProfile& p) { return Speeds(Words(v), p); }},
    {"speed", [](const std::string& v, DriveProfile& p) { return NumberInto(v, 371, p.speed); }},
    {"retry-count", [](const std::string& v, DriveProfile& p) { return NumberInto(v, 255, p.retryCount); }},
    {"retry-select", [](const std::string& v, DriveProfile& p) { return YesNo(v, p.retrySelectable); }},
    {"block-descriptor", [](const std::string& v, DriveProfile& p) { return YesNo(v, p.blockDescriptor); }},
    {"tur", [](const std::string& v, DriveProfile& p) { return ReadySequence(Words(v), p); }},
    {"read-error", [](const std::string& v, DriveProfile& p) { return ReadError(Words(v), p); }},
    {"q-crc-error", [](const std::string& v, DriveProfile& p) { return QCrcError(Words(v), p); }},
    {"read-header", [](const std::string& v, DriveProfile& p) { return YesNo(v, p.readHeader); }},
    {"medium", MediumSetting},
    {"cd-text", CdTextSetting},
    {"late", [](const std::string& v, DriveProfile& p) { return Timing(Words(v), false, p); }},
    {"never", [](const std::string& v, DriveProfile& p) { return Timing(Words(v), true, p); }},
    {"timing", ReadTimingSetting},
    {"drives", [](const std::string& v, DriveProfile& p) { return NumberInto(v, 2040, p.drives) && p.drives > 0; }},
    {"cache", [](const std::string& v, DriveProfile& p) { return NumberInto(v, 65535, p.cacheKb); }},
    {"slow", [](const std::string& v, DriveProfile& p) { return Slow(Words(v), p); }},
    {"c2", [](const std::string& v, DriveProfile& p) { return YesNo(v, p.c2Pointers); }},
    {"c2-error", [](const std::string& v, DriveProfile& p) { return C2Error(Words(v), p); }},
    {"read-offset", ReadOffsetSetting},
    {"short-read", [](const std::string& v, DriveProfile& p) { return TransferFault(Words(v), false, p); }},
    {"zero-fill", [](const std::string& v, DriveProfile& p) { return TransferFault(Words(v), true, p); }},
    {"edc-error", [](const std::string& v, DriveProfile& p) { return EdcError(Words(v), p); }},
    {"refuse", [](const std::string& v, DriveProfile& p) { return Refused(Words(v), p); }},
    {"toc-format", TocFormatSetting},
    {"cd-text-crc-error", [](const std::string& v, DriveProfile& p) { return CdTextCrcError(Words(v), p); }},
    {"read-cd-extras", ExtrasSetting},
}};

bool Setting(const std::string& key, const std::string& value, DriveProfile& p) {
    // An unknown key fails like a bad value, so the line is reported.
    for (const SettingEntry& s : kSettings)
        if (key == s.key) return s.apply(value, p);
    return false;
}

std::string Trim(const std::string& s) {
    // Trimming the carriage return lets files with CRLF line ends parse.
    std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return std::string();
    std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

}  // namespace

bool ParseDriveProfile(const std::string& text, DriveProfile& profile, std::string& error) {
    // Reset first, so settings not named in the text keep their defaults.
    profile = DriveProfile{};
    std::size_t pos = 0;
    int lineNumber = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // A last line without a newline is still read.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // Lines count from 1, including blank and comment lines, so the error names the line in
        // the file.
        ++lineNumber;
        std::size_t hash = line.find('#');
        // Everything after '#' is dropped, so no value can contain '#'.
        if (hash != std::string::npos) line.resize(hash);
        line = Trim(line);
        if (line.empty()) continue;
        std::size_t eq = line.find('=');
        std::string key = eq == std::string::npos ? line : Trim(line.substr(0, eq));
        std::string value = eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
        // A line without '=' is an error, as is any key or value Setting rejects. The message
        // quotes the trimmed line with its comment removed.
        if (eq == std::string::npos || !Setting(key, value, profile)) {
            error = "line " + DecimalText(lineNumber) + ": cannot use \"" + line + "\"";
            return false;
        }
    }
    // Checked after all lines, since speed may come before speeds. Example: speed = 20 fails with
    // the default speeds.
    if (profile.speed != 0) {
        bool listed = false;
        for (std::uint16_t s : profile.speeds) listed = listed || s == profile.speed;
        if (!listed) {
            error = "speed is not one of the speeds";
            return false;
        }
    }
    return true;
}

bool LoadDriveProfile(const std::string& path, DriveProfile& profile, std::string& error) {
    profile = DriveProfile{};
    struct stat st;
    // Only a missing file or directory gives the default profile. Other stat failures go on to
    // ReadTextFile, which reports the reason.
    if (stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return true;
    std::string text;
    if (!ReadTextFile(path, text, error) || !ParseDriveProfile(text, profile, error)) {
        // Reset on failure, so the caller never keeps a half-parsed profile.
        profile = DriveProfile{};
        return false;
    }
    return true;
}

std::string ProfilePathFor(const std::string& cuePath) {
    std::size_t slash = cuePath.rfind('/');
    std::size_t dot = cuePath.rfind('.');
    // Any last extension of the file name is replaced; a dot only in a directory name counts as
    // none. Example: "/d/a.cue" gives "/d/a.drive", and "/my.d/disc" gives "/my.d/disc.drive".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return cuePath + ".drive";
    return cuePath.substr(0, dot) + ".drive";
}

}  // namespace vdrive

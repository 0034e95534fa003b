/*
 * Reads a test layer's script file line by line into a Control. Each line is one of five forms:
 * support, device, answer, refuse-aborts or log. A line is first split into words; device and
 * answer lines then fill the next free slot of their array from keyword and value pairs.
 * ResetControl sets the flags and counters to their starting values. LoadScript stops at the first
 * line it cannot parse and reports that line's number.
 */
#include "tests/testlayer/script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aspi/mmc_reply.h"

namespace testlayer {

namespace {

// Base 0 lets a token be decimal, 0x hex or leading-0 octal. The whole token must be consumed, so
// "12ab" fails, as do an empty or missing token.
bool ParseNumber(const char* token, unsigned long& value) {
    if (token == nullptr || *token == '\0') return false;
    char* end = nullptr;
    value = std::strtoul(token, &end, 0);
    return *end == '\0';
}

struct Tokens {
    // At most 160 words of a line are kept; Split ignores the rest.
    char* words[160];
    int count;
    int at;

    const char* Next() { return at < count ? words[at++] : nullptr; }
    bool NextNumber(unsigned long& value) { return ParseNumber(Next(), value); }
    bool NextByte(std::uint8_t& value) {
        unsigned long v = 0;
        if (!NextNumber(v) || v > 0xFF) return false;
        value = static_cast<std::uint8_t>(v);
        return true;
    }
};

// Splits in place with strtok, which writes NULs into line. Callers that need the raw text must
// keep a copy made beforehand.
void Split(char* line, Tokens& tokens) {
    tokens.count = 0;
    tokens.at = 0;
    for (char* word = std::strtok(line, " \t\r\n"); word != nullptr && tokens.count < 160;
         word = std::strtok(nullptr, " \t\r\n"))
        tokens.words[tokens.count++] = word;
}

// A device line holds adapter, target and lun, then optional words. deviceCount only grows when
// the whole line parses, so a failed line leaves its slot to be overwritten.
bool ParseDevice(Tokens& t, const char* restOfLine, Control& control) {
    if (control.deviceCount >= kMaxDevices) return false;
    Device& d = control.devices[control.deviceCount];
    d = Device{};
    d.type = aspi::DTYPE_CDROM;
    d.queryStatus = aspi::SS_COMP;
    if (!t.NextByte(d.adapter) || !t.NextByte(d.target) || !t.NextByte(d.lun)) return false;
    std::snprintf(d.inquiry, sizeof d.inquiry, "TESTLAYR Drive %d:%d:%d", d.adapter, d.target, d.lun);
    // The letter follows the device's index and wraps after 20: the first device gets D, the fifth
    // H, and the twenty-first D again.
    d.letter = static_cast<std::uint8_t>('D' + control.deviceCount % 20);
    while (const char* word = t.Next()) {
        if (std::strcmp(word, "type") == 0) {
            if (!t.NextByte(d.type)) return false;
        } else if (std::strcmp(word, "letter") == 0) {
            const char* letter = t.Next();
            if (letter == nullptr) return false;
            // "none" stores 0; any other word stores only its first character.
            d.letter = std::strcmp(letter, "none") == 0 ? 0 : static_cast<std::uint8_t>(letter[0]);
        } else if (std::strcmp(word, "query") == 0) {
            if (!t.NextByte(d.queryStatus)) return false;
        } else if (std::strcmp(word, "inquiry") == 0) {
            // The text runs to the end of the line, blanks included.
            const char* text = std::strstr(restOfLine, " inquiry ");
            if (text == nullptr) return false;
            // The 9 skipped characters are " inquiry " itself. The break ends the word loop, since
            // the words after it belong to the text.
            std::snprintf(d.inquiry, sizeof d.inquiry, "%s", text + 9);
            d.inquiry[std::strcspn(d.inquiry, "\r\n")] = '\0';
            break;
        } else {
            return false;
        }
    }
    ++control.deviceCount;
    return true;
}

bool ParseData(Tokens& t, Answer& a) {
    while (t.at < t.count) {
        unsigned long v = 0;
        // A non-number token is left unconsumed for the caller's loop. So "data 1 2 times 3" reads
        // two bytes and then the times word, and a second data word appends to the first.
        if (!ParseNumber(t.words[t.at], v)) return true;  // the next keyword
        // Values above FFh and bytes beyond kAnswerDataSize both fail the line.
        if (v > 0xFF || a.dataLength >= kAnswerDataSize) return false;
        a.data[a.dataLength++] = static_cast<std::uint8_t>(v);
        ++t.at;
    }
    return true;
}

bool ParseAnswerWord(const char* word, Tokens& t, Answer& a) {
    unsigned long v = 0;
    if (std::strcmp(word, "opcode") == 0) {
        a.anyOpcode = false;
        return t.NextByte(a.opcode);
    }
    if (std::strcmp(word, "at") == 0) {
        a.anyAddress = false;
        return t.NextByte(a.adapter) && t.NextByte(a.target) && t.NextByte(a.lun);
    }
    if (std::strcmp(word, "times") == 0) {
        if (!t.NextNumber(v)) return false;
        a.times = static_cast<int>(v);
        return true;
    }
    if (std::strcmp(word, "status") == 0) return t.NextByte(a.status);
    if (std::strcmp(word, "target") == 0) return t.NextByte(a.targetStatus);
    if (std::strcmp(word, "host") == 0) return t.NextByte(a.hostStatus);
    if (std::strcmp(word, "sense") == 0) {
        mmc::FixedSenseData sense{};
        // Fixed-format sense with response code 70h and additional length 10. Only key, ASC and
        // ASCQ come from the script; the other fields stay zero.
        sense.responseCode = 0x70;
        sense.additionalLength = 10;
        if (!t.NextByte(sense.senseKey) || !t.NextByte(sense.asc) || !t.NextByte(sense.ascq)) return false;
        // The request's sense area holds the first 16 bytes.
        static_assert(sizeof a.sense <= sizeof sense);
        std::memcpy(a.sense, &sense, sizeof a.sense);
        return true;
    }
    if (std::strcmp(word, "data") == 0) return ParseData(t, a);
    if (std::strcmp(word, "fill") == 0) {
        if (!t.NextNumber(v)) return false;
        a.fillLength = static_cast<std::uint32_t>(v);
        return t.NextByte(a.fillByte);
    }
    // These words choose the completion mode; only late reads a number after it, its delay in
    // milliseconds.
    if (std::strcmp(word, "posted") == 0) a.completion = Completion::Posted;
    else if (std::strcmp(word, "immediate") == 0) a.completion = Completion::Immediate;
    else if (std::strcmp(word, "never") == 0) a.completion = Completion::Never;
    else if (std::strcmp(word, "late") == 0) {
        a.completion = Completion::Late;
        if (!t.NextNumber(v)) return false;
        a.delayMilliseconds = static_cast<std::uint32_t>(v);
    } else {
        return false;
    }
    return true;
}

// Starts from any opcode, any address, times -1 and SS_COMP status, each replaced only by a word
// naming it. As with devices, answerCount grows only when every word parses.
bool ParseAnswer(Tokens& t, Control& control) {
    if (control.answerCount >= kMaxAnswers) return false;
    Answer& a = control.answers[control.answerCount];
    a = Answer{};
    a.anyOpcode = true;
    a.anyAddress = true;
    a.times = -1;
    a.status = aspi::SS_COMP;
    while (const char* word = t.Next())
        if (!ParseAnswerWord(word, t, a)) return false;
    ++control.answerCount;
    return true;
}

}  // namespace

// Only the counts and flags change. Device and answer entries keep their old contents, but with
// the counts at zero no entry is in use.
void ResetControl(Control& control) {
    control.supportInfo = 0x0101;
    control.refuseAborts = false;
    control.deviceCount = 0;
    control.answerCount = 0;
    control.recordCount = 0;
    control.queryCount = 0;
    control.abortsHonoured = 0;
    control.abortsRefused = 0;
    control.lateCompletions = 0;
}

// badLine counts lines from 1 while reading. It ends as the failing line's number on a parse
// error, and 0 on success or when the file cannot be opened.
bool LoadScript(const char* path, Control& control, char* logPath, std::size_t logCapacity, int& badLine) {
    std::FILE* file = std::fopen(path, "r");
    badLine = 0;
    if (file == nullptr) return false;
    char line[1024];
    char copy[1024];
    bool good = true;
    // Reading stops at the first bad line; devices and answers added by earlier lines stay in
    // control.
    while (good && std::fgets(line, sizeof line, file) != nullptr) {
        ++badLine;
        // Everything from '#' on is a comment; a line left with no words is skipped.
        line[std::strcspn(line, "#")] = '\0';
        // The copy is taken before Split cuts line apart, because ParseDevice searches the intact
        // text for " inquiry ".
        std::snprintf(copy, sizeof copy, "%s", line);
        Tokens t{};
        Split(line, t);
        const char* keyword = t.Next();
        unsigned long v = 0;
        if (keyword == nullptr) continue;
        if (std::strcmp(keyword, "support") == 0) {
            good = t.NextNumber(v);
            control.supportInfo = static_cast<std::uint32_t>(v);
        } else if (std::strcmp(keyword, "device") == 0) {
            good = ParseDevice(t, copy, control);
        } else if (std::strcmp(keyword, "answer") == 0) {
            good = ParseAnswer(t, control);
        } else if (std::strcmp(keyword, "refuse-aborts") == 0) {
            // Words after refuse-aborts are not checked.
            control.refuseAborts = true;
        } else if (std::strcmp(keyword, "log") == 0) {
            const char* target = t.Next();
            good = target != nullptr;
            // snprintf cuts the path to logCapacity - 1 characters.
            if (good) std::snprintf(logPath, logCapacity, "%s", target);
        } else {
            good = false;
        }
    }
    std::fclose(file);
    if (good) badLine = 0;
    return good;
}

}  // namespace testlayer

// Build step: turns disc/signatures.txt into the initializer list of the
// built-in signature table. Every record is checked here, so a bad line fails
// the build instead of producing a record that can never be right.
//
// Usage: make_signature_table <signatures.txt> <output.inc>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Record {
    std::string title;  // UTF-8, as names are kept
    std::vector<std::uint32_t> addresses;
    unsigned count = 0;
};

// Windows-1252 places these code points in 0x80..0x9F; U+00A0..U+00FF keep
// their value as the byte.
struct ExtraByte {
    std::uint32_t codePoint;
    unsigned char byte;
};
constexpr ExtraByte kExtraBytes[] = {
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86}, {0x2021, 0x87},
    {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91},
    {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98},
    {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
};

bool CodePointToByte(std::uint32_t cp, unsigned char& byte) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        byte = static_cast<unsigned char>(cp);
        return true;
    }
    for (const ExtraByte& e : kExtraBytes)
        if (e.codePoint == cp) {
            byte = e.byte;
            return true;
        }
    return false;
}

bool Utf8ToWindows1252(const std::string& in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size();) {
        const auto lead = static_cast<unsigned char>(in[i]);
        std::uint32_t cp = 0;
        std::size_t extra = 0;
        if (lead < 0x80) cp = lead;
        else if ((lead & 0xE0) == 0xC0) cp = lead & 0x1F, extra = 1;
        else if ((lead & 0xF0) == 0xE0) cp = lead & 0x0F, extra = 2;
        else return false;
        if (i + extra >= in.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(in[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        unsigned char byte = 0;
        if (!CodePointToByte(cp, byte)) return false;
        out.push_back(static_cast<char>(byte));
        i += extra + 1;
    }
    return true;
}

bool EndsWith(const std::string& text, const char* tail) {
    const std::string t(tail);
    return text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

bool ParseLine(const std::string& line, Record& record, std::string& problem) {
    if (line.size() < 2 || line[0] != '"') return problem = "a record starts with its title in double quotes", false;
    const std::size_t close = line.find('"', 1);
    if (close == std::string::npos) return problem = "the title has no closing quote", false;
    // The titles keep to the characters of Windows-1252, where the database
    // comes from; the table holds them in UTF-8, the encoding of names.
    std::string windows1252;
    record.title = line.substr(1, close - 1);
    if (!Utf8ToWindows1252(record.title, windows1252))
        return problem = "the title has a character outside Windows-1252", false;
    if (!EndsWith(record.title, "(J)") && !EndsWith(record.title, "(U)"))
        return problem = "the title does not end in (J) or (U)", false;
    std::istringstream rest(line.substr(close + 1));
    std::vector<unsigned long long> numbers;
    std::string word;
    while (rest >> word) {
        if (word.find_first_not_of("0123456789") != std::string::npos || word.size() > 10)
            return problem = "'" + word + "' is not a number", false;
        numbers.push_back(std::stoull(word));
    }
    if (numbers.empty()) return true;
    const unsigned long long count = numbers[0];
    if (count < 1 || count > 99) return problem = "the last track number must be 1 to 99", false;
    if (numbers.size() != count + 2)
        return problem = "a layout needs the last track number plus count + 1 addresses", false;
    for (std::size_t i = 1; i < numbers.size(); ++i) {
        if (numbers[i] > 0xFFFFFFFFull) return problem = "an address does not fit 32 bits", false;
        if (i > 1 && numbers[i] <= numbers[i - 1]) return problem = "addresses must strictly increase", false;
        record.addresses.push_back(static_cast<std::uint32_t>(numbers[i]));
    }
    record.count = static_cast<unsigned>(count);
    return true;
}

void WriteTitle(std::ostream& out, const std::string& title) {
    out << '"';
    for (const char c : title) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\' && c != '?') {
            out << c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", byte);
            out << escape;
        }
    }
    out << '"';
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_signature_table <signatures.txt> <output.inc>\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot open\n";
        return 1;
    }
    std::vector<Record> records;
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        Record record;
        std::string problem;
        if (!ParseLine(line, record, problem)) {
            std::cerr << argv[1] << ":" << number << ": " << problem << "\n";
            return 1;
        }
        records.push_back(record);
    }
    std::ofstream out(argv[2], std::ios::binary);
    out << "// Generated from disc/signatures.txt by make_signature_table; do not edit.\n";
    for (const Record& r : records) {
        out << "{";
        WriteTitle(out, r.title);
        out << ", {";
        for (std::size_t i = 0; i < r.addresses.size(); ++i) out << (i ? ", " : "") << r.addresses[i] << "u";
        out << "}, " << r.count << "},\n";
    }
    if (!out) {
        std::cerr << argv[2] << ": cannot write\n";
        return 1;
    }
    return 0;
}

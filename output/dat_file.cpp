/*
 * Reads a DAT of game and rom entries into a DatFile, in one of two forms chosen by its first
 * non-blank character. Logiqx XML is parsed by pugixml; clrmamepro's parenthesised text is read by
 * a small tokenizer feeding recursive block readers. Both forms share the field checks: names are
 * bounded in length and stored as UTF-8, sizes must be decimal, digests must be fixed-length hex
 * kept in lower case, and every rom needs a name, a size and a crc. Any error gives a "line N:
 * reason" message and leaves the DatFile empty. LoadDatFile reads the whole file under a byte cap,
 * then parses it and refuses empty files and DATs holding no game.
 */
#include "output/dat_file.h"

#include <pugixml.hpp>

#include <strings.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "aspi/utf8.h"
#include "frame/console.h"
#include "frame/text.h"
#include "platform/files.h"

namespace {

// Names longer than this are no track names of a disc; they are refused
// rather than cut, so two games cannot come to look alike.
constexpr std::size_t kMaxDatNameLength = 1024;
// clrmamepro blocks nest two deep in a DAT; a little more is let pass.
constexpr int kMaxDepth = 8;

std::string LineText(std::size_t line) { return "line " + std::to_string(line) + ": "; }

std::size_t LineAt(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + std::ptrdiff_t(offset), '\n'));
}

// A name in UTF-8, the encoding of names: a DAT's own UTF-8 is kept as it is,
// a name that is no UTF-8 is taken as ISO 8859-1 (older clrmamepro DATs);
// control characters are masked either way.
std::string DatText(std::string_view raw) {
    // Valid UTF-8 keeps its bytes, with control characters masked in place. Otherwise the raw
    // bytes are masked first and then converted from ISO 8859-1, so the masking acts on single
    // bytes before any become multi-byte.
    std::string out(raw);
    if (utf8::IsValid(raw)) {
        MaskUtf8Text(std::span<char>(out.data(), out.size()));
        return out;
    }
    MaskControlBytes(std::span<char>(out.data(), out.size()));
    std::string converted;
    utf8::AppendLatin1(converted, out);
    return converted;
}

bool DecimalSize(std::string_view text, std::uint64_t& size) {
    if (text.empty() || text.size() > 15) return false;  // 15 digits: far past any disc
    size = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        // At most 15 digits keep the value below 10^15, well inside 64 bits, so this sum cannot
        // overflow.
        size = size * 10 + std::uint64_t(c - '0');
    }
    return true;
}

// Hex digits of exactly `digits` length, kept in lower case.
bool HexDigest(std::string_view text, std::size_t digits, std::string& out) {
    if (text.size() != digits) return false;
    out.clear();
    for (char c : text) {
        // Upper-case hex letters are folded to lower case, so digests from different DATs compare
        // as plain text; any other character refuses the whole value.
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        out += c;
    }
    return true;
}

// One field of a rom entry; an unknown field (status, serial, date...) is let pass.
bool RomField(std::string_view key, std::string_view value, DatRom& rom, bool& named, bool& sized, bool& crc,
              std::string& reason) {
    // The three flags record which required fields were seen; md5 and sha1 are optional. A
    // repeated field overwrites the earlier value.
    if (key == "name") {
        if (value.empty() || value.size() > kMaxDatNameLength) {
            reason = "a rom name must hold 1 to 1024 bytes";
            return false;
        }
        rom.name = DatText(value);
        named = true;
    } else if (key == "size") {
        if (!DecimalSize(value, rom.size)) {
            reason = "a rom size must be a decimal number";
            return false;
        }
        sized = true;
    } else if (key == "crc") {
        if (!HexDigest(value, 8, rom.crc32)) {
            reason = "a rom crc must be 8 hex digits";
            return false;
        }
        crc = true;
    } else if (key == "md5") {
        if (!HexDigest(value, 32, rom.md5)) {
            reason = "a rom md5 must be 32 hex digits";
            return false;
        }
    } else if (key == "sha1") {
        if (!HexDigest(value, 40, rom.sha1)) {
            reason = "a rom sha1 must be 40 hex digits";
            return false;
        }
    }
    return true;
}

bool RomComplete(bool named, bool sized, bool crc, std::string& reason) {
    if (named && sized && crc) return true;
    // When several fields are missing, the first in the order name, size, crc is the one reported.
    reason = !named ? "a rom has no name" : !sized ? "a rom has no size" : "a rom has no crc";
    return false;
}

bool GameName(std::string_view value, DatGame& game, std::string& reason) {
    if (value.empty() || value.size() > kMaxDatNameLength) {
        reason = "a game name must hold 1 to 1024 bytes";
        return false;
    }
    game.name = DatText(value);
    return true;
}

// ---- Logiqx XML, through pugixml ----

bool ParseLogiqx(std::string_view text, DatFile& dat, std::string& error) {
    pugi::xml_document document;
    // No DOCTYPE processing: an entity or an external DTD is never looked at.
    const pugi::xml_parse_result parsed =
        document.load_buffer(text.data(), text.size(), pugi::parse_default & ~pugi::parse_doctype, pugi::encoding_utf8);
    if (!parsed) {
        // pugixml gives the error as a byte offset, which is turned into a line number of the text
        // it was given.
        error = LineText(LineAt(text, static_cast<std::size_t>(parsed.offset))) + parsed.description();
        return false;
    }
    const pugi::xml_node root = document.child("datafile");
    if (!root) {
        error = LineText(1) + "not a Logiqx datafile (no <datafile> element)";
        return false;
    }
    std::string reason;
    for (const pugi::xml_node node : root.children()) {
        const std::string_view kind = node.name();
        // Only the game and machine children of datafile are read; every other element is ignored.
        if (kind != "game" && kind != "machine") continue;
        const std::size_t line = LineAt(text, static_cast<std::size_t>(node.offset_debug()));
        DatGame game;
        if (!GameName(node.attribute("name").value(), game, reason)) {
            error = LineText(line) + reason;
            return false;
        }
        for (const pugi::xml_node romNode : node.children("rom")) {
            DatRom rom;
            bool named = false, sized = false, crc = false;
            for (const pugi::xml_attribute a : romNode.attributes()) {
                // The first bad attribute stops the loop and leaves its reason set. Every earlier
                // failure returns at once, so a non-empty reason at this point can only come from
                // that break.
                if (!RomField(a.name(), a.value(), rom, named, sized, crc, reason)) break;
            }
            if (!reason.empty() || !RomComplete(named, sized, crc, reason)) {
                error = LineText(LineAt(text, static_cast<std::size_t>(romNode.offset_debug()))) + reason;
                return false;
            }
            game.roms.push_back(std::move(rom));
        }
        dat.games.push_back(std::move(game));
    }
    return true;
}

// ---- clrmamepro text, by a tokenizer of our own ----

struct Token {
    // A Bad token carries its error message in text instead of source text, and it stops every
    // reader that meets it.
    enum class Kind : std::uint8_t { Open, Close, Word, End, Bad } kind;
    std::string_view text;
    std::size_t line;
};

class ClrMameProReader {
public:
    explicit ClrMameProReader(std::string_view text) : text_(text) {}

    Token Next() {
        SkipBlanks();
        // Once the text is used up, every further call returns End again, with the last line
        // number.
        if (at_ >= text_.size()) return {Token::Kind::End, {}, line_};
        const char c = text_[at_];
        if (c == '(' || c == ')') {
            ++at_;
            return {c == '(' ? Token::Kind::Open : Token::Kind::Close, text_.substr(at_ - 1, 1), line_};
        }
        if (c == '"') {
            const std::size_t start = ++at_;
            const std::size_t line = line_;
            // A quoted value ends on its line: a name holds no line break.
            while (at_ < text_.size() && text_[at_] != '"' && text_[at_] != '\n') ++at_;
            // An unclosed quote, whether cut by a line break or by the end of the text, is
            // reported on the line where it opened.
            if (at_ >= text_.size() || text_[at_] != '"')
                return {Token::Kind::Bad, "a quoted text is not closed", line};
            // The word's text excludes both quotes, and at_ steps past the closing one.
            return {Token::Kind::Word, text_.substr(start, at_++ - start), line};
        }
        const std::size_t start = at_;
        // A bare word runs until a blank, a parenthesis or a quote, so a quote directly after a
        // word starts a new token.
        while (at_ < text_.size() && !IsBlank(text_[at_]) && text_[at_] != '(' && text_[at_] != ')' &&
               text_[at_] != '"')
            ++at_;
        return {Token::Kind::Word, text_.substr(start, at_ - start), line_};
    }

private:
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
    void SkipBlanks() {
        while (at_ < text_.size() && IsBlank(text_[at_])) {
            // line_ advances only while blanks are skipped, so each token carries the line of its
            // first character.
            if (text_[at_] == '\n') ++line_;
            ++at_;
        }
    }
    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
};

// Always returns false, so callers can write return Fail(...) or place it after || as the failing
// branch.
bool Fail(std::string& error, std::size_t line, const std::string& reason) {
    error = LineText(line) + reason;
    return false;
}

// Skips the rest of a block whose "(" was read, nested blocks included.
bool SkipBlock(ClrMameProReader& reader, std::string& error, int depth) {
    for (;;) {
        const Token t = reader.Next();
        switch (t.kind) {
        case Token::Kind::Close: return true;
        case Token::Kind::Open:
            // depth counts the blocks open around this one. With kMaxDepth 8, a block opened
            // inside one at depth 7 is refused, which bounds the recursion.
            if (depth + 1 >= kMaxDepth) return Fail(error, t.line, "blocks nest too deep");
            if (!SkipBlock(reader, error, depth + 1)) return false;
            break;
        case Token::Kind::Word: break;
        case Token::Kind::End: return Fail(error, t.line, "a block is not closed");
        case Token::Kind::Bad: return Fail(error, t.line, std::string(t.text));
        }
    }
}

// "key value" pairs up to the ")" of a rom block.
bool ReadRom(ClrMameProReader& reader, DatRom& rom, std::size_t line, std::string& error) {
    // line is the line of the rom keyword and is used for errors about the whole block; errors in
    // a field use the line of its value.
    bool named = false, sized = false, crc = false;
    std::string reason;
    for (;;) {
        const Token key = reader.Next();
        if (key.kind == Token::Kind::Close) break;
        if (key.kind == Token::Kind::End) return Fail(error, line, "a rom block is not closed");
        if (key.kind == Token::Kind::Bad) return Fail(error, key.line, std::string(key.text));
        // A nested block inside a rom is refused instead of skipped, since every field must be a
        // key followed by a plain value.
        if (key.kind != Token::Kind::Word) return Fail(error, key.line, "a rom field must be a name and a value");
        const Token value = reader.Next();
        if (value.kind == Token::Kind::Bad) return Fail(error, value.line, std::string(value.text));
        if (value.kind != Token::Kind::Word) return Fail(error, value.line, "a rom field must be a name and a value");
        if (!RomField(key.text, value.text, rom, named, sized, crc, reason)) return Fail(error, value.line, reason);
    }
    // Missing required fields are checked only after the closing parenthesis, so a field may
    // appear anywhere in the block.
    return RomComplete(named, sized, crc, reason) || Fail(error, line, reason);
}

bool ReadGame(ClrMameProReader& reader, DatGame& game, std::size_t line, std::string& error) {
    bool named = false;
    std::string reason;
    for (;;) {
        const Token key = reader.Next();
        if (key.kind == Token::Kind::Close) break;
        if (key.kind == Token::Kind::End) return Fail(error, line, "a game block is not closed");
        if (key.kind == Token::Kind::Bad) return Fail(error, key.line, std::string(key.text));
        if (key.kind != Token::Kind::Word) return Fail(error, key.line, "a game field must be a name and a value");
        const Token value = reader.Next();
        if (value.kind == Token::Kind::Bad) return Fail(error, value.line, std::string(value.text));
        // A value that opens a block is either a rom, which is parsed, or anything else, which is
        // skipped at depth 2 because the game block and this one are open.
        if (value.kind == Token::Kind::Open) {
            if (key.text == "rom") {
                DatRom rom;
                if (!ReadRom(reader, rom, key.line, error)) return false;
                game.roms.push_back(std::move(rom));
            } else if (!SkipBlock(reader, error, 2)) {
                return false;
            }
            continue;
        }
        if (value.kind != Token::Kind::Word) return Fail(error, value.line, "a game field must be a name and a value");
        // Plain-valued fields other than name are ignored, and a later name replaces an earlier
        // one.
        if (key.text == "name") {
            if (!GameName(value.text, game, reason)) return Fail(error, value.line, reason);
            named = true;
        }
    }
    return named || Fail(error, line, "a game has no name");
}

bool ParseClrMamePro(std::string_view text, DatFile& dat, std::string& error) {
    ClrMameProReader reader(text);
    for (;;) {
        const Token name = reader.Next();
        // End between top-level blocks is the only successful exit. An empty body yields no games,
        // which LoadDatFile then refuses.
        if (name.kind == Token::Kind::End) return true;
        if (name.kind == Token::Kind::Bad) return Fail(error, name.line, std::string(name.text));
        if (name.kind != Token::Kind::Word) return Fail(error, name.line, "a block must start with its name");
        const Token open = reader.Next();
        if (open.kind != Token::Kind::Open) return Fail(error, open.line, "a block name must be followed by \"(\"");
        // Top-level blocks other than game and machine, such as a header block, are skipped whole,
        // including anything nested in them.
        if (name.text == "game" || name.text == "machine") {
            DatGame game;
            if (!ReadGame(reader, game, name.line, error)) return false;
            dat.games.push_back(std::move(game));
        } else if (!SkipBlock(reader, error, 1)) {
            return false;
        }
    }
}

}  // namespace

std::vector<const DatRom*> DatGame::Tracks() const {
    std::vector<const DatRom*> tracks;
    for (const DatRom& rom : roms) {
        const std::size_t n = rom.name.size();
        // A rom counts as a track only when its name ends in .bin in any case, so "Track 01.BIN"
        // counts and a .cue entry does not. Tracks keep the DAT's order.
        if (n >= 4 && strncasecmp(rom.name.c_str() + n - 4, ".bin", 4) == 0) tracks.push_back(&rom);
    }
    return tracks;
}

bool ParseDat(std::string_view text, DatFile& dat, std::string& error) {
    // dat is cleared first and again on failure, so a failed parse never leaves the games of a
    // partial read behind.
    dat = DatFile{};
    // A byte order mark says nothing about the form.
    std::string_view body = text;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    const std::size_t first = body.find_first_not_of(" \t\r\n");
    // Only the first non-blank character after any byte order mark decides the form: '<' means
    // XML. The XML parser is given the full text, while the clrmamepro reader gets the body
    // without the mark.
    const bool xml = first != std::string_view::npos && body[first] == '<';
    const bool parsed = xml ? ParseLogiqx(text, dat, error) : ParseClrMamePro(body, dat, error);
    if (!parsed) dat = DatFile{};
    return parsed;
}

bool LoadDatFile(const char* path, DatFile& dat) {
    FileKind kind = FileKind::Regular;
    const int file = OpenFileForReading(path, kind);
    // A path that opened as something other than a regular file is named by its kind; any other
    // open failure reports the system's error.
    if (file < 0 && kind != FileKind::Regular) {
        const char* what = kind == FileKind::Folder   ? "a folder"
                           : kind == FileKind::Fifo   ? "a FIFO"
                           : kind == FileKind::Device ? "a device"
                                                      : "a special file";
        ConsolePrint("Error: The DAT file cannot be used: it is %s, not a file\r\n", what);
        return false;
    }
    if (file < 0) {
        ReportError("Error: The DAT file cannot be used: it cannot be opened");
        return false;
    }
    std::string text;
    std::array<char, 64 * 1024> chunk;
    bool failed = false;
    for (;;) {
        // Chunks of 64 KiB are read until end of file (0) or an error (negative); either one ends
        // the loop, and an error is reported after the close.
        const long long got = ReadFromFile(file, chunk.data(), chunk.size());
        if (got < 0) failed = true;
        if (got <= 0) break;
        // Reading stops one chunk past the cap, however large or endless the file.
        if (text.size() + std::size_t(got) > kMaxDatBytes) {
            CloseReadFile(file);
            ConsolePrint("Error: The DAT file cannot be used: larger than 64 MiB\r\n");
            return false;
        }
        text.append(chunk.data(), std::size_t(got));
    }
    CloseReadFile(file);
    if (failed) {
        ReportError("Error: The DAT file cannot be used: it cannot be read");
        return false;
    }
    // A DAT with nothing in it would let every rip pass as "no game matches".
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        ConsolePrint("Error: The DAT file cannot be used: it is empty\r\n");
        return false;
    }
    std::string error;
    if (ParseDat(text, dat, error)) {
        // A DAT that parses but has no game or machine entry is refused as well.
        if (!dat.games.empty()) return true;
        ConsolePrint("Error: The DAT file cannot be used: it holds no game\r\n");
        return false;
    }
    // The error can quote text from the DAT, so its control bytes are masked before it is printed.
    MaskControlBytes(std::span<char>(error.data(), error.size()));
    ConsolePrint("Error: The DAT file cannot be used: %s\r\n", error.c_str());
    return false;
}

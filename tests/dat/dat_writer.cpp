/*
 * Renders a DatFile as DAT text in two layouts, an XML datafile and a parenthesized block form,
 * each with CRLF line ends and a fixed header naming the system. Both walk every game and each
 * game's roms in order. Each rom gets name, size and CRC, and MD5 and SHA-1 only when they are
 * non-empty. Only the XML form passes names through XmlEscaped; the block form writes them as
 * given.
 */
#include "tests/dat/dat_writer.h"

namespace dattest {
namespace {

// Replaces the four characters that may not stand raw in XML text or a double-quoted attribute;
// every other byte passes through unchanged, including UTF-8 sequences and the apostrophe. E.g.
// "A&B" becomes "A&amp;B".
std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string AsLogiqx(const DatFile& dat) {
    std::string out =
        "<?xml version=\"1.0\"?>\r\n"
        "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
        "\"http://www.logiqx.com/Dats/datafile.dtd\">\r\n"
        "<datafile>\r\n"
        "\t<header>\r\n\t\t<name>NEC - PC Engine CD &amp; TurboGrafx CD</name>\r\n\t</header>\r\n";
    for (const DatGame& g : dat.games) {
        out += "\t<game name=\"" + XmlEscaped(g.name) + "\">\r\n";
        // The game name doubles as its description.
        out += "\t\t<category>Games</category>\r\n\t\t<description>" + XmlEscaped(g.name) + "</description>\r\n";
        for (const DatRom& r : g.roms) {
            // size is written in decimal; crc32 goes in as given, without escaping.
            out += "\t\t<rom name=\"" + XmlEscaped(r.name) + "\" size=\"" + std::to_string(r.size) + "\" crc=\"" +
                   r.crc32 + "\"";
            // A missing hash leaves out the whole attribute rather than writing it empty.
            if (!r.md5.empty()) out += " md5=\"" + r.md5 + "\"";
            if (!r.sha1.empty()) out += " sha1=\"" + r.sha1 + "\"";
            out += "/>\r\n";
        }
        out += "\t</game>\r\n";
    }
    return out + "</datafile>\r\n";
}

std::string AsClrMamePro(const DatFile& dat) {
    // Fixed header; the ampersand stays raw because this form has no escaping.
    std::string out = "clrmamepro (\r\n\tname \"NEC - PC Engine CD & TurboGrafx CD\"\r\n\tversion 20261213\r\n)\r\n";
    for (const DatGame& g : dat.games) {
        // A blank line precedes each game block; names sit between quotes unescaped.
        out += "\r\ngame (\r\n\tname \"" + g.name + "\"\r\n\tdescription \"" + g.name + "\"\r\n";
        for (const DatRom& r : g.roms) {
            out += "\trom ( name \"" + r.name + "\" size " + std::to_string(r.size) + " crc " + r.crc32;
            if (!r.md5.empty()) out += " md5 " + r.md5;
            if (!r.sha1.empty()) out += " sha1 " + r.sha1;
            out += " )\r\n";
        }
        out += ")\r\n";
    }
    return out;
}

}  // namespace dattest

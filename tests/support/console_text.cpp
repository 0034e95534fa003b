/*
 * Loads golden files from ORVEX_TESTS_DIR and cuts, counts and rewrites pieces of a run's console
 * text by marker strings. Banner and TocListing are built from Golden and Between, and the cutting
 * helpers return an empty string rather than failing when a marker is missing.
 */
#include "tests/support/console_text.h"

#include <gtest/gtest.h>

#include "tests/support/scratch_files.h"

namespace testsupport {

std::string Golden(const std::string& relativePath) {
    const std::string path = std::string(ORVEX_TESTS_DIR) + "/" + relativePath;
    // Records a non-fatal failure but still goes on to ReadFileText, so the caller always gets a
    // string to compare.
    if (!PathExists(path)) ADD_FAILURE() << "no golden file " << path;
    return ReadFileText(path);
}

std::string Banner() {
    const std::string help = Golden("session/help.golden");
    const std::size_t end = help.find("\r\n\r\n");
    if (end == std::string::npos) ADD_FAILURE() << "no banner in the help text's golden file";
    // end + 4 keeps the blank line itself: for "A\r\n\r\nB", end is 1 and the banner is
    // "A\r\n\r\n".
    return end == std::string::npos ? std::string() : help.substr(0, end + 4);
}

std::string Placeheld(std::string text, const std::vector<std::pair<std::string, std::string>>& parts) {
    for (const auto& [part, placeholder] : parts) {
        // An empty part would be found at every position.
        if (part.empty()) continue;
        // The next search starts after the inserted placeholder, so a placeholder that contains
        // its own part is not replaced again.
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + placeholder.size()))
            text.replace(at, part.size(), placeholder);
    }
    return text;
}

std::string Between(const std::string& text, const std::string& from, const std::string& to) {
    std::size_t a = text.find(from);
    if (a == std::string::npos) return "";
    a += from.size();
    const std::size_t b = text.find(to, a);
    if (b == std::string::npos) return "";
    return text.substr(a, b - a);
}

std::string From(const std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) return "";
    if (to.empty()) return text.substr(at);
    // `to` is looked for only after the end of `from`: From("a-b-", "-", "-") gives "-b".
    const std::size_t end = text.find(to, at + from.size());
    return end == std::string::npos ? std::string() : text.substr(at, end - at);
}

std::size_t Count(const std::string& text, const std::string& what) {
    if (what.empty()) return 0;
    std::size_t n = 0;
    // Each search resumes past the last match, so Count("aaaa", "aa") is 2, not 3.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

std::string TocListing(const std::string& output) {
    return Between(output, "---------Table of Contents---------\r\n\r\n", "-----------------------------------\r\n");
}

std::string Unflowed(const std::string& text) {
    std::string joined;
    std::size_t at = 0;
    // The test end + 2 < size keeps a CR LF that ends the text: "ab\r\ncd\r\n" becomes "ab
    // cd\r\n".
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos && end + 2 < text.size(); at = end + 2)
        joined += text.substr(at, end - at) + " ";
    return joined + text.substr(at);
}

}  // namespace testsupport

// Expected console texts and the pieces tests cut out of a program's output.
// The texts of the main runs live in golden files beside their tests
// (tests/<area>/<name>.golden), byte for byte, CR LF included, and are
// compared whole; a run-specific part of an output (a scratch path) is put as
// a placeholder before the comparison.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The golden file tests/<relativePath>, e.g. Golden("session/help.golden");
// a test failure and an empty text when it cannot be read.
std::string Golden(const std::string& relativePath);
// The banner every run of the program prints first (up to its blank line),
// as the golden file of the help text holds it.
std::string Banner();

// `text` with every occurrence of each first of `parts` replaced by its
// second, in order: Placeheld(run.output, {{dir.path(), "<scratch>"}}).
std::string Placeheld(std::string text, const std::vector<std::pair<std::string, std::string>>& parts);

// The text after the first `from` up to the next `to` (neither included);
// empty when either is missing.
std::string Between(const std::string& text, const std::string& from, const std::string& to);
// The text from the first `from` (included) to the end, or up to the next
// `to` (not included) when one is named; empty when either is missing.
std::string From(const std::string& text, const std::string& from, const std::string& to = "");
// How often `what` stands in `text`, occurrences not overlapping.
std::size_t Count(const std::string& text, const std::string& what);
// The TOC listing in a run's output: the lines between the rulers of its
// "Table of Contents"; empty when there is none.
std::string TocListing(const std::string& output);
// A report line as composed, before the 80-column re-flow broke it at
// blanks: every CR LF but a last one becomes a blank again.
std::string Unflowed(const std::string& text);

}  // namespace testsupport

/*
 * Tests FormatInto, a printf-style formatter that writes into a fixed char array and returns the
 * number of characters written. The cases cover the conversions in use, 32-bit 'l' handling,
 * missing arguments, odd formats and truncation. Each call goes through the Format helper.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "frame/format.h"

namespace {

template <typename... Args>
std::string Format(const char* format, const Args&... args) {
    char buffer[kFormatBufferSize];
    std::size_t n = FormatInto(buffer, format, args...);
    // The returned count must equal strlen of the buffer, so the output is always terminated and
    // the count leaves the terminator out.
    EXPECT_EQ(n, std::string(buffer).size());
    return std::string(buffer, n);
}

TEST(Format, ConversionsTheProgramUses) {
    EXPECT_EQ(Format("%s|%-5s|%c", "abc", "ab", 'x'), "abc|ab   |x");
    EXPECT_EQ(Format("%d %02d %u %02u", -7, 5, 42u, 3u), "-7 05 42 03");
    // A width pads with spaces and never cuts: 9 in %1lu stays "9", 12 in %3lu becomes " 12", and
    // 2000 fills %4lu exactly.
    EXPECT_EQ(Format("%lu %1lu %3lu %4lu", 7u, 9u, 12u, 2000u), "7 9  12 2000");
    EXPECT_EQ(Format("%02lu %06lu %02X %%", 4u, 1234u, 0xABu), "04 001234 AB %");
    EXPECT_EQ(Format("%02X", 0x0Fu), "0F");
    EXPECT_EQ(Format("%lu.%1lu%%", 66u, 6u), "66.6%");
}

// On Windows 'l' is 32 bits: %lu prints the low 32 bits of whatever was passed,
// and never reads more than the caller gave.
TEST(Format, LongIsThirtyTwoBitsWhateverWasPassed) {
    EXPECT_EQ(Format("%lu", 4294967295u), "4294967295");
    EXPECT_EQ(Format("%lu", std::uint64_t{1} << 31), "2147483648");
    // 2^32 + 5 keeps only its low 32 bits, which print as 5.
    EXPECT_EQ(Format("%lu", (std::uint64_t{1} << 32) + 5), "5");
    // The bits of 2147483648u read as a signed 32-bit value give INT_MIN.
    EXPECT_EQ(Format("%d", 2147483648u), "-2147483648");
    EXPECT_EQ(Format("%d", INT_MIN), "-2147483648");
    EXPECT_EQ(Format("%u", -1), "4294967295");
    EXPECT_EQ(Format("%X", std::uint64_t{0x1234567890}), "34567890");
}

TEST(Format, MissingArgumentsAndOddFormats) {
    // With no arguments, %d reads as 0 and %s as "(null)".
    EXPECT_EQ(Format("%d and %s."), "0 and (null).");
    EXPECT_EQ(Format("%s", static_cast<const char*>(nullptr)), "(null)");
    EXPECT_EQ(Format("end %"), "end ");
    // A lone trailing % prints nothing, and an unknown conversion prints its letter.
    EXPECT_EQ(Format("%q"), "q");
    EXPECT_EQ(Format("%05d|%-4d|%4s", -42, 7, "ab"), "-0042|7   |  ab");
}

TEST(Format, OutputIsCutAtTheBuffer) {
    std::string longText(3000, 'x');
    std::string out = Format("%s tail", longText.c_str());
    // The 3000 x's fill the buffer less its terminator, so " tail" never appears.
    EXPECT_EQ(out.size(), kFormatBufferSize - 1);
    EXPECT_EQ(out, std::string(kFormatBufferSize - 1, 'x'));

    char small[8];
    // No size is passed, so FormatInto takes it from the array: 8 bytes hold 7 characters and the
    // terminator.
    EXPECT_EQ(FormatInto(small, "%s", "abcdefghij"), 7u);
    EXPECT_STREQ(small, "abcdefg");
    // 123456789 already has more than six digits, so there is no zero padding, and the cut leaves
    // its first seven digits.
    EXPECT_EQ(FormatInto(small, "%06lu", 123456789u), 7u);
    EXPECT_STREQ(small, "1234567");
}

}  // namespace

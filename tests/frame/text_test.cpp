#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "frame/text.h"

namespace {

TEST(FormatThousands, GroupsOfThree) {
    struct Case {
        std::uint64_t value;
        const char* text;
    };
    constexpr Case cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {999999, "999,999"},
        {1000000, "1,000,000"},
        {74600448, "74,600,448"},
        {7914480, "7,914,480"},
        {4294967295u, "4,294,967,295"},
        // Byte counts take 64 bits: 2^31 - 1 sectors of 2352 bytes, and the most there is.
        {4294967296u, "4,294,967,296"},
        {std::uint64_t{2147483647} * 2352, "5,050,881,537,744"},
        {UINT64_MAX, "18,446,744,073,709,551,615"},
    };
    for (const Case& c : cases) {
        char out[27];
        std::memset(out, '#', sizeof out);
        FormatThousands(c.value, out);
        EXPECT_STREQ(out, c.text) << c.value;
    }
}

TEST(ParseInteger, Lenient) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    constexpr Case cases[] = {
        {"  42", 42},       {"=8", 8},         {"-5x", -5},
        {"+7", 7},          {"12abc", 12},     {"5-3", 5},
        {"-", 0},           {"", 0},           {"abc", 0},
        {"\t\r\n 9", 9},    {"max2", 2},       {"x-3", -3},
        {"4294967295", -1}, {"4294967296", 0}, {"2147483648", INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(Text, LowerFindFillRound) {
    char text[] = "/NAME=Dracula X (J) [ÄZ@]";
    ToLowerAscii(text);
    EXPECT_STREQ(text, "/name=dracula x (j) [Äz@]");

    const char* hay = "abcabc";
    EXPECT_EQ(FindText(hay, "ca"), hay + 2);
    EXPECT_EQ(FindText(hay, ""), hay);
    EXPECT_EQ(FindText(hay, "CA"), nullptr);
    EXPECT_EQ(FindText(hay, "abcabcd"), nullptr);

    unsigned char block[5] = {1, 2, 3, 4, 5};
    FillBytes(block, 0xEE, 4);
    EXPECT_EQ(block[3], 0xEE);
    EXPECT_EQ(block[4], 5);

    EXPECT_EQ(RoundToInteger(2.5f), 2);
    EXPECT_EQ(RoundToInteger(3.5f), 4);
    EXPECT_EQ(RoundToInteger(-2.5f), -2);
    EXPECT_EQ(RoundToInteger(2.6f), 3);
    EXPECT_EQ(RoundToInteger(1 * 176.5f), 176);
    EXPECT_EQ(RoundToInteger(3 * 176.5f), 530);
    EXPECT_EQ(RoundToInteger(48 * 176.5f), 8472);

    char field[4];
    CopyText(field, sizeof field, "abcdef");
    EXPECT_STREQ(field, "abc");
}

// Every byte value once: C0 controls, DEL and the C1 controls (0x9B is the
// 8-bit CSI) become "_"; printable ASCII and the ISO 8859-1 letters stay.
TEST(MaskControlBytes, EveryByteValue) {
    std::string all(256, '\0');
    for (int b = 0; b < 256; ++b) all[static_cast<std::size_t>(b)] = static_cast<char>(b);
    std::string masked = all;
    MaskControlBytes(std::span<char>(masked.data(), masked.size()));
    for (int b = 0; b < 256; ++b) {
        const bool control = b <= 0x1F || (b >= 0x7F && b <= 0x9F);
        const std::size_t at = static_cast<std::size_t>(b);
        EXPECT_EQ(masked[at], control ? '_' : all[at]) << "byte " << b;
    }
}

TEST(MaskControlBytes, OnlyTheBytesGiven) {
    char text[] =
        "\x1b[2J\x9b"
        "8m";
    MaskControlBytes(std::span<char>(text, 3));
    EXPECT_EQ(std::string(text),
              "_[2J\x9b"
              "8m");
    MaskControlBytes(std::span<char>());
}

// Text that is to be UTF-8: valid characters stay whatever their length;
// every byte that is no part of one, and every byte of a control character,
// becomes "_"; the text keeps its length.
TEST(MaskUtf8Text, KeepsCharactersAndMasksTheRest) {
    const struct {
        const char* rule;
        std::string text, masked;
    } cases[] = {
        {"ASCII", "Plain (Japan)", "Plain (Japan)"},
        {"two, three and four bytes", "Caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xAE",
         "Caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x8E\xAE"},
        {"C0 controls and DEL", "a\x1B[2Jb\x7F\x01", "a_[2Jb__"},
        {"C1 control U+009B",
         "a\xC2\x9B"
         "b",
         "a__b"},
        {"U+00A0 is no control",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b"},
        {"ISO 8859-1 byte", "Caf\xE9", "Caf_"},
        {"stray continuation",
         "a\x80"
         "b",
         "a_b"},
        {"cut short at the end", "ab\xE6\x97", "ab__"},
        {"overlong slash", "a\xC0\xAF", "a__"},
        {"overlong three bytes", "\xE0\x80\xAF", "___"},
        {"surrogate", "\xED\xA0\x80", "___"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "____"},
        {"lead byte 0xFF", "\xFF\xFE", "__"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        MaskUtf8Text(std::span<char>(text.data(), text.size()));
        EXPECT_EQ(text, c.masked) << c.rule;
    }
}

// A cut to fit a field never splits a character; it keeps as much as fits.
TEST(CopyUtf8Text, CutsBetweenCharacters) {
    const struct {
        std::string text;
        std::size_t capacity;
        std::string copied;
    } cases[] = {
        {"abc", 8, "abc"},
        {"abcdef", 4, "abc"},
        {"ab\xC3\xA9", 5, "ab\xC3\xA9"},  // exactly fits
        {"ab\xC3\xA9", 4, "ab"},
        {"abc\xC3\xA9", 5, "abc"},  // the two bytes of U+00E9 would need one more
        {"a\xE6\x97\xA5\xE6\x9C\xAC", 6, "a\xE6\x97\xA5"},
        {"a\xF0\x9F\x8E\xAE", 5, "a"},
        {"\xE9\xE9\xE9", 3, "\xE9\xE9"},  // bytes that are no UTF-8 count one each
        {"abc", 1, ""},
    };
    for (const auto& c : cases) {
        char field[16];
        std::memset(field, 'X', sizeof field);
        CopyUtf8Text(field, c.capacity, c.text.c_str());
        EXPECT_EQ(std::string(field), c.copied) << c.text << " in " << c.capacity;
    }
}

// CD-TEXT's ISO 8859-1 in UTF-8, in place: ASCII stays, each other letter
// takes two bytes, and a field too small for all of it is cut between them.
TEST(Latin1ToUtf8, ConvertsInPlaceAndCutsBetweenCharacters) {
    char field[16] = "Caf\xE9 \xC0\xFF";
    Latin1ToUtf8(field, sizeof field);
    EXPECT_STREQ(field, "Caf\xC3\xA9 \xC3\x80\xC3\xBF");
    char small[8] = "ab\xE9\xE9\xE9";
    Latin1ToUtf8(small, sizeof small);
    EXPECT_STREQ(small, "ab\xC3\xA9\xC3\xA9");  // the third would need 8 bytes and the terminator
    char plain[8] = "abc";
    Latin1ToUtf8(plain, sizeof plain);
    EXPECT_STREQ(plain, "abc");
}

}  // namespace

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

}  // namespace

// Small text and number helpers used everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Decimal text with a comma between groups of three digits, e.g. "4,294,967,296".
// out must hold at least 27 bytes (the largest value takes 26 and the terminator).
void FormatThousands(std::uint64_t value, char* out);
// Lenient parse: skips white space and every byte that is neither a digit nor
// '-', takes one '-' as the sign, then decimal digits in 32 bits, wrapping.
// Text without a number gives 0.
std::int32_t ParseInteger(const char* text);
void ToLowerAscii(char* text);
// First occurrence of pattern in text (case-sensitive), or nullptr; an empty pattern gives text.
const char* FindText(const char* text, const char* pattern);
void FillBytes(void* block, std::uint8_t value, std::size_t length);
// Nearest integer, halves to the even neighbour.
std::int32_t RoundToInteger(float value);
// Copies text into a fixed field of capacity bytes, cut to fit, always terminated.
void CopyText(char* out, std::size_t capacity, const char* text);
// Text from outside the program (what a drive names itself, disc texts) may
// carry control bytes that a terminal obeys (escape sequences, the 8-bit CSI
// 0x9B) and that break lines of files and names. Each byte 0x00-0x1F, 0x7F
// and 0x80-0x9F becomes "_", in place; every other byte (ISO 8859-1 letters
// 0xA0-0xFF included) stays.
void MaskControlBytes(std::span<char> text);

// Names on Linux are UTF-8: the image's names, and every text that goes into
// one, are kept in it.
// CopyText for UTF-8 text: cut to fit on a character boundary, never inside one.
void CopyUtf8Text(char* out, std::size_t capacity, const char* text);
// Text that is to be UTF-8 but comes from outside (a typed name, a DAT's):
// each byte that is no part of a valid UTF-8 character becomes "_", and so
// does each byte of a control character (U+0000-U+001F, U+007F and the C1
// controls U+0080-U+009F), in place; every other character stays.
void MaskUtf8Text(std::span<char> text);
// Converts an ISO 8859-1 text (a disc's CD-TEXT) to UTF-8 in place, in a
// field of capacity bytes; what does not fit is cut on a character boundary.
void Latin1ToUtf8(char* field, std::size_t capacity);

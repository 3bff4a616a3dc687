/*
 * Converts between Windows-1252 bytes and UTF-8 by way of single code points. One table serves
 * both directions, read by index from byte to character and searched from character to byte, so
 * the two stay each other's inverse. Decoding is strict, and one bad sequence or unmappable
 * character fails the whole text.
 */
#include "platform/base/text1252.h"

#include <array>

namespace orva::base {

namespace {

// Code points of bytes 0x80..0x9F; the undefined five keep their own value.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Three bytes are enough here: the largest code point passed in is the table's 0x2122.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// U+20AC is entry 0 and gives byte 0x80. U+0080 itself is not in the table, so it has no byte.
std::optional<unsigned char> ansiByte(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
    for (size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == cp) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

} // namespace

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (char c : ansi) {
        auto b = static_cast<unsigned char>(c);
        appendUtf8(out, (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char32_t(b));
    }
    return out;
}

bool IsAnsiCodePoint(char32_t cp) {
    return ansiByte(cp).has_value();
}

std::optional<char32_t> NextCodePoint(std::string_view utf8, std::size_t& pos) {
    if (pos >= utf8.size()) return std::nullopt;
    auto b = static_cast<unsigned char>(utf8[pos]);
    char32_t cp;
    size_t len;
    if (b < 0x80) {
        cp = b;
        len = 1;
    } else if ((b & 0xE0) == 0xC0) {
        cp = b & 0x1F;
        len = 2;
    } else if ((b & 0xF0) == 0xE0) {
        cp = b & 0x0F;
        len = 3;
    } else if ((b & 0xF8) == 0xF0) {
        cp = b & 0x07;
        len = 4;
    } else {
        return std::nullopt;
    }
    // Must come before the loop, which reads the continuation bytes without a bounds check of its
    // own.
    if (pos + len > utf8.size()) return std::nullopt;
    for (size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(utf8[pos + k]);
        if ((c & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms would smuggle in a '/' or a NUL; surrogates are not characters.
    static constexpr std::array<char32_t, 5> kLeast = {0, 0, 0x80, 0x800, 0x10000};
    // kLeast is indexed by length: C0 AF decodes to 0x2F, below the 0x80 that two bytes must
    // reach, and is refused.
    if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    pos += len;
    return cp;
}

std::optional<std::string> Utf8ToAnsi(std::string_view utf8) {
    std::string out;
    // A character takes at least one byte in UTF-8 and just one in the result, so this reserve is
    // never outgrown.
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto cp = NextCodePoint(utf8, i);
        if (!cp) return std::nullopt;
        const auto byte = ansiByte(*cp);
        if (!byte) return std::nullopt;
        out += static_cast<char>(*byte);
    }
    return out;
}

} // namespace orva::base

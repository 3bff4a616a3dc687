// Texts in the store are Windows-1252 bytes; the programs work in Unicode (UTF-8 here).
// These are the only conversions between the two. Text that Windows-1252 cannot hold is
// reported, never replaced.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orva::base {

// Every byte has a meaning: the five bytes Windows-1252 leaves undefined map to the C1
// controls of the same value, so reading and writing back never loses a byte.
std::string AnsiToUtf8(std::string_view ansi);

// nullopt when the text holds a character Windows-1252 cannot hold, or is not valid UTF-8.
std::optional<std::string> Utf8ToAnsi(std::string_view utf8);

// Whether one Unicode code point has a Windows-1252 byte.
bool IsAnsiCodePoint(char32_t cp);

// The code point that starts at utf8[pos], with pos moved past it; nullopt (pos unchanged) when
// the bytes there are not valid UTF-8: cut short, overlong, a surrogate or beyond U+10FFFF.
std::optional<char32_t> NextCodePoint(std::string_view utf8, std::size_t& pos);

} // namespace orva::base

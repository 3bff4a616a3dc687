/*
 * Reads a number in one pass from left to right: blanks, sign, '$', digits. The value grows in 64
 * bits and is checked after each digit, so it is refused long before it could overflow.
 */
#include "platform/base/strtoint.h"

#include "platform/base/errors.h"

namespace orva::base {

std::int32_t StrToInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    }
    // Empty text, or blanks, a sign or '$' with no digit after them, ends here.
    if (i >= text.size()) throw ConvertError(std::string(text));
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            throw ConvertError(std::string(text));
        v = v * (hex ? 16 : 10) + d;
        // The decimal limit is one above the largest positive value, so that "-2147483648" passes;
        // without its minus the same number is refused after the loop.
        if (v > (hex ? 0xFFFFFFFFLL : 0x80000000LL)) throw ConvertError(std::string(text));
    }
    if (hex) {
        // Hex digits give the 32-bit pattern, as the run-time did.
        auto bits = static_cast<std::uint32_t>(v);
        auto r = static_cast<std::int32_t>(bits);
        // Unsigned subtraction wraps: "-$1" gives 0xFFFFFFFF, which is -1.
        return negative ? static_cast<std::int32_t>(0u - bits) : r;
    }
    if (negative) return static_cast<std::int32_t>(-v);
    if (v > 0x7FFFFFFF) throw ConvertError(std::string(text));
    return static_cast<std::int32_t>(v);
}

std::string IntToStr(std::int64_t value) {
    return std::to_string(value);
}

} // namespace orva::base

#include "platform/base/names.h"

#include "platform/base/text1252.h"

#include <algorithm>

namespace orva::base {

namespace {

char32_t toLower(char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
    switch (cp) {
    case 0x160: // Š
    case 0x152: // Œ
    case 0x17D: // Ž
        return cp + 1;
    case 0x178: // Ÿ
        return 0xFF;
    default:
        return cp;
    }
}

char32_t toUpper(char32_t cp) {
    if (cp >= 'a' && cp <= 'z') return cp - 0x20;
    if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
    switch (cp) {
    case 0x161: // š
    case 0x153: // œ
    case 0x17E: // ž
        return cp - 1;
    case 0xFF: // ÿ
        return 0x178;
    default:
        return cp;
    }
}

// Every letter that folds is below U+0800 and so is its partner: both take the same number of
// UTF-8 bytes, and the folded name keeps the positions of the name's characters.
void appendTwoByteUtf8(std::string& out, char32_t cp) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
}

} // namespace

std::optional<std::string> StoreNameInCase(std::string_view name, LetterCase letterCase) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t start = pos;
        const auto cp = NextCodePoint(name, pos);
        if (!cp || !IsAnsiCodePoint(*cp)) return std::nullopt;
        const char32_t folded = letterCase == LetterCase::Lower ? toLower(*cp) : toUpper(*cp);
        if (folded == *cp)
            out.append(name.substr(start, pos - start));
        else if (folded < 0x80)
            out += static_cast<char>(folded);
        else
            appendTwoByteUtf8(out, folded);
    }
    return out;
}

bool SameStoreName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false; // folding keeps the length
    if (a == b) return true;
    // Character by character, with no copy: a directory scan asks this of every entry. Once
    // the bytes differ, a name that Windows-1252 cannot hold is another name.
    for (std::size_t i = 0, j = 0; i < a.size();) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[j]);
        if (x < 0x80 && y < 0x80) { // ASCII, the common case, needs no decoding
            if (toLower(x) != toLower(y)) return false;
            ++i;
            ++j;
            continue;
        }
        const auto ca = NextCodePoint(a, i);
        const auto cb = NextCodePoint(b, j);
        if (!ca || !cb || !IsAnsiCodePoint(*ca) || !IsAnsiCodePoint(*cb)) return false;
        if (toLower(*ca) != toLower(*cb)) return false;
    }
    return true;
}

std::strong_ordering CompareStoreNames(std::string_view a, std::string_view b) {
    if (IsAsciiName(a) && IsAsciiName(b)) {
        // The same order as below without building the lower-case forms: the lists sort
        // thousands of such names.
        const std::size_t common = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < common; ++i) {
            const char32_t x = toLower(static_cast<unsigned char>(a[i]));
            const char32_t y = toLower(static_cast<unsigned char>(b[i]));
            if (x != y) return x <=> y;
        }
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a <=> b;
    }
    const auto foldedA = StoreNameInCase(a, LetterCase::Lower);
    const auto foldedB = StoreNameInCase(b, LetterCase::Lower);
    const std::string_view keyA = foldedA ? std::string_view(*foldedA) : a;
    const std::string_view keyB = foldedB ? std::string_view(*foldedB) : b;
    // string_view compares its bytes as unsigned char: the order of the code points.
    if (const auto byKey = keyA <=> keyB; std::is_neq(byKey)) return byKey;
    return a <=> b;
}

} // namespace orva::base

#include "names.h"

#include "text1252.h"

namespace orva {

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
    const auto foldedA = StoreNameInCase(a, LetterCase::Lower);
    if (!foldedA) return false;
    const auto foldedB = StoreNameInCase(b, LetterCase::Lower);
    return foldedB && *foldedA == *foldedB;
}

std::strong_ordering CompareStoreNames(std::string_view a, std::string_view b) {
    const auto foldedA = StoreNameInCase(a, LetterCase::Lower);
    const auto foldedB = StoreNameInCase(b, LetterCase::Lower);
    const std::string_view keyA = foldedA ? std::string_view(*foldedA) : a;
    const std::string_view keyB = foldedB ? std::string_view(*foldedB) : b;
    // string_view compares its bytes as unsigned char: the order of the code points.
    if (const auto byKey = keyA <=> keyB; std::is_neq(byKey)) return byKey;
    return a <=> b;
}

} // namespace orva

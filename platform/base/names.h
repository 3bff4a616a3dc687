// The one rule for the names of the store: whether two names are the same name, and the order
// of every list of them. Every look-up, search, list and sort of both programs asks it, so the
// file layer, the editor's lists and the launcher's tabs never disagree about a name.
//
// Names are UTF-8 (as on disk). A name that Windows-1252 can hold folds its letters: A-Z and
// a-z, the Latin-1 letters À-Þ and à-þ but for × and ÷, and the pairs Š/š, Œ/œ, Ž/ž, Ÿ/ÿ
// (ß, µ, ª and º have no partner there and stay as they are). A name with a character that
// Windows-1252 cannot hold (or bytes that are not UTF-8) folds nothing: it matches only
// itself, byte for byte. Pure ASCII names fold their 26 letters, as DOS did.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace orva::base {

enum class LetterCase { Lower, Upper };

// Whether the name is pure ASCII: its rule is then DOS's, the 26 letters fold, and it needs no
// conversion to Windows-1252 to be compared.
inline bool IsAsciiName(std::string_view name) {
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The name with every letter that the rule folds put in the one case (UTF-8, the same length
// in bytes); nullopt when Windows-1252 cannot hold the name, whose letters the rule leaves.
std::optional<std::string> StoreNameInCase(std::string_view name, LetterCase letterCase);

// Whether a and b are one name of the store.
bool SameStoreName(std::string_view a, std::string_view b);

// The order of every list of store names, a total order: by the names in lower case, the
// letters as the rule folds them, then, for names equal but for case, by their bytes as written
// (capitals first, but for Ÿ, U+0178, which follows ÿ). A name that Windows-1252 cannot hold takes
// its own characters, unfolded, in place of a lower-case form. Both are compared in the order of
// Unicode code points (that of their UTF-8 bytes), so the two kinds of names interleave by their
// characters: "Ärger" and "ärger" stand together, after "zebra"; "Ωmega" comes after both, and
// "Ōtsu" (no Windows-1252 character Ō) after "öl" but before "šal".
std::strong_ordering CompareStoreNames(std::string_view a, std::string_view b);

// For the standard sorts: whether a comes before b.
inline bool StoreNameBefore(std::string_view a, std::string_view b) {
    return std::is_lt(CompareStoreNames(a, b));
}

} // namespace orva::base

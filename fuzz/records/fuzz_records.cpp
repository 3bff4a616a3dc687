// Any bytes as the content of a title or group file (a counted string) and of an item file (an
// item record), read from memory by the parsers that the store's file readers use on the bytes
// they read: no reader may crash, read past what it was given, or yield a character the bytes
// did not hold.
#include "platform/base/text1252.h"
#include "store/records.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void require(bool ok) {
    if (!ok) __builtin_trap();
}

// The characters of s lie inside the held bytes and are those bytes.
void checkString(const orva::store::Str255& s, const std::uint8_t* data, std::size_t size,
                 std::size_t offset) {
    std::size_t held = size > offset + 1 ? size - offset - 1 : 0;
    require(s.length <= held);
    require(std::memcmp(s.chars.data(), data + offset + 1, s.length) == 0 || s.length == 0);
    // Reading a store text into Unicode and back gives the same bytes.
    const auto back = orva::base::Utf8ToAnsi(orva::base::AnsiToUtf8(s.text()));
    require(back && *back == s.text());
}

void checkRecord(const orva::store::ItemRecord& rec, const std::uint8_t* data, std::size_t size) {
    checkString(rec.IconFile, data, size, offsetof(orva::store::ItemRecord, IconFile));
    checkString(rec.Description, data, size, offsetof(orva::store::ItemRecord, Description));
    checkString(rec.CommandLine, data, size, offsetof(orva::store::ItemRecord, CommandLine));
    checkString(rec.WorkingDir, data, size, offsetof(orva::store::ItemRecord, WorkingDir));
    checkString(rec.Reserved1, data, size, offsetof(orva::store::ItemRecord, Reserved1));
    checkString(rec.Reserved2, data, size, offsetof(orva::store::ItemRecord, Reserved2));
    // The bytes the input lacks read as zero.
    auto raw = reinterpret_cast<const unsigned char*>(&rec);
    for (std::size_t i = size; i < sizeof rec; ++i)
        require(raw[i] == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);

    const orva::store::Str255 s = orva::store::ParseStr255(bytes);
    checkString(s, data, size, 0);
    const orva::store::ItemRecord rec = orva::store::ParseItemRecord(bytes);
    checkRecord(rec, data, size);
    return 0;
}

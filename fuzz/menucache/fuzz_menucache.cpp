// Any bytes as the launcher's file of its last known menu, read from memory as the cache's reader
// reads what it found on disk: no input may crash it or read past what it was given, and what it
// takes is within the launcher's limits and written back byte for byte (the format has one way
// to say each menu, so nothing of the file is passed over). Each input is read as it is, and
// once more with its header's checksum and length made right, so that the guidance reaches the
// records behind the checksum.
#include "launcher/menucache.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

void require(bool ok) {
    if (!ok) __builtin_trap();
}

void check(std::span<const std::uint8_t> bytes) {
    const std::optional<orvalin::LastKnownMenu> menu = orvalin::DecodeMenuCache(bytes);
    if (!menu) return;
    require(!menu->storePath.empty() && menu->tabs.size() <= orvalin::kMaxCachedTabs);
    for (const orvalin::CachedTab& tab : menu->tabs) {
        require(!tab.name.empty() && tab.name.find('/') == std::string::npos);
        require(menu->FindPage(tab.name) == (tab.page ? &*tab.page : nullptr));
        if (tab.page) require(tab.page->items.size() <= orvalin::kMaxCachedItems);
    }
    const orva::files::FsResult<std::string> again = orvalin::EncodeMenuCache(*menu);
    require(again.ok() && again->size() == bytes.size() &&
            std::equal(again->begin(), again->end(), reinterpret_cast<const char*>(bytes.data())));
}

void putLittle(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check(bytes);
    if (size < orvalin::kMenuCacheHeaderSize) return 0;
    std::vector<std::uint8_t> sealed(bytes.begin(), bytes.end());
    const std::span<const std::uint8_t> body =
        std::span<const std::uint8_t>(sealed).subspan(orvalin::kMenuCacheHeaderSize);
    putLittle(sealed, 12, orvalin::MenuCacheCrc32(body), 4);
    putLittle(sealed, 16, body.size(), 8);
    check(sealed);
    return 0;
}

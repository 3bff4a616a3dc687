// The launcher's last known menu: what its last live start-up and page builds read of a store
// (the title, the tabs, each page's item records and their glyphs' bytes), kept in the user's
// cache so that a window can show the menu the user had while the share does not answer. A live
// read always wins: the cache is only ever what a live read found, never a source of its own.
//
// One file per store in $XDG_CACHE_HOME/Orvalin/ (else ~/.cache/Orvalin/), named by a hash of the
// store's path as given, which the file holds too (two stores never share a menu). Its bytes,
// little-endian:
//   header  "ORVAMENU", u32 version (1), u32 CRC-32 of the body, u64 length of the body
//   body    u32 n, n bytes: the store path (n >= 1); i64 read at (seconds since 1970, UTC);
//           str the title; u8 tabs (at most 10), and for each:
//             u8 n (1..255), n bytes: the group directory's name as listed (no '/', NUL, "."
//             or ".."; no two alike); str its description; u8 page (0 never read, 1 read):
//             i64 read at; u8 items (at most 10), and for each: the 1549 bytes of its item
//             record as read, u8 glyph (1 read: u32 n, n bytes; 0 could not be read, and the
//             page ends at that item)
//   where str is a counted string: u8 n, n Windows-1252 bytes.
// A file is written whole beside the old one and renamed over it, so a reader finds the old or
// the new; one that is torn, foreign, of another version, longer than it says or not canonical
// in any byte is refused whole. No file (or encoding) is larger than kMaxMenuCacheBytes.
//
// Plain C++ (the fuzzer reads it from memory); all file calls go through files::FileSystem.
#pragma once

#include "platform/files/filesystem.h"
#include "store/records.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin {

// Far beyond any real menu (ten pages of ten buttons, each glyph some kilobytes), and small
// enough that no hostile file makes the launcher hold more than this.
inline constexpr std::size_t kMaxMenuCacheBytes = std::size_t{64} * 1024 * 1024;
// The launcher's tab strip and button row.
inline constexpr std::size_t kMaxCachedTabs = 10;
inline constexpr std::size_t kMaxCachedItems = 10;
inline constexpr std::uint32_t kMenuCacheVersion = 1;
inline constexpr std::size_t kMenuCacheHeaderSize = 24;

// One button of a page as the live build filled it: the item record, and the glyph file's bytes
// (nullopt: the glyph could not be read, and the build stopped there).
struct CachedItem {
    orva::store::ItemRecord record;
    std::optional<std::string> glyph;
};

// A page as a live build read it: its items in order, up to the first whose glyph could not be
// read.
struct CachedPage {
    std::chrono::sys_seconds readAt{};
    std::vector<CachedItem> items;
};

// A tab as the start-up found it: the group directory's name (as the root's listing gave it) and
// the group's description.
struct StartupTab {
    std::string name;
    orva::store::Str255 description;
};

struct CachedTab {
    std::string name;
    orva::store::Str255 description;
    std::optional<CachedPage> page; // nullopt: never read
};

struct LastKnownMenu {
    std::string storePath;             // as the launcher was given it
    std::chrono::sys_seconds readAt{}; // the start-up's title and tabs
    orva::store::Str255 title;
    std::vector<CachedTab> tabs; // in the order of the tab strip

    // The menu a live start-up of the store at storePath read, with the pages that before (the
    // last known menu so far, where there is one of that store) holds of tabs still there.
    static LastKnownMenu FromStartup(std::string storePath, std::chrono::sys_seconds at,
                                     const orva::store::Str255& title,
                                     const std::vector<StartupTab>& tabs,
                                     const LastKnownMenu* before = nullptr);
    // What a live start-up read: the title and tabs replace these; a page of a tab whose group
    // is still a tab stays until it is read again, those of the others go.
    void TakeStartup(std::chrono::sys_seconds at, const orva::store::Str255& newTitle,
                     const std::vector<StartupTab>& newTabs);
    // What a live build of the tab of that group read replaces its page; false, with nothing
    // changed, where no tab has that name.
    bool TakePage(std::string_view name, CachedPage page);
    // The page of the tab of that group (the name as listed, byte for byte); null where there
    // is no such tab or its page was never read.
    const CachedPage* FindPage(std::string_view name) const;
};

// CRC-32 (the IEEE polynomial, as zlib's) over the body.
std::uint32_t MenuCacheCrc32(std::span<const std::uint8_t> bytes);

// The file's bytes; EINVAL for a menu that no reader would take back (more tabs or items than
// the launcher shows, a name that no listing gives, an empty store path, a glyph that could not
// be read before the page's last item), EFBIG beyond kMaxMenuCacheBytes. The error's op is
// Write, its path empty.
orva::files::FsResult<std::string> EncodeMenuCache(const LastKnownMenu& menu);
// The menu those bytes hold, or nullopt for anything else than a whole, valid file.
std::optional<LastKnownMenu> DecodeMenuCache(std::span<const std::uint8_t> bytes);

// The user's cache directory of the launcher: $XDG_CACHE_HOME/Orvalin when that is an absolute
// path, else $HOME/.cache/Orvalin; nullopt without either.
std::optional<std::string> MenuCacheDirectory();
// The file of a store's menu in that directory (cacheDir without a '/' at its end), and the
// hidden name beside it that a write goes to first.
std::string MenuCachePath(const std::string& cacheDir, std::string_view storePath);
std::string MenuCacheTempPath(const std::string& cacheDir, std::string_view storePath);

// Writes the menu's file whole or not at all: the bytes to the hidden name beside it (a leftover
// of a killed writer removed first), synced, renamed over the old file, the directory synced.
// cacheDir (and its parent, where that is missing too) is made with mode 0700. A failure leaves
// the old file and no temporary; the status is the launcher's alone, never the user's.
orva::files::FsStatus WriteMenuCache(orva::files::FileSystem& fs, const std::string& cacheDir,
                                     const LastKnownMenu& menu);
// The last known menu of the store at storePath; nullopt when there is none, or none whole and
// of that store.
std::optional<LastKnownMenu> ReadMenuCache(orva::files::FileSystem& fs, const std::string& cacheDir,
                                           std::string_view storePath);

} // namespace orvalin

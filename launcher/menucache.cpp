// The last known menu: its updates, its bytes, and its file in the user's cache.
#include "launcher/menucache.h"

#include "platform/files/plainfile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <type_traits>
#include <utility>

namespace orvalin {

namespace files = orva::files;
namespace store = orva::store;

namespace {

// A cache file opens with these eight bytes, then the version (4 bytes), the CRC of the body (4)
// and the body's length (8), which so stands at offset 16, where readCacheFile looks for it.
constexpr std::array<char, 8> kMagic = {'O', 'R', 'V', 'A', 'M', 'E', 'N', 'U'};
constexpr std::uint8_t kGlyphUnread = 0;
constexpr std::uint8_t kGlyphRead = 1;

// Records go into the file and come back as raw memory (Writer::bytes, memcpy in readPage), which
// the language allows only for trivially copyable types.
static_assert(std::is_trivially_copyable_v<store::ItemRecord>);

// Entry i is what eight shift steps make of the byte i, so MenuCacheCrc32 can take a whole byte
// per lookup. For i = 128, seven steps shift the bit down to 1 and the eighth gives 0xEDB88320.
constexpr std::array<std::uint32_t, 256> crcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1U) : c >> 1U;
        table[i] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = crcTable();

// A name that a listing of the store's root can give.
bool listedName(std::string_view name) {
    // The limit of 255 also lets EncodeMenuCache write the length of a name in one byte. The view
    // is given its length of 2 because a plain literal would end at the NUL and leave that
    // character unchecked.
    return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// Whether the reader would take the menu back, apart from its size.
bool wellFormed(const LastKnownMenu& menu) {
    // EncodeMenuCache and DecodeMenuCache both ask this, so a menu is not written that would be
    // refused when read. A rule added here also turns away files already on disk that break it.
    if (menu.storePath.empty() || menu.tabs.size() > kMaxCachedTabs) return false;
    for (std::size_t i = 0; i < menu.tabs.size(); ++i) {
        const CachedTab& tab = menu.tabs[i];
        if (!listedName(tab.name)) return false;
        // Names must be unique, since TakePage, FindPage and TakeStartup find a tab by its name
        // and stop at the first match.
        for (std::size_t j = 0; j < i; ++j)
            if (menu.tabs[j].name == tab.name) return false;
        if (!tab.page) continue;
        const std::vector<CachedItem>& items = tab.page->items;
        if (items.size() > kMaxCachedItems) return false;
        // Only the last item may lack its glyph, because a page's build stops at the item whose
        // glyph could not be read. Writing k + 1 < size rather than k < size - 1 keeps an empty
        // page from wrapping round to a huge bound.
        for (std::size_t k = 0; k + 1 < items.size(); ++k)
            if (!items[k].glyph) return false;
    }
    return true;
}

// The encoded size, or nullopt beyond the limit.
std::optional<std::size_t> encodedSize(const LastKnownMenu& menu) {
    // This sum mirrors, field by field, what EncodeMenuCache writes; a change of the format must
    // be made in both, or the limit is tested against a wrong size.
    std::size_t size = kMenuCacheHeaderSize;
    auto add = [&size](std::size_t n) {
        // Compares with the room left instead of adding first, so a huge n cannot overflow. With
        // 10 bytes left, add(11) fails and sets size just past the limit; from then on the room is
        // 0 and any further bytes fail too.
        if (n > kMaxMenuCacheBytes - std::min(size, kMaxMenuCacheBytes)) {
            size = kMaxMenuCacheBytes + 1;
            return false;
        }
        size += n;
        return true;
    };
    // The path has a 4-byte length before it; then come the time (8), the title with its length
    // byte, and the number of tabs (1).
    bool fits = add(4 + menu.storePath.size()) && add(8 + 1 + menu.title.length + 1);
    for (const CachedTab& tab : menu.tabs) {
        // Each tab takes its name and its description, both with a length byte, and one flag that
        // tells whether a page follows.
        fits = fits && add(1 + tab.name.size() + 1 + tab.description.length + 1);
        if (!tab.page) continue;
        fits = fits && add(8 + 1);
        for (const CachedItem& item : tab.page->items)
            fits =
                fits && add(store::kItemRecordSize + 1 + (item.glyph ? 4 + item.glyph->size() : 0));
    }
    if (!fits) return std::nullopt;
    return size;
}

// Appends to a string it only refers to, which must outlive it. Numbers are written lowest byte
// first whatever the machine's own order, and Reader::little undoes that.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}
    void bytes(const void* data, std::size_t n) { out_.append(static_cast<const char*>(data), n); }
    void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void u32(std::uint32_t v) { little(v, 4); }
    void u64(std::uint64_t v) { little(v, 8); }
    void time(std::chrono::sys_seconds t) {
        // A time before 1970 wraps to a large unsigned number here, and Reader::time casts it back
        // to the same negative count.
        u64(static_cast<std::uint64_t>(t.time_since_epoch().count()));
    }
    void str(const store::Str255& s) {
        u8(s.length);
        bytes(s.chars.data(), s.length);
    }

private:
    // For example u32(0x0102) appends the bytes 02 01 00 00.
    void little(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            u8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    std::string& out_;
};

// Takes bytes from the front of what it was given; once a take fails, every later one fails.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
    bool ok() const { return ok_; }
    bool atEnd() const { return ok_ && in_.empty(); }

    // A take is all or nothing: when n exceeds what is left, no byte is consumed and the result is
    // empty. Callers can therefore read several fields in a row and test ok() once, before they
    // rely on the values.
    std::span<const std::uint8_t> take(std::size_t n) {
        if (!ok_ || n > in_.size()) {
            ok_ = false;
            return {};
        }
        std::span<const std::uint8_t> got = in_.first(n);
        in_ = in_.subspan(n);
        return got;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(little(1)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(little(4)); }
    std::uint64_t u64() { return little(8); }
    std::chrono::sys_seconds time() {
        return std::chrono::sys_seconds{std::chrono::seconds{static_cast<std::int64_t>(u64())}};
    }
    // An empty result means either a length of 0 or a failed take; only ok() tells them apart. The
    // length is checked against the bytes present before the string is made, so a false length
    // cannot cause a large allocation.
    std::string text(std::size_t n) {
        const std::span<const std::uint8_t> got = take(n);
        if (got.empty()) return {};
        return {reinterpret_cast<const char*>(got.data()), got.size()};
    }
    store::Str255 str() {
        store::Str255 s;
        const std::uint8_t n = u8();
        const std::span<const std::uint8_t> got = take(n);
        // Returns before the memcpy when there is nothing to copy, as got may then hold a null
        // pointer.
        if (!ok_ || n == 0) return s;
        std::memcpy(s.chars.data(), got.data(), n);
        s.length = n;
        return s;
    }
    // A byte that may only be 0 or 1.
    bool flag() {
        // After a failed take u8() gives 0, so a flag that could not be read counts as false and
        // the reader stays failed.
        const std::uint8_t v = u8();
        if (v > 1) ok_ = false;
        return v == 1;
    }
    void refuse() { ok_ = false; }

private:
    std::uint64_t little(int n) {
        const std::span<const std::uint8_t> got = take(static_cast<std::size_t>(n));
        std::uint64_t v = 0;
        // Goes from the last byte to the first, so 02 01 00 00 becomes 0x0102. A failed take
        // leaves nothing to go through and gives 0.
        for (std::size_t i = got.size(); i-- > 0;)
            v = (v << 8U) | got[i];
        return v;
    }
    std::span<const std::uint8_t> in_;
    bool ok_ = true;
};

// Reads one page in the order EncodeMenuCache writes it: time, item count, then for each item its
// record, a glyph flag and, where that is set, the glyph's length and bytes.
std::optional<CachedPage> readPage(Reader& in) {
    CachedPage page;
    page.readAt = in.time();
    const std::uint8_t count = in.u8();
    if (count > kMaxCachedItems) return std::nullopt;
    for (std::uint8_t k = 0; k < count && in.ok(); ++k) {
        CachedItem& item = page.items.emplace_back();
        const std::span<const std::uint8_t> record = in.take(store::kItemRecordSize);
        if (!in.ok()) return std::nullopt;
        std::memcpy(&item.record, record.data(), record.size());
        if (in.flag()) {
            item.glyph = in.text(in.u32());
        } else if (k + 1 != count) {
            return std::nullopt; // the build stopped at this item: nothing can follow it
        }
    }
    // Catches a glyph cut short in the last item, which ends the loop without a return of its own.
    if (!in.ok()) return std::nullopt;
    return page;
}

std::string hexHash(std::string_view text) {
    // FNV-1a, 64 bits: the path inside the file tells stores apart; this only spreads them.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        // The cast keeps bytes above 127 from being sign-extended, which would change the upper
        // bits of the hash on platforms where char is signed, and with them the file's name.
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    // Filled from the right with four bits at a time. Leading zeros stay, so the name has 16
    // digits for every path.
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4U)
        out[static_cast<std::size_t>(i)] = kDigits[h & 0xFU];
    return out;
}

// Makes the directory and at most one missing parent, so ~/.cache/Orvalin can be made where
// ~/.cache does not exist yet, but nothing deeper. One that exists already counts as made, also
// when another process was quicker. Mode 0700 keeps both to this user.
files::FsStatus makeDirectory(files::FileSystem& fs, const std::string& dir) {
    files::FsStatus made = fs.MkDir(files::kCwd, dir, 0700);
    if (made.err() == ENOENT) {
        const std::size_t slash = dir.find_last_of('/');
        if (slash != std::string::npos && slash > 0) {
            files::FsStatus parent = fs.MkDir(files::kCwd, dir.substr(0, slash), 0700);
            if (!parent && parent.err() != EEXIST) return parent;
            made = fs.MkDir(files::kCwd, dir, 0700);
        }
    }
    if (made.err() == EEXIST) return {};
    return made;
}

// The temporary, created afresh for this writer alone: its directory made where missing, a
// leftover of a killed writer removed.
files::FsResult<int> createTemp(files::FileSystem& fs, const std::string& dir,
                                const std::string& temp) {
    // Each remedy is tried once, so the loop ends after three opens at most; the same error coming
    // again is returned to the caller.
    bool madeDir = false, removed = false;
    for (;;) {
        // O_EXCL makes the open fail where the name exists, so this writer never writes into a
        // file that another one has open.
        files::FsResult<int> fd =
            fs.Open(files::kCwd, temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd) return fd;
        if (fd.err() == ENOENT && !madeDir) {
            madeDir = true;
            if (const files::FsStatus made = makeDirectory(fs, dir); !made) return made.error();
        } else if (fd.err() == EEXIST && !removed) {
            removed = true;
            const files::FsStatus gone = fs.Unlink(files::kCwd, temp);
            // A leftover that is already gone is as good as removed, and the open is tried again.
            if (!gone && gone.err() != ENOENT) return gone.error();
        } else {
            return fd;
        }
    }
}

// The rename made durable: 0, or the errno of the directory's sync. A directory that this user
// may not open for it, or a file system that cannot sync directories, is nothing to report.
int syncDirectory(files::FileSystem& fs, const std::string& dir) {
    const files::FsResult<int> fd =
        fs.Open(files::kCwd, dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (!fd) return (fd.err() == EACCES || fd.err() == EPERM) ? 0 : fd.err();
    const files::FsStatus synced = files::SyncDirectory(fs, *fd);
    (void)fs.Close(*fd);
    return synced.err();
}

// An inode number is unique only within its file system, so the device must match as well.
bool sameFile(const struct ::stat& a, const struct ::stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file's bytes as far as its header says it goes, and one more where it goes on; false
// where it cannot be read or is larger than any cache may be.
bool readCacheFile(files::FileSystem& fs, int fd, std::string& out) {
    // Works in two stages: want is first the header alone, then, once the body's length is known
    // from it, header, body and one byte more. A file that ends earlier is still returned as true,
    // and DecodeMenuCache refuses it by its length.
    std::size_t want = kMenuCacheHeaderSize, have = 0;
    bool sized = false;
    out.clear();
    for (;;) {
        if (have == want) {
            if (!sized) {
                std::uint64_t body = 0;
                for (int i = 7; i >= 0; --i)
                    body = (body << 8U) |
                           static_cast<unsigned char>(out[16 + static_cast<std::size_t>(i)]);
                // Tested before the sum below is formed, so a length near the top of 64 bits
                // cannot wrap round to a small one.
                if (body > kMaxMenuCacheBytes - kMenuCacheHeaderSize) return false;
                sized = true;
                want = kMenuCacheHeaderSize + static_cast<std::size_t>(body) + 1;
            }
            if (have == want) return true; // longer than it says: the decoder refuses it
        }
        // Grown as the bytes come, so a header that lies about a short file costs no more.
        out.resize(std::min(want, std::max(have * 2, std::size_t{64} * 1024)));
        const files::FsResult<std::size_t> n = fs.Read(fd, out.data() + have, out.size() - have);
        if (!n) return false;
        if (*n == 0) {
            out.resize(have);
            return true;
        }
        have += *n;
        out.resize(have);
    }
}

} // namespace

LastKnownMenu LastKnownMenu::FromStartup(std::string storePath, std::chrono::sys_seconds at,
                                         const store::Str255& title,
                                         const std::vector<StartupTab>& tabs,
                                         const LastKnownMenu* before) {
    // The earlier menu is taken over only when it is of the same store; pages of another store
    // could have the same group names and would be shown as this one's.
    LastKnownMenu menu;
    if (before != nullptr && before->storePath == storePath) menu = *before;
    menu.storePath = std::move(storePath);
    menu.TakeStartup(at, title, tabs);
    return menu;
}

// The new list decides which tabs there are and in what order, while known pages move over by
// name. With tabs A and B known and B and C read, B keeps its page, C has none yet and A is
// dropped with its page.
void LastKnownMenu::TakeStartup(std::chrono::sys_seconds at, const store::Str255& newTitle,
                                const std::vector<StartupTab>& newTabs) {
    std::vector<CachedTab> tabs2;
    tabs2.reserve(newTabs.size());
    for (const StartupTab& t : newTabs) {
        CachedTab& tab = tabs2.emplace_back();
        tab.name = t.name;
        tab.description = t.description;
        const auto old = std::find_if(tabs.begin(), tabs.end(),
                                      [&t](const CachedTab& o) { return o.name == t.name; });
        if (old != tabs.end()) tab.page = std::move(old->page);
    }
    tabs = std::move(tabs2);
    readAt = at;
    title = newTitle;
}

// Replaces the tab's page as a whole. It gives false and changes nothing when the menu has no such
// tab, as when the group left the store while its page was being read.
bool LastKnownMenu::TakePage(std::string_view name, CachedPage page) {
    const auto tab = std::find_if(tabs.begin(), tabs.end(),
                                  [name](const CachedTab& t) { return t.name == name; });
    if (tab == tabs.end()) return false;
    tab->page = std::move(page);
    return true;
}

// Null stands both for an unknown tab and for a tab whose page was never read. The pointer leads
// into this menu and holds only until its tabs or that page are changed.
const CachedPage* LastKnownMenu::FindPage(std::string_view name) const {
    const auto tab = std::find_if(tabs.begin(), tabs.end(),
                                  [name](const CachedTab& t) { return t.name == name; });
    return tab != tabs.end() && tab->page ? &*tab->page : nullptr;
}

// The register starts with all bits set and is inverted at the end, so leading zero bytes change
// the result too. No bytes at all give 0.
std::uint32_t MenuCacheCrc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t c = 0xFFFFFFFFU;
    for (const std::uint8_t b : bytes)
        c = kCrcTable[(c ^ b) & 0xFFU] ^ (c >> 8U);
    return c ^ 0xFFFFFFFFU;
}

files::FsResult<std::string> EncodeMenuCache(const LastKnownMenu& menu) {
    // The errors here carry no path, as this function knows of no file; WriteMenuCache puts it in.
    if (!wellFormed(menu)) return files::FsError{files::FsOp::Write, std::string(), EINVAL};
    const std::optional<std::size_t> size = encodedSize(menu);
    if (!size) return files::FsError{files::FsOp::Write, std::string(), EFBIG};

    std::string out;
    out.reserve(*size);
    // Room for the header, filled in last because the CRC and the length are known only when the
    // body is complete.
    out.append(kMenuCacheHeaderSize, '\0');
    Writer w(out);
    w.u32(static_cast<std::uint32_t>(menu.storePath.size()));
    w.bytes(menu.storePath.data(), menu.storePath.size());
    w.time(menu.readAt);
    w.str(menu.title);
    w.u8(static_cast<std::uint8_t>(menu.tabs.size()));
    for (const CachedTab& tab : menu.tabs) {
        w.u8(static_cast<std::uint8_t>(tab.name.size()));
        w.bytes(tab.name.data(), tab.name.size());
        w.str(tab.description);
        w.u8(tab.page ? 1 : 0);
        if (!tab.page) continue;
        w.time(tab.page->readAt);
        w.u8(static_cast<std::uint8_t>(tab.page->items.size()));
        for (const CachedItem& item : tab.page->items) {
            // The record goes out as it lies in memory, unlike the numbers around it, so a change
            // of its layout changes the file format and calls for a new kMenuCacheVersion.
            w.bytes(&item.record, store::kItemRecordSize);
            w.u8(item.glyph ? kGlyphRead : kGlyphUnread);
            if (!item.glyph) continue;
            w.u32(static_cast<std::uint32_t>(item.glyph->size()));
            w.bytes(item.glyph->data(), item.glyph->size());
        }
    }

    // Taken after the last append, since a growing string may move its bytes and leave the span
    // pointing at the old place.
    const std::span<const std::uint8_t> body(reinterpret_cast<const std::uint8_t*>(out.data()) +
                                                 kMenuCacheHeaderSize,
                                             out.size() - kMenuCacheHeaderSize);
    std::string header;
    Writer h(header);
    h.bytes(kMagic.data(), kMagic.size());
    h.u32(kMenuCacheVersion);
    h.u32(MenuCacheCrc32(body));
    h.u64(body.size());
    out.replace(0, kMenuCacheHeaderSize, header);
    return out;
}

std::optional<LastKnownMenu> DecodeMenuCache(std::span<const std::uint8_t> bytes) {
    // Once the header is known to be there in full, the takes from head below cannot fail, and
    // their results need no check.
    if (bytes.size() < kMenuCacheHeaderSize || bytes.size() > kMaxMenuCacheBytes)
        return std::nullopt;
    Reader head(bytes.first(kMenuCacheHeaderSize));
    const std::span<const std::uint8_t> magic = head.take(kMagic.size());
    if (std::memcmp(magic.data(), kMagic.data(), kMagic.size()) != 0) return std::nullopt;
    if (head.u32() != kMenuCacheVersion) return std::nullopt;
    const std::uint32_t crc = head.u32();
    const std::span<const std::uint8_t> body = bytes.subspan(kMenuCacheHeaderSize);
    // The length must match exactly, so both a truncated file and the extra byte that
    // readCacheFile may bring are refused.
    if (head.u64() != body.size() || MenuCacheCrc32(body) != crc) return std::nullopt;

    Reader in(body);
    LastKnownMenu menu;
    menu.storePath = in.text(in.u32());
    menu.readAt = in.time();
    menu.title = in.str();
    const std::uint8_t tabCount = in.u8();
    if (!in.ok() || tabCount > kMaxCachedTabs) return std::nullopt;
    for (std::uint8_t i = 0; i < tabCount && in.ok(); ++i) {
        CachedTab& tab = menu.tabs.emplace_back();
        tab.name = in.text(in.u8());
        tab.description = in.str();
        if (in.flag()) {
            tab.page = readPage(in);
            if (!tab.page) return std::nullopt;
        }
    }
    // A matching CRC shows only that the bytes are as they were written, so the structure is
    // checked as well: nothing may be left over, and the menu must keep the rules of wellFormed.
    if (!in.atEnd() || !wellFormed(menu)) return std::nullopt;
    return menu;
}

std::optional<std::string> MenuCacheDirectory() {
    // Relative settings are passed over, as the base directory rules ask: the launcher changes
    // its current directory for every program it starts.
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/Orvalin";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/Orvalin";
    return std::nullopt;
}

std::string MenuCachePath(const std::string& cacheDir, std::string_view storePath) {
    return cacheDir + "/" + hexHash(storePath) + ".menu";
}

// Lies in the same directory as the final file, because a rename replaces a file in one step only
// within one file system.
std::string MenuCacheTempPath(const std::string& cacheDir, std::string_view storePath) {
    return cacheDir + "/." + hexHash(storePath) + ".menu.new";
}

// Encodes first, so a menu that cannot be encoded leaves the disk untouched. Then the temporary is
// written, synced, closed and renamed over the old file, which stays whole and readable until that
// rename.
files::FsStatus WriteMenuCache(files::FileSystem& fs, const std::string& cacheDir,
                               const LastKnownMenu& menu) {
    const std::string path = MenuCachePath(cacheDir, menu.storePath);
    const files::FsResult<std::string> bytes = EncodeMenuCache(menu);
    if (!bytes) return files::FsError{files::FsOp::Write, path, bytes.err()};
    const std::string temp = MenuCacheTempPath(cacheDir, menu.storePath);
    const files::FsResult<int> fd = createTemp(fs, cacheDir, temp);
    if (!fd) return fd.status();

    // Another launcher of this user (a second session on the same home) may remove this
    // temporary as a leftover and write its own there: what is renamed is checked to be ours.
    const files::FsResult<struct ::stat> made = fs.Stat(files::kCwd, temp, false);
    // When the new file cannot be looked at, that failure becomes the status and nothing is
    // written. So wherever st is good further down, made holds a value and may be dereferenced.
    files::FsStatus st =
        made ? files::WriteAll(fs, *fd, bytes->data(), bytes->size()) : made.status();
    // The bytes must be on disk before the rename, or a power cut could leave the final name on an
    // empty or partial file.
    if (st) st = fs.Sync(*fd);
    // The descriptor is closed in any case, but an error of the close is kept only when no earlier
    // one would be hidden by it.
    if (const files::FsStatus closed = fs.Close(*fd); st && !closed) st = closed;
    if (st) {
        const files::FsResult<struct ::stat> now = fs.Stat(files::kCwd, temp, false);
        // Returns without the Unlink below, since the file now under this name belongs to the
        // other launcher.
        if (now && !sameFile(*now, *made)) return files::FsError{files::FsOp::Rename, temp, EEXIST};
        if (!now && now.err() == ENOENT) return now.status();
        st = now ? fs.Rename(files::kCwd, temp, files::kCwd, path) : now.status();
    }
    if (!st) {
        (void)fs.Unlink(files::kCwd, temp);
        // Calls on a descriptor may report an error without a path; the temporary's is filled in
        // so that the message names a file.
        if (st.error().path.empty()) return files::FsError{st.error().op, temp, st.err()};
        return st;
    }
    // The new menu is already in place here; an error says only that the rename may not outlast a
    // crash.
    if (const int err = syncDirectory(fs, cacheDir); err != 0)
        return files::FsError{files::FsOp::Sync, cacheDir, err};
    return {};
}

// Every failure, from a missing file to a damaged one, gives nullopt, so the caller needs to know
// just one case: no menu is known.
std::optional<LastKnownMenu> ReadMenuCache(files::FileSystem& fs, const std::string& cacheDir,
                                           std::string_view storePath) {
    const std::string path = MenuCachePath(cacheDir, storePath);
    // Looked at first: opening a pipe or a device that stands there could wait for ever.
    const files::FsResult<struct ::stat> st = fs.Stat(files::kCwd, path, true);
    if (!st || !S_ISREG(st->st_mode)) return std::nullopt;
    const files::FsResult<int> fd = fs.Open(files::kCwd, path, O_RDONLY | O_CLOEXEC, 0);
    if (!fd) return std::nullopt;
    std::string bytes;
    const bool read = readCacheFile(fs, *fd, bytes);
    (void)fs.Close(*fd);
    if (!read) return std::nullopt;
    std::optional<LastKnownMenu> menu = DecodeMenuCache(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // Two store paths may hash to the same file name; the path kept inside the file decides
    // whether the menu is the one asked for.
    if (!menu || menu->storePath != storePath) return std::nullopt;
    return menu;
}

} // namespace orvalin

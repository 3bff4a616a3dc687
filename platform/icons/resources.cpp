#include "platform/icons/resources.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unordered_map>

namespace orva::icons {

namespace {

constexpr std::size_t kPage = 4096;
// The file whose bytes this thread parses, read where the parser looks first.
thread_local LazyFile* t_lazy = nullptr;

} // namespace

LazyFile::~LazyFile() {
    if (t_lazy == this) t_lazy = nullptr;
    if (fd_ >= 0) (void)fs_->Close(fd_);
    if (data_) ::munmap(data_, mapped_);
}

bool LazyFile::Open(files::FileSystem& fs, const std::string& path) {
    fs_ = &fs;
    const files::FsResult<int> fd =
        fs.Open(files::kCwd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (!fd) return false;
    fd_ = *fd;
    const files::FsResult<struct stat> st = fs.StatOpen(fd_, true);
    if (!st || !S_ISREG(st->st_mode) || std::uint64_t(st->st_size) > kMaxFileSize) return false;
    size_ = std::size_t(st->st_size);
    // Zeroed pages the system gives on first touch: only what is read costs memory or time
    // (an allocation from the heap would be cleared whole).
    mapped_ = size_ == 0 ? 1 : size_;
    void* map =
        ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return false;
    data_ = static_cast<std::uint8_t*>(map);
    loaded_.assign((size_ + kPage - 1) / kPage, false);
    t_lazy = this;
    // The first page holds every header a kind is told by.
    Load(data_, std::min(size_, kPage));
    return true;
}

void LazyFile::Load(const std::uint8_t* at, std::size_t length) {
    if (at < data_ || at > data_ + size_ || length == 0) return;
    const std::size_t begin = std::size_t(at - data_);
    const std::size_t end = std::min(size_, begin + length);
    for (std::size_t page = begin / kPage; page * kPage < end; ++page) {
        if (loaded_[page]) continue;
        // One read for the run of pages still missing.
        std::size_t last = page;
        while ((last + 1) * kPage < end && !loaded_[last + 1])
            ++last;
        const std::size_t from = page * kPage, to = std::min(size_, (last + 1) * kPage);
        std::size_t got = 0;
        while (from + got < to) {
            const files::FsResult<std::size_t> n =
                fs_->ReadAt(fd_, data_ + from + got, to - from - got, off_t(from + got));
            if (!n || *n == 0) {
                failed_ = true;
                break;
            }
            got += *n;
        }
        for (std::size_t p = page; p <= last; ++p)
            loaded_[p] = true;
        page = last;
    }
}

namespace {

// All arithmetic on offsets read from the file is done in 64 bits, so no sum of 32-bit
// fields can wrap round into the file. Every read of the file is checked here first, so this
// is also where a lazily read file reads the range.
bool Has(Bytes b, std::uint64_t offset, std::uint64_t length) {
    if (!(offset <= b.size() && length <= b.size() - offset)) return false;
    if (t_lazy) t_lazy->Load(b.data() + offset, std::size_t(length));
    return true;
}

bool U16(Bytes b, std::uint64_t offset, std::uint32_t& v) {
    if (!Has(b, offset, 2)) return false;
    v = std::uint32_t(b[offset]) | std::uint32_t(b[offset + 1]) << 8;
    return true;
}

bool U32(Bytes b, std::uint64_t offset, std::uint32_t& v) {
    if (!Has(b, offset, 4)) return false;
    v = std::uint32_t(b[offset]) | std::uint32_t(b[offset + 1]) << 8 |
        std::uint32_t(b[offset + 2]) << 16 | std::uint32_t(b[offset + 3]) << 24;
    return true;
}

Bytes Sub(Bytes b, std::uint64_t offset, std::uint64_t length) {
    return b.subspan(std::size_t(offset), std::size_t(length));
}

// Real icons hold a dozen images at most; a directory claiming thousands is forged, and
// refusing it keeps the work per file small.
constexpr std::uint32_t kMaxImages = 256;

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The bits per pixel an image says of itself, for directories that leave it 0.
int DepthOfImage(Bytes data) {
    if (data.size() >= 8 && std::equal(data.begin(), data.begin() + 8, kPngSignature)) return 32;
    std::uint32_t planes = 0, bits = 0;
    if (!U16(data, 12, planes) || !U16(data, 14, bits)) return 0;
    return planes * bits > 32 ? 0 : int(planes * bits);
}

IconImage MakeImage(std::uint32_t width, std::uint32_t height, std::uint32_t depth, Bytes data) {
    IconImage image;
    image.width = width == 0 ? 256 : int(width);
    image.height = height == 0 ? 256 : int(height);
    image.depth = depth != 0 && depth <= 32 ? int(depth) : DepthOfImage(data);
    image.data = data;
    return image;
}

// The directory of an icon file: a 6-byte header, then 16-byte entries that give each
// image's offset and size in the file.
std::optional<std::vector<IconImage>> IconFileImages(Bytes file) {
    std::uint32_t count = 0;
    U16(file, 4, count);
    if (count > kMaxImages) return std::nullopt;
    std::vector<IconImage> images;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t entry = 6 + std::uint64_t(i) * 16;
        std::uint32_t bits = 0, size = 0, offset = 0;
        if (!Has(file, entry, 16) || !U16(file, entry + 6, bits) || !U32(file, entry + 8, size) ||
            !U32(file, entry + 12, offset) || !Has(file, offset, size))
            return std::nullopt;
        images.push_back(MakeImage(file[entry], file[entry + 1], bits, Sub(file, offset, size)));
    }
    return images;
}

// A group-icon resource has the same header as an icon file, but 14-byte entries that name
// the icon resource holding each image instead of giving an offset.
template <typename FindIcon>
std::optional<std::vector<IconImage>> GroupImages(Bytes group, FindIcon findIcon) {
    std::uint32_t reserved = 1, type = 0, count = 0;
    if (!U16(group, 0, reserved) || !U16(group, 2, type) || !U16(group, 4, count) ||
        reserved != 0 || type != 1 || count == 0 || count > kMaxImages)
        return std::nullopt;
    std::vector<IconImage> images;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t entry = 6 + std::uint64_t(i) * 14;
        std::uint32_t bits = 0, id = 0;
        if (!Has(group, entry, 14) || !U16(group, entry + 6, bits) || !U16(group, entry + 12, id))
            return std::nullopt;
        const std::optional<Bytes> data = findIcon(id);
        // Checked whole: the image is read, and decoded, as a whole.
        if (!data || !Has(*data, 0, data->size())) return std::nullopt;
        images.push_back(MakeImage(group[entry], group[entry + 1], bits, *data));
    }
    return images;
}

// --- PE32 and PE32+ -----------------------------------------------------------------------

constexpr std::uint32_t kRtIcon = 3;
constexpr std::uint32_t kRtGroupIcon = 14;

struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
};

class PeResources {
public:
    explicit PeResources(Bytes file) : file_(file) {}

    bool Open() {
        std::uint32_t header = 0, sections = 0, optionalSize = 0, magic = 0;
        if (!U32(file_, 0x3C, header)) return false;
        const std::uint64_t pe = header;
        if (!U16(file_, pe + 6, sections) || !U16(file_, pe + 20, optionalSize) ||
            !U16(file_, pe + 24, magic))
            return false;
        const std::uint64_t optional = pe + 24;
        std::uint64_t countAt = 0;
        if (magic == 0x10B)
            countAt = 92;
        else if (magic == 0x20B)
            countAt = 108;
        else
            return false;
        std::uint32_t directories = 0;
        // The resource directory is data directory 2, eight bytes each after the count.
        if (!U32(file_, optional + countAt, directories) || directories < 3 ||
            countAt + 4 + std::uint64_t{3} * 8 > optionalSize ||
            !U32(file_, optional + countAt + 4 + 16, rootRva_) || rootRva_ == 0)
            return false;
        const std::uint64_t table = optional + optionalSize;
        for (std::uint32_t i = 0; i < sections; ++i) {
            const std::uint64_t at = table + std::uint64_t(i) * 40;
            Section s;
            if (!U32(file_, at + 12, s.virtualAddress) || !U32(file_, at + 16, s.rawSize) ||
                !U32(file_, at + 20, s.rawOffset))
                return false;
            sections_.push_back(s);
        }
        // The whole resource tree must lie in the section that holds its root, so every
        // offset inside it is checked against that one span.
        for (const Section& s : sections_) {
            if (rootRva_ >= s.virtualAddress && rootRva_ - s.virtualAddress < s.rawSize) {
                const std::uint64_t start =
                    std::uint64_t(s.rawOffset) + (rootRva_ - s.virtualAddress);
                const std::uint64_t length = s.rawSize - (rootRva_ - s.virtualAddress);
                if (!Has(file_, start, 0)) return false;
                tree_ = Sub(file_, start, std::min<std::uint64_t>(length, file_.size() - start));
                return true;
            }
        }
        return false;
    }

    // The entry offsets of one directory of the tree, in the order it stores them (named
    // entries first, then numbered ones), each with its name field.
    struct Entry {
        std::uint32_t name = 0;
        std::uint32_t target = 0;
    };
    std::optional<std::vector<Entry>> Directory(std::uint32_t offset) const {
        std::uint32_t named = 0, numbered = 0;
        if (!U16(tree_, std::uint64_t(offset) + 12, named) ||
            !U16(tree_, std::uint64_t(offset) + 14, numbered))
            return std::nullopt;
        const std::uint64_t count = std::uint64_t(named) + numbered;
        if (!Has(tree_, std::uint64_t(offset) + 16, count * 8)) return std::nullopt;
        std::vector<Entry> entries;
        entries.reserve(std::size_t(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            Entry e;
            U32(tree_, offset + 16 + i * 8, e.name);
            U32(tree_, offset + 16 + i * 8 + 4, e.target);
            entries.push_back(e);
        }
        return entries;
    }

    // A subdirectory of the tree, or nothing when the entry points at data instead.
    static std::optional<std::uint32_t> Subdirectory(const Entry& e) {
        if ((e.target & 0x80000000u) == 0) return std::nullopt;
        return e.target & 0x7FFFFFFFu;
    }

    // The numbered type directory `type` of the root.
    std::optional<std::uint32_t> TypeDirectory(std::uint32_t type) const {
        const auto root = Directory(0);
        if (!root) return std::nullopt;
        for (const Entry& e : *root)
            if (e.name == type) return Subdirectory(e);
        return std::nullopt;
    }

    // The bytes of a name-level entry's first language.
    std::optional<Bytes> FirstLanguage(const Entry& nameEntry) const {
        const auto languages = Subdirectory(nameEntry);
        if (!languages) return std::nullopt;
        const auto entries = Directory(*languages);
        if (!entries || entries->empty() || Subdirectory(entries->front())) return std::nullopt;
        std::uint32_t rva = 0, size = 0;
        const std::uint64_t leaf = entries->front().target;
        if (!U32(tree_, leaf, rva) || !U32(tree_, leaf + 4, size)) return std::nullopt;
        return Data(rva, size);
    }

private:
    // Resource data is addressed by RVA and may lie in any section backed by the file.
    std::optional<Bytes> Data(std::uint32_t rva, std::uint32_t size) const {
        for (const Section& s : sections_) {
            if (rva < s.virtualAddress || rva - s.virtualAddress >= s.rawSize) continue;
            const std::uint64_t inSection = rva - s.virtualAddress;
            if (size > s.rawSize - inSection) return std::nullopt;
            const std::uint64_t offset = std::uint64_t(s.rawOffset) + inSection;
            if (!Has(file_, offset, size)) return std::nullopt;
            return Sub(file_, offset, size);
        }
        return std::nullopt;
    }

    Bytes file_;
    Bytes tree_;
    std::uint32_t rootRva_ = 0;
    std::vector<Section> sections_;
};

std::optional<std::vector<IconImage>> PeImages(Bytes file, int index) {
    PeResources pe(file);
    if (!pe.Open()) return std::nullopt;
    const auto groupType = pe.TypeDirectory(kRtGroupIcon);
    const auto iconType = pe.TypeDirectory(kRtIcon);
    if (!groupType || !iconType) return std::nullopt;
    const auto groups = pe.Directory(*groupType);
    const auto icons = pe.Directory(*iconType);
    if (!groups || !icons || std::size_t(index) >= groups->size()) return std::nullopt;
    const auto group = pe.FirstLanguage((*groups)[std::size_t(index)]);
    if (!group) return std::nullopt;
    // Looked up by id, so a forged directory of many entries costs no quadratic search.
    std::unordered_map<std::uint32_t, const PeResources::Entry*> byId;
    for (const auto& e : *icons)
        if ((e.name & 0x80000000u) == 0) byId.emplace(e.name, &e);
    return GroupImages(*group, [&](std::uint32_t id) -> std::optional<Bytes> {
        const auto found = byId.find(id);
        if (found == byId.end()) return std::nullopt;
        return pe.FirstLanguage(*found->second);
    });
}

// --- NE (16-bit Windows) ------------------------------------------------------------------

constexpr std::uint32_t kNeIcon = 0x8003;
constexpr std::uint32_t kNeGroupIcon = 0x800E;

struct NeResource {
    std::uint32_t type = 0;
    std::uint32_t id = 0; // top bit set for a numbered resource
    Bytes data;
    bool valid = false;
};

// The resource table: an alignment shift, then one block per type (type id, count, four
// reserved bytes, then 12 bytes per resource) up to a type id of 0.
constexpr std::size_t kMaxNeResources = 65536;

std::optional<std::vector<NeResource>> NeResources(Bytes file) {
    std::uint32_t ne = 0, tableOffset = 0, shift = 0;
    if (!U32(file, 0x3C, ne) || !U16(file, std::uint64_t(ne) + 0x24, tableOffset))
        return std::nullopt;
    const std::uint64_t table = std::uint64_t(ne) + tableOffset;
    if (!U16(file, table, shift) || shift > 24) return std::nullopt;
    std::vector<NeResource> resources;
    std::uint64_t at = table + 2;
    for (;;) {
        std::uint32_t type = 0, count = 0;
        if (!U16(file, at, type)) return std::nullopt;
        if (type == 0) return resources;
        if (!U16(file, at + 2, count) || !Has(file, at + 8, std::uint64_t(count) * 12))
            return std::nullopt;
        at += 8;
        for (std::uint32_t i = 0; i < count; ++i, at += 12) {
            std::uint32_t offset = 0, length = 0, id = 0;
            U16(file, at, offset);
            U16(file, at + 2, length);
            U16(file, at + 6, id);
            // Only icons and icon groups are kept: fonts and others may be many.
            if (type != kNeIcon && type != kNeGroupIcon) continue;
            if (resources.size() >= kMaxNeResources) return std::nullopt;
            NeResource r;
            r.type = type;
            r.id = id;
            const std::uint64_t start = std::uint64_t(offset) << shift;
            const std::uint64_t size = std::uint64_t(length) << shift;
            // The stored length is rounded up to the alignment; the file may end sooner.
            if (Has(file, start, 0) && size > 0) {
                r.data = Sub(file, start, std::min<std::uint64_t>(size, file.size() - start));
                r.valid = true;
            }
            resources.push_back(r);
        }
    }
}

std::optional<std::vector<IconImage>> NeImages(Bytes file, int index) {
    const auto resources = NeResources(file);
    if (!resources) return std::nullopt;
    int seen = 0;
    for (const NeResource& group : *resources) {
        if (group.type != kNeGroupIcon || seen++ != index) continue;
        if (!group.valid) return std::nullopt;
        std::unordered_map<std::uint32_t, const NeResource*> byId;
        for (const NeResource& r : *resources)
            if (r.type == kNeIcon)
                byId.emplace(r.id, &r); // the first of an id wins, as in the PE lookup
        return GroupImages(group.data, [&](std::uint32_t id) -> std::optional<Bytes> {
            const auto found = byId.find(id | 0x8000u);
            if (found == byId.end() || !found->second->valid) return std::nullopt;
            return found->second->data;
        });
    }
    return std::nullopt;
}

} // namespace

FileKind KindOf(Bytes file) {
    if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z') {
        std::uint32_t header = 0;
        if (U32(file, 0x3C, header) && Has(file, header, 4)) {
            if (file[header] == 'P' && file[header + 1] == 'E' && file[header + 2] == 0 &&
                file[header + 3] == 0)
                return FileKind::Pe;
        }
        if (Has(file, header, 2) && file[header] == 'N' && file[header + 1] == 'E')
            return FileKind::Ne;
    }
    std::uint32_t reserved = 1, type = 0, count = 0;
    if (U16(file, 0, reserved) && U16(file, 2, type) && U16(file, 4, count) && reserved == 0 &&
        type == 1 && count > 0)
        return FileKind::IconFile;
    return FileKind::Other;
}

std::optional<std::vector<IconImage>> IconImages(Bytes file, int index) {
    if (index < 0 || file.size() > kMaxFileSize) return std::nullopt;
    switch (KindOf(file)) {
    case FileKind::Pe:
        return PeImages(file, index);
    case FileKind::Ne:
        return NeImages(file, index);
    case FileKind::IconFile:
        if (index != 0) return std::nullopt;
        return IconFileImages(file);
    case FileKind::Other:
        break;
    }
    return std::nullopt;
}

std::size_t NearestTo32(const std::vector<IconImage>& images) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < images.size(); ++i) {
        const auto distance = [](const IconImage& m) {
            return std::abs(m.width - 32) + std::abs(m.height - 32);
        };
        const int d = distance(images[i]), bestD = distance(images[best]);
        if (d < bestD ||
            (d == bestD && std::abs(images[i].depth - 32) < std::abs(images[best].depth - 32)))
            best = i;
    }
    return best;
}

} // namespace orva::icons

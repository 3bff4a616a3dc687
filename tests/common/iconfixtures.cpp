/*
 * Builds icon pictures by formula and writes them out as DIBs, PNGs, icon files and NE or PE
 * programs, with no stored image to load. Each pixel is a function of its position and the image's
 * seed. ImageBytes encodes those pixels and Expected predicts how they look once read back; both
 * draw on Stored and Transparent, so a change to the pattern reaches the two together. The
 * containers wrap what ImageBytes returns, and GroupResource refers to the icons by consecutive
 * IDs, so a program must number its icons in the order it passes them there.
 */
#include "tests/common/iconfixtures.h"

#include <QBuffer>

namespace fixtures {
namespace {

// Low byte first, as the formats written here need. The two bytes must already exist: this
// overwrites and does not grow the array.
void Put16(QByteArray& b, qsizetype at, std::uint32_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

void Put32(QByteArray& b, qsizetype at, std::uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

void Add16(QByteArray& b, std::uint32_t v) {
    b.append(2, '\0');
    Put16(b, b.size() - 2, v);
}

void Add32(QByteArray& b, std::uint32_t v) {
    b.append(4, '\0');
    Put32(b, b.size() - 4, v);
}

// Counts from the start of the array, so the result is aligned in the file or section only if the
// array itself starts on such a boundary.
void PadTo(QByteArray& b, qsizetype alignment) {
    while (b.size() % alignment != 0)
        b.append('\0');
}

// A diagonal pattern of one pixel in seven, plus the rightmost eighth of the columns: 28 to 31 at
// width 32.
bool Transparent(const Image& m, int x, int y) {
    return (x + 2 * y + m.seed) % 7 == 0 || x >= m.width - m.width / 8;
}

std::uint32_t PaletteColour(const Image& m, int i) {
    switch (m.bits) {
    case 1:
        return i == 0 ? 0xFF000000u | std::uint32_t(m.seed * 20 % 256) << 16 : 0xFFFFFFFFu;
    case 4:
        // Bits 0, 1 and 2 of the index give red, green and blue 0x80 each, and bit 3 adds 0x78 to
        // all three. Index 9 gives F8 78 78; a channel never passes 0xF8, so none spills into its
        // neighbour.
        return 0xFF000000u | std::uint32_t((i & 1) * 0x80 + (i & 8) * 0x0F) << 16 |
               std::uint32_t((i & 2) * 0x40 + (i & 8) * 0x0F) << 8 |
               std::uint32_t((i & 4) * 0x20 + (i & 8) * 0x0F);
    default:
        return 0xFF000000u | std::uint32_t((i * 37 + m.seed) & 255) << 16 |
               std::uint32_t((i * 91) & 255) << 8 | std::uint32_t((i * 151) & 255);
    }
}

// With a seed of 0 or more the result stays below 1 << bits, so it always names a palette entry
// and fits its bit field in the packed row.
int Index(const Image& m, int x, int y) {
    if (m.bits == 1) return (x / 3 + y / 3 + m.seed) & 1;
    return (x + y * 3 + m.seed * 5) % (1 << m.bits);
}

// The colour of a pixel as stored, alpha included; the mask is applied apart.
std::uint32_t Stored(const Image& m, int x, int y) {
    if (m.bits <= 8) return PaletteColour(m, Index(m, x, y));
    const std::uint32_t rgb = std::uint32_t((x * 8 + m.seed * 40) & 255) << 16 |
                              std::uint32_t((y * 8) & 255) << 8 |
                              std::uint32_t(((x ^ y) * 4 + m.seed) & 255);
    // A zeroAlpha pixel keeps its colour under alpha 0, which leaves the mask alone to tell what
    // is transparent.
    if (m.bits == 24 || m.zeroAlpha) return (m.bits == 24 ? 0xFF000000u : 0u) | rgb;
    // Visible pixels get 255, 195, 135 or 75, never 0, so alpha 0 occurs exactly where the mask
    // bit is set.
    const std::uint32_t alpha =
        Transparent(m, x, y) ? 0 : 255 - std::uint32_t((x * y + m.seed) % 4) * 60;
    return alpha << 24 | rgb;
}

// Encodes the expected picture, not the stored pixels: a PNG carries no AND mask, so its
// transparency has to be in the alpha already.
QByteArray PngBytes(const Image& m) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Expected(m).save(&buffer, "PNG");
    return bytes;
}

// What an icon file's directory entry and a group resource's entry share: size, colours,
// planes, bits and the image's length; the image's place (an offset, an ID) follows.
void AddEntryHead(QByteArray& b, const Image& m, qsizetype imageBytes) {
    const int bits = m.png ? 32 : m.bits;
    // One byte per side, so 256 is written as 0. The colour count below wraps the same way: 2 and
    // 16 stand as they are, 256 becomes 0.
    b.append(char(m.width & 0xFF));
    b.append(char(m.height & 0xFF));
    b.append(char(bits <= 8 ? (1 << bits) & 0xFF : 0));
    b.append('\0');
    Add16(b, 1);
    Add16(b, std::uint32_t(bits));
    Add32(b, std::uint32_t(imageBytes));
}

// Entries here are 14 bytes, ending in a 16-bit ID, where an icon file's are 16 and end in a
// 32-bit offset. The images get firstId, firstId + 1 and so on.
QByteArray GroupResource(const std::vector<Image>& images, int firstId) {
    QByteArray b;
    Add16(b, 0);
    Add16(b, 1);
    Add16(b, std::uint32_t(images.size()));
    int id = firstId;
    for (const Image& m : images) {
        AddEntryHead(b, m, ImageBytes(m).size());
        Add16(b, std::uint32_t(id++));
    }
    return b;
}

} // namespace

QImage Expected(const Image& m) {
    QImage image(m.width, m.height, QImage::Format_ARGB32);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) {
            std::uint32_t p = Stored(m, x, y);
            // Below 32 bits, or with all alpha bytes 0, the mask decides and visible pixels become
            // opaque. Otherwise the stored alpha stands, and only the colour under alpha 0 is
            // cleared.
            if (m.bits != 32 || m.zeroAlpha)
                p = Transparent(m, x, y) ? 0 : (p | 0xFF000000u);
            else if ((p >> 24) == 0)
                p = 0;
            image.setPixel(x, y, p);
        }
    return image;
}

QByteArray ImageBytes(const Image& m) {
    if (m.png) return PngBytes(m);
    // Rows are padded to whole 32-bit units: 48 pixels of 1 bit need 6 bytes and take 8.
    const int xorStride = (m.width * m.bits + 31) / 32 * 4;
    const int andStride = (m.width + 31) / 32 * 4;
    QByteArray b;
    Add32(b, 40);
    Add32(b, std::uint32_t(m.width));
    // The header's height counts the colour rows and the mask rows together, so 32 is written as
    // 64.
    Add32(b, std::uint32_t(m.height * 2));
    Add16(b, 1);
    Add16(b, std::uint32_t(m.bits));
    Add32(b, 0);
    Add32(b, std::uint32_t((xorStride + andStride) * m.height));
    Add32(b, 0);
    Add32(b, 0);
    // Zero colours used means a full palette, so exactly 1 << bits entries must follow the header
    // at 8 bits or less.
    Add32(b, 0);
    Add32(b, 0);
    if (m.bits <= 8)
        for (int i = 0; i < (1 << m.bits); ++i)
            Add32(b, PaletteColour(m, i) & 0x00FFFFFFu);
    // DIB rows run from the bottom up, in the mask below as well.
    for (int y = m.height - 1; y >= 0; --y) {
        QByteArray row(xorStride, '\0');
        for (int x = 0; x < m.width; ++x) {
            const std::uint32_t p = Stored(m, x, y);
            if (m.bits <= 8) {
                const int bit = x * m.bits;
                // The leftmost pixel takes the highest bits. At 4 bits, x = 0 shifts by 4 and x =
                // 1 by 0, both in byte 0.
                row[bit / 8] = char(row[bit / 8] | (Index(m, x, y) << (8 - m.bits - bit % 8)));
            } else {
                // Low byte first gives blue, green, red and then alpha; 24 bits stop before the
                // alpha.
                const int bytes = m.bits / 8;
                for (int k = 0; k < bytes; ++k)
                    row[x * bytes + k] = char((p >> (8 * k)) & 0xFF);
            }
        }
        b += row;
    }
    for (int y = m.height - 1; y >= 0; --y) {
        QByteArray row(andStride, '\0');
        for (int x = 0; x < m.width; ++x)
            if (Transparent(m, x, y)) row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        b += row;
    }
    return b;
}

QByteArray IconFile(const std::vector<Image>& images, int type) {
    QByteArray b;
    Add16(b, 0);
    Add16(b, std::uint32_t(type));
    Add16(b, std::uint32_t(images.size()));
    // Image data starts after the 6-byte header and all the 16-byte entries, at 38 for two images;
    // each image then moves the offset on by its length.
    std::uint32_t offset = 6 + 16 * std::uint32_t(images.size());
    QByteArray data;
    for (const Image& m : images) {
        const QByteArray bytes = ImageBytes(m);
        AddEntryHead(b, m, bytes.size());
        Add32(b, offset);
        offset += std::uint32_t(bytes.size());
        data += bytes;
    }
    return b + data;
}

QByteArray NeProgram(const std::vector<std::vector<Image>>& groups) {
    // Resource offsets and lengths are 16-bit counts of 16-byte units, so the data can reach past
    // 64 KB.
    constexpr int kShift = 4;
    struct Resource {
        // The top bit, 0x8000, marks a type or ID as a number rather than the offset of a name.
        std::uint32_t type, id;
        QByteArray data;
    };
    std::vector<Resource> version{{0x8010, 0x8001, QByteArray(16, '\0')}};
    std::vector<Resource> icons, groupResources;
    // Runs on across the groups. GroupResource gets the value before the inner loop advances it,
    // so the IDs it lists are the ones that loop hands out.
    int iconId = 1;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // Group ids fall while the file order rises, so order by id would be the wrong one.
        groupResources.push_back(
            {0x800E, 0x8000u | std::uint32_t(100 - g), GroupResource(groups[g], iconId)});
        for (const Image& m : groups[g])
            icons.push_back({0x8003, 0x8000u | std::uint32_t(iconId++), ImageBytes(m)});
    }
    QByteArray file(0x80, '\0');
    file[0] = 'M';
    file[1] = 'Z';
    Put32(file, 0x3C, 0x40);
    QByteArray& b = file;
    b[0x40] = 'N';
    b[0x41] = 'E';
    b[0x42] = 5;
    Put16(b, 0x40 + 0x0C, 0x8000); // a library: no code, only resources
    // Counted from the NE header at 0x40, so it means 0x80, the present end of the file: the table
    // must be the next thing appended.
    Put16(b, 0x40 + 0x24, 0x40);   // resource table right after this header
    b[0x40 + 0x36] = 2;            // Windows
    Put16(b, 0x40 + 0x32, kShift);
    Put16(b, 0x40 + 0x3E, 0x030A);
    // The resource table; resource offsets are filled in once the data is placed.
    Add16(b, kShift);
    // Holds offsets into the file, which moves in memory as it grows, and pointers into the three
    // lists, which must not change from here on.
    std::vector<std::pair<qsizetype, const Resource*>> places;
    for (const auto* list : {&version, &icons, &groupResources}) {
        // Reads the first element, so no list may be empty: the groups must hold at least one
        // image between them.
        Add16(b, list->front().type);
        Add16(b, std::uint32_t(list->size()));
        Add32(b, 0);
        for (const Resource& r : *list) {
            const qsizetype slot = b.size();
            places.emplace_back(slot, &r);
            b.append(12, '\0');
            Put16(b, slot + 4, 0x1C30); // moveable, pure, discardable
            Put16(b, slot + 6, r.id);
        }
    }
    // A type of 0 ends the table.
    Add16(b, 0);
    b.append('\0'); // no resource names
    const qsizetype resident = b.size() - 0x40;
    b.append(char(7));
    b.append("FIXTURE");
    Add16(b, 0);
    b.append('\0');
    const qsizetype entries = b.size() - 0x40;
    b.append('\0');
    b.append('\0');
    Put16(b, 0x40 + 0x26, std::uint32_t(resident));
    Put16(b, 0x40 + 0x28, std::uint32_t(entries)); // no module references
    Put16(b, 0x40 + 0x2A, std::uint32_t(entries)); // no imported names
    Put16(b, 0x40 + 0x04, std::uint32_t(entries));
    Put16(b, 0x40 + 0x22, 0x40); // no segments
    // This offset counts from the start of the file, unlike the others, so 0x40 is not taken off.
    Put32(b, 0x40 + 0x2C, std::uint32_t(b.size()));
    for (auto& [slot, r] : places) {
        PadTo(b, 1 << kShift);
        Put16(b, slot, std::uint32_t(b.size() >> kShift));
        // Rounded up to whole units: 2216 bytes become 139 units, or 2224 bytes. A reader
        // therefore gets the padding too, and the last PadTo keeps the final resource's length
        // inside the file.
        Put16(b, slot + 2, std::uint32_t((r->data.size() + (1 << kShift) - 1) >> kShift));
        b += r->data;
    }
    PadTo(b, 1 << kShift);
    return file;
}

QByteArray PeProgram(const std::vector<std::vector<Image>>& groups, bool pe32plus) {
    constexpr std::uint32_t kSectionRva = 0x1000;
    // The resource tree: root, the icon and group type directories, one language directory
    // per resource, the data entries, then the data.
    std::vector<QByteArray> icons, groupData;
    int iconId = 1;
    for (const auto& g : groups) {
        groupData.push_back(GroupResource(g, iconId));
        for (const Image& m : g) {
            icons.push_back(ImageBytes(m));
            ++iconId;
        }
    }
    const auto directorySize = [](std::size_t n) { return std::uint32_t(16 + 8 * n); };
    // With three icons and two groups the icon directory is at 32, the group directory at 72, the
    // languages at 104, the data entries at 224 and the first data at 304.
    const std::uint32_t iconType = directorySize(2);
    const std::uint32_t groupType = iconType + directorySize(icons.size());
    std::uint32_t at = groupType + directorySize(groupData.size());
    const std::size_t count = icons.size() + groupData.size();
    const std::uint32_t languages = at;
    at += std::uint32_t(count) * directorySize(1);
    const std::uint32_t leaves = at;
    at += std::uint32_t(count) * 16;
    QByteArray s(qsizetype(at), '\0');
    const auto directory = [&](std::uint32_t offset, std::uint32_t n) { Put16(s, offset + 14, n); };
    directory(0, 2);
    Put32(s, 16, 3);
    // The high bit marks an offset to a further directory; without it, as in the language entries
    // below, the offset leads to a data entry. Both count from the start of the section.
    Put32(s, 20, 0x80000000u | iconType);
    Put32(s, 24, 14);
    Put32(s, 28, 0x80000000u | groupType);
    directory(iconType, std::uint32_t(icons.size()));
    directory(groupType, std::uint32_t(groupData.size()));
    for (std::size_t i = 0; i < count; ++i) {
        const bool isIcon = i < icons.size();
        const std::uint32_t typeDir = isIcon ? iconType : groupType;
        const std::size_t k = isIcon ? i : i - icons.size();
        const std::uint32_t language = languages + std::uint32_t(i) * directorySize(1);
        // IDs start at 1 in each type, which for icons matches the numbers GroupResource was given
        // above.
        Put32(s, typeDir + 16 + std::uint32_t(k) * 8, std::uint32_t(k + 1));
        Put32(s, typeDir + 20 + std::uint32_t(k) * 8, 0x80000000u | language);
        directory(language, 1);
        Put32(s, language + 16, 1033);
        Put32(s, language + 20, leaves + std::uint32_t(i) * 16);
        const QByteArray& data = isIcon ? icons[i] : groupData[k];
        PadTo(s, 4);
        // A data entry holds an address in the loaded image, not an offset in the section, hence
        // the added base. The padding must come first, as it moves the data's start.
        Put32(s, leaves + std::uint32_t(i) * 16, kSectionRva + std::uint32_t(s.size()));
        Put32(s, leaves + std::uint32_t(i) * 16 + 4, std::uint32_t(data.size()));
        s += data;
    }
    PadTo(s, 16);

    const std::uint32_t optionalSize = pe32plus ? 240 : 224;
    QByteArray b(0x40, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, 0x40);
    // The length is given because the signature contains zero bytes, where a plain C string would
    // end.
    b += QByteArray("PE\0\0", 4);
    Add16(b, pe32plus ? 0x8664 : 0x14C);
    Add16(b, 1);
    Add32(b, 0);
    Add32(b, 0);
    Add32(b, 0);
    Add16(b, optionalSize);
    Add16(b, pe32plus ? 0x2022 : 0x2102); // a DLL without relocations
    const qsizetype o = b.size();
    b.append(qsizetype(optionalSize), '\0');
    const std::uint32_t headers = 0x200;
    // Rounded up to whole pages: a section of 0x1234 bytes gives an image of 0x3000.
    const std::uint32_t imageSize =
        kSectionRva + (std::uint32_t(s.size()) + 0xFFF) / 0x1000 * 0x1000;
    Put16(b, o, pe32plus ? 0x20B : 0x10B);
    b[o + 2] = 2;
    Put32(b, o + 8, std::uint32_t(s.size()));
    // The image base is 8 bytes at 24 in PE32+ and 4 bytes at 28 in PE32; the fields from 32 to 68
    // lie alike in both.
    if (pe32plus) {
        Put32(b, o + 24, 0x10000000);
    } else {
        Put32(b, o + 28, 0x10000000);
    }
    Put32(b, o + 32, 0x1000);
    Put32(b, o + 36, 0x200);
    Put16(b, o + 40, 4);
    Put16(b, o + 48, 4);
    Put32(b, o + 56, imageSize);
    Put32(b, o + 60, headers);
    Put16(b, o + 68, 2);
    const qsizetype dirs = o + (pe32plus ? 112 : 96);
    Put32(b, dirs - 4, 16);
    // The resource directory is the third entry of 8 bytes, hence 16.
    Put32(b, dirs + 16, kSectionRva);
    Put32(b, dirs + 20, std::uint32_t(s.size()));
    QByteArray section(40, '\0');
    section.replace(0, 5, ".rsrc");
    Put32(section, 8, std::uint32_t(s.size()));
    Put32(section, 12, kSectionRva);
    Put32(section, 16, std::uint32_t(s.size()));
    Put32(section, 20, headers);
    Put32(section, 36, 0x40000040u);
    b += section;
    // Fills the headers up to 0x200, where the section header says the raw data begins.
    b.append(qsizetype(headers) - b.size(), '\0');
    return b + s;
}

// Every image has its own seed, so a test can tell which one was picked even between equal sizes
// and depths.
std::vector<Group> WindresGroups() {
    return {
        {"APPLE", {{32, 32, 1, 1}, {16, 16, 1, 2}}},
        // Two images equally far from 32 x 32 in the same depth: the first is taken, and
        // scaled down.
        {"ZEBRA", {{48, 48, 4, 3}, {16, 16, 4, 4}}},
        {"2", {{24, 24, 8, 5}, {32, 32, 4, 6}, {32, 32, 8, 7}}},
        {"5", {{32, 32, 8, 8}, {32, 32, 24, 9}}},
        {"9", {{16, 16, 32, 10}, {32, 32, 32, 11, true}, {48, 48, 32, 12}}},
    };
}

QByteArray ColumnsIconFile(QRgb colour, int opaqueColumns) {
    QByteArray dib;
    Add32(dib, 40);
    Add32(dib, 32);
    Add32(dib, 64); // the colour rows and the mask rows
    Add16(dib, 1);
    Add16(dib, 32);
    for (int i = 0; i < 6; ++i)
        Add32(dib, 0);
    // All rows are alike, so the bottom-up order needs no care here.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            Add32(dib, x < opaqueColumns ? (colour | 0xFF000000u) : 0u);
    for (int y = 0; y < 32; ++y)
        // Most significant bit first: column 0 is the top bit of byte 0.
        for (int byte = 0; byte < 4; ++byte) {
            // With 10 opaque columns the four bytes are 00, 3F, FF and FF.
            unsigned bits = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (byte * 8 + bit >= opaqueColumns) bits |= 0x80u >> bit;
            dib.append(char(bits));
        }
    QByteArray ico;
    Add16(ico, 0);
    Add16(ico, 1);
    Add16(ico, 1);
    ico.append(char(32)).append(char(32)).append(char(0)).append(char(0));
    Add16(ico, 1);
    Add16(ico, 32);
    Add32(ico, std::uint32_t(dib.size()));
    Add32(ico, 22);
    return ico + dib;
}

QImage Normalized(const QImage& image) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        // The non-const scanLine detaches the pixels, so the caller's image stays unchanged even
        // when it was ARGB32 already and the conversion shared its data.
        auto* line = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] >> 24) == 0) line[x] = 0;
    }
    return out;
}

} // namespace fixtures

/*
 * Turns the bytes of one icon image into ARGB pixels in two passes. The header fields are checked
 * first; the offsets of palette, colour rows and mask rows are then worked out from them and
 * compared with the size of the data, so the pixel loops index without checks of their own. The
 * first pass fills in the colours. The second applies the mask, and is skipped when a 32-bit image
 * has a nonzero alpha byte.
 */
#include "platform/icons/dib.h"

namespace orva::icons {
namespace {

// Does not check bounds: the caller makes sure that at + 3 lies inside b.
std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

std::uint32_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8;
}

// Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, so (72 + 31) / 32 * 4 =
// 12 bytes.
std::size_t Stride(int width, int bits) {
    return (std::size_t(width) * bits + 31) / 32 * 4;
}

} // namespace

std::optional<Argb> DecodeIconDib(std::span<const std::uint8_t> data) {
    if (data.size() < 40) return std::nullopt;
    const std::uint32_t headerSize = Le32(data, 0);
    const auto width = std::int32_t(Le32(data, 4));
    const auto doubleHeight = std::int32_t(Le32(data, 8));
    const std::uint32_t planes = Le16(data, 12);
    const std::uint32_t bits = Le16(data, 14);
    const std::uint32_t compression = Le32(data, 16);
    const std::uint32_t colorsUsed = Le32(data, 32);
    // The height counts the XOR and the AND bitmap together; a top-down (negative) height
    // is no icon.
    if (headerSize < 40 || headerSize > data.size() || planes != 1 || compression != 0 ||
        width <= 0 || width > kMaxImageSide || doubleHeight <= 0 || doubleHeight % 2 != 0 ||
        doubleHeight / 2 > kMaxImageSide)
        return std::nullopt;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
    const int height = doubleHeight / 2;

    std::size_t paletteSize = 0;
    if (bits <= 8) {
        paletteSize = std::size_t(1) << bits;
        // A count of 0, or one above what the depth can index, means the full table. At 4 bits, 0
        // or 20 gives 16 entries; 10 gives 10, and the colour rows then start 24 bytes earlier.
        if (colorsUsed != 0 && colorsUsed < paletteSize) paletteSize = colorsUsed;
    }
    const std::size_t paletteAt = headerSize;
    const std::size_t xorAt = paletteAt + paletteSize * 4;
    const std::size_t xorStride = Stride(width, int(bits));
    const std::size_t andAt = xorAt + xorStride * std::size_t(height);
    const std::size_t andStride = Stride(width, 1);
    const std::size_t end = andAt + andStride * std::size_t(height);
    // A 32-bit image with real alpha does not need its mask; some writers leave it out.
    const bool hasMask = end <= data.size();
    // andAt is where the colour rows end, so past this check the palette and those rows lie inside
    // data.
    if (andAt > data.size() || (!hasMask && bits != 32)) return std::nullopt;

    Argb out;
    out.width = width;
    out.height = height;
    out.pixels.assign(std::size_t(width) * std::size_t(height), 0);
    bool anyAlpha = false;
    for (int y = 0; y < height; ++y) {
        const std::size_t row = xorAt + xorStride * std::size_t(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            std::uint32_t argb = 0;
            if (bits <= 8) {
                const std::size_t bit = std::size_t(x) * bits;
                const unsigned byte = data[row + bit / 8];
                // The leftmost pixel sits in the high bits: at 4 bits, x = 0 shifts by 4, while x
                // = 1 gives bit 4 and a shift of 8 - 4 - 4 = 0, the low nibble.
                const unsigned index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // An index beyond a shortened palette shows black, as Windows draws it.
                if (index < paletteSize)
                    argb = 0xFF000000u |
                           (Le32(data, paletteAt + std::size_t(index) * 4) & 0x00FFFFFFu);
                else
                    argb = 0xFF000000u;
            } else if (bits == 24) {
                const std::size_t at = row + std::size_t(x) * 3;
                argb = 0xFF000000u | std::uint32_t(data[at + 2]) << 16 |
                       std::uint32_t(data[at + 1]) << 8 | data[at];
            } else {
                argb = Le32(data, row + std::size_t(x) * 4);
                anyAlpha = anyAlpha || (argb >> 24) != 0;
            }
            out.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = argb;
        }
    }
    if (bits == 32 && anyAlpha) return out;
    // Reached without a mask only by a 32-bit image whose alpha bytes are all 0: nothing tells
    // which pixels show, so it is refused.
    if (!hasMask) return std::nullopt;
    for (int y = 0; y < height; ++y) {
        const std::size_t row = andAt + andStride * std::size_t(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            std::uint32_t& p = out.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            // The top bit is the leftmost pixel: x = 10 reads bit 5 of the row's second byte.
            const bool transparent = (data[row + std::size_t(x) / 8] >> (7 - x % 8)) & 1;
            // Where the mask is clear the XOR colour shows fully, whatever its alpha byte.
            p = transparent ? 0 : (p | 0xFF000000u);
        }
    }
    return out;
}

} // namespace orva::icons

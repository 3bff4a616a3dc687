// Decoding the device-independent bitmap of one icon image: an information header, a palette
// for 1, 4 and 8 bits, the XOR (colour) bitmap and the 1-bit AND (transparency) mask, rows
// stored bottom-up. Qt's own icon reader misses two things that icons rely on: the AND mask
// of a 24-bit image, and a 32-bit image whose alpha bytes are all 0, where the mask decides.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orva::icons {

// Pictures wider or taller than this are refused: icons stop at 256 x 256.
inline constexpr int kMaxImageSide = 256;

struct Argb {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // 0xAARRGGBB, not premultiplied, top row first
};

// Nothing for anything but an uncompressed 1, 4, 8, 24 or 32-bit icon DIB that fits its bytes.
std::optional<Argb> DecodeIconDib(std::span<const std::uint8_t> data);

} // namespace orva::icons

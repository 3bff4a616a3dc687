// Finding the icons inside Windows program files (PE32, PE32+, 16-bit NE) and icon files,
// from their bytes alone. Nothing here decodes a picture: it hands out the bytes of one icon
// image, checked to lie inside the file. Every offset read from the file is bounds-checked,
// so no input, however malformed, makes it read outside the span it was given.
#pragma once

#include "platform/files/filesystem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orva::icons {

using Bytes = std::span<const std::uint8_t>;

// Larger files are refused unread: no icon-bearing program we could show is that big.
inline constexpr std::size_t kMaxFileSize = 64u << 20;

enum class FileKind {
    Pe,       // "MZ", and the header offset at 0x3C points to "PE\0\0"
    Ne,       // "MZ", and the header offset points to "NE"
    IconFile, // reserved 0, type 1, count above 0
    Other,    // anything else, cursor files and DOS programs included
};

FileKind KindOf(Bytes file);

// One image of an icon as its directory describes it (a width or height of 0 already read
// as 256), and its bytes: a DIB (information header, palette, XOR and AND bitmaps) or a PNG.
struct IconImage {
    int width = 0;
    int height = 0;
    int depth = 0; // bits per pixel; 0 when the directory does not say
    Bytes data;
};

// The images of icon number `index`: the index-th icon group of a program in the order the
// file stores them (first language of each), or the images of an icon file (index 0 only).
// Nothing when there is no such icon or its directory is malformed.
std::optional<std::vector<IconImage>> IconImages(Bytes file, int index);

// A file read only where the parsing above looks: its bytes are a span of the file's size, of
// which the pages the parser checks before reading (the headers, the resource directory, the
// chosen icon's group and images) are read from the file when first checked, on this thread.
// A big program gives its icon without being read whole; each LazyFile reads afresh.
class LazyFile {
public:
    LazyFile() = default;
    ~LazyFile();
    LazyFile(const LazyFile&) = delete;
    LazyFile& operator=(const LazyFile&) = delete;

    // False when the file cannot be opened or is larger than kMaxFileSize. It is read through
    // fs, which must outlive it.
    bool Open(files::FileSystem& fs, const std::string& path);
    Bytes bytes() const { return {data_, size_}; }
    // Whether a read failed: what was parsed then may rest on bytes never read.
    bool failed() const { return failed_; }

    // Reads what is missing of [at, at + length) (a range inside bytes()).
    void Load(const std::uint8_t* at, std::size_t length);

private:
    files::FileSystem* fs_ = nullptr;
    int fd_ = -1;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
    std::vector<bool> loaded_; // per page
    bool failed_ = false;
};

// The image nearest 32 x 32 (smallest difference of width plus height), then the colour depth
// nearest 32 bits; the first on a tie. `images` must not be empty.
std::size_t NearestTo32(const std::vector<IconImage>& images);

} // namespace orva::icons

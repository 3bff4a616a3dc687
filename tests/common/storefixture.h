// Store fixtures for tests and benchmarks: the store's title, group and item files, written
// byte for byte as the programs write them, on the POSIX file system. Needs orva_store only, no
// Qt; plain files are in testfiles.h, item glyphs in storeglyph.h.
#pragma once

#include "platform/files/plainfile.h"
#include "store/paths.h"
#include "store/records.h"
#include "store/storeops.h"

#include <cstdint>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orva::test {

// A file of the store made anew with these bytes (a fixture that cannot be written is no
// fixture: it throws).
inline void writeStoreFile(const std::string& path, const void* data, std::size_t size) {
    files::FileSystem& fs = files::PosixFileSystem();
    const files::FsResult<int> fd =
        fs.Open(files::kCwd, path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (!fd) throw std::runtime_error("cannot make " + path);
    const files::FsStatus written = files::WriteAll(fs, *fd, data, size);
    (void)fs.Close(*fd);
    if (!written) throw std::runtime_error("cannot write " + path);
}

// A directory and its missing parents.
inline void makeDirs(const std::string& dir) {
    if (!store::ForceDirectories(files::PosixFileSystem(), dir))
        throw std::runtime_error("cannot make " + dir);
}

// A Str255 record file: the title file or a group file.
inline void writeStr255File(const std::string& path, std::string_view text) {
    store::Str255 s;
    s.assign(text);
    writeStoreFile(path, &s, sizeof s);
}

// What an item record holds that tests set; the rest stays zero.
// Every member has an initializer, so a designated initializer may leave any out.
struct Item {
    std::string description{};
    std::string commandLine{};
    std::string workingDir{};
    std::int16_t runMinimized = 0;
    std::uint8_t reserved3 = 0x20; // what the editor writes there
    double dateStamp = 0;          // day number, 0 = no date yet
    std::string iconFile{};        // where the glyph was taken from
    std::int16_t iconIndex = 0;
};

inline store::ItemRecord itemRecord(const Item& item) {
    store::ItemRecord rec;
    rec.Description.assign(item.description);
    rec.CommandLine.assign(item.commandLine);
    rec.WorkingDir.assign(item.workingDir);
    rec.RunMinimized = item.runMinimized;
    rec.Reserved3 = item.reserved3;
    rec.DateStamp = item.dateStamp;
    rec.IconFile.assign(item.iconFile);
    rec.IconIndex = item.iconIndex;
    return rec;
}

inline void writeItemFile(const std::string& path, const Item& item) {
    const store::ItemRecord rec = itemRecord(item);
    writeStoreFile(path, &rec, sizeof rec);
}

// A group directory under root with its group file; returns the directory.
inline std::string makeGroup(const std::string& root, const std::string& id,
                             const std::string& description) {
    std::string dir = store::GroupDir(root, id);
    makeDirs(dir);
    writeStr255File(store::GroupFile(dir), description);
    return dir;
}

// An item directory in a group with its item file and no glyph; returns the directory.
inline std::string makeItemWithoutGlyph(const std::string& groupDir, const std::string& id,
                                        const Item& item) {
    std::string dir = store::ItemDir(groupDir, id);
    makeDirs(dir);
    writeItemFile(store::ItemFile(dir), item);
    return dir;
}

} // namespace orva::test

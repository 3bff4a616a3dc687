// Store fixtures for tests and benchmarks: the store's title, group and item files, written
// with the store's own operations (so a fixture is byte for byte what the programs write).
// Needs orva_store only, no Qt; plain files are in testfiles.h, item glyphs in storeglyph.h.
#pragma once

#include "store/paths.h"
#include "store/records.h"
#include "store/storeops.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace orva::test {

// A Str255 record file: the title file or a group file.
inline void writeStr255File(const std::string& path, std::string_view text) {
    store::Str255 s;
    s.assign(text);
    store::RecordWrite(path, &s, sizeof s, store::WriteMode::Replace);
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
    store::RecordWrite(path, &rec, sizeof rec, store::WriteMode::Replace);
}

// A group directory under root with its group file; returns the directory.
inline std::string makeGroup(const std::string& root, const std::string& id,
                             const std::string& description) {
    std::string dir = store::GroupDir(root, id);
    store::ForceDirectories(dir);
    writeStr255File(store::GroupFile(dir), description);
    return dir;
}

// An item directory in a group with its item file and no glyph; returns the directory.
inline std::string makeItemWithoutGlyph(const std::string& groupDir, const std::string& id,
                                        const Item& item) {
    std::string dir = store::ItemDir(groupDir, id);
    store::ForceDirectories(dir);
    writeItemFile(store::ItemFile(dir), item);
    return dir;
}

} // namespace orva::test

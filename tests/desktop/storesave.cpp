// An editor's session of saves without its window, for the package test to run as another
// user: the start's recovery of interrupted saves and its title file, a group saved, an item
// saved with its glyph, and the title written at the close, each through the store's face on the
// POSIX file system, as the editor makes them.
//   orva-store-save ROOT GROUP ITEM DESCRIPTION GLYPH-FILE
// Prints "saved" and ends with status 0, or prints the step and the error box's text and ends
// with status 1 at the first step that fails.
#include "platform/base/errors.h"
#include "platform/files/filesystem.h"
#include "store/menu.h"
#include "store/records.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fputs("usage: orva-store-save ROOT GROUP ITEM DESCRIPTION GLYPH-FILE\n", stderr);
        return 2;
    }
    std::string root = argv[1];
    if (!root.ends_with('/')) root += '/';
    const std::string group = argv[2], item = argv[3];
    std::ifstream in(argv[5], std::ios::binary);
    const std::string glyph((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* step = "the start";
    try {
        namespace store = orva::store;
        store::Menu menu(root, orva::files::PosixFileSystem());
        // The editor's start: one listing of the root, which finishes or undoes what a save
        // stopped half-way left.
        if (const std::optional<store::Failure> failed =
                menu.StartEditor([](std::string_view) {}).listFailure)
            failed->Raise();
        std::optional<store::Str255> title = menu.ReadTitle();
        if (!title) {
            menu.MakeEmptyTitle();
            title = store::Str255{};
        }
        store::Str255 description;
        description.assign(argv[4]);
        step = "the group's save";
        if (!menu.SaveGroup(group, description, [](bool) {}))
            throw std::runtime_error("nothing saved");
        store::ItemRecord record{};
        record.DateStamp = store::DateStampToday();
        record.Description = description;
        record.CommandLine.assign("xterm");
        step = "the item's save";
        if (!menu.SaveItem(group, item, record, glyph, [](bool) {}))
            throw std::runtime_error("nothing saved");
        step = "the close";
        menu.WriteTitle(*title);
    } catch (const std::exception& e) {
        std::printf("%s: %s.\n", step, e.what());
        return 1;
    }
    std::puts("saved");
    return 0;
}

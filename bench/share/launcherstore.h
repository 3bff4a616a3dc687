// The launcher's store of the share benchmarks: 10 groups of 10 items, each with its glyph, and a
// title file, made with the tests' store writers; the benchmark's orvalin is copied in beside
// them when the program is to run from the share. Needs Qt Gui (the glyphs' bitmaps).
#pragma once

#include "store/paths.h"
#include "tests/common/storeglyph.h"

#include <QImage>

#include <filesystem>
#include <string>

namespace orva::bench {

inline void MakeLauncherStore(const std::filesystem::path& dir, const std::string& launcher) {
    std::filesystem::create_directories(dir);
    const std::string root = dir.string() + "/";
    test::writeStr255File(store::TitleFile(root), "Menu");
    QImage glyph(32, 32, QImage::Format_RGB32);
    glyph.fill(Qt::white);
    for (int g = 0; g < 10; ++g) {
        const std::string group =
            test::makeGroup(root, "GROUP" + std::to_string(g), "Group " + std::to_string(g));
        for (int i = 0; i < 10; ++i)
            test::makeItem(group, "ITEM" + std::to_string(i),
                           {.description = "Program " + std::to_string(i), .commandLine = "true"},
                           true, glyph);
    }
    if (!launcher.empty()) std::filesystem::copy_file(launcher, dir / "orvalin");
}

} // namespace orva::bench

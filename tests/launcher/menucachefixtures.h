// Last known menus for the cache's tests and the fuzzer's seeds: a menu of any number of tabs and
// items, every text, record and glyph telling which tab and item it belongs to, so that a byte in
// the wrong place shows.
#pragma once

#include "launcher/menucache.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace orva::test {

inline store::ItemRecord CacheFixtureRecord(int tab, int item, char salt) {
    store::ItemRecord rec;
    const std::string tag = std::to_string(tab) + "." + std::to_string(item) + salt;
    rec.DateStamp = 738000 + tab * 10 + item;
    rec.IconFile.assign("/usr/bin/prog" + tag);
    rec.IconIndex = static_cast<std::int16_t>(item);
    rec.Description.assign("Program " + tag);
    rec.CommandLine.assign("prog" + tag + " --flag");
    rec.WorkingDir.assign("/home/work " + tag);
    rec.RunMinimized = static_cast<std::int16_t>(item % 2);
    return rec;
}

// glyphBytes bytes of every value (NULs too), different for each item.
inline std::string CacheFixtureGlyph(int tab, int item, char salt, std::size_t glyphBytes) {
    std::string g(glyphBytes, '\0');
    for (std::size_t i = 0; i < g.size(); ++i)
        g[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(tab * 31 + item * 3 + salt)) &
                                 0xFF);
    if (g.size() >= 2) g.replace(0, 2, "BM");
    return g;
}

// tabs tabs "G<n>.GRP", the first pages of them read, each with items items and their glyphs.
inline orvalin::LastKnownMenu CacheFixtureMenu(const std::string& storePath, int tabs, int pages,
                                               int items, std::size_t glyphBytes, char salt = 'a') {
    using namespace std::chrono;
    orvalin::LastKnownMenu menu;
    menu.storePath = storePath;
    menu.readAt = sys_seconds{seconds{1700000000 + salt}};
    menu.title.assign(std::string("Menu ") + salt);
    for (int t = 0; t < tabs; ++t) {
        orvalin::CachedTab& tab = menu.tabs.emplace_back();
        tab.name = std::string("G").append(std::to_string(t)).append(".GRP");
        tab.description.assign("Group " + std::to_string(t) + salt);
        if (t >= pages) continue;
        tab.page.emplace();
        tab.page->readAt = menu.readAt + seconds{60 * t};
        for (int i = 0; i < items; ++i)
            tab.page->items.push_back(
                {CacheFixtureRecord(t, i, salt), CacheFixtureGlyph(t, i, salt, glyphBytes)});
    }
    return menu;
}

} // namespace orva::test

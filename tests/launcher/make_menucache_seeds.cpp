// Writes the seed corpus of fuzz_menucache into DIR: small files of the last known menu, one of
// each shape (no tab; tabs without pages; pages of buttons, one cut at a glyph that could not be
// read; an empty page). test_menucache checks that the committed seeds still decode.
//
//   make_menucache_seeds fuzz/menucache/corpus
#include "launcher/menucache.h"
#include "tests/launcher/menucachefixtures.h"

#include <cstdio>
#include <string>

namespace {

bool put(const std::string& dir, const char* name, const orvalin::LastKnownMenu& menu) {
    const orva::files::FsResult<std::string> bytes = orvalin::EncodeMenuCache(menu);
    if (!bytes) return false;
    const std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size();
    return std::fclose(f) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_menucache_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    using orva::test::CacheFixtureMenu;
    orvalin::LastKnownMenu bare;
    bare.storePath = "/mnt/orva/";
    orvalin::LastKnownMenu cut = CacheFixtureMenu("/mnt/orva/", 2, 2, 2, 6);
    cut.tabs[1].page->items.back().glyph.reset();
    orvalin::LastKnownMenu empty = CacheFixtureMenu("/srv/menu", 1, 1, 0, 0);
    const bool ok = put(dir, "no-tab", bare) &&
                    put(dir, "tabs-only", CacheFixtureMenu("/mnt/orva/", 10, 0, 0, 0)) &&
                    put(dir, "one-page", CacheFixtureMenu("/mnt/orva/", 2, 1, 2, 8)) &&
                    put(dir, "glyph-unread", cut) && put(dir, "empty-page", empty);
    if (!ok) std::fprintf(stderr, "make_menucache_seeds: cannot write into %s\n", dir.c_str());
    return ok ? 0 : 1;
}

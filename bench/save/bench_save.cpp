// What one save costs, on a store of one group of 10 items (item files and glyphs, a title):
//
// 1. In process, through the counting file system of the tests (tests/common/faultfs.h): the
//    calls of one save of an existing item, of a new item, of a group and of the title, by kind.
// 2. Through the FUSE layer orva-testfs (tests/common), once without the kernel's name and
//    attribute cache and once with a cache of 1 s: the operations the file server answers for
//    each save, by kind, with the targets:
//
//      an existing item's save, no cache     <= 40 operations
//      a new item's save, no cache           <= 50 operations
//
// Each figure is the median of 5 saves. The run ends with status 1 when a target is missed, and
// skips the second part (status 0, with the reason) where FUSE is not available.
#include "store/menu.h"
#include "tests/common/faultfs.h"
#include "tests/common/storefixture.h"
#include "tests/common/testfs.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

namespace files = orva::files;
namespace store = orva::store;

constexpr int kRuns = 5;
constexpr int kExistingTarget = 40;
constexpr int kNewTarget = 50;
bool g_allMet = true;

// A glyph's bytes: a bitmap file of the usual size (a 32 x 32 picture at 24 bits).
std::string glyphBytes(char fill) {
    std::string bytes = "BM";
    bytes.resize(3126, fill);
    return bytes;
}

void makeStore(const std::string& root) {
    orva::test::writeStr255File(store::TitleFile(root), "Menu");
    const std::string group = orva::test::makeGroup(root, "TOOLS", "Tools");
    for (int i = 0; i < 10; ++i) {
        const std::string dir = orva::test::makeItemWithoutGlyph(
            group, "ITEM" + std::to_string(i), {.description = "Program", .commandLine = "true"});
        const std::string glyph = glyphBytes('g');
        orva::test::writeStoreFile(store::ItemGlyph(dir), glyph.data(), glyph.size());
    }
}

// The four saves, each a step on the menu; n numbers the run (a new item is new each time).
struct Save {
    const char* name;
    std::function<void(store::Menu&, int n)> run;
};

const std::vector<Save>& saves() {
    static const std::vector<Save> all = {
        {"existing item",
         [](store::Menu& menu, int n) {
             const store::ItemRecord rec =
                 orva::test::itemRecord({.description = "Saved " + std::to_string(n)});
             menu.SaveItem("TOOLS", "ITEM1", rec, glyphBytes(char('a' + n)), {});
         }},
        {"new item",
         [](store::Menu& menu, int n) {
             const store::ItemRecord rec = orva::test::itemRecord({.description = "New"});
             menu.SaveItem("TOOLS", "NEW" + std::to_string(n), rec, glyphBytes('n'), {});
         }},
        {"group",
         [](store::Menu& menu, int n) {
             store::Str255 description;
             description.assign("Tools " + std::to_string(n));
             menu.SaveGroup("TOOLS", description, {});
         }},
        {"title",
         [](store::Menu& menu, int n) {
             store::Str255 title;
             title.assign("Menu " + std::to_string(n));
             menu.WriteTitle(title);
         }},
    };
    return all;
}

int median(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The calls of one save, counted in process.
void countCalls(const std::string& root) {
    std::printf("file-system calls of one save (in process, local disk):\n");
    for (const Save& save : saves()) {
        std::vector<int> totals;
        std::map<std::string, int> kinds;
        for (int n = 0; n < kRuns; ++n) {
            orva::test::FaultFs counting;
            store::Menu menu(root, counting);
            // As the editor's start leaves it: the root listed, what was interrupted settled.
            (void)menu.StartEditor([](std::string_view) {});
            counting.ResetCounts();
            save.run(menu, n);
            totals.push_back(counting.Calls());
            if (n == 0 && qEnvironmentVariableIsSet("ORVA_BENCH_LOG"))
                for (const std::string& call : counting.Log())
                    std::printf("    %s\n", call.c_str());
            if (n == 0)
                for (int k = 0; k < files::kFsOpCount; ++k)
                    if (const int c = counting.Count(files::FsOp(k)))
                        kinds[files::FsOpName(files::FsOp(k))] = c;
        }
        std::string byKind;
        for (const auto& [kind, c] : kinds) {
            byKind.append(" ").append(std::to_string(c)).append(" ").append(kind);
        }
        std::printf("  %-14s %3d calls:%s\n", save.name, median(totals), byKind.c_str());
    }
}

// The operations the file server answers for one save, through the FUSE layer.
void countOperations(const QString& source, double cacheSeconds, int firstRun) {
    orva::test::TestFs share(source, {.cacheSeconds = cacheSeconds});
    if (!share.isMounted()) {
        std::printf("  cannot mount: %s\n", qPrintable(share.errorString()));
        g_allMet = false;
        return;
    }
    std::printf("operations the file server answers for one save (--cache-s %g):\n", cacheSeconds);
    store::Menu menu(share.mountPoint().toStdString() + "/", files::PosixFileSystem());
    (void)menu.StartEditor([](std::string_view) {});
    for (const Save& save : saves()) {
        std::vector<int> totals;
        QString kinds;
        for (int n = 0; n < kRuns; ++n) {
            share.resetCounts();
            save.run(menu, firstRun + n);
            const orva::test::TestFs::Counts counts = share.counts();
            totals.push_back(int(counts.total()));
            if (n == 0) kinds = counts.toString();
        }
        const int ops = median(totals);
        int target = 0;
        if (cacheSeconds == 0 && std::string(save.name) == "existing item")
            target = kExistingTarget;
        if (cacheSeconds == 0 && std::string(save.name) == "new item") target = kNewTarget;
        const bool met = target == 0 || ops <= target;
        g_allMet = g_allMet && met;
        std::printf("  %-14s %3d operations%s (%s)\n", save.name, ops,
                    target ? (met ? qPrintable(QStringLiteral(", target <= %1").arg(target))
                                  : qPrintable(QStringLiteral(", MISSED <= %1").arg(target)))
                           : "",
                    qPrintable(kinds.mid(kinds.indexOf(u':') + 2)));
    }
}

} // namespace

int main(int argc, char** argv) try {
    QCoreApplication app(argc, argv);
    QTemporaryDir local, served;
    makeStore(local.path().toStdString() + "/");
    countCalls(local.path().toStdString() + "/");
    if (const QString why = orva::test::TestFs::unavailableReason(); !why.isEmpty()) {
        std::printf("skipped the file server: %s\n", qPrintable(why));
        return g_allMet ? 0 : 1;
    }
    makeStore(served.path().toStdString() + "/");
    countOperations(served.path(), 0, 100);
    countOperations(served.path(), 1, 200);
    std::printf("%s\n", g_allMet ? "every target met" : "a target was missed");
    return g_allMet ? 0 : 1;
} catch (const std::exception& e) {
    std::printf("cannot measure: %s\n", e.what());
    return 1;
}

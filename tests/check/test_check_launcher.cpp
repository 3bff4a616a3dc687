// The check against the launcher itself: for each store, what the check's findings say the
// launcher leaves unshown is taken away from the store's groups and items, and what remains
// must be what the real launcher form shows on the same store: its tabs, in order, and the
// buttons of each tab's page (the first as the start builds it, the others as a click on
// their tab builds them), or its first-use line. Stores with a read that fails are served
// through the test file layer (skipped where FUSE is missing).
#include "editor/menucheck.h"
#include "tests/check/checkfixture.h"
#include "tests/common/testfs.h"
#include "tests/faults/faultcase.h"
#include "tests/launcher/launcherfixture.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

using namespace orvalin::test;
using orva::test::TestFs;
using orvadex::CheckCode;
namespace store = orva::store;

namespace {

using Setup = std::function<void(const std::string& root)>;

std::string idOf(const std::string& name) {
    return name.substr(0, name.find('.'));
}

// Items I00 .. I(n-1) in group, each described by its ID, the first with this picture ("" for
// none, "good" for a bitmap).
void itemsIn(const std::string& root, const char* group, int n, const QByteArray& first = "good") {
    const std::string dir = store::GroupDir(root, group);
    for (int i = 0; i < n; ++i) {
        const std::string id = QString::asprintf("I%02d", i).toStdString();
        makeItem(dir, id, {.description = id, .commandLine = "true"});
    }
    const std::string glyph = store::ItemGlyph(store::ItemDir(dir, "I00"));
    if (first.isEmpty()) QVERIFY(QFile::remove(QString::fromStdString(glyph)));
    if (first != "good" && !first.isEmpty()) QVERIFY(writeFile(glyph, first));
}

// What the findings say the launcher shows: the groups that get a tab, each with the
// descriptions of the items that get a button.
struct Shown {
    QStringList tabs; // group IDs
    QList<QStringList> pages;
    bool firstUseLine = false;
};

bool hides(const orvadex::Finding& f) {
    switch (f.code) {
    case CheckCode::NoGroupFile:
    case CheckCode::NoItems:
    case CheckCode::PastTenGroups:
    case CheckCode::AfterUnreadableTitle:
    case CheckCode::NoItemFile:
    case CheckCode::ItemUnreadable:
    case CheckCode::PastTenPrograms:
    case CheckCode::AfterFailedItem:
    // A page build stops at these, the failing item's button undressed.
    case CheckCode::NoGlyph:
    case CheckCode::GlyphUnreadable:
    case CheckCode::NotABitmap:
    case CheckCode::ReadFailed:
        return true;
    case CheckCode::AfterUnreadableGroup: // the first tab keeps its tab, without buttons
        return f.text.rfind("not shown", 0) == 0;
    default:
        return false;
    }
}

Shown shownByFindings(const std::string& root, const orvadex::CheckReport& report) {
    std::set<std::pair<std::string, std::string>> hidden; // (group, item); item "" the group
    std::set<std::string> noButtons;
    Shown shown;
    for (const orvadex::Finding& f : report.findings) {
        if (hides(f)) hidden.insert({f.group, f.item});
        if (f.code == CheckCode::AfterUnreadableGroup && !hides(f)) noButtons.insert(f.group);
        shown.firstUseLine = shown.firstUseLine || f.code == CheckCode::NoShownGroup;
    }
    // The store read as it stands, beneath any fault.
    orva::files::FileSystem& posix = orva::files::PosixFileSystem();
    const store::Menu menu(root, posix);
    // The launcher's order of the groups: by the name rule (the fixtures' names have one dot).
    std::vector<std::string> groups = *store::SubdirectoryList(posix, store::GroupPattern(root));
    std::sort(groups.begin(), groups.end(), orva::base::StoreNameBefore);
    for (const std::string& group : groups) {
        if (hidden.count({group, {}})) continue;
        shown.tabs << QString::fromStdString(group);
        QStringList page;
        const std::string dir = store::GroupDir(root, group);
        for (const QString& item : buttonOrder(dir)) {
            const std::string id = item.toStdString();
            if (noButtons.count(group) || hidden.count({group, id})) continue;
            const store::ItemRecord rec = menu.ReadItem(group, id).value();
            page << QString::fromStdString(std::string(rec.Description.text()));
        }
        shown.pages << page;
    }
    return shown;
}

// The descriptions on the page the launcher built last: the slots it filled, less the one it
// stopped at.
QStringList launcherPage(const orvalin::TForm1& f) {
    QStringList page;
    for (int n = 1; n <= f.ButtonCount(); ++n)
        if (f.Slot(n).Description.length != 0)
            page << QString::fromStdString(std::string(f.Slot(n).Description.text()));
    return page;
}

} // namespace

Q_DECLARE_METATYPE(Setup)

class TestCheckLauncher : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sameAsTheLauncher_data();
    void sameAsTheLauncher();
};

void TestCheckLauncher::sameAsTheLauncher_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("fault"); // ops|glob|error, through the test file layer; "" none

    QTest::newRow("clean store") << Setup([](const std::string&) {}) << "";
    QTest::newRow("no group at all") << Setup([](const std::string& root) {
        orva::files::FileSystem& posix = orva::files::PosixFileSystem();
        QVERIFY(store::RecursiveDelete(posix, store::GroupDir(root, "APPS")).ok());
        QVERIFY(store::RecursiveDelete(posix, store::GroupDir(root, "TOOLS")).ok());
    }) << "";
    QTest::newRow("groups without a group file or an item") << Setup([](const std::string& root) {
        QVERIFY(QDir().mkpath(QString::fromStdString(root) + "A0.GRP/X.ITM"));
        makeGroup(root, "EMPTY", "Empty");
    }) << "";
    QTest::newRow("plain files named *.ITM, an item without its item file")
        << Setup([](const std::string& root) {
               QVERIFY(writeFile(makeGroup(root, "LOOSE", "Loose") + "/X.ITM"));
               QVERIFY(QDir().mkpath(
                   QString::fromStdString(store::ItemDir(store::GroupDir(root, "APPS"), "A0"))));
           })
        << "";
    QTest::newRow("eleven groups, twelve items") << Setup([](const std::string& root) {
        for (int g = 1; g <= 9; ++g)
            itemsIn(root, makeGroup(root, QString::asprintf("G%d", g).toStdString(), "G").c_str(),
                    1);
        itemsIn(root, "APPS", 12);
    }) << "";
    QTest::newRow("a picture that is not a bitmap, first and later")
        << Setup([](const std::string& root) {
               itemsIn(root, "APPS", 3, "not a picture");
               itemsIn(root, "TOOLS", 4);
               QVERIFY(writeFile(
                   store::ItemGlyph(store::ItemDir(store::GroupDir(root, "TOOLS"), "I02")),
                   "not a picture"));
           })
        << "";
    QTest::newRow("a missing picture before the tenth item")
        << Setup([](const std::string& root) { itemsIn(root, "APPS", 12, {}); }) << "";

    // Served through the test file layer.
    const Setup more = [](const std::string& root) {
        itemsIn(root, "APPS", 2);
        itemsIn(root, "TOOLS", 2);
        makeItem(makeGroup(root, "ZED", "Zed"), "Z", {.description = "Z", .commandLine = "true"});
    };
    QTest::newRow("a group file that cannot be read") << more << "read|TOOLS.GRP/ORVALIN.GRP|EIO";
    QTest::newRow("the first group file") << more << "read|APPS.GRP/ORVALIN.GRP|EIO";
    QTest::newRow("the title file") << more << "read|ORVALIN.CFG|EIO";
    QTest::newRow("an item file that cannot be read")
        << more << "open|TOOLS.GRP/I00.ITM/ORVALIN.ITM|EIO";
    QTest::newRow("an item file that cannot be looked up")
        << more << "getattr|APPS.GRP/I00.ITM/ORVALIN.ITM|EACCES";
    QTest::newRow("a picture that cannot be read")
        << more << "read|APPS.GRP/I01.ITM/ORVALIN.BMP|EIO";
}

void TestCheckLauncher::sameAsTheLauncher() {
    QFETCH(Setup, setup);
    QFETCH(QString, fault);
    Launcher l;
    orva::test::writeCheckStore(l.storeDir.path());
    setup(l.root);
    if (QTest::currentTestFailed()) return;
    std::optional<TestFs> fs;
    if (!fault.isEmpty()) {
        if (const QString why = TestFs::unavailableReason(); !why.isEmpty()) QSKIP(qPrintable(why));
        fs.emplace(l.storeDir.path());
        QVERIFY2(fs->isMounted(), qPrintable(fs->errorString()));
        QVERIFY2(fs->addFault(orva::test::parseFault(fault)), qPrintable(fs->errorString()));
        l.root = fs->mountPoint().toStdString() + "/";
    }

    const store::Menu checked(l.root, orva::files::PosixFileSystem());
    const orvadex::CheckReport report = orvadex::CheckMenu(checked, orva::files::PosixFileSystem());
    QVERIFY(report.listed);
    const Shown expected = shownByFindings(l.storeDir.path().toStdString() + "/", report);

    orvalin::TForm1& f = l.open();
    QStringList tabs;
    for (int i = 0; i < f.TabSet1->count(); ++i)
        tabs << QString::fromStdString(idOf(f.GroupPath(i).substr(l.root.size())));
    QCOMPARE(tabs, expected.tabs);
    QCOMPARE(f.NoMenu != nullptr, expected.firstUseLine);
    for (int i = 0; i < tabs.size(); ++i) {
        if (i > 0) f.TabSet1->setCurrentIndex(i);
        QCOMPARE(launcherPage(f), expected.pages[i]);
    }
}

QTEST_MAIN(TestCheckLauncher)
#include "test_check_launcher.moc"

// The failing-listing table, in process over the fault file system: the store root's, a group
// directory's or an item directory's listing fails (its open, or a read of it part-way) with
// EIO, EACCES or ENOTCONN, at the launcher's start, at its page build, at the editor's start,
// in the editor's lists and in orvadex --check. Each row names the box (or the finding) that
// shows it, and that nothing in the store changed; a failed listing is never an empty one.
//
// Every item's files are written in lower case, as a store copied from Windows may hold them:
// a look-up of ORVALIN.ITM then finds nothing, and the item directory is listed for a name
// that matches without regard to case.
#include "editor/menucheck.h"
#include "store/menufiles.h"
#include "store/save/journal.h"
#include "tests/common/faultfs.h"
#include "tests/editor/editorfixture.h"
#include "tests/faults/faultcase.h"
#include "tests/launcher/launcherfixture.h"

#include <QLabel>
#include <cerrno>

namespace files = orva::files;

namespace {

enum class Where { LauncherStart, PageBuild, EditorStart, EditorLists, Check };

// A store of two groups, TOOLS (NOTE) and WORK (EDIT), the item files and glyphs in lower case,
// and a title unless told otherwise.
void writeListedStore(const QString& dir, bool titled) {
    orva::test::writeStore(dir);
    const std::string root = dir.toStdString() + '/';
    if (!titled) QVERIFY(QFile::remove(QString::fromStdString(orva::store::TitleFile(root))));
    const std::string work = orva::test::makeGroup(root, "WORK", "Work");
    orva::test::makeItem(work, "EDIT",
                         {.description = "Editor", .commandLine = "true", .dateStamp = 728294},
                         true, orva::test::testGlyph(qRgb(0, 0, 255)));
    for (const char* item : {"/TOOLS.GRP/NOTE.ITM/", "/WORK.GRP/EDIT.ITM/"})
        for (const QString& name : {QStringLiteral("ORVALIN.ITM"), QStringLiteral("ORVALIN.BMP")})
            QVERIFY(QFile::rename(dir + item + name, dir + item + name.toLower()));
}

} // namespace

class TestFaultsListings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void table_data();
    void table();
    void saveAfterAFailedStart_data();
    void saveAfterAFailedStart();
};

void TestFaultsListings::table_data() {
    QTest::addColumn<int>("where");
    QTest::addColumn<QString>("dir"); // the directory whose listing fails, below the root
    QTest::addColumn<bool>("atOpen"); // its open fails; else the second read of its listing
    QTest::addColumn<int>("err");
    QTest::addColumn<QString>("text");  // the error's text in the box
    QTest::addColumn<QString>("shown"); // what the window shows after the box
    // Where, and for each directory that fails there (below the root) what shows after the
    // box. A group that cannot be listed at the start stops the tabs there, as one whose file
    // cannot be read.
    using Dirs = std::vector<std::pair<const char*, const char*>>;
    const std::tuple<const char*, Where, Dirs> places[] = {
        {"launcher's start",
         Where::LauncherStart,
         {{"", "0 tabs, 0 buttons"},
          {"TOOLS.GRP", "0 tabs, 0 buttons"},
          {"TOOLS.GRP/NOTE.ITM", "2 tabs, 0 buttons"}}},
        {"page build",
         Where::PageBuild,
         {{"WORK.GRP", "2 tabs, 0 buttons"}, {"WORK.GRP/EDIT.ITM", "2 tabs, 0 buttons"}}},
        {"editor's start", Where::EditorStart, {{"", "0 groups, 0 items"}}},
        {"editor's lists",
         Where::EditorLists,
         {{"TOOLS.GRP", "2 groups, 0 items"}, {"TOOLS.GRP/NOTE.ITM", "2 groups, 1 items"}}},
        {"check",
         Where::Check,
         {{"", "status 3"},
          {"TOOLS.GRP", "TOOLS: 1 finding"},
          {"TOOLS.GRP/NOTE.ITM", "TOOLS/NOTE: 1 finding"}}},
    };
    const std::tuple<const char*, int, const char*> errors[] = {
        {"EIO", EIO, "I/O error 31"},
        {"EACCES", EACCES, "File access denied"},
        {"ENOTCONN", ENOTCONN, "I/O error 107"}};
    for (const auto& [what, where, dirs] : places)
        for (const auto& [dir, shown] : dirs) {
            const QString d = QString::fromLatin1(dir);
            const char* listing = d.isEmpty()                         ? "root"
                                  : d.endsWith(QLatin1String(".GRP")) ? "group"
                                                                      : "item directory";
            for (auto [name, err, text] : errors)
                for (bool atOpen : {true, false})
                    QTest::addRow("%s, %s, %s %s", what, listing, name,
                                  atOpen ? "at open" : "part-way")
                        << int(where) << d << atOpen << err << QString::fromLatin1(text)
                        << QString::fromLatin1(shown);
        }
}

void TestFaultsListings::table() {
    QFETCH(int, where);
    QFETCH(QString, dir);
    QFETCH(bool, atOpen);
    QFETCH(int, err);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    const auto at = Where(where);

    // On a store with no title, the editor's start makes none when it cannot list the store.
    QTemporaryDir store;
    writeListedStore(store.path(), at != Where::EditorStart);
    const QString root = store.path() + '/';
    const auto before = orva::test::entriesBelow(store.path());
    orva::test::FaultFs fs;
    const auto fail = [&] {
        const std::string path = (root + dir).toStdString();
        if (atOpen)
            fs.Fail(files::FsOp::Open, path, err);
        else
            fs.Fail(files::FsOp::ReadDir, path, err, 2);
    };
    QString failing = root + dir;
    if (failing.endsWith(u'/')) failing.chop(1);
    const QString cannotList = QStringLiteral("Cannot list %1: %2").arg(failing, text);

    QStringList boxes;
    QString state;
    switch (at) {
    case Where::LauncherStart:
    case Where::PageBuild: {
        orvalin::test::Launcher l;
        l.root = root.toStdString();
        l.fs = &fs;
        if (at == Where::LauncherStart) fail();
        orvalin::TForm1& form = l.open();
        if (at == Where::PageBuild) {
            QCOMPARE(l.dialogs.errors(), QStringList());
            fail();
            form.TabSet1->setCurrentIndex(1);
        }
        boxes = l.dialogs.errors();
        // The first-use line is for a store that was read and holds no group.
        state =
            QStringLiteral("%1 tabs, %2 buttons%3")
                .arg(form.TabSet1->count())
                .arg(l.visibleButtons())
                .arg(form.findChild<QLabel*>(QStringLiteral("NoMenu")) ? ", first-use line" : "");
        l.form.reset();
        break;
    }
    case Where::EditorStart:
    case Where::EditorLists: {
        orva::test::FakeDialogs dialogs;
        orvadex::test::FixedClock clock;
        if (at == Where::EditorStart) fail();
        orva::store::Menu menu(root.toStdString(), fs);
        orvadex::TForm1 form(menu, fs, dialogs);
        form.setClock(clock);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        if (at == Where::EditorLists) {
            fail();
            orvadex::test::Editor::select(form.GroupList, QStringLiteral("TOOLS"));
            if (dir.endsWith(QLatin1String(".ITM")))
                orvadex::test::Editor::doubleClick(form.ProgramList, QStringLiteral("NOTE"));
        }
        state = QStringLiteral("%1 groups, %2 items")
                    .arg(orvadex::test::Editor::entries(form.GroupList).size())
                    .arg(form.ProgramList->count());
        // Closing writes nothing: the title was not read.
        form.close();
        boxes = dialogs.errors();
        break;
    }
    case Where::Check: {
        fail();
        const orva::store::Menu menu(root.toStdString(), fs);
        const orvadex::CheckReport report = orvadex::CheckMenu(menu, fs);
        // The store's own directory: no finding, the run's status 3 and the error, which
        // RunMenuCheck prints as "cannot list the store ROOT: TEXT".
        if (!report.listed) {
            QCOMPARE(QString::fromStdString(report.listError), text);
            boxes << cannotList;
            state = QStringLiteral("status 3");
            break;
        }
        for (const orvadex::Finding& f : report.findings) {
            QCOMPARE(f.code, orvadex::CheckCode::ReadFailed);
            boxes << QString::fromStdString(f.text);
            state = QString::fromStdString(f.group + (f.item.empty() ? "" : "/" + f.item)) +
                    QStringLiteral(": %1 finding").arg(report.findings.size());
        }
        break;
    }
    }
    QCOMPARE(boxes, QStringList{at == Where::Check ? cannotList : cannotList + '.'});
    QCOMPARE(state, shown);
    QVERIFY(orva::test::entriesBelow(store.path()) == before);
}

// The editor's start could not list the store: it ran no recovery, and listed no group. A save
// that needs the listing lists the store again first: where that works, a new group is made
// (its name looked for in another case), and a new item's save first undoes the save that an
// ended editor left half-way; where it fails again, the box again, and nothing is made.
void TestFaultsListings::saveAfterAFailedStart_data() {
    QTest::addColumn<bool>("listsAgain");
    QTest::addColumn<int>("boxes"); // the boxes shown in all
    QTest::newRow("the store listed again: recovered, then saved") << true << 1;
    QTest::newRow("its listing fails again: the box again, nothing made") << false << 2;
}

void TestFaultsListings::saveAfterAFailedStart() {
    QFETCH(bool, listsAgain);
    QFETCH(int, boxes);
    QTemporaryDir store;
    writeListedStore(store.path(), true);
    const std::string root = store.path().toStdString() + '/';
    {
        // NOTE's save by an editor that has ended, stopped after its intent and its files aside.
        namespace save = orva::store::save;
        save::ItemSave stopped;
        stopped.root = root;
        stopped.group = "TOOLS.GRP";
        stopped.item = "NOTE.ITM";
        stopped.names = orva::store::ItemFileNames();
        stopped.record = "record";
        stopped.glyph = "BM glyph";
        stopped.saver = save::Saver::Self(files::PosixFileSystem());
        stopped.saver.started = 1;
        orva::test::FaultFs killed;
        killed.FailFrom(15);
        QVERIFY(save::SaveItem(killed, stopped).stop != save::SaveResult::Stop::None);
    }
    const auto hidden = [&] {
        QStringList names;
        for (const QString& name : orva::test::entriesBelow(store.path()).keys())
            if (name.contains(QLatin1String("/.")) || name.startsWith(u'.')) names << name;
        return names;
    };
    QVERIFY(!hidden().isEmpty());
    const auto stoppedThere = orva::test::entriesBelow(store.path());

    orva::test::FaultFs fs;
    fs.Fail(files::FsOp::ReadDir, root, EIO, listsAgain ? 2 : 0);
    orva::test::FakeDialogs dialogs;
    orvadex::test::FixedClock clock;
    orva::store::Menu menu(root, fs);
    orvadex::TForm1 form(menu, fs, dialogs);
    form.setClock(clock);
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const QString cannotList = QStringLiteral("Cannot list %1: I/O error 31.").arg(store.path());
    QCOMPARE(dialogs.errors(), QStringList{cannotList});
    QCOMPARE(orva::test::entriesBelow(store.path()), stoppedThere); // nothing recovered yet

    using orvadex::test::Editor;
    Editor::click(form.NewGroup);
    Editor::type(form.GroupID, QStringLiteral("NEWG"));
    Editor::type(form.GroupDesc, QStringLiteral("New"));
    Editor::click(form.SaveGroup);
    if (!listsAgain) {
        QCOMPARE(dialogs.errors(), QStringList(boxes, cannotList));
        QCOMPARE(Editor::entries(form.GroupList), QStringList());
        QCOMPARE(orva::test::entriesBelow(store.path()), stoppedThere);
        return;
    }
    Editor::select(form.GroupList, QStringLiteral("NEWG"));
    Editor::click(form.AddProgram);
    Editor::type(form.ProgramID, QStringLiteral("NEWI"));
    Editor::type(form.ProgramDesc, QStringLiteral("New"));
    Editor::click(form.SaveProgram);
    QCOMPARE(dialogs.errors(), QStringList(boxes, cannotList));
    QCOMPARE(hidden(), QStringList()); // NOTE's save undone first
    const QString note = QStringLiteral("TOOLS.GRP/NOTE.ITM/orvalin.itm");
    QCOMPARE(orva::test::readFile(store.filePath(note)), stoppedThere.value(note));
    QVERIFY(QFile::exists(store.filePath(QStringLiteral("NEWG.GRP/NEWI.ITM/ORVALIN.ITM"))));
}

QTEST_MAIN(TestFaultsListings)
#include "test_faults_listings.moc"

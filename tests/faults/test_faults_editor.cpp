// The editor's fault matrix: every save, delete, read and close of the real window on a store
// behind the file layer, with one operation failing as a flaky, full or read-only share makes
// it fail. Each case shows the box that appears, that the bytes on disk are those from before
// the failure (where it failed before anything was replaced), that nothing is left behind and
// what the window offers afterwards.
#include "platform/icons/qt/bitmaps.h"
#include "tests/editor/editorfixture.h"
#include "tests/faults/faultcase.h"

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace orvadex;
using namespace orvadex::test;
using orva::test::TestFs;

namespace {

// The window on the mounted store, with the dialogs faked and the clock fixed.
struct Window {
    orva::test::FakeDialogs dialogs;
    FixedClock clock;
    std::unique_ptr<orva::store::Menu> menu;
    std::unique_ptr<TForm1> form;

    explicit Window(const QString& root) {
        menu =
            std::make_unique<orva::store::Menu>(root.toStdString(), orva::files::PosixFileSystem());
        form = std::make_unique<TForm1>(*menu, orva::files::PosixFileSystem(), dialogs);
        form->setClock(clock);
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
    TForm1* operator->() const { return form.get(); }
};

// Brings the window to the step before the one that meets the fault.
void prepare(Window& w, const QString& action) {
    if (action == "close") Editor::type(w->Title, QStringLiteral("Changed"));
    if (action == "new group") {
        Editor::click(w->NewGroup);
        Editor::type(w->GroupID, QStringLiteral("NEWG"));
        Editor::type(w->GroupDesc, QStringLiteral("New"));
    }
    if (action.contains(QLatin1String("item")) || action == "save group" ||
        action == "delete group" || action == "edit group")
        Editor::select(w->GroupList, QStringLiteral("TOOLS"));
    if (action == "save group") {
        Editor::click(w->EditGroup);
        Editor::type(w->GroupDesc, QStringLiteral("Changed"));
    }
    if (action == "save item") {
        Editor::doubleClick(w->ProgramList, QStringLiteral("NOTE"));
        Editor::type(w->ProgramDesc, QStringLiteral("Changed"));
    }
    if (action == "new item") {
        Editor::click(w->AddProgram);
        Editor::type(w->ProgramID, QStringLiteral("NEWI"));
        Editor::type(w->ProgramDesc, QStringLiteral("New"));
    }
    if (action == "delete item" || action == "edit item")
        Editor::select(w->ProgramList, QStringLiteral("NOTE"));
}

// The step that meets the fault; false when a close was refused.
bool trigger(Window& w, const QString& action) {
    if (action == "save group" || action == "new group") Editor::click(w->SaveGroup);
    if (action == "save item" || action == "new item") Editor::click(w->SaveProgram);
    if (action == "delete item") Editor::click(w->DeleteProgram);
    if (action == "delete group") Editor::click(w->DeleteGroup);
    if (action == "edit group") Editor::click(w->EditGroup);
    if (action == "edit item") Editor::click(w->EditProgram);
    if (action.startsWith(QLatin1String("close"))) return w.form->close();
    return true;
}

bool listing(const Window& w) {
    return w->GroupList->isEnabled() && w->ProgramList->isEnabled() && !w->SaveGroup->isEnabled() &&
           !w->SaveProgram->isEnabled();
}

// What the window offers after the failure.
void expectWindowAfterFailure(Window& w, const QString& action, bool closed, bool unchanged) {
    if (action == "save group") {
        // Back to group editing, the description typed still there.
        QVERIFY(w->SaveGroup->isEnabled());
        QCOMPARE(w->GroupDesc->text(), QStringLiteral("Changed"));
    }
    // A new group or item whose files are in place (only the directory's sync failed) is
    // listed; one that failed before is not.
    if (action == "new group") {
        QVERIFY(w->SaveGroup->isEnabled());
        QCOMPARE(Editor::entries(w->GroupList).contains(QStringLiteral("NEWG")), !unchanged);
    }
    if (action == "save item" || action == "new item") {
        // The item stays open with what was typed, to be saved again or cancelled.
        QVERIFY(w->SaveProgram->isEnabled());
        QVERIFY(!w->ProgramList->isEnabled());
        QCOMPARE(w->ProgramDesc->text(),
                 action == "save item" ? QStringLiteral("Changed") : QStringLiteral("New"));
    }
    if (action == "new item") {
        QVERIFY(!Editor::entries(w->ProgramList).contains(QStringLiteral("NEWI")));
        // (The glyph's directory sync fails first: the item was put back as it was.) Not in
        // place, so its ID can still be mended.
        QVERIFY(w->ProgramID->isEnabled());
        QCOMPARE(w->ProgramID->text(), QStringLiteral("NEWI"));
    }
    if (action == "delete item")
        QCOMPARE(Editor::entries(w->ProgramList), QStringList{QStringLiteral("NOTE")});
    if (action == "delete group")
        QCOMPARE(Editor::entries(w->GroupList), QStringList{QStringLiteral("TOOLS")});
    if (action == "edit group" || action == "edit item") {
        // Nothing of the file shown, nothing left to save.
        QVERIFY(listing(w));
        for (QLineEdit* e :
             {w->GroupID, w->GroupDesc, w->ProgramID, w->ProgramDesc, w->Command, w->WorkDir})
            QCOMPARE(e->text(), QString());
    }
    // A changed title not saved keeps the window open; one as the start left it does not.
    if (action == "close") QVERIFY(!closed && w->isVisible());
    if (action == "close unchanged") QVERIFY(closed && !w->isVisible());
}

} // namespace

class TestFaultsEditor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void matrix_data();
    void matrix();
    void savedItemKeepsGroupAndMode();
    void readOnlyGlyphRefused_data();
    void readOnlyGlyphRefused();
    void glyphReadableThroughSave_data();
    void glyphReadableThroughSave();
};

void TestFaultsEditor::initTestCase() {
    orva::desktop::SetApplicationTitle(QStringLiteral("Orvadex v1.00"));
    if (const QString why = TestFs::unavailableReason(); !why.isEmpty()) QSKIP(qPrintable(why));
}

void TestFaultsEditor::matrix_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("faults"); // "ops|glob|error[|after]", globs below the mount
    QTest::addColumn<QString>("box");        // @ = the store root
    QTest::addColumn<bool>("unchanged");     // the bytes on disk are as before

    const QString full = QStringLiteral("Disk full.");
    const QString denied = QStringLiteral("File access denied.");
    const QString readOnly = orva::test::kEveryChange + QStringLiteral("|*|EROFS");
    auto row = [](const QString& name, const QString& action, const QStringList& faults,
                  const QString& box, bool unchanged = true) {
        QTest::newRow(qPrintable(action + ": " + name)) << action << faults << box << unchanged;
    };

    // Saves: the group file, or the item glyph that an item save writes first.
    const std::tuple<const char*, const char*, bool> saves[] = {
        {"save group", "TOOLS.GRP/ORVALIN.GRP", false},
        {"new group", "NEWG.GRP/ORVALIN.GRP", true},
        {"save item", "TOOLS.GRP/NOTE.ITM/ORVALIN.BMP", false},
        {"new item", "TOOLS.GRP/NEWI.ITM/ORVALIN.BMP", true}};
    for (auto [a, file, isNew] : saves) {
        const QString action = QString::fromLatin1(a);
        const QString cannot = QStringLiteral("Cannot create file @%1.").arg(QLatin1String(file));
        row("ENOSPC on write", action, {"write|*|ENOSPC"}, full);
        row("EDQUOT on write", action, {"write|*|EDQUOT"}, full);
        row("EIO on write", action, {"write|*|EIO"}, cannot);
        row("EACCES on create", action, {"create|*|EACCES"}, cannot);
        row("EIO on rename", action, {"rename|*|EIO"}, cannot);
        row("EXDEV on rename", action, {"rename|*|EXDEV"}, cannot);
        row("EIO on close", action, {"flush|*|EIO"}, cannot);
        row("EIO on fsync", action, {"fsync|*|EIO"}, cannot);
        row("EROFS on every change", action, {readOnly}, isNew ? denied : cannot);
        // The rename has happened: the box only.
        row("EIO on the directory's sync", action, {"fsyncdir|*|EIO"}, cannot, false);
        // A file system that cannot sync directories: no error at all.
        row("EINVAL on the directory's sync", action, {"fsyncdir|*|EINVAL"}, QString(), false);
        if (isNew) row("EACCES on mkdir", action, {"mkdir|*|EACCES"}, denied);
    }
    // The item file fails after the glyph was replaced: the old glyph is back, or the new one
    // gone, also when the old one could not have been read back.
    for (const char* a : {"save item", "new item"}) {
        const QString action = QString::fromLatin1(a);
        const QString item = QStringLiteral("@TOOLS.GRP/%1.ITM/ORVALIN.ITM")
                                 .arg(action == "new item" ? "NEWI" : "NOTE");
        row("the item file's write ENOSPC", action, {"write|*ORVALIN.ITM*|ENOSPC"}, full);
        row("the item file's rename EIO", action, {"rename|*ORVALIN.ITM|EIO"},
            QStringLiteral("Cannot create file %1.").arg(item));
    }
    row("the old glyph unreadable, the item file's write ENOSPC", "save item",
        {"read|*ORVALIN.BMP|EIO", "write|*ORVALIN.ITM*|ENOSPC"}, full);
    // A share without hard links: the old glyph is moved aside for the time of the save.
    row("no hard links, the item file's write ENOSPC", "save item",
        {"link|*|EPERM", "write|*ORVALIN.ITM*|ENOSPC"}, full);
    row("no hard links, saved", "save item", {"link|*|EPERM"}, QString(), false);
    // Nor can the old glyph be read for a copy: it is moved aside, and back.
    row("no hard links, the old glyph unreadable, the item file's write ENOSPC", "save item",
        {"link|*|EPERM", "read|*ORVALIN.BMP|EIO", "write|*ORVALIN.ITM*|ENOSPC"}, full);

    // Deletes: nothing can go, and the entry stays.
    for (const char* a : {"delete item", "delete group"}) {
        row("EROFS on every change", QString::fromLatin1(a), {readOnly}, denied);
        row("EIO on unlink and rmdir", QString::fromLatin1(a), {"unlink,rmdir|*|EIO"},
            QStringLiteral("I/O error 31."));
    }

    // The title, replaced whole at close: the old one stays as it was.
    const QString title = QStringLiteral("Cannot create file @ORVALIN.CFG.");
    row("ENOSPC on write", "close", {"write|*|ENOSPC"}, full);
    row("EIO on write", "close", {"write|*|EIO"}, title);
    row("EIO on rename", "close", {"rename|*|EIO"}, title);
    row("EIO on fsync", "close", {"fsync|*|EIO"}, title);
    row("EIO on close", "close", {"flush|*|EIO"}, title);
    row("EROFS on every change", "close", {readOnly}, title);
    row("EROFS on every change", "close unchanged", {readOnly}, title);
    row("ENOSPC on write", "close unchanged", {"write|*|ENOSPC"}, full);

    // Reads that fail at open or half-way: a box, never zeros shown or saved.
    const std::tuple<const char*, const char*, const char*, int> reads[] = {
        {"edit group", "group file", "TOOLS.GRP/ORVALIN.GRP", 100},
        {"edit item", "item file", "TOOLS.GRP/NOTE.ITM/ORVALIN.ITM", 600},
        {"edit item", "glyph", "TOOLS.GRP/NOTE.ITM/ORVALIN.BMP", 100},
        {"start", "title", "ORVALIN.CFG", 100}};
    for (auto [a, what, file, after] : reads) {
        const QString action = QString::fromLatin1(a);
        const QString box = QStringLiteral("Cannot open file @%1.").arg(QLatin1String(file));
        row(QStringLiteral("%1 EIO at open").arg(QLatin1String(what)), action,
            {QStringLiteral("open|%1|EIO").arg(QLatin1String(file))}, box);
        row(QStringLiteral("%1 EIO half-way").arg(QLatin1String(what)), action,
            {QStringLiteral("read|%1|EIO|%2").arg(QLatin1String(file)).arg(after)}, box);
    }
    // Not even looked at: not known to be missing, so no blank picture may stand in for it.
    row("glyph EIO on look-up", "edit item", {"getattr|TOOLS.GRP/NOTE.ITM/ORVALIN.BMP|EIO"},
        "Cannot open file @TOOLS.GRP/NOTE.ITM/ORVALIN.BMP.");
    // A look-up that fails once (a flaky share) is not a missing file: the item or group is
    // not shown blank, ready to be saved over the real one, nor the title file made anew.
    for (auto [a, what, file, after] : reads)
        row(QStringLiteral("%1 EIO on look-up, once").arg(QLatin1String(what)),
            QString::fromLatin1(a),
            {QStringLiteral("getattr|%1|EIO|-1|1").arg(QLatin1String(file))},
            QStringLiteral("Cannot open file @%1.").arg(QLatin1String(file)));
}

void TestFaultsEditor::matrix() {
    QFETCH(QString, action);
    QFETCH(QStringList, faults);
    QFETCH(QString, box);
    QFETCH(bool, unchanged);

    QTemporaryDir source;
    QVERIFY(source.isValid());
    orva::test::writeStore(source.path());
    TestFs fs(source.path());
    QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
    const QString root = fs.mountPoint() + QLatin1Char('/');
    auto addFaults = [&] {
        for (const QString& f : faults)
            QVERIFY2(fs.addFault(orva::test::parseFault(f)), qPrintable(fs.errorString()));
    };

    QMap<QString, QByteArray> before = orva::test::filesBelow(source.path());
    if (action == "start") addFaults();
    Window w(root);
    if (action != "start") {
        QVERIFY2(w.dialogs.shown.isEmpty(), qPrintable(w.dialogs.errors().join('\n')));
        prepare(w, action);
        QVERIFY2(w.dialogs.errors().isEmpty(), qPrintable(w.dialogs.errors().join('\n')));
        before = orva::test::filesBelow(source.path());
        addFaults();
    }
    const bool closed = trigger(w, action) && action.startsWith(QLatin1String("close"));

    const QStringList expected =
        box.isEmpty() ? QStringList() : QStringList{QString(box).replace('@', root)};
    QCOMPARE(w.dialogs.errors(), expected);
    const QMap<QString, QByteArray> after = orva::test::filesBelow(source.path());
    QCOMPARE(orva::test::leftovers(after), QStringList());
    if (unchanged) QCOMPARE(after.keys(), before.keys());
    if (unchanged) QVERIFY2(after == before, "the bytes on disk changed");
    if (!box.isEmpty()) expectWindowAfterFailure(w, action, closed, unchanged);
    if (box.isEmpty()) {
        // Saved: back in listing mode, and the store holds the new bytes.
        QVERIFY(listing(w));
        QVERIFY2(after != before, "nothing was saved");
    }

    if (action == "start") {
        // The title that could not be read is not written over: closing writes nothing.
        QCOMPARE(w->Title->text(), QString());
        QVERIFY(w.form->close());
        QCOMPARE(w.dialogs.errors(), expected);
        QVERIFY(orva::test::filesBelow(source.path()) == before);
    }
}

// On a share that the launchers read through a group (mode 0640), a saved item stays theirs
// to read: its files keep their group and mode.
void TestFaultsEditor::savedItemKeepsGroupAndMode() {
    if (::geteuid() != 0) QSKIP("giving a file another group needs root here");
    QTemporaryDir source;
    orva::test::writeStore(source.path());
    const QString dir = source.path() + QStringLiteral("/TOOLS.GRP/NOTE.ITM/");
    for (const char* name : {"ORVALIN.ITM", "ORVALIN.BMP"}) {
        const QByteArray path = QFile::encodeName(dir + QLatin1String(name));
        QCOMPARE(::chown(path.constData(), static_cast<uid_t>(-1), 4242), 0);
        QCOMPARE(::chmod(path.constData(), 0640), 0);
    }
    TestFs fs(source.path());
    QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
    Window w(fs.mountPoint() + QLatin1Char('/'));
    prepare(w, QStringLiteral("save item"));
    trigger(w, QStringLiteral("save item"));
    QCOMPARE(w.dialogs.errors(), QStringList());
    for (const char* name : {"ORVALIN.ITM", "ORVALIN.BMP"}) {
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(dir + QLatin1String(name)).constData(), &st), 0);
        QCOMPARE(st.st_gid, gid_t(4242));
        QCOMPARE(st.st_mode & 07777, mode_t(0640));
    }
    QCOMPARE(
        orva::test::filesBelow(source.path()).value("TOOLS.GRP/NOTE.ITM/ORVALIN.ITM").mid(267, 7),
        QByteArray("Changed"));
}

// A read-only glyph is refused by the save, whether or not the share has hard links to keep
// the old one aside with: it is neither written over nor moved.
void TestFaultsEditor::readOnlyGlyphRefused_data() {
    QTest::addColumn<QStringList>("faults");
    QTest::newRow("hard links") << QStringList();
    QTest::newRow("no hard links") << QStringList{QStringLiteral("link|*|EPERM")};
}

void TestFaultsEditor::readOnlyGlyphRefused() {
    QFETCH(QStringList, faults);
    QTemporaryDir source;
    orva::test::writeStore(source.path());
    const QString glyph = source.path() + QStringLiteral("/TOOLS.GRP/NOTE.ITM/ORVALIN.BMP");
    QCOMPARE(::chmod(QFile::encodeName(glyph).constData(), 0444), 0);
    TestFs fs(source.path());
    QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
    const QString root = fs.mountPoint() + QLatin1Char('/');
    Window w(root);
    prepare(w, QStringLiteral("save item"));
    const QMap<QString, QByteArray> before = orva::test::filesBelow(source.path());
    for (const QString& f : faults)
        QVERIFY2(fs.addFault(orva::test::parseFault(f)), qPrintable(fs.errorString()));
    trigger(w, QStringLiteral("save item"));
    QCOMPARE(w.dialogs.errors(),
             QStringList{
                 QStringLiteral("Cannot create file %1TOOLS.GRP/NOTE.ITM/ORVALIN.BMP.").arg(root)});
    QVERIFY2(orva::test::filesBelow(source.path()) == before, "the bytes on disk changed");
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(glyph).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0444));
}

// A launcher reading the glyph while an item is saved finds the old one or the new one,
// whole, also on a share without hard links, and also when the save fails and puts the old
// one back.
void TestFaultsEditor::glyphReadableThroughSave_data() {
    QTest::addColumn<QStringList>("faults");
    QTest::newRow("hard links") << QStringList();
    QTest::newRow("no hard links") << QStringList{QStringLiteral("link|*|EPERM")};
    QTest::newRow("no hard links, the item file's write ENOSPC") << QStringList{
        QStringLiteral("link|*|EPERM"), QStringLiteral("write|*ORVALIN.ITM*|ENOSPC")};
}

void TestFaultsEditor::glyphReadableThroughSave() {
    QFETCH(QStringList, faults);
    QTemporaryDir source;
    orva::test::writeStore(source.path());
    // Every operation slowed, so that the save spans many of the reader's reads.
    TestFs fs(source.path(), {.delayMs = 3});
    QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
    Window w(fs.mountPoint() + QLatin1Char('/'));
    prepare(w, QStringLiteral("save item"));
    // A changed glyph, so the old and the new one differ.
    w->Image1->setPicture(QImage(32, 32, QImage::Format_RGB32));
    const QString rel = QStringLiteral("TOOLS.GRP/NOTE.ITM/ORVALIN.BMP");
    const QByteArray old = orva::test::filesBelow(source.path()).value(rel);
    // What the save writes, seen for a moment also when the save then fails.
    QTemporaryDir scratch;
    const std::string written = scratch.filePath(QStringLiteral("NEW.BMP")).toStdString();
    orva::test::writeGlyph(w->Image1->picture(), written);
    const QByteArray saved = orva::test::filesBelow(scratch.path()).value("NEW.BMP");
    QVERIFY(!saved.isEmpty() && saved != old);
    for (const QString& f : faults)
        QVERIFY2(fs.addFault(orva::test::parseFault(f)), qPrintable(fs.errorString()));

    std::atomic<bool> done{false};
    QList<QByteArray> seen;
    QStringList failures;
    std::thread reader([&] {
        const QByteArray path = QFile::encodeName(fs.path(rel));
        while (!done) {
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                failures << QString::fromLocal8Bit(std::strerror(errno));
                continue;
            }
            QByteArray bytes;
            char buf[4096];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0)
                bytes.append(buf, n);
            ::close(fd);
            if (seen.isEmpty() || seen.last() != bytes) seen << bytes;
        }
    });
    trigger(w, QStringLiteral("save item"));
    done = true;
    reader.join();

    const QByteArray now = orva::test::filesBelow(source.path()).value(rel);
    QCOMPARE(w.dialogs.errors().size(), faults.size() > 1 ? 1 : 0);
    QCOMPARE(now, faults.size() > 1 ? old : saved);
    QCOMPARE(failures, QStringList());
    for (const QByteArray& bytes : seen)
        QVERIFY2(bytes == old || bytes == saved, "a reader saw a glyph neither old nor new");
}

QTEST_MAIN(TestFaultsEditor)
#include "test_faults_editor.moc"

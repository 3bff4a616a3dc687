// A share that stops answering never holds the launcher's window: over a file system that holds
// every read of the store until the test lets it go (or fails each at once), the window is there
// within the grace time with the last known menu and its line (or the line that it waits), a tab
// change shows the known page, the live menu comes back by itself when the share answers, keeping
// the selected tab, and the close writes the place while a read is held. What is shown is always
// one menu whole: the last known one or the live one, never a mix.
#include "tests/launcher/launcherfixture.h"

#include "launcher/menucache.h"

#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace orvalin;
using namespace orvalin::test;

namespace {

namespace files = orva::files;

// The store's file system, held or failing at the test's word. Only the reads off the window's
// thread are held: a hold never freezes the test itself.
class HoldFs : public files::FileSystemWrapper {
public:
    HoldFs() : FileSystemWrapper(files::PosixFileSystem()), gui_(std::this_thread::get_id()) {}
    ~HoldFs() override { release(); }

    void hold() {
        const std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            held_ = false;
        }
        cv_.notify_all();
    }
    int waiting() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return waiting_;
    }
    // Every open and look-up fails with err (0: none).
    void failWith(int err) { fail_ = err; }

    files::FsResult<int> Open(int dirFd, const std::string& path, int flags, mode_t mode) override {
        Entering(files::FsOp::Open);
        if (fail_ != 0) return files::FsError{files::FsOp::Open, path, fail_};
        return FileSystemWrapper::Open(dirFd, path, flags, mode);
    }
    files::FsResult<struct ::stat> Stat(int dirFd, const std::string& path,
                                        bool followLinks) override {
        Entering(files::FsOp::Stat);
        if (fail_ != 0) return files::FsError{files::FsOp::Stat, path, fail_};
        return FileSystemWrapper::Stat(dirFd, path, followLinks);
    }

protected:
    void Entering(files::FsOp /*op*/) override {
        if (std::this_thread::get_id() == gui_) return;
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        cv_.wait(lock, [this] { return !held_; });
        --waiting_;
    }

private:
    const std::thread::id gui_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool held_ = false;
    int waiting_ = 0;
    std::atomic<int> fail_{0};
};

std::string group(const std::string& root, const std::string& id, int items) {
    std::string g = makeGroup(root, id, id);
    for (int i = 0; i < items; ++i) {
        const std::string item = QStringLiteral("I%1").arg(i).toStdString();
        const QString d = QStringLiteral("%1 I%2").arg(QString::fromStdString(id)).arg(i);
        makeItem(g, item, {d.toStdString(), "prog", "", 0});
    }
    return g;
}

QString desc(const TForm1& f, int n) {
    return QString::fromStdString(std::string(f.Slot(n).Description.text()));
}
QStringList descriptions(const Launcher& l) {
    QStringList out;
    for (int n = 1; n <= l.form->ButtonCount(); ++n)
        out << desc(*l.form, n);
    return out;
}
QString lineText(const TForm1& f) {
    return f.ShareLine ? f.ShareLine->toolTip() : QString();
}

// A launcher over a held store: two groups of 2 and 3 items; a small grace time.
struct Held {
    HoldFs fs;
    Launcher l;
    std::string a, b;
    Held() {
        l.fs = &fs;
        a = group(l.root, "A", 2);
        b = group(l.root, "B", 3);
        l.setSetting(QStringLiteral("ORVALIN/GRACE_MS"), QStringLiteral("200"));
    }
    ~Held() {
        fs.release();
        if (l.form) QTRY_VERIFY(!l.form->Reading());
    }
    QString cacheFile() const {
        return QString::fromStdString(MenuCachePath(l.cacheDir(), l.root));
    }
    // A live start, and its menu in the cache; the page of B read too where asked.
    bool knownMenu(bool pageB) {
        TForm1& f = l.open();
        if (pageB) f.TabSet1->setCurrentIndex(1);
        if (!f.WaitCacheWritten(std::chrono::seconds(5)) || !QFileInfo::exists(cacheFile()))
            return false;
        if (pageB) {
            const auto has = [this] {
                const auto known = ReadMenuCache(files::PosixFileSystem(), l.cacheDir(), l.root);
                return known && known->FindPage("B.GRP") != nullptr;
            };
            if (!QTest::qWaitFor(has, 5000)) return false;
        }
        l.form.reset();
        return true;
    }
};

} // namespace

class TestLauncherHeld : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { orva::desktop::SetApplicationTitle(QStringLiteral("Orvalin")); }
    void graceSetting_data();
    void graceSetting();
    void startHeld_data();
    void startHeld();
    void liveMenuBack();
    void tabChangeHeld_data();
    void tabChangeHeld();
    void failsAtOnce_data();
    void failsAtOnce();
    void closeWhileHeld();
    void localStartWritesOnlyAChange();
    void knownPageEndsWhereTheLiveOneDid();
    void titleOfTheLiveMenu_data();
    void titleOfTheLiveMenu();
};

void TestLauncherHeld::graceSetting_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("ms");
    QTest::newRow("none") << QString() << 1000;
    QTest::newRow("shorter") << "250" << 250;
    QTest::newRow("beyond a second") << "5000" << 1000;
    QTest::newRow("negative") << "-3" << 0;
    QTest::newRow("not a number") << "soon" << 1000;
}

void TestLauncherHeld::graceSetting() {
    QFETCH(QString, value);
    QFETCH(int, ms);
    Launcher l;
    group(l.root, "A", 1);
    if (!value.isNull()) l.setSetting(QStringLiteral("ORVALIN/GRACE_MS"), value);
    QCOMPARE(l.open().Grace().count(), ms);
}

void TestLauncherHeld::startHeld_data() {
    QTest::addColumn<bool>("known");
    QTest::newRow("with a last known menu") << true;
    QTest::newRow("without") << false;
}

void TestLauncherHeld::startHeld() {
    QFETCH(bool, known);
    Held h;
    if (known) QVERIFY(h.knownMenu(false));
    h.fs.hold();
    TForm1& f = h.l.open();
    // Made while the share holds the start-up's read.
    QVERIFY(f.Reading());
    QVERIFY(h.fs.waiting() > 0);
    QVERIFY(h.l.dialogs.errors().isEmpty());
    QVERIFY(!f.NoMenu);
    QVERIFY(f.ShareLine);
    const QString dir = QString::fromStdString(h.l.root).chopped(1);
    if (known) {
        QCOMPARE(f.Source(), MenuSource::Known);
        QCOMPARE(h.l.tabCaptions(), (QStringList{"A", "B"}));
        QCOMPARE(descriptions(h.l), (QStringList{"A I0", "A I1"}));
        QCOMPARE(h.l.visibleButtons(), 2);
        QVERIFY2(lineText(f).startsWith(QLatin1String("The menu as of ")), qPrintable(lineText(f)));
        QVERIFY(lineText(f).endsWith(dir + QStringLiteral(" does not answer.")));
        // After the tabs, inside the window.
        QVERIFY(f.ShareLine->geometry().left() >=
                f.TabSet1->tabRect(f.TabSet1->count() - 1).right());
        QVERIFY(f.ShareLine->geometry().right() <= f.width());
    } else {
        QCOMPARE(f.Source(), MenuSource::Waiting);
        QCOMPARE(f.TabSet1->count(), 0);
        QCOMPARE(lineText(f), QStringLiteral("Waiting for ") + dir + QStringLiteral(" to answer."));
    }
    // The share answers: the live menu, without the line.
    h.fs.release();
    QTRY_COMPARE_WITH_TIMEOUT(f.Source(), MenuSource::Live, 10000);
    QVERIFY(!f.ShareLine);
    QCOMPARE(h.l.tabCaptions(), (QStringList{"A", "B"}));
    QCOMPARE(descriptions(h.l), (QStringList{"A I0", "A I1"}));
    QVERIFY(h.l.dialogs.errors().isEmpty());
}

void TestLauncherHeld::liveMenuBack() {
    Held h;
    QVERIFY(h.knownMenu(true));
    h.fs.hold();
    TForm1& f = h.l.open();
    QCOMPARE(f.Source(), MenuSource::Known);
    // The known page of B while the share is held.
    f.TabSet1->setCurrentIndex(1);
    QCOMPARE(descriptions(h.l), (QStringList{"B I0", "B I1", "B I2"}));
    // Meanwhile the store changes: a group before the others, and one more item in B. The
    // window shows the last known menu whole until the share answers.
    group(h.l.root, "0NEW", 1);
    makeItem(h.b, "I9", {"B I9", "prog", "", 0});
    QTest::qWait(300);
    QCOMPARE(h.l.tabCaptions(), (QStringList{"A", "B"}));
    QCOMPARE(descriptions(h.l), (QStringList{"B I0", "B I1", "B I2"}));
    h.fs.release();
    QTRY_COMPARE_WITH_TIMEOUT(f.Source(), MenuSource::Live, 10000);
    QCOMPARE(h.l.tabCaptions(), (QStringList{"0NEW", "A", "B"}));
    // The tab stays on B, now the third, with its live page.
    QCOMPARE(f.TabSet1->currentIndex(), 2);
    QTRY_COMPARE(descriptions(h.l), (QStringList{"B I0", "B I1", "B I2", "B I9"}));
    QVERIFY(!f.ShareLine);
    QVERIFY(h.l.dialogs.errors().isEmpty());
}

void TestLauncherHeld::tabChangeHeld_data() {
    QTest::addColumn<bool>("pageKnown");
    QTest::newRow("a page read before") << true;
    QTest::newRow("a page never read") << false;
}

void TestLauncherHeld::tabChangeHeld() {
    QFETCH(bool, pageKnown);
    Held h;
    QVERIFY(h.knownMenu(pageKnown));
    TForm1& f = h.l.open();
    QCOMPARE(f.Source(), MenuSource::Live);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    h.fs.hold();
    // A click on the second tab: the handler ends after the grace time, the window painting
    // meanwhile (a timer of the window's thread runs).
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(20);
    QTest::mouseClick(f.TabSet1, Qt::LeftButton, {}, f.TabSet1->tabRect(1).center());
    tick.stop();
    QCOMPARE(f.TabSet1->currentIndex(), 1);
    QVERIFY(ticks > 0);
    QVERIFY(h.fs.waiting() > 0);
    QVERIFY(f.ShareLine);
    if (pageKnown) {
        QCOMPARE(descriptions(h.l), (QStringList{"B I0", "B I1", "B I2"}));
        QVERIFY2(lineText(f).startsWith(QLatin1String("The page as of ")), qPrintable(lineText(f)));
    } else {
        QCOMPARE(h.l.visibleButtons(), 0);
        QVERIFY2(lineText(f).startsWith(QLatin1String("This page is not known yet: ")),
                 qPrintable(lineText(f)));
    }
    // The live page replaces it when the share answers, and the line goes.
    makeItem(h.b, "I9", {"B I9", "prog", "", 0});
    h.fs.release();
    QTRY_COMPARE_WITH_TIMEOUT(descriptions(h.l), (QStringList{"B I0", "B I1", "B I2", "B I9"}),
                              10000);
    QVERIFY(!f.ShareLine);
    QCOMPARE(f.Source(), MenuSource::Live);
    QVERIFY(h.l.dialogs.errors().isEmpty());
}

void TestLauncherHeld::failsAtOnce_data() {
    QTest::addColumn<int>("err");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("text");
    QTest::newRow("EIO, known") << EIO << true << "Input/output error";
    QTest::newRow("ENOTCONN, known") << ENOTCONN << true << "Transport endpoint is not connected";
    QTest::newRow("EIO, none known") << EIO << false << "Input/output error";
}

void TestLauncherHeld::failsAtOnce() {
    QFETCH(int, err);
    QFETCH(bool, known);
    QFETCH(QString, text);
    Held h;
    if (known) QVERIFY(h.knownMenu(false));
    h.fs.failWith(err);
    TForm1& f = h.l.open();
    if (known) {
        // The known menu, the line naming the error, and no box.
        QCOMPARE(f.Source(), MenuSource::Known);
        QCOMPARE(h.l.tabCaptions(), (QStringList{"A", "B"}));
        QCOMPARE(descriptions(h.l), (QStringList{"A I0", "A I1"}));
        QVERIFY2(lineText(f).endsWith(QStringLiteral(": ") + text + QStringLiteral(".")),
                 qPrintable(lineText(f)));
        QVERIFY(h.l.dialogs.errors().isEmpty());
        // Tried again until the share answers; then the live menu.
        h.fs.failWith(0);
        QTRY_COMPARE_WITH_TIMEOUT(f.Source(), MenuSource::Live, 10000);
        QVERIFY(!f.ShareLine);
    } else {
        // As any failed read: the box; then the line naming the error, never the first-use
        // line (the store was not read), and the live menu once the share answers.
        QCOMPARE(h.l.dialogs.errors().size(), 1);
        QCOMPARE(f.Source(), MenuSource::Waiting);
        QVERIFY(!f.NoMenu);
        const QString dir = QString::fromStdString(h.l.root).chopped(1);
        QCOMPARE(lineText(f), QStringLiteral("Waiting for ") + dir + QStringLiteral(": ") + text +
                                  QStringLiteral("."));
        h.fs.failWith(0);
        QTRY_COMPARE_WITH_TIMEOUT(f.Source(), MenuSource::Live, 10000);
        QVERIFY(!f.ShareLine);
        QCOMPARE(h.l.tabCaptions(), (QStringList{"A", "B"}));
        QCOMPARE(h.l.dialogs.errors().size(), 1);
    }
}

void TestLauncherHeld::closeWhileHeld() {
    Held h;
    QVERIFY(h.knownMenu(false));
    h.fs.hold();
    TForm1& f = h.l.open();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QVERIFY(f.Reading());
    f.close();
    // Closed with the read still held: the place written, the program told to end.
    QCOMPARE(h.l.quits, 1);
    QVERIFY(h.fs.waiting() > 0);
    QVERIFY(h.l.hasSetting(QStringLiteral("ORVALIN/TOP")));
    QVERIFY(h.l.hasSetting(QStringLiteral("ORVALIN/LEFT")));
    QVERIFY(h.l.hasSetting(QStringLiteral("ORVALIN/STYLE")));
}

void TestLauncherHeld::localStartWritesOnlyAChange() {
    Held h;
    QVERIFY(h.knownMenu(false));
    const auto inode = [&h] {
        struct ::stat st {};
        return ::stat(h.cacheFile().toLocal8Bit().constData(), &st) == 0 ? st.st_ino : 0;
    };
    const ino_t first = inode();
    // The same menu: the file stays as it is.
    QVERIFY(h.l.open().WaitCacheWritten(std::chrono::seconds(5)));
    QCOMPARE(inode(), first);
    // A changed one is written (anew, renamed over the old).
    makeItem(h.a, "I7", {"A I7", "prog", "", 0});
    h.l.open();
    QTRY_VERIFY(inode() != first);
    const auto known = ReadMenuCache(files::PosixFileSystem(), h.l.cacheDir(), h.l.root);
    QVERIFY(known);
    QCOMPARE(known->FindPage("A.GRP")->items.size(), std::size_t{3});
}

void TestLauncherHeld::knownPageEndsWhereTheLiveOneDid() {
    Held h;
    // The second button's picture is no bitmap: the live page ends before it, with the box.
    const std::string garbage = "garbage";
    writeStoreFile(h.a + "/I1.ITM/ORVALIN.BMP", garbage.data(), garbage.size());
    makeItem(h.a, "I2", {"A I2", "prog", "", 0});
    QVERIFY(h.knownMenu(false));
    QCOMPARE(h.l.dialogs.errors(), QStringList{"Bitmap image is not valid."});
    const auto known = ReadMenuCache(files::PosixFileSystem(), h.l.cacheDir(), h.l.root);
    QVERIFY(known && known->FindPage("A.GRP"));
    QCOMPARE(known->FindPage("A.GRP")->items.size(), std::size_t{1});
    // Shown as known: the same one button, and no box of its own.
    h.fs.hold();
    TForm1& f = h.l.open();
    QCOMPARE(f.Source(), MenuSource::Known);
    QCOMPARE(descriptions(h.l), QStringList{"A I0"});
    QCOMPARE(h.l.visibleButtons(), 1);
    QCOMPARE(h.l.dialogs.errors().size(), 1);
}

void TestLauncherHeld::titleOfTheLiveMenu_data() {
    QTest::addColumn<bool>("shownBefore"); // the known title was in the title bar already
    QTest::newRow("the title timer still running") << false;
    QTest::newRow("the known title shown") << true;
}

void TestLauncherHeld::titleOfTheLiveMenu() {
    QFETCH(bool, shownBefore);
    Held h;
    writeStr255File(orva::store::TitleFile(h.l.root), "Old menu");
    QVERIFY(h.knownMenu(false));
    writeStr255File(orva::store::TitleFile(h.l.root), "New menu");
    h.fs.hold();
    TForm1& f = h.l.open();
    QCOMPARE(f.Source(), MenuSource::Known);
    QCOMPARE(QString::fromStdString(std::string(f.MenuTitle().text())), QStringLiteral("Old menu"));
    QVERIFY(f.Timer1.isActive());
    if (shownBefore) {
        f.Timer1.setInterval(0);
        QTRY_COMPARE(f.windowTitle(), QStringLiteral("Old menu"));
    }
    h.fs.release();
    QTRY_COMPARE_WITH_TIMEOUT(f.Source(), MenuSource::Live, 10000);
    QCOMPARE(QString::fromStdString(std::string(f.MenuTitle().text())), QStringLiteral("New menu"));
    if (shownBefore) {
        // Shown at once: the title bar had the known one.
        QCOMPARE(f.windowTitle(), QStringLiteral("New menu"));
        QVERIFY(!f.Timer1.isActive());
    } else {
        // Still at its time after the start.
        QCOMPARE(f.windowTitle(), QStringLiteral("Orvalin v1.00"));
        QVERIFY(f.Timer1.isActive());
        f.Timer1.setInterval(0);
        QTRY_COMPARE(f.windowTitle(), QStringLiteral("New menu"));
    }
}

QTEST_MAIN(TestLauncherHeld)
#include "test_launcher_held.moc"

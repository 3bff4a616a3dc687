// Pressing a button: the working directory made current, the command line handed to the
// program start with the right show command, the hourglass during the launch, and the errors
// of a working directory that cannot be made current. Also presses while the share holds a
// look-up: the window goes on, the box comes at the press's time, and what was cancelled never
// starts once the share answers.
#include "launcher/presses.h"
#include "tests/common/pathhold.h"
#include "tests/launcher/launcherfixture.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace orvalin;
using namespace orvalin::test;

namespace {

// Each test fills a temporary store, opens the form on it, clicks its buttons and compares the
// starts that the fixture's starter recorded with what the items say. The items must exist before
// `open()`, which builds the first page. The tests share one piece of state, the current directory
// of the process: a launch may change it and does not change it back. It is therefore noted once
// before the first test and restored after each one.
std::string currentDir() {
    char buf[4096] = {};
    // getcwd gives null when the path with its ending zero does not fit the buffer, or when the
    // directory is gone; the result is then an empty string.
    return ::getcwd(buf, sizeof buf) ? buf : "";
}

} // namespace

class TestLauncherLaunch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        orva::desktop::SetApplicationTitle(QStringLiteral("Orvalin"));
        startDir_ = currentDir();
    }
    void cleanup() { QVERIFY(::chdir(startDir_.c_str()) == 0); }
    void buttonStartsItsOwnSlot();
    void workingDirMadeCurrent();
    void workingDirStaysForTheNext();
    void showCommand_data();
    void showCommand();
    void emptyCommandLineGoesThrough();
    void commandLineEndsAtZeroByte();
    void badWorkingDir_data();
    void badWorkingDir();
    void heldPress_data();
    void heldPress();
    void pressesBehindAHeldOne();

private:
    std::string startDir_;
};

void TestLauncherLaunch::buttonStartsItsOwnSlot() {
    Launcher l;
    std::string g = makeGroup(l.root, "G", "G");
    for (int i = 0; i < 10; ++i)
        makeItem(g, QStringLiteral("I%1").arg(i).toStdString(),
                 {"d", QStringLiteral("prog%1 --flag").arg(i).toStdString(), "", 0});
    TForm1& f = l.open();
    for (int n = 1; n <= 10; ++n) {
        QVERIFY(l.press(n));
        QCOMPARE(l.starter.starts.size(), n);
        QCOMPARE(l.starter.starts.back().commandLine, std::string(f.Slot(n).CommandLine.text()));
    }
    QVERIFY(l.dialogs.shown.isEmpty());
}

void TestLauncherLaunch::workingDirMadeCurrent() {
    Launcher l;
    std::string work = l.root + "Work Dir";
    QVERIFY(QDir().mkpath(QString::fromStdString(work)));
    makeItem(makeGroup(l.root, "G", "G"), "A", {"a", "editor notes.txt", work, 0});
    TForm1& f = l.open();
    QVERIFY(l.press(1));
    QCOMPARE(l.starter.starts.size(), 1);
    QCOMPARE(l.starter.starts[0].cwd, work);
    QCOMPARE(l.starter.starts[0].commandLine, std::string("editor notes.txt"));
    QVERIFY(l.starter.starts[0].hourglass);
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(f.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(f.CurrentDir(), work); // not restored after the launch
    // It is the launcher's own: the process's stays, for whatever else it opens.
    QCOMPARE(currentDir(), startDir_);
}

void TestLauncherLaunch::workingDirStaysForTheNext() {
    Launcher l;
    std::string work = l.root + "WORK";
    QVERIFY(QDir().mkpath(QString::fromStdString(work)));
    std::string g = makeGroup(l.root, "G", "G");
    makeItem(g, "A", {"a", "first", work, 0});
    makeItem(g, "B", {"b", "second", "", 0});
    TForm1& f = l.open();
    // Both clicked at once: the second starts where the first's press left the directory.
    // Both clicked at once: the second starts where the first's press left the directory.
    QTest::mouseClick(f.SpeedButton(1), Qt::LeftButton);
    QTest::mouseClick(f.SpeedButton(2), Qt::LeftButton);
    QVERIFY(l.pressesEnded());
    QVERIFY(l.pressesEnded());
    QCOMPARE(l.starter.starts.size(), 2);
    QCOMPARE(l.starter.starts[0].cwd, work);
    QCOMPARE(l.starter.starts[1].cwd, work);
}

// Only the value 1 selects show command 6. The rows 2 and -1 would fail if the launcher merely
// tested for nonzero.
void TestLauncherLaunch::showCommand_data() {
    QTest::addColumn<int>("runMinimized");
    QTest::addColumn<int>("show");
    QTest::newRow("1 starts minimized") << 1 << 6;
    QTest::newRow("0 starts normally") << 0 << 5;
    QTest::newRow("2 starts normally") << 2 << 5;
    QTest::newRow("-1 starts normally") << -1 << 5;
}

void TestLauncherLaunch::showCommand() {
    QFETCH(int, runMinimized);
    QFETCH(int, show);
    Launcher l;
    makeItem(makeGroup(l.root, "G", "G"), "A",
             {"a", "prog", "", static_cast<std::int16_t>(runMinimized)});
    l.open();
    QVERIFY(l.press(1));
    QCOMPARE(l.starter.starts.size(), 1);
    QCOMPARE(l.starter.starts[0].show, show);
}

void TestLauncherLaunch::emptyCommandLineGoesThrough() {
    // The program start is asked and starts nothing; no message.
    Launcher l;
    makeItem(makeGroup(l.root, "G", "G"), "A", {"a", "", "", 0});
    l.open();
    QVERIFY(l.press(1));
    QCOMPARE(l.starter.starts.size(), 1);
    QCOMPARE(l.starter.starts[0].commandLine, std::string());
    QVERIFY(l.dialogs.shown.isEmpty());
}

void TestLauncherLaunch::commandLineEndsAtZeroByte() {
    // The program start is handed a zero-terminated text: what a stray zero byte in the store
    // hides is not passed on.
    Launcher l;
    makeItem(makeGroup(l.root, "G", "G"), "A", {"a", std::string("prog\0 --hidden\0", 15), "", 0});
    TForm1& f = l.open();
    QCOMPARE(f.Slot(1).CommandLine.length, 15);
    QVERIFY(l.press(1));
    QCOMPARE(l.starter.starts.size(), 1);
    QCOMPARE(l.starter.starts[0].commandLine, std::string("prog"));
}

void TestLauncherLaunch::badWorkingDir_data() {
    QTest::addColumn<QString>("workingDir"); // %1 = the store root
    QTest::addColumn<QString>("message");
    QTest::newRow("directory does not exist") << "%1NOWHERE"
                                              << "Invalid filename.";
    QTest::newRow("a plain file") << "%1FILE"
                                  << "Invalid filename.";
    QTest::newRow("drive and directory") << "D:\\DATA"
                                         << "Invalid drive.";
    QTest::newRow("only a drive") << "D:"
                                  << "Invalid drive.";
}

void TestLauncherLaunch::badWorkingDir() {
    QFETCH(QString, workingDir);
    QFETCH(QString, message);
    Launcher l;
    writeFile(l.root + "FILE", "x");
    std::string wd =
        workingDir.replace(QLatin1String("%1"), QString::fromStdString(l.root)).toStdString();
    makeItem(makeGroup(l.root, "G", "G"), "A", {"a", "prog", wd, 0});
    TForm1& f = l.open();
    QVERIFY(l.press(1));
    QVERIFY(l.starter.starts.isEmpty());
    QCOMPARE(l.dialogs.shown.size(), 1);
    QCOMPARE(l.dialogs.shown[0].caption, QStringLiteral("Orvalin"));
    QCOMPARE(l.dialogs.shown[0].text, message);
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(f.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(f.CurrentDir(), std::string());
    QCOMPARE(currentDir(), startDir_);
}

void TestLauncherLaunch::heldPress_data() {
    QTest::addColumn<QString>("held");        // the path that does not answer, below the root
    QTest::addColumn<QString>("workingDir");  // %1 = the store root
    QTest::addColumn<QString>("commandLine"); // %1 = the store root
    QTest::addColumn<QString>("named");       // what the box names, below the root
    QTest::addColumn<bool>("exists");         // the working directory is there once it answers
    QTest::newRow("the working directory's look-up") << "WORK"
                                                     << "%1WORK"
                                                     << "prog"
                                                     << "WORK" << true;
    QTest::newRow("a working directory that is gone, said late") << "GONE"
                                                                 << "%1GONE"
                                                                 << "prog"
                                                                 << "GONE" << false;
    QTest::newRow("the search in the working directory first") << "WORK/prog"
                                                               << "%1WORK"
                                                               << "prog"
                                                               << "WORK/prog" << true;
    QTest::newRow("the program's own directory") << "BIN"
                                                 << ""
                                                 << "%1BIN/prog"
                                                 << "BIN/prog" << true;
}

void TestLauncherLaunch::heldPress() {
    QFETCH(QString, held);
    QFETCH(QString, workingDir);
    QFETCH(QString, commandLine);
    QFETCH(QString, named);
    QFETCH(bool, exists);
    orva::test::FaultFs faults;
    orva::test::PathHold hold(faults);
    Launcher l;
    l.fs = &faults;
    l.starter.search = true;
    const QString root = QString::fromStdString(l.root);
    for (const char* dir : {"WORK", "BIN"}) {
        QVERIFY(QDir().mkpath(root + dir));
        makePrograms(root + dir, {QStringLiteral("prog")});
    }
    std::string g = makeGroup(l.root, "G", "G");
    makeItem(g, "A",
             {"a", QString(commandLine).arg(root).toStdString(),
              QString(workingDir).arg(root).toStdString(), 0});
    makeItem(g, "B", {"b", "next", "", 0});
    TForm1& f = l.open();

    hold.hold(l.root + held.toStdString());
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(f.SpeedButton(1), Qt::LeftButton);
    QTRY_COMPARE(hold.waiting(), 1);
    // The window goes on meanwhile, with the hourglass while the press is pending.
    bool ticked = false;
    QTimer::singleShot(50, &f, [&] { ticked = true; });
    QTRY_VERIFY(ticked);
    QVERIFY(f.PressPending());
    QCOMPARE(f.cursor().shape(), Qt::WaitCursor);
    QVERIFY(l.dialogs.shown.isEmpty());
    // At its time the press is cancelled with a box naming what does not answer.
    QTRY_VERIFY_WITH_TIMEOUT(!l.dialogs.shown.isEmpty(), 10000);
    QVERIFY(clock.elapsed() >= kPressAnswerMs / 2);
    QCOMPARE(l.dialogs.errors(),
             QStringList{QStringLiteral("%1%2 does not answer.").arg(root, named)});
    QCOMPARE(l.dialogs.shown[0].caption, QStringLiteral("Orvalin"));
    QVERIFY(!f.PressPending());
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(f.cursor().shape(), Qt::ArrowCursor);

    // The share answers: what was cancelled never starts, nor says more, nor moves the
    // current directory.
    hold.release();
    QTRY_COMPARE(hold.wentOn(), 1);
    QTest::qWait(300);
    QVERIFY(l.starter.starts.isEmpty());
    QCOMPARE(l.dialogs.shown.size(), 1);
    QCOMPARE(f.CurrentDir(), std::string());

    // The next presses follow the rules as ever.
    l.starter.search = false;
    QVERIFY(l.press(2));
    QCOMPARE(l.starter.starts.size(), 1);
    QCOMPARE(l.starter.starts[0].cwd, startDir_);
    QVERIFY(l.press(1));
    if (!exists) {
        QCOMPARE(l.dialogs.errors().value(1), QStringLiteral("Invalid filename."));
        QCOMPARE(l.starter.starts.size(), 1);
        return;
    }
    const std::string dir = workingDir.isEmpty() ? startDir_ : l.root + "WORK";
    QCOMPARE(l.starter.starts.size(), 2);
    QCOMPARE(l.starter.starts[1].cwd, dir);
    QVERIFY(l.press(2));
    QCOMPARE(l.starter.starts.size(), 3);
    QCOMPARE(l.starter.starts[2].cwd, dir);
    QCOMPARE(l.dialogs.shown.size(), 1);
}

void TestLauncherLaunch::pressesBehindAHeldOne() {
    // Presses wait their turn behind one that the share holds, each for its own time; once the
    // share answers, the queue goes on, and none of them starts.
    orva::test::FaultFs faults;
    orva::test::PathHold hold(faults);
    Launcher l;
    l.fs = &faults;
    for (const char* dir : {"WORK", "HERE"})
        QVERIFY(QDir().mkpath(QString::fromStdString(l.root + dir)));
    std::string g = makeGroup(l.root, "G", "G");
    makeItem(g, "A", {"a", "first", l.root + "WORK", 0});
    makeItem(g, "B", {"b", "second", l.root + "HERE", 0});
    makeItem(g, "C", {"c", "third", "", 0});
    TForm1& f = l.open();

    hold.hold(l.root + "WORK");
    QTest::mouseClick(f.SpeedButton(1), Qt::LeftButton);
    QTRY_COMPARE(hold.waiting(), 1);
    QTest::mouseClick(f.SpeedButton(2), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(l.dialogs.shown.size() == 2, 10000);
    const QString named = QString::fromStdString(l.root + "WORK") + " does not answer.";
    QCOMPARE(l.dialogs.errors(), (QStringList{named, named}));
    QVERIFY(!f.PressPending());
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(f.cursor().shape(), Qt::ArrowCursor);

    hold.release();
    QTRY_COMPARE(hold.wentOn(), 1);
    QTest::qWait(300);
    QVERIFY(l.starter.starts.isEmpty());
    QCOMPARE(f.CurrentDir(), std::string());
    QVERIFY(l.press(3));
    QVERIFY(l.press(2));
    QVERIFY(l.press(3));
    QCOMPARE(l.starter.starts.size(), 3);
    QCOMPARE(l.starter.starts[0].cwd, startDir_);
    QCOMPARE(l.starter.starts[1].cwd, l.root + "HERE");
    QCOMPARE(l.starter.starts[2].cwd, l.root + "HERE");
    QCOMPARE(l.dialogs.shown.size(), 2);
}

QTEST_MAIN(TestLauncherLaunch)
#include "test_launcher_launch.moc"

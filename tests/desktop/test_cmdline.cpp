// The command line of the real programs: --help and --version end at once without a window,
// an unknown option is refused with exit 2, Qt's own options pass, and a display that cannot
// be opened, or a Qt platform that has no plug-in, is one line on stderr with exit 1, before Qt
// would abort. Each program runs from a copy in a temporary directory, so nothing is written
// beside the build's programs.
#include "platform/desktop/cmdline.h"
#include "tests/common/testfiles.h"
#include "tests/common/xsession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

// An exitCode of -1 covers a program that never started, one that crashed and one that was killed
// after the time limit; finished is true only if it ended by itself within that limit, by a crash
// too.
struct Result {
    int exitCode = -1;
    QString out, err;
    bool finished = false;
};

// The display settings of whoever runs the tests are taken out, so a case sees just those it adds
// itself. "No display at all" depends on this. The settings directory moves to config, away from
// the user's own.
QProcessEnvironment BaseEnv(const QString& config) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        env.remove(QLatin1String(v));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    return env;
}

Result Run(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Result r;
    // A program that cannot be started returns the defaults: finished false, exit code -1 and no
    // output.
    if (!p.waitForStarted(30000)) return r;
    r.finished = p.waitForFinished(60000);
    // After the time limit the process is killed and then waited for, so its output can still be
    // read below and no process outlives the call.
    if (!r.finished) {
        p.kill();
        p.waitForFinished();
    }
    // QProcess gives a meaningful exit code only after a normal exit; a crash or a kill becomes
    // -1, which no row of programs_data expects.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The parser takes the whole argument vector, program name first, so "prog" fills that place and
// the list under test starts at index 1.
std::vector<std::string> Args(const QStringList& list) {
    std::vector<std::string> args{"prog"};
    for (const QString& a : list)
        args.push_back(a.toStdString());
    return args;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and the order matters here:
// storeFromLocalDisk demands that no title file lies beside the program, while
// offscreenStillStarts later makes the editor write one exactly there, in the same dir_.
class TestCmdline : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void parse_data();
    void parse();
    void programs_data();
    void programs();
    void storeOption_data();
    void storeOption();
    void storeFromLocalDisk_data();
    void storeFromLocalDisk();
    void offscreenStillStarts_data();
    void offscreenStillStarts();
    void displayTestLeavesNoConnection();

private:
    QTemporaryDir dir_;
    // Names of the programs that were found and copied; a test whose program is not in the list is
    // skipped instead of failed.
    QStringList programs_;
};

void TestCmdline::initTestCase() {
    QVERIFY(dir_.isValid());
    // With ORVA_BIN_DIR unset, bin is empty and the paths become /orvalin and /orvadex; where
    // these do not exist, programs_ stays empty and the tests of the real programs are skipped.
    const QString bin = qEnvironmentVariable("ORVA_BIN_DIR");
    for (const QString p : {"orvalin", "orvadex"}) {
        if (!QFileInfo::exists(bin + "/" + p)) continue;
        QDir().mkpath(dir_.path() + "/" + p);
        QVERIFY(QFile::copy(bin + "/" + p, dir_.path() + "/" + p + "/" + p));
        // The picture file is copied beside each program, as in the build directory. A missing one
        // fails the setup, and with it the whole test.
        QVERIFY(QFile::copy(bin + "/ORVADEX.BMP", dir_.path() + "/" + p + "/ORVADEX.BMP"));
        programs_ << p;
    }
}

void TestCmdline::parse_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode"); // -1: the program goes on
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("no arguments") << QStringList{} << -1 << ""
                                  << "";
    QTest::newRow("arguments that are no options are ignored")
        << QStringList{"file", "other"} << -1 << ""
        << "";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "usage: prog"
                            << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << "usage: prog"
                        << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "Prog v1.00\n"
                               << "";
    // The order decides: -x alone gives exit 2, but --help has already ended the parse when -x
    // would be reached.
    QTest::newRow("help wins over what follows") << QStringList{"--help", "-x"} << 0 << "usage"
                                                 << "";
    QTest::newRow("unknown short option") << QStringList{"-x"} << 2 << ""
                                          << "prog: unknown option '-x'\nusage: prog";
    QTest::newRow("unknown long option") << QStringList{"--frobnicate"} << 2 << ""
                                         << "unknown option '--frobnicate'";
    QTest::newRow("a lone dash") << QStringList{"-"} << 2 << ""
                                 << "unknown option '-'";
    QTest::newRow("--version with a value is no option") << QStringList{"--version=2"} << 2 << ""
                                                         << "unknown option";
    // The closing -x is the telling part: it is refused as an unknown option unless the parser
    // takes it as the value of -qwindowtitle. The other separate values have no leading dash and
    // would pass as plain arguments anyway.
    QTest::newRow("Qt options with their values")
        << QStringList{"-platform", "offscreen",      "-style",        "fusion",
                       "-geometry", "10x10+0+0",      "-display",      ":9",
                       "-reverse",  "--style=fusion", "-qwindowtitle", "-x"}
        << -1 << ""
        << "";
    QTest::newRow("after -- nothing is an option") << QStringList{"--", "-x"} << -1 << ""
                                                   << "";
}

void TestCmdline::parse() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const orva::desktop::CommandLineResult r =
        orva::desktop::ParseCommandLine(Args(args), {"prog", "Prog v1.00", "Prog: a program."});
    // An unset exit code means that the program goes on, written as -1 in the rows.
    QCOMPARE(r.exitCode.value_or(-1), exitCode);
    QVERIFY2(QString::fromStdString(r.out).contains(out), r.out.c_str());
    QVERIFY2(QString::fromStdString(r.err).contains(err), r.err.c_str());
    // The contains checks above are always true for an empty expectation, so these two comparisons
    // make an empty column mean no text at all: an error must leave out empty, and help must leave
    // err empty.
    QCOMPARE(r.out.empty(), out.isEmpty());
    QCOMPARE(r.err.empty(), err.isEmpty());
}

void TestCmdline::storeOption_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("store"); // "-": none; "!": refused with exit 2
    QTest::newRow("none") << QStringList{} << "-";
    QTest::newRow("--store DIR") << QStringList{"--store", "/mnt/orva"} << "/mnt/orva";
    QTest::newRow("--store=DIR") << QStringList{"--store=menus/orva"} << "menus/orva";
    QTest::newRow("one dash, as Qt's options") << QStringList{"-store", "orva"} << "orva";
    QTest::newRow("blanks kept") << QStringList{"--store", " net share/orva "}
                                 << " net share/orva ";
    QTest::newRow("the last one counts") << QStringList{"--store", "a", "--store=b"} << "b";
    QTest::newRow("with Qt's options around it")
        << QStringList{"-platform", "offscreen", "--store", "s", "-reverse"} << "s";
    // Joined with =, a value may begin with a dash. As a separate argument it may not: "--store
    // --version" below is refused, so a forgotten directory does not swallow the next option.
    QTest::newRow("a directory that looks like an option, given with =")
        << QStringList{"--store=-x"} << "-x";
    QTest::newRow("missing at the end") << QStringList{"--store"} << "!";
    QTest::newRow("empty after =") << QStringList{"--store="} << "!";
    QTest::newRow("empty argument") << QStringList{"--store", ""} << "!";
    QTest::newRow("an option in its place") << QStringList{"--store", "--version"} << "!";
}

void TestCmdline::storeOption() {
    QFETCH(QStringList, args);
    QFETCH(QString, store);
    const orva::desktop::CommandLineResult r =
        orva::desktop::ParseCommandLine(Args(args), {"prog", "Prog v1.00", "Prog: a program."});
    // The refused rows return from here, because the checks below expect a program that goes on,
    // with no exit code and an empty err.
    if (store == QLatin1String("!")) {
        QCOMPARE(r.exitCode.value_or(-1), 2);
        QVERIFY2(r.err.starts_with("prog: --store needs a directory\nusage: prog"), r.err.c_str());
        QVERIFY(!r.store);
        return;
    }
    QCOMPARE(r.exitCode.value_or(-1), -1);
    QVERIFY2(r.err.empty(), r.err.c_str());
    QCOMPARE(r.store ? QString::fromStdString(*r.store) : QStringLiteral("-"), store);
}

void TestCmdline::storeFromLocalDisk_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args"); // @: the store's directory, absolute
    QTest::newRow("orvadex --check, relative store")
        << "orvadex" << QStringList{"--check", "--store", "net store"};
    QTest::newRow("orvadex --check, absolute store")
        << "orvadex" << QStringList{"--check", "--store=@"};
    QTest::newRow("orvadex's window") << "orvadex" << QStringList{"--store", "net store/"};
    QTest::newRow("orvalin's window") << "orvalin" << QStringList{"--store", "./net store"};
}

// The real programs, run from local disk, read the store that --store names, relative to the
// directory they were started in, and not the menu beside them.
void TestCmdline::storeFromLocalDisk() {
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    if (!programs_.contains(program)) QSKIP("the program was not built");
    // The --check rows end by themselves with a report, while the window rows keep running and
    // have to be watched and then killed.
    const bool check = args.contains(QStringLiteral("--check"));
    const bool traced = program == QLatin1String("orvalin");
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (traced && strace.isEmpty())
        QSKIP("strace is not installed: what orvalin reads is not seen");
    QTemporaryDir work;
    // The blank in the directory's name also shows that the path is passed on whole and not split.
    const QString store = work.path() + "/net store";
    // A group without items: the check names it; beside the program there is none.
    QVERIFY(orva::test::writeFileMakingDirs(store + "/NAMED.GRP/ORVALIN.GRP",
                                            QByteArray("\x05Named").leftJustified(256, '\0')));
    // The absolute path is known only now that the temporary directory exists: "--store=@" becomes
    // --store= followed by that path. The other arguments hold no @ and stay as they are.
    for (QString& a : args)
        a.replace(QLatin1Char('@'), store);
    QProcessEnvironment e = BaseEnv(work.path() + "/config");
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess p;
    p.setProcessEnvironment(e);
    // The relative stores resolve from here. The program lies in another directory, so one that
    // resolved them from its own place would not find the group.
    p.setWorkingDirectory(work.path());
    const QString exe = dir_.path() + "/" + program + "/" + program;
    const QString log = work.path() + "/strace.log";
    // With -f the threads and child processes are followed too, -yy prints the path behind a
    // descriptor, which reached() looks for after AT_FDCWD, and -o keeps the trace out of the
    // program's stderr.
    if (traced)
        p.start(strace, QStringList{"-f", "-yy", "-e", "trace=%file", "-o", log, exe} + args);
    else
        p.start(exe, args);
    QVERIFY(p.waitForStarted(30000));
    if (check) {
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // A status of 1 is the expected result here: the check ran and found fault with the group
        // that has no items.
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(out.contains(QLatin1String("NAMED \"Named\": no *.ITM entry")), qPrintable(out));
        return;
    }
    // The editor makes the store's missing title file; the launcher opens the store by its
    // absolute path (the start's one listing of it).
    const QString title = store + "/ORVALIN.CFG";
    // For orvalin the log is read afresh at each call and must show the store opened by its full
    // path with a closing slash, though the row passed "./net store". For orvadex the title file's
    // existence is enough.
    const auto reached = [&] {
        if (!traced) return QFileInfo::exists(title);
        return orva::test::readFile(log).contains("openat(AT_FDCWD<" + work.path().toUtf8() +
                                                  ">, \"" + store.toUtf8() + "/\"");
    };
    QElapsedTimer t;
    t.start();
    // Three things end the wait: the sign has come, a minute has passed, or the program has ended
    // and will give no sign any more.
    while (!reached() && t.elapsed() < 60000 && p.state() == QProcess::Running)
        QTest::qWait(50);
    // Noted before the kill, since afterwards the state no longer tells whether the program had
    // ended by itself.
    const bool running = p.state() == QProcess::Running;
    // strace leaves its child running when it is killed itself: the program goes first.
    if (traced) {
        // The process started here is strace, so the program is found among its children. The
        // kernel lists them as numbers parted by blanks; an empty piece after the last blank
        // converts to 0 and is passed over, as kill with 0 would signal the test's own process
        // group.
        const QByteArray children =
            orva::test::readFile(QStringLiteral("/proc/%1/task/%1/children").arg(p.processId()));
        for (const QByteArray& child : children.split(' '))
            if (const int pid = child.toInt(); pid > 0) ::kill(pid, SIGKILL);
    }
    p.kill();
    p.waitForFinished();
    // A program that ended early fails here with its own stderr, which says more than the missing
    // sign tested next.
    QVERIFY2(running, p.readAllStandardError().constData());
    QVERIFY(reached());
    QVERIFY(!QFileInfo::exists(dir_.path() + "/" + program + "/ORVALIN.CFG"));
}

void TestCmdline::programs_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("env"); // NAME=value
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // %1: the program, %2: its name in the About box
    QTest::addColumn<QString>("err");
    QTest::newRow("--help") << QStringList{"--help"} << QStringList{} << 0
                            << "usage: %1 [--help] [--version]"
                            << "";
    QTest::newRow("--version") << QStringList{"--version"} << QStringList{} << 0 << "%2 v1.00\n"
                               << "";
    QTest::newRow("unknown option") << QStringList{"-x"} << QStringList{} << 2 << ""
                                    << "%1: unknown option '-x'\nusage: %1 ";
    // Exit 2 and not 1 shows the order: the bad option is refused before the display :99 is tried.
    QTest::newRow("options before the display")
        << QStringList{"-x"} << QStringList{"DISPLAY=:99"} << 2 << ""
        << "%1: unknown option";
    QTest::newRow("no display at all")
        << QStringList{} << QStringList{} << 1 << ""
        << "%1: cannot open the display: neither DISPLAY nor WAYLAND_DISPLAY is set\n";
    QTest::newRow("an X display that is not there")
        << QStringList{} << QStringList{"DISPLAY=:97"} << 1 << ""
        << "%1: cannot open the display :97\n";
    QTest::newRow("-display names it") << QStringList{"-display", ":96"} << QStringList{} << 1 << ""
                                       << "%1: cannot open the display :96\n";
    QTest::newRow("xcb chosen, no X display")
        << QStringList{} << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=:95"} << 1 << ""
        << "%1: cannot open the display :95\n";
    QTest::newRow("a Wayland display that is not there")
        << QStringList{} << QStringList{"WAYLAND_DISPLAY=orva-none", "XDG_RUNTIME_DIR=/nonexistent"}
        << 1 << ""
        << "%1: cannot open the display orva-none"; // and why, where Qt lacks its plug-in
    QTest::newRow("-platform names no plug-in of Qt's")
        << QStringList{"-platform", "bogus"} << QStringList{} << 1 << ""
        << "%1: cannot open the display: Qt has no platform plug-in \"bogus\" (it has ";
    // The value is a list parted by semicolons, and what follows a colon belongs to the plug-in's
    // options: "bogus:opt;nothing" is reported as "bogus" or "nothing", without opt. The set
    // DISPLAY does not hide this error.
    QTest::newRow("QT_QPA_PLATFORM names none, with a display set")
        << QStringList{} << QStringList{"QT_QPA_PLATFORM=bogus:opt;nothing", "DISPLAY=:94"} << 1
        << ""
        << "%1: cannot open the display: Qt has no platform plug-in \"bogus\" or \"nothing\" (it "
           "has ";
    // One usable name in the list is enough: bogus is passed over without a message, and the error
    // is about xcb's display.
    QTest::newRow("a missing plug-in before xcb: the X display is tried")
        << QStringList{"-platform", "bogus;xcb"} << QStringList{"DISPLAY=:93"} << 1 << ""
        << "%1: cannot open the display :93\n";
}

void TestCmdline::programs() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, env);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    if (programs_.isEmpty()) QSKIP("no program was built");
    for (const QString& p : programs_) {
        QProcessEnvironment e = BaseEnv(dir_.path() + "/config");
        // Only the first = parts name from value, so a value may hold further ones.
        for (const QString& kv : env)
            e.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
        const QString name = p == QLatin1String("orvalin") ? "Orvalin" : "Orvadex";
        const Result r = Run(dir_.path() + "/" + p + "/" + p, args, e);
        QVERIFY2(r.finished, qPrintable(p));
        QCOMPARE(r.exitCode, exitCode);
        const auto fill = [&](QString s) {
            return s.replace(QLatin1String("%1"), p).replace(QLatin1String("%2"), name);
        };
        const QString wantOut = fill(out), wantErr = fill(err);
        // (A null string starts with nothing, not even the empty string.)
        const auto begins = [](const QString& text, const QString& head) {
            return head.isEmpty() ? text.isEmpty() : text.startsWith(head);
        };
        QVERIFY2(begins(r.out, wantOut), qPrintable(p + ": " + r.out));
        QVERIFY2(begins(r.err, wantErr), qPrintable(p + ": " + r.err));
        // One clear line, not Qt's advice to reinstall.
        QVERIFY2(!r.err.contains(QLatin1String("Reinstalling")), qPrintable(r.err));
        // The comparison of beginnings above would let more text follow, so the single line of a
        // display error is counted here.
        if (exitCode == 1) QCOMPARE(r.err.count(u'\n'), 1);
    }
}

void TestCmdline::offscreenStillStarts_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("startedFile"); // what the program writes once its window is made
    QTest::newRow("orvalin") << "orvalin"
                             << "config/Orvalin";
    // No --store is given in this test, so the editor's title file appears beside the program
    // itself.
    QTest::newRow("orvadex") << "orvadex"
                             << "orvadex/ORVALIN.CFG";
}

void TestCmdline::offscreenStillStarts() {
    QFETCH(QString, program);
    QFETCH(QString, startedFile);
    if (!programs_.contains(program)) QSKIP("the program was not built");
    QProcessEnvironment e = BaseEnv(dir_.path() + "/config");
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess p;
    p.setProcessEnvironment(e);
    // A plain argument is added to show that it does not keep the real program from starting.
    p.start(dir_.path() + "/" + program + "/" + program, {QStringLiteral("ignored-argument")});
    QVERIFY(p.waitForStarted(30000));
    QElapsedTimer t;
    t.start();
    // The launcher makes its settings keys at its first start, the editor its title file.
    while (!QFileInfo::exists(dir_.path() + "/" + startedFile) && t.elapsed() < 60000 &&
           p.state() == QProcess::Running)
        QTest::qWait(50);
    const bool running = p.state() == QProcess::Running;
    p.kill();
    p.waitForFinished();
    QVERIFY2(running, p.readAllStandardError().constData());
    // Tested apart from running: a program that hangs without making its file is still running
    // when the minute is over, and fails here.
    QVERIFY(QFileInfo::exists(dir_.path() + "/" + startedFile));
}

// The test of a display that opens, made where the application object exists already, closes
// its connection at once: the program would otherwise hold a second one beside Qt's for its
// whole life. (Before the application object, see test_displaycheck.)
void TestCmdline::displayTestLeavesNoConnection() {
    orva::test::XSession x(orva::test::WindowManager::None, QSize(640, 480), false);
    if (!x.skipReason.isEmpty()) QSKIP(qPrintable(x.skipReason));
    // Sockets are no regular files, so QDir::System is needed for the count to include an X
    // connection. The descriptor that the listing itself opens is in both counts and cancels out.
    const auto openFiles = [] {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
    };
    const QByteArray saved = qgetenv("DISPLAY");
    qputenv("DISPLAY", x.display.toLatin1());
    // A platform set for the test run, such as offscreen, would otherwise stand in the way of
    // trying the X display.
    qunsetenv("QT_QPA_PLATFORM");
    const auto before = openFiles();
    const std::string problem = orva::desktop::DisplayProblem(Args({}));
    const auto after = openFiles();
    // DISPLAY is put back before the checks, because a failing check returns from the function at
    // once.
    qputenv("DISPLAY", saved);
    QVERIFY2(problem.empty(), problem.c_str());
    QCOMPARE(after, before);
}

// The test itself needs no display: a core application is enough for QProcess and the timed waits,
// and it is the application object that displayTestLeavesNoConnection relies on.
QTEST_GUILESS_MAIN(TestCmdline)
#include "test_cmdline.moc"

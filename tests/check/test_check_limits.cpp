// `orvadex --check` where the store does not answer or holds more than memory would: the real
// program, from local disk with --store, on a share of the file layer orva-testfs that holds
// what it is asked (every operation on the paths of the row waits until released) and on real
// servers stopped with SIGSTOP; and on a store of huge glyphs under an address-space limit.
// The check prints its result soon after its --timeout (measured loosely, no timing target) and
// says what did not answer; its process ends once the share answers (the kernel holds the
// thread that waits in it until then), and every row releases the share before it ends.
#include "tests/check/checkfixture.h"
#include "tests/common/servers.h"
#include "tests/common/testfs.h"

#include <QElapsedTimer>
#include <functional>
#include <sys/resource.h>

using namespace orva::test;
namespace store = orva::store;

class TestCheckLimits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void heldShare_data();
    void heldShare();
    void stoppedServer_data();
    void stoppedServer();
    void addressLimit_data();
    void addressLimit();
};

namespace {

// The check as a held share leaves it: what it printed by the time it had printed all (or the
// limit passed), and then, once the share was let go, how it ended.
struct HeldRun {
    bool printed = false; // its summary line, or its line on stderr, came within the limit
    qint64 printedMs = 0;
    bool finished = false; // ended by itself once let go
    int exitCode = -1;
    QStringList lines;
    QString err;
};

QProcessEnvironment checkEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        env.remove(QLatin1String(v));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

QString localChecker() {
    return qEnvironmentVariable("ORVA_BIN_DIR") + QStringLiteral("/orvadex");
}

// Runs the local orvadex with args from cwd until it has printed all or limitMs passed, then
// lets the share go (letGo) and waits for the process to end.
HeldRun runHeld(const QStringList& args, const QString& cwd, qint64 limitMs,
                const std::function<void()>& letGo) {
    QProcess p;
    p.setProcessEnvironment(checkEnvironment());
    p.setWorkingDirectory(cwd);
    HeldRun r;
    QElapsedTimer t;
    t.start();
    p.start(localChecker(), args);
    QByteArray out, err;
    if (p.waitForStarted(30000)) {
        while (t.elapsed() < limitMs) {
            p.waitForReadyRead(50);
            out += p.readAllStandardOutput();
            err += p.readAllStandardError();
            r.printed = (out.contains(" checked: ") && out.endsWith('\n')) ||
                        (err.contains("cannot list the store") && err.endsWith('\n'));
            if (r.printed || p.state() == QProcess::NotRunning) break;
        }
    }
    r.printedMs = t.elapsed();
    letGo();
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(30000);
    }
    r.finished = p.exitStatus() == QProcess::NormalExit && p.state() == QProcess::NotRunning;
    r.exitCode = r.finished ? p.exitCode() : -1;
    out += p.readAllStandardOutput();
    err += p.readAllStandardError();
    QString text = QString::fromUtf8(out);
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    r.lines = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    r.err = QString::fromUtf8(err);
    return r;
}

// Where the held share stands in a row: the whole store on it, or only a program that an
// item of a local store names.
enum class Layout { StoreOnShare, ProgramOnShare };

} // namespace

void TestCheckLimits::heldShare_data() {
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QString>("held");        // the glob of paths held, relative to the share
    QTest::addColumn<QStringList>("timeout"); // the --timeout arguments
    QTest::addColumn<int>("seconds");         // the time the check waits
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("lines"); // {share}: the mount point, {store}: the store root
    QTest::addColumn<QString>("err");

    QTest::newRow("the store's directory held: status 3")
        << Layout::StoreOnShare << "*" << QStringList{"--timeout", "1"} << 1 << 3 << QStringList{}
        << "orvadex: cannot list the store {store}: no answer within 1 s\n";
    QTest::newRow("the store's directory held, the default time")
        << Layout::StoreOnShare << "*" << QStringList{} << 5 << 3 << QStringList{}
        << "orvadex: cannot list the store {store}: no answer within 5 s\n";
    QTest::newRow("a group's files held: its finding, the rest checked")
        << Layout::StoreOnShare << "TOOLS.GRP/*" << QStringList{"--timeout=0.5"} << 1 << 1
        << QStringList{"APPS \"Applications\": no buttons: the tabs stop at the unreadable group "
                       "file of TOOLS [after-unreadable-group]",
                       "TOOLS: no answer: {store}TOOLS.GRP/ORVALIN.GRP [no-answer]",
                       "TOOLS/TERM: no answer: {store}TOOLS.GRP/TERM.ITM [no-answer]",
                       "2 groups, 2 programs checked: 3 findings."}
        << "";
    QTest::newRow("a picture held: its item's finding")
        << Layout::StoreOnShare << "TOOLS.GRP/TERM.ITM/ORVALIN.BMP" << QStringList{"--timeout", "1"}
        << 1 << 1
        << QStringList{"TOOLS/TERM \"Terminal\": no answer: {store}TOOLS.GRP/TERM.ITM/ORVALIN.BMP "
                       "[no-answer]",
                       "2 groups, 2 programs checked: 1 finding."}
        << "";
    QTest::newRow("a program on a held share: its item's finding")
        << Layout::ProgramOnShare << "*" << QStringList{"--timeout", "1"} << 1 << 1
        << QStringList{"TOOLS/TERM \"Terminal\": no answer: {share}/tool [no-answer]",
                       "2 groups, 2 programs checked: 1 finding."}
        << "";
}

void TestCheckLimits::heldShare() {
    QFETCH(Layout, layout);
    QFETCH(QString, held);
    QFETCH(QStringList, timeout);
    QFETCH(int, seconds);
    QFETCH(int, status);
    QFETCH(QStringList, lines);
    QFETCH(QString, err);
    if (const QString why = TestFs::unavailableReason(); !why.isEmpty()) QSKIP(qPrintable(why));

    QTemporaryDir source, local, cwd;
    writeCheckStore(layout == Layout::StoreOnShare ? source.path() : local.path());
    TestFs share(source.path());
    QVERIFY2(share.isMounted(), qPrintable(share.errorString()));
    QString root = share.mountPoint() + QLatin1Char('/');
    if (layout == Layout::ProgramOnShare) {
        // An executable on the share that TOOLS/TERM starts by its path there.
        QFile tool(source.filePath(QStringLiteral("tool")));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\n");
        tool.close();
        QVERIFY(tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        root = local.path() + QLatin1Char('/');
        writeItemFile(
            store::ItemFile(store::ItemDir(store::GroupDir(root.toStdString(), "TOOLS"), "TERM")),
            {.description = "Terminal", .commandLine = share.path("tool").toStdString()});
    }
    QVERIFY2(share.hold(held), qPrintable(share.errorString()));

    QStringList args{QStringLiteral("--check"), QStringLiteral("--store"), root};
    args << timeout;
    const HeldRun r =
        runHeld(args, cwd.path(), (seconds + 10) * qint64{1000}, [&] { QVERIFY(share.release()); });
    QVERIFY2(r.printed, qPrintable(QStringLiteral("nothing printed within %1 s; stderr: %2")
                                       .arg(seconds + 10)
                                       .arg(r.err)));
    // Soon after its time, and well before a share that answered would have mattered.
    QVERIFY2(r.printedMs < (seconds + 5) * qint64{1000}, qPrintable(QString::number(r.printedMs)));
    QVERIFY2(r.finished, "the check did not end once the share answered");
    QCOMPARE(r.exitCode, status);
    const auto fill = [&](QString s) {
        return s.replace(QLatin1String("{share}"), share.mountPoint())
            .replace(QLatin1String("{store}"), root);
    };
    QStringList expected;
    for (const QString& line : lines)
        expected << fill(line);
    QCOMPARE(r.lines, expected);
    QCOMPARE(r.err, fill(err));
    QVERIFY(share.unmount());
}

void TestCheckLimits::stoppedServer_data() {
    QTest::addColumn<ServerKind>("kind");
    QTest::newRow("Samba stopped") << ServerKind::Smb;
    QTest::newRow("OpenSSH stopped") << ServerKind::Ssh;
}

// The server's processes stopped: the store's listing does not answer (status 3), or, where
// the client answers it from what it knows, the reads after it are no-answer findings.
void TestCheckLimits::stoppedServer() {
    QFETCH(ServerKind, kind);
    FileServer server(kind);
    if (!server.skipReason.isEmpty()) QSKIP(qPrintable(server.skipReason));
    writeCheckStore(server.exported());
    QTemporaryDir cwd;
    const QString root = server.client(0) + QLatin1Char('/');
    QVERIFY(server.stop());
    const HeldRun r = runHeld({"--check", "--store", root, "--timeout", "2"}, cwd.path(), 12000,
                              [&] { QVERIFY(server.resume()); });
    QVERIFY2(r.printed, qPrintable(r.err));
    QVERIFY2(r.printedMs < 7000, qPrintable(QString::number(r.printedMs)));
    QVERIFY2(r.finished, "the check did not end once the server went on");
    if (r.exitCode == 3) {
        QCOMPARE(
            r.err,
            QStringLiteral("orvadex: cannot list the store %1: no answer within 2 s\n").arg(root));
    } else {
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(!r.lines.filter(QStringLiteral("[no-answer]")).isEmpty(),
                 qPrintable(r.lines.join(QLatin1Char('\n'))));
    }
}

void TestCheckLimits::addressLimit_data() {
    QTest::addColumn<QByteArray>("head"); // each glyph's first bytes, the rest a hole
    QTest::newRow("glyphs of zeros") << QByteArray();
    QTest::newRow("glyphs that begin as a bitmap file") << QByteArray("BM");
}

// 100 items whose glyphs are 64 MiB each (sparse: no disk used), checked under an address-space
// limit of 1 GiB: the check ends normally with its findings. Read ahead and held together, the
// glyphs would take 6.4 GB.
void TestCheckLimits::addressLimit() {
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer reserves terabytes of shadow memory: no limit of the address space "
          "lets it start");
#endif
    QFETCH(QByteArray, head);
    QTemporaryDir dir, cwd;
    const std::string root = dir.path().toStdString() + '/';
    writeStr255File(store::TitleFile(root), "Menu");
    const std::string group = makeGroup(root, "G", "Group");
    for (int i = 1; i <= 100; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "I%03d", i);
        const std::string item = makeItem(group, id, {.description = "P", .commandLine = "true"});
        QFile glyph(QString::fromStdString(store::ItemGlyph(item)));
        QVERIFY(glyph.open(QIODevice::WriteOnly | QIODevice::Truncate));
        glyph.write(head);
        QVERIFY(glyph.resize(qint64{64} << 20));
    }
    QProcess p;
    p.setProcessEnvironment(checkEnvironment());
    p.setWorkingDirectory(cwd.path());
    p.setChildProcessModifier([] {
        const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    p.start(localChecker(), {"--check", "--store", dir.path()});
    QVERIFY(p.waitForStarted(30000));
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QCOMPARE(p.exitCode(), 1);
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split('\n');
    QCOMPARE(lines.first(), QStringLiteral("G/I001 \"P\": picture is not a bitmap: Bitmap image "
                                           "is not valid [not-a-bitmap]"));
    QCOMPARE(lines.last(), QStringLiteral("1 group, 100 programs checked: 109 findings."));
}

QTEST_GUILESS_MAIN(TestCheckLimits)
#include "test_check_limits.moc"

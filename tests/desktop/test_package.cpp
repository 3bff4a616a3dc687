// The Debian package that cpack makes of this build: its layout (dpkg-deb -c), its AppStream
// metadata, and, where this machine allows it, a real install with apt-get and a removal that
// leaves the menu the editor wrote. The install changes /opt/orva and /usr/bin, so it runs
// only as root, when no orvalin package is installed and no /opt/orva exists; the test puts
// the machine back as it found it.
#include "tests/desktop/desktopentry.h"

#include "tests/common/testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

using namespace desktoptest;

namespace {

bool Have(const char* program) {
    return !QStandardPaths::findExecutable(QLatin1String(program)).isEmpty();
}

Run Sh(const QString& command) {
    return RunProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command},
                      QProcessEnvironment::systemEnvironment());
}

QString Quote(const QString& s) {
    return QLatin1Char('\'') + QString(s).replace(QLatin1String("'"), QLatin1String("'\\''")) +
           QLatin1Char('\'');
}

// The processes whose parent is PID.
QList<pid_t> ChildrenOf(qint64 pid) {
    QList<pid_t> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t child = entry.toInt(&number);
        if (!number) continue;
        const QList<QByteArray> fields = orva::test::procStatFields(child);
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid) children << child;
    }
    return children;
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void layout();
    void metainfoValidates();
    void lintianFindsNothing();
    void installAndRemove();

private:
    QTemporaryDir dir_;
    QString deb_;
    QStringList listing_;
};

void TestPackage::initTestCase() {
    if (!Have("dpkg-deb")) QSKIP("dpkg-deb is not installed: the Debian package is not checked");
    if (BuiltPrograms().isEmpty()) QSKIP("no program was built");
    const Run run = RunProgram(
        QStringLiteral(ORVA_CPACK_COMMAND),
        {"--config", QStringLiteral(ORVA_BUILD_DIR) + "/CPackConfig.cmake", "-B", dir_.path()},
        QProcessEnvironment::systemEnvironment());
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    const QStringList debs = QDir(dir_.path()).entryList({QStringLiteral("orvalin_*.deb")});
    QCOMPARE(debs.size(), 1);
    deb_ = dir_.path() + "/" + debs.front();
    const Run list = Sh("dpkg-deb -c " + Quote(deb_));
    QVERIFY2(list.exitCode == 0, qPrintable(list.output));
    // "mode owner size date time ./path[ -> target]": the path and the link target.
    for (const QString& line : list.output.split(u'\n', Qt::SkipEmptyParts)) {
        const qsizetype at = line.indexOf(QLatin1String(" ./"));
        if (at >= 0) listing_ << line.mid(at + 2);
    }
}

void TestPackage::layout() {
    // The shared directory, which is also the store: the programs, the picture, the README.
    for (const QString& program : BuiltPrograms()) {
        QVERIFY2(listing_.contains("/opt/orva/" + program), qPrintable(program));
        QVERIFY2(listing_.contains("/usr/bin/" + program + " -> /opt/orva/" + program),
                 qPrintable(listing_.join(u'\n')));
    }
    QVERIFY(listing_.contains(QStringLiteral("/opt/orva/ORVADEX.BMP")));
    QVERIFY(listing_.contains(QStringLiteral("/opt/orva/README.md")));
    for (const QString p : {"orvalin", "orvadex"}) {
        QVERIFY(listing_.contains("/usr/share/applications/" + p + ".desktop"));
        QVERIFY(listing_.contains("/usr/share/man/man1/" + p + ".1.gz"));
        for (int size : {16, 32, 48, 64, 128, 256})
            QVERIFY(listing_.contains(
                QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/").arg(size) + p + ".png"));
    }
    QVERIFY(
        listing_.contains(QStringLiteral("/usr/share/metainfo/org.orvalin.Orvalin.metainfo.xml")));
    QVERIFY(
        listing_.contains(QStringLiteral("/usr/share/metainfo/org.orvalin.Orvadex.metainfo.xml")));
    // Nothing else: no bin/ in the store, no build paths.
    for (const QString& path : listing_)
        QVERIFY2(path.startsWith(QLatin1String("/opt/")) ||
                     path.startsWith(QLatin1String("/usr/bin/")) ||
                     path.startsWith(QLatin1String("/usr/share/")) ||
                     path == QLatin1String("/usr/"),
                 qPrintable(path));
}

void TestPackage::metainfoValidates() {
    if (!Have("appstreamcli")) QSKIP("appstreamcli is not installed (package appstream)");
    const QString x = dir_.path() + "/x";
    QVERIFY(Sh("dpkg-deb -x " + Quote(deb_) + " " + Quote(x)).exitCode == 0);
    const Run run =
        Sh("appstreamcli validate --no-net " + Quote(x) + "/usr/share/metainfo/*.metainfo.xml");
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
}

void TestPackage::lintianFindsNothing() {
    if (!Have("lintian"))
        QSKIP("lintian is not installed (package lintian): the package is not linted");
    // No error or warning that the package's overrides do not explain.
    const Run verdict = Sh("lintian --fail-on error,warning " + Quote(deb_));
    QVERIFY2(verdict.exitCode == 0, qPrintable(verdict.output));
    // All that it says: lines "X: orvalin: tag [where]", X the kind (E error, W warning,
    // I information, O a tag that an override explains), under notes "N: ...".
    const Run run = Sh("lintian --display-info --show-overrides --fail-on none " + Quote(deb_));
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QStringList tags, overridden;
    for (const QString& line : run.output.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(QLatin1String(": "));
        if (parts.size() < 3 || parts.at(0).size() != 1 || parts.at(0) == QLatin1String("N"))
            continue;
        const QString tag = parts.at(2).section(u' ', 0, 0);
        (parts.at(0) == QLatin1String("O") ? overridden : tags) << parts.at(0) + " " + tag;
    }
    // Not even a word on what the build sees to: hardening, stripping.
    for (const QString& tag : tags) {
        QVERIFY2(!tag.startsWith(u'E') && !tag.startsWith(u'W'), qPrintable(run.output));
        QVERIFY2(!tag.contains(QLatin1String("hardening-")) &&
                     !tag.contains(QLatin1String("unstripped")) &&
                     !tag.contains(QLatin1String("unneeded-section")),
                 qPrintable(run.output));
    }
    // The store in /opt is by design, and the override that says so is in the package.
    QVERIFY2(overridden.contains(QStringLiteral("O dir-or-file-in-opt")), qPrintable(run.output));
    QVERIFY(listing_.contains(QStringLiteral("/usr/share/lintian/overrides/orvalin")));
}

void TestPackage::installAndRemove() {
    if (geteuid() != 0) QSKIP("not root: the package is not installed");
    if (!Have("apt-get")) QSKIP("apt-get is not there");
    if (Sh("dpkg-query -W -f='${Status}' orvalin").output.contains(QLatin1String("installed")))
        QSKIP("an orvalin package is installed on this machine already: left alone");
    if (QFileInfo::exists(QStringLiteral("/opt/orva"))) QSKIP("/opt/orva exists: left alone");

    // However the test ends, the package and what it left go again.
    struct Restore {
        ~Restore() {
            Sh("apt-get remove -y -q -o DPkg::Lock::Timeout=120 orvalin; rm -rf /opt/orva");
        }
    } restore;
    const QString apt = "DEBIAN_FRONTEND=noninteractive apt-get install -y -q "
                        "--no-install-recommends -o DPkg::Lock::Timeout=120 ";
    const Run install = Sh(apt + Quote(deb_));
    QVERIFY2(install.exitCode == 0, qPrintable(install.output));

    // The programs through their links: they answer, and the editor's store is /opt/orva.
    const Run version = Sh(QStringLiteral("orvalin --version"));
    QCOMPARE(version.output, QStringLiteral("Orvalin v1.00\n"));
    QCOMPARE(QFileInfo(QStringLiteral("/usr/bin/orvalin")).canonicalFilePath(),
             QStringLiteral("/opt/orva/orvalin"));
    QTemporaryDir config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    if (BuiltPrograms().contains(QStringLiteral("orvadex"))) {
        QProcess editor;
        editor.setProcessEnvironment(env);
        editor.start(QStringLiteral("orvadex"), {});
        QVERIFY(editor.waitForStarted(30000));
        QElapsedTimer t;
        t.start();
        // Its first start makes the empty title file in its store.
        while (!QFileInfo::exists(QStringLiteral("/opt/orva/ORVALIN.CFG")) && t.elapsed() < 60000 &&
               editor.state() == QProcess::Running)
            QTest::qWait(50);
        editor.kill();
        editor.waitForFinished();
        QVERIFY(QFileInfo::exists(QStringLiteral("/opt/orva/ORVALIN.CFG")));
    }
    // A group, as the editor writes one.
    QVERIFY(QDir().mkpath(QStringLiteral("/opt/orva/TOOLS.GRP/EDIT.ITM")));
    {
        QFile group(QStringLiteral("/opt/orva/TOOLS.GRP/ORVALIN.GRP"));
        QVERIFY(group.open(QIODevice::WriteOnly));
        group.write(QByteArray("\x05Tools").leftJustified(256, '\0'));
    }
    // The launcher started as `orvalin` reads the title file of /opt/orva (seen by strace,
    // where it is installed). It opens files by path or relative to the directory it listed;
    // strace -yy shows that directory's path beside the name.
    if (Have("strace")) {
        const QString log = config.path() + "/strace.log";
        const auto opened = [&log](const QString& dir, const QString& name) {
            const QByteArray text = ReadAll(log);
            return text.contains((dir + "/" + name).toUtf8()) ||
                   text.contains((dir + ">, \"" + name + "\"").toUtf8());
        };
        QProcess launcher;
        launcher.setProcessEnvironment(env);
        launcher.start(QStringLiteral("strace"),
                       {"-f", "-yy", "-e", "trace=%file", "-o", log, QStringLiteral("orvalin")});
        QVERIFY(launcher.waitForStarted(30000));
        QElapsedTimer t;
        t.start();
        while (!opened(QStringLiteral("/opt/orva/TOOLS.GRP"), QStringLiteral("ORVALIN.GRP")) &&
               t.elapsed() < 60000 && launcher.state() == QProcess::Running)
            QTest::qWait(50);
        // strace ends when the launcher it runs does, and leaves it running when it is killed
        // itself: the launcher, its child, is ended by its process id.
        const QList<pid_t> traced = ChildrenOf(launcher.processId());
        QStringList programs;
        for (const pid_t pid : traced) {
            programs << QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
            ::kill(pid, SIGKILL);
        }
        if (!launcher.waitForFinished(30000)) {
            launcher.kill();
            launcher.waitForFinished();
        }
        QCOMPARE(programs, QStringList{QStringLiteral("/opt/orva/orvalin")});
        QVERIFY2(opened(QStringLiteral("/opt/orva"), QStringLiteral("ORVALIN.CFG")),
                 ReadAll(log).right(2000).constData());
        QVERIFY(opened(QStringLiteral("/opt/orva/TOOLS.GRP"), QStringLiteral("ORVALIN.GRP")));
    }

    const Run remove =
        Sh(QStringLiteral("apt-get remove -y -q -o DPkg::Lock::Timeout=120 orvalin"));
    QVERIFY2(remove.exitCode == 0, qPrintable(remove.output));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/usr/bin/orvalin")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/opt/orva/orvalin")));
    // The menu the editor wrote stays.
    QVERIFY(QFileInfo::exists(QStringLiteral("/opt/orva/TOOLS.GRP/ORVALIN.GRP")));
    if (BuiltPrograms().contains(QStringLiteral("orvadex")))
        QVERIFY(QFileInfo::exists(QStringLiteral("/opt/orva/ORVALIN.CFG")));
}

QTEST_GUILESS_MAIN(TestPackage)
#include "test_package.moc"

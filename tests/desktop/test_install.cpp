// `cmake --install` of this very build into a temporary shared directory: everything lies in
// one directory with the programs at its top, and the installed link script links the
// installed programs into a workstation.
#include "tests/desktop/desktopentry.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace desktoptest;

namespace {

// Installs into prefix, staged under destdir when one is given; returns the shared directory.
QString Install(const QString& prefix, const QString& destdir, QString* output) {
    // The caller's environment is passed on except for DESTDIR: cmake --install puts an inherited
    // one in front of the prefix, and the files would then lie somewhere other than the directory
    // returned here.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DESTDIR"));
    if (!destdir.isEmpty()) env.insert(QStringLiteral("DESTDIR"), destdir);
    const Run run =
        RunProgram(QStringLiteral(ORVA_CMAKE_COMMAND),
                   {"--install", QStringLiteral(ORVA_BUILD_DIR), "--prefix", prefix}, env);
    *output = run.output;
    // An empty string is the sign of failure. The output is already stored by then, so the caller
    // can print it as the reason.
    if (run.exitCode != 0) return {};
    // DESTDIR is joined to the prefix as plain text, so a staged prefix has to begin with a slash:
    // "/tmp/x/stage" and "/srv/orva" give "/tmp/x/stage/srv/orva".
    return destdir.isEmpty() ? prefix : destdir + prefix;
}

} // namespace

// Qt Test runs the private slots as tests, with layout_data() feeding its rows to layout(). The
// tests share no state: each one that installs does so into a temporary directory of its own, so
// any of them can be run alone.
class TestInstall : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layout_data();
    void layout();
    void installedEntriesValidate();
    void installedLinkScriptLinksInstalledPrograms();
    void readmeBesideTheBuiltPrograms();
    void installCommandFromAnotherDirectory();
    void manualPagesFormatCleanly();
};

// groff's warnings (bad requests, lines it cannot fill) show as stderr output.
void TestInstall::manualPagesFormatCleanly() {
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/man"))) QSKIP("man is not installed (man-db)");
    for (const QString p : {"orvalin", "orvadex"}) {
        QProcess man;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A fixed width keeps the line filling, and with it the warnings, independent of the
        // terminal the test is run from.
        env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
        man.setProcessEnvironment(env);
        // With -l man formats the file named here instead of searching for an installed page, and
        // -E fixes the output encoding whatever the locale.
        man.start(
            QStringLiteral("/usr/bin/man"),
            {"--warnings", "-E", "UTF-8", "-l", QStringLiteral(ORVA_ASSETS_DIR) + "/" + p + ".1"});
        QVERIFY(man.waitForFinished(60000));
        // The two streams are read apart, because text on stderr alone fails the page even when
        // man exits with 0.
        const QByteArray out = man.readAllStandardOutput(), err = man.readAllStandardError();
        QVERIFY2(man.exitCode() == 0 && err.isEmpty(), err.constData());
        // Guards against a page that formats without complaint but comes out empty or cut short.
        QVERIFY(out.contains("--version"));
    }
}

// The README's deployment command, run from a directory that is not the checkout, with a
// relative shared directory: everything lands there, as `cmake --install` lays it out.
void TestInstall::installCommandFromAnotherDirectory() {
    QTemporaryDir dir;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVA_BUILD_DIR"), QStringLiteral(ORVA_BUILD_DIR));
    env.remove(QStringLiteral("DESTDIR"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral("bash"), {QStringLiteral(ORVA_ASSETS_DIR) + "/../scripts/install.sh",
                                     QStringLiteral("net share/orva")});
    QVERIFY(p.waitForFinished(280000));
    const QString output = QString::fromLocal8Bit(p.readAll());
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("To make the first menu there, run its editor")),
             qPrintable(output));
    const QString root = dir.path() + "/net share/orva";
    QCOMPARE(ReadAll(root + "/ORVADEX.BMP"),
             ReadAll(QStringLiteral(ORVA_ASSETS_DIR) + "/ORVADEX.BMP"));
    for (const QString& program : BuiltPrograms())
        QVERIFY2(QFileInfo(root + "/" + program).isExecutable(), qPrintable(program));
    QVERIFY(QFileInfo(root + "/orva-link-workstation.sh").isExecutable());
    // The marker names the directory installed into, made absolute from where the command ran.
    QCOMPARE(ReadAll(root + "/orva-install-dir").split('\n').value(0), root.toUtf8());
    if (QFileInfo::exists(QStringLiteral(ORVA_README)))
        QVERIFY(QFileInfo::exists(root + "/README.md"));
    for (const QString p : {"orvalin", "orvadex"}) {
        QVERIFY(QFileInfo::exists(root + "/share/applications/" + p + ".desktop"));
        QVERIFY(QFileInfo::exists(root + "/share/icons/hicolor/256x256/apps/" + p + ".png"));
        QVERIFY(QFileInfo::exists(root + "/share/man/man1/" + p + ".1.gz"));
    }
    QVERIFY(QFileInfo::exists(root + "/share/metainfo/org.orvalin.Orvalin.metainfo.xml"));
    QVERIFY(QFileInfo::exists(root + "/share/metainfo/org.orvalin.Orvadex.metainfo.xml"));
    // Nothing in the directory it was run from but the share.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"net share"});
}

// The About boxes name README.md beside the program: the build's store root holds it too.
void TestInstall::readmeBesideTheBuiltPrograms() {
    if (!QFileInfo::exists(QStringLiteral(ORVA_README))) QSKIP("no README in this checkout");
    // The contents are compared, so an outdated copy beside the programs fails as well as a
    // missing one.
    QCOMPARE(ReadAll(QStringLiteral(ORVA_BUILD_DIR) + "/bin/README.md"),
             ReadAll(QStringLiteral(ORVA_README)));
}

// The temporary directory does not exist yet when the rows are made, so '@' holds its place until
// layout() fills it in. With /tmp/x the first row installs into "/tmp/x/shared dir"; the second
// keeps the prefix /srv/orva but lands in /tmp/x/stage/srv/orva, leaving the machine's own /srv
// alone.
void TestInstall::layout_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("destdir");
    QTest::newRow("prefix with a blank") << "@/shared dir"
                                         << "";
    QTest::newRow("staged with DESTDIR") << "/srv/orva"
                                         << "@/stage";
}

void TestInstall::layout() {
    QFETCH(QString, prefix);
    QFETCH(QString, destdir);
    QTemporaryDir dir;
    prefix.replace(QLatin1Char('@'), dir.path());
    destdir.replace(QLatin1Char('@'), dir.path());
    QString output;
    const QString root = Install(prefix, destdir, &output);
    QVERIFY2(!root.isEmpty(), qPrintable(output));

    const QString assets = QStringLiteral(ORVA_ASSETS_DIR);
    QCOMPARE(ReadAll(root + "/ORVADEX.BMP"), ReadAll(assets + "/ORVADEX.BMP"));
    for (const QString& program : BuiltPrograms()) {
        const QFileInfo installed(root + "/" + program);
        QVERIFY2(installed.isFile() && installed.isExecutable(), qPrintable(program));
    }
    // The store root is the programs' own directory: nothing goes to bin/.
    QVERIFY(!QFileInfo::exists(root + "/bin"));
    if (QFileInfo::exists(QStringLiteral(ORVA_README)))
        QCOMPARE(ReadAll(root + "/README.md"), ReadAll(QStringLiteral(ORVA_README)));
    QVERIFY(QFileInfo(root + "/orva-link-workstation.sh").isExecutable());
    // The marker of the installation names the directory it is meant for, not the stage's.
    const QList<QByteArray> marker = ReadAll(root + "/orva-install-dir").split('\n');
    QCOMPARE(marker.value(0), prefix.toUtf8());
    QVERIFY(marker.value(1).startsWith('#'));

    for (const QString p : {"orvalin", "orvadex"}) {
        QCOMPARE(ReadAll(root + "/share/applications/" + p + ".desktop"),
                 ReadAll(assets + "/" + p + ".desktop"));
        for (int size : {16, 32, 48, 64, 128, 256}) {
            const QString png =
                root + QStringLiteral("/share/icons/hicolor/%1x%1/apps/").arg(size) + p + ".png";
            const QImage image(png);
            QVERIFY2(!image.isNull(), qPrintable(png));
            QCOMPARE(image.size(), QSize(size, size));
            QVERIFY(image.hasAlphaChannel());
        }
        QVERIFY(!ReadAll(root + "/share/man/man1/" + p + ".1.gz").isEmpty());
    }
    QCOMPARE(ReadAll(root + "/share/metainfo/org.orvalin.Orvalin.metainfo.xml"),
             ReadAll(assets + "/org.orvalin.Orvalin.metainfo.xml"));
}

void TestInstall::installedEntriesValidate() {
    if (!HaveValidator())
        QSKIP("desktop-file-validate is not installed (package desktop-file-utils)");
    QTemporaryDir dir;
    QString output;
    const QString root = Install(dir.path() + "/orva", {}, &output);
    QVERIFY2(!root.isEmpty(), qPrintable(output));
    for (const QString p : {"orvalin", "orvadex"}) {
        const QString entry = root + "/share/applications/" + p + ".desktop";
        // No output from the validator is a pass; the second call supplies the text for the
        // failure message.
        QVERIFY2(Validate(entry).isEmpty(), qPrintable(Validate(entry)));
    }
}

// The installed script, run on a workstation, links the installed programs by absolute path.
// Programs not built here are stood in for by empty scripts, which are never started.
void TestInstall::installedLinkScriptLinksInstalledPrograms() {
    QTemporaryDir dir;
    QString output;
    const QString root = Install(dir.path() + "/net share/orva", {}, &output);
    QVERIFY2(!root.isEmpty(), qPrintable(output));
    for (const QString p : {"orvalin", "orvadex"}) {
        // Both entries are expected below, so a program left out of this build needs a file in its
        // place; one that was installed must not be overwritten.
        if (BuiltPrograms().contains(p)) continue;
        QFile standIn(root + "/" + p);
        QVERIFY(standIn.open(QIODevice::WriteOnly));
        standIn.write("#!/bin/sh\n");
        standIn.close();
        QVERIFY(standIn.setPermissions(standIn.permissions() | QFile::ExeOwner));
    }
    const QString home = dir.path() + "/home";
    const Run run = RunProgram(root + "/orva-link-workstation.sh", {}, Workstation(home));
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    for (const QString p : {"orvalin", "orvadex"}) {
        const auto keys = ReadEntry(home + "/.local/share/applications/" + p + ".desktop");
        // The share's path has a blank in it. Exec splits into exactly one argument only if the
        // script quoted the path; unquoted, it would break after "net".
        QCOMPARE(SplitExec(keys.value("Exec")), QStringList{root + "/" + p});
        QVERIFY(QFileInfo::exists(home + "/.local/share/icons/hicolor/256x256/apps/" + p + ".png"));
    }
}

// No display is needed: QImage reads the icons without a GUI application object.
QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"

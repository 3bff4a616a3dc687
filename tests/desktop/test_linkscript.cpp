// The workstation link script on a shared directory laid out as the install lays it, with
// stand-in programs that record how they were started, and a temporary home directory.
#include "tests/common/testfiles.h"
#include "tests/desktop/desktopentry.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

using namespace desktoptest;

namespace {

const QStringList kPrograms = {QStringLiteral("orvalin"), QStringLiteral("orvadex")};
const QList<int> kSizes = {16, 32, 48, 64, 128, 256};

bool WriteFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    return executable ? orva::test::writeProgram(path, bytes)
                      : orva::test::writeFileMakingDirs(path, bytes);
}

// Copies the files below `from` to the same relative places below `to`. It stops at the first
// failed write, and also returns false when there was nothing to copy, so a missing or empty
// source directory fails the set-up instead of leaving a share without icons. Empty directories
// are not carried over.
bool CopyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    bool any = false;
    while (it.hasNext()) {
        const QString file = it.next();
        // The path below `from` is kept: hicolor/16x16/apps/orvalin.png becomes `to` +
        // "/hicolor/16x16/apps/orvalin.png". The slash is prepended because a relative path has
        // none.
        if (!WriteFile(to + QDir(from).relativeFilePath(file).prepend(QLatin1Char('/')),
                       ReadAll(file)))
            return false;
        any = true;
    }
    return any;
}

// A shared directory as `cmake --install` leaves it, the programs replaced by scripts that
// write the path they were started by into $HOME/ran-<program>, and their arguments, a line
// each, into $HOME/args-<program>.
bool LayShare(const QString& share, const QStringList& programs = kPrograms) {
    const QString assets = QStringLiteral(ORVA_ASSETS_DIR);
    // The && chain stops at the first step that fails, and the loops below then write nothing
    // more, so a false result may leave a half-laid share. Callers check it before they run the
    // script.
    bool ok = QDir().mkpath(share) &&
              WriteFile(share + "/orva-link-workstation.sh",
                        ReadAll(assets + "/orva-link-workstation.sh"), true) &&
              CopyTree(QStringLiteral(ORVA_ICON_DIR), share + "/share/icons");
    // The entries are laid for both programs whatever `programs` holds, so a share laid with an
    // empty list lacks the programs and nothing else.
    for (const QString& p : kPrograms)
        ok = ok && WriteFile(share + "/share/applications/" + p + ".desktop",
                             ReadAll(assets + "/" + p + ".desktop"));
    for (const QString& p : programs)
        ok = ok && WriteFile(share + "/" + p,
                             "#!/bin/sh\nprintf '%s' \"$0\" > \"$HOME/ran-" + p.toUtf8() +
                                 "\"\nprintf '%s\\n' \"$@\" > \"$HOME/args-" + p.toUtf8() + "\"\n",
                             true);
    return ok;
}

// Runs the share's own copy of the script, with no say over the working directory. Tests that
// depend on a relative path start the script through a QProcess of their own.
Run Link(const QString& share, const QStringList& args, const QProcessEnvironment& env) {
    return RunProgram(share + "/orva-link-workstation.sh", args, env);
}

} // namespace

// Each test lays its own share and home below a new QTemporaryDir, so none depends on what another
// left behind. A slot ending in _data supplies the rows for the slot of the same name, which runs
// once per row.
class TestLinkScript : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linksBothPrograms_data();
    void linksBothPrograms();
    void autostartOnlyWhenAsked();
    void localProgramsWithAStore_data();
    void localProgramsWithAStore();
    void launcherOnly();
    void xdgDirectories_data();
    void xdgDirectories();
    void sharedDirNamedOnCommandLine();
    void relinkAfterShareMoved();
    void refuses_data();
    void refuses();
    void removeTakesOnlyItsOwn();
};

void TestLinkScript::linksBothPrograms_data() {
    QTest::addColumn<QString>("shareName");
    QTest::newRow("plain path") << QStringLiteral("orva");
    // The name has a slash, so the share lies one directory deeper, and two blanks in a row, which
    // a script that splits and rejoins the path would turn into one.
    QTest::newRow("blanks in the path") << QStringLiteral("net share/orva  menu");
    // The directory is really named o$r"v`a\b%c'd;e. In an Exec line the first four kinds of
    // special character need a backslash inside quotes, and %c would be taken for a field code
    // unless its percent sign is doubled.
    QTest::newRow("quote, dollar, backquote, backslash, percent")
        << QStringLiteral("o$r\"v`a\\b%c'd;e");
    QTest::newRow("non-ASCII name") << QStringLiteral("Menü Ørva");
}

// The entries start the programs of the share by absolute path, whatever the path holds, name
// the copied icons, and pass the desktop's own validator.
void TestLinkScript::linksBothPrograms() {
    QFETCH(QString, shareName);
    QTemporaryDir dir;
    const QString share = dir.path() + "/" + shareName;
    const QString home = dir.path() + "/home";
    QVERIFY(LayShare(share));
    const QProcessEnvironment env = Workstation(home);

    const Run run = Link(share, {}, env);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));

    for (const QString& p : kPrograms) {
        const QString entry = home + "/.local/share/applications/" + p + ".desktop";
        const auto keys = ReadEntry(entry);
        // The list must have exactly one element: a blank in the path must not split it, and
        // without --store no argument may follow the program.
        QCOMPARE(SplitExec(keys.value("Exec")), QStringList{share + "/" + p});
        // TryExec is a plain string value, not a command line, so it is unescaped as a string and
        // not split as Exec is.
        QCOMPARE(UnescapeString(keys.value("TryExec")), share + "/" + p);
        QCOMPARE(keys.value("Icon"), p);
        QCOMPARE(keys.value("Type"), QStringLiteral("Application"));
        QCOMPARE(keys.value("Terminal"), QStringLiteral("false"));
        for (int size : kSizes) {
            // Both %1 are replaced by the same arg() call, so 48 gives /hicolor/48x48/apps/. The
            // program name is appended afterwards and takes no part in the substitution.
            const QString sub = QStringLiteral("/hicolor/%1x%1/apps/").arg(size) + p + ".png";
            const QByteArray shipped = ReadAll(share + "/share/icons" + sub);
            // Without this check, two empty results would compare equal below and a missing icon
            // would pass.
            QVERIFY(!shipped.isEmpty());
            QCOMPARE(ReadAll(home + "/.local/share/icons" + sub), shipped);
        }
        // Without the validator only this check is left out; the rest of the test still runs. The
        // second call supplies the text of the failure message.
        if (HaveValidator()) QVERIFY2(Validate(entry).isEmpty(), qPrintable(Validate(entry)));

        const QStringList argv = SplitExec(keys.value("Exec"));
        const Run started = RunProgram(argv.first(), argv.mid(1), env);
        QVERIFY2(started.exitCode == 0, qPrintable(started.output));
        QCOMPARE(QString::fromUtf8(ReadAll(home + "/ran-" + p)), share + "/" + p);
    }
    // Not even the directory may appear when --autostart was not given.
    QVERIFY(!QFileInfo::exists(home + "/.config/autostart"));
}

// The share holds both programs, yet only orvalin may get an autostart entry. The blank in the
// share's name checks that this entry's Exec is quoted as well.
void TestLinkScript::autostartOnlyWhenAsked() {
    QTemporaryDir dir;
    const QString share = dir.path() + "/the share";
    const QString home = dir.path() + "/home";
    QVERIFY(LayShare(share));
    const Run run = Link(share, {"--autostart"}, Workstation(home));
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    const QString entry = home + "/.config/autostart/orvalin.desktop";
    QCOMPARE(SplitExec(ReadEntry(entry).value("Exec")), QStringList{share + "/orvalin"});
    QVERIFY(!QFileInfo::exists(home + "/.config/autostart/orvadex.desktop"));
    if (HaveValidator()) QVERIFY2(Validate(entry).isEmpty(), qPrintable(Validate(entry)));
}

// Rows vary the two spellings of the option and the store's name. The @ is replaced inside each
// option, so "--store=@" becomes "--store=mnt/orva" and stays one argument.
void TestLinkScript::localProgramsWithAStore_data() {
    QTest::addColumn<QString>("storeName");
    QTest::addColumn<QStringList>("options"); // @: the store's path as given
    QTest::newRow("plain path") << "mnt/orva" << QStringList{"--store", "@"};
    QTest::newRow("with =") << "mnt/orva" << QStringList{"--store=@"};
    QTest::newRow("blanks in the path") << "net share/orva  menu" << QStringList{"--store", "@"};
    QTest::newRow("quote, dollar, backquote, backslash, percent")
        << "o$r\"v`a\\b%c'd;e" << QStringList{"--store", "@"};
    QTest::newRow("non-ASCII name") << "Menü Ørva" << QStringList{"--store", "@"};
}

// Local programs with the share as their store: the entries, the autostart one too, start the
// programs of the local directory with --store naming the store's absolute path, whatever it
// holds, and pass the desktop's validator.
void TestLinkScript::localProgramsWithAStore() {
    QFETCH(QString, storeName);
    QFETCH(QStringList, options);
    QTemporaryDir dir;
    const QString programs = dir.path() + "/opt/orva";
    const QString store = dir.path() + "/" + storeName;
    const QString home = dir.path() + "/home";
    // The programs and the script are laid in the local directory, while the store is only an
    // empty directory that exists. An Exec that pointed into the store would therefore name no
    // program.
    QVERIFY(LayShare(programs));
    QVERIFY(QDir().mkpath(store));
    for (QString& o : options)
        o.replace(QLatin1Char('@'), storeName); // relative: the script runs in dir
    // The working directory has to be the temporary one, because the store is given relative to
    // it: mnt/orva must come out as that directory's path followed by /mnt/orva.
    QProcess link;
    link.setProcessEnvironment(Workstation(home));
    link.setWorkingDirectory(dir.path());
    // Standard error is merged in so that the message below shows whatever the script printed
    // before it failed.
    link.setProcessChannelMode(QProcess::MergedChannels);
    link.start(programs + "/orva-link-workstation.sh", QStringList{"--autostart"} + options);
    QVERIFY(link.waitForFinished(60000));
    QVERIFY2(link.exitCode() == 0, link.readAll().constData());

    for (const QString& entry : {home + "/.local/share/applications/orvalin.desktop",
                                 home + "/.local/share/applications/orvadex.desktop",
                                 home + "/.config/autostart/orvalin.desktop"}) {
        const auto keys = ReadEntry(entry);
        // The program's name is taken from the entry's file name, so orvalin.desktop gives orvalin
        // for both the menu entry and the autostart one.
        const QString p = QFileInfo(entry).completeBaseName();
        const QStringList argv = SplitExec(keys.value("Exec"));
        QCOMPARE(argv, (QStringList{programs + "/" + p, "--store", store}));
        QCOMPARE(UnescapeString(keys.value("TryExec")), programs + "/" + p);
        if (HaveValidator()) QVERIFY2(Validate(entry).isEmpty(), qPrintable(Validate(entry)));
        const Run started = RunProgram(argv.first(), argv.mid(1), Workstation(home));
        QVERIFY2(started.exitCode == 0, qPrintable(started.output));
        // The store must arrive as one argument: had it been split at a blank, the record would
        // hold more than two lines.
        QCOMPARE(QString::fromUtf8(ReadAll(home + "/args-" + p)), "--store\n" + store + "\n");
    }
}

// The share offers both programs, so the absence of orvadex's entry and icon comes from the option
// and not from a missing program.
void TestLinkScript::launcherOnly() {
    QTemporaryDir dir;
    const QString share = dir.path() + "/share";
    const QString home = dir.path() + "/home";
    QVERIFY(LayShare(share));
    const Run run = Link(share, {"--launcher-only"}, Workstation(home));
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QVERIFY(QFileInfo::exists(home + "/.local/share/applications/orvalin.desktop"));
    QVERIFY(!QFileInfo::exists(home + "/.local/share/applications/orvadex.desktop"));
    QVERIFY(!QFileInfo::exists(home + "/.local/share/icons/hicolor/32x32/apps/orvadex.png"));
}

void TestLinkScript::xdgDirectories_data() {
    QTest::addColumn<QString>("dataHome");
    QTest::addColumn<QString>("configHome");
    QTest::addColumn<QString>("expectedData");
    QTest::addColumn<QString>("expectedConfig");
    QTest::newRow("absolute XDG directories are used") << "@/xdg data"
                                                       << "@/xdg config"
                                                       << "@/xdg data"
                                                       << "@/xdg config";
    // These values have no @, so they reach the script as relative paths. The expected places are
    // then the defaults below the home directory.
    QTest::newRow("relative XDG directories are ignored") << "xdg data"
                                                          << "xdg config"
                                                          << "@/home/.local/share"
                                                          << "@/home/.config";
}

void TestLinkScript::xdgDirectories() {
    QFETCH(QString, dataHome);
    QFETCH(QString, configHome);
    QFETCH(QString, expectedData);
    QFETCH(QString, expectedConfig);
    QTemporaryDir dir;
    // The string is taken by value, so the fetched columns stay unchanged; one without an @ comes
    // back as it was.
    const auto at = [&](QString s) { return s.replace(QLatin1Char('@'), dir.path()); };
    const QString share = dir.path() + "/share";
    QVERIFY(LayShare(share));
    QProcessEnvironment env = Workstation(dir.path() + "/home");
    env.insert("XDG_DATA_HOME", at(dataHome));
    env.insert("XDG_CONFIG_HOME", at(configHome));
    // --autostart is needed here because the autostart entry is what shows which configuration
    // directory was used.
    const Run run = Link(share, {"--autostart"}, env);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QVERIFY(QFileInfo::exists(at(expectedData) + "/applications/orvalin.desktop"));
    QVERIFY(QFileInfo::exists(at(expectedData) + "/icons/hicolor/48x48/apps/orvalin.png"));
    QVERIFY(QFileInfo::exists(at(expectedConfig) + "/autostart/orvalin.desktop"));
}

// Run from elsewhere with the share named relative to the current directory: the entry still
// holds the share's absolute path.
void TestLinkScript::sharedDirNamedOnCommandLine() {
    QTemporaryDir dir;
    const QString share = dir.path() + "/mnt/orva share";
    const QString home = dir.path() + "/home";
    QVERIFY(LayShare(share));
    // The script is copied out of the share, so its own location cannot tell it where the programs
    // are; only the argument can. Run in mnt, "orva share" must resolve to the share laid above.
    const QString script = dir.path() + "/tools/link.sh";
    QVERIFY(WriteFile(script, ReadAll(share + "/orva-link-workstation.sh"), true));
    QProcess process;
    process.setProcessEnvironment(Workstation(home));
    process.setWorkingDirectory(dir.path() + "/mnt");
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(script, {"orva share"});
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitCode() == 0, process.readAll().constData());
    const auto keys = ReadEntry(home + "/.local/share/applications/orvalin.desktop");
    QCOMPARE(SplitExec(keys.value("Exec")), QStringList{share + "/orvalin"});
}

// Linking again from the new place must replace the entries that name the old path, without
// leaving extra files beside them.
void TestLinkScript::relinkAfterShareMoved() {
    QTemporaryDir dir;
    const QString before = dir.path() + "/old share";
    const QString after = dir.path() + "/new share";
    const QString home = dir.path() + "/home";
    QVERIFY(LayShare(before));
    QVERIFY(Link(before, {}, Workstation(home)).exitCode == 0);
    QVERIFY(QDir().rename(before, after));
    const Run run = Link(after, {}, Workstation(home));
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    const auto keys = ReadEntry(home + "/.local/share/applications/orvadex.desktop");
    QCOMPARE(SplitExec(keys.value("Exec")), QStringList{after + "/orvadex"});
    const QStringList left = QDir(home + "/.local/share/applications").entryList(QDir::Files);
    // entryList sorts by name, which puts orvadex before orvalin.
    QCOMPARE(left, (QStringList{"orvadex.desktop", "orvalin.desktop"}));
}

// Rows other than the first lay the programs too, so that the refusal comes from the path or the
// option under test and not from an empty share.
void TestLinkScript::refuses_data() {
    QTest::addColumn<QString>("shareName");
    QTest::addColumn<bool>("withPrograms");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no programs in the share") << "empty share" << false << QStringList();
    QTest::newRow("a newline in the share's path") << "line\nbreak" << true << QStringList();
    QTest::newRow("an unknown option") << "share" << true << QStringList{"--frobnicate"};
    QTest::newRow("--store without a directory") << "share" << true << QStringList{"--store"};
    QTest::newRow("--store with an empty one") << "share" << true << QStringList{"--store="};
    QTest::newRow("--store naming no directory")
        << "share" << true << QStringList{"--store", "/nonexistent/orva"};
}

// A refusal says so, fails, and leaves the workstation as it was.
void TestLinkScript::refuses() {
    QFETCH(QString, shareName);
    QFETCH(bool, withPrograms);
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    const QString share = dir.path() + "/" + shareName;
    const QString home = dir.path() + "/home";
    QVERIFY(LayShare(share, withPrograms ? kPrograms : QStringList()));
    // The home directory is made beforehand so that the listing below reads an existing, empty
    // directory.
    QVERIFY(QDir().mkpath(home));
    const Run run = Link(share, args, Workstation(home));
    QVERIFY(run.exitCode != 0);
    QVERIFY(!run.output.trimmed().isEmpty());
    // QDir::Hidden matters: .local and .config begin with a dot and would otherwise go unnoticed.
    QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

void TestLinkScript::removeTakesOnlyItsOwn() {
    QTemporaryDir dir;
    const QString share = dir.path() + "/share";
    const QString home = dir.path() + "/home";
    QVERIFY(LayShare(share));
    // --launcher-only leaves the name orvadex.desktop free, so the file written below is one that
    // the script never made.
    QVERIFY(Link(share, {"--launcher-only", "--autostart"}, Workstation(home)).exitCode == 0);
    const QString apps = home + "/.local/share/applications/";
    const QByteArray foreign = "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n";
    QVERIFY(WriteFile(apps + "orvadex.desktop", foreign));

    const Run run = Link(share, {"--remove"}, Workstation(home));
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QVERIFY(!QFileInfo::exists(apps + "orvalin.desktop"));
    QVERIFY(!QFileInfo::exists(home + "/.config/autostart/orvalin.desktop"));
    QVERIFY(!QFileInfo::exists(home + "/.local/share/icons/hicolor/16x16/apps/orvalin.png"));
    // The foreign entry bears a name the script itself uses, so removal by file name alone would
    // delete it. Comparing the bytes also catches an entry that was rewritten.
    QCOMPARE(ReadAll(apps + "orvadex.desktop"), foreign);
}

// The guiless main creates a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestLinkScript)
#include "test_linkscript.moc"

// The Debian package that cpack makes of this build: its layout (dpkg-deb -c), its setting and
// marker, its AppStream metadata, lintian's verdict, and, where this machine allows it, a real
// install with apt-get: the installed programs on /opt/orva; the README's commands for a group
// of administrators, run as they stand for two administrators and a user (real users made here)
// over a menu made as root, in /opt/orva and on a share laid by the install command, and a save
// as each of them; the programs left writable by their owner alone; a workstation linked by the
// user from /opt/orva; the store the setting /etc/orva/store names; and a removal that leaves
// the menu. The install changes /opt/orva, /etc/orva and /usr/bin and makes users and a group,
// so it runs only as root, when no orvalin package is installed and neither /opt/orva nor
// /etc/orva exists, one run at a time (a lock); the test puts the machine back as it found it.
#include "tests/desktop/desktopentry.h"

#include "tests/common/testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// A command run as another user, with that user's home and XDG directories, in /.
Run AsUser(const QString& user, const QString& command) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        env.remove(QLatin1String(name));
    return RunProgram(QStringLiteral("runuser"),
                      {"-u", user, "--", "/bin/sh", "-c", "cd / && " + command}, env);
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

// Whether strace's log (-yy) shows the file `name` of dir opened: by its path, or relative to
// the directory opened (whose path it shows beside the name).
bool Opened(const QString& log, const QString& dir, const QString& name) {
    const QByteArray text = ReadAll(log);
    return text.contains((dir + "/" + name).toUtf8()) ||
           text.contains((dir + ">, \"" + name + "\"").toUtf8());
}

// The launcher `program` run under strace until done() or a minute; the programs it ran as
// (their executables), each ended then.
QStringList TraceLauncher(const QString& program, const QProcessEnvironment& env,
                          const QString& log, const std::function<bool()>& done) {
    QProcess launcher;
    launcher.setProcessEnvironment(env);
    launcher.start(QStringLiteral("strace"),
                   {"-f", "-yy", "-e", "trace=%file", "-o", log, program});
    if (!launcher.waitForStarted(30000)) return {};
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 60000 && launcher.state() == QProcess::Running)
        QTest::qWait(50);
    // strace ends when the launcher it runs does, and leaves it running when it is killed
    // itself: the launcher, its child, is ended by its process id.
    QStringList programs;
    for (const pid_t pid : ChildrenOf(launcher.processId())) {
        programs << QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        ::kill(pid, SIGKILL);
    }
    if (!launcher.waitForFinished(30000)) {
        launcher.kill();
        launcher.waitForFinished();
    }
    return programs;
}

// The README's shell block that holds `marker`, with the commands as an administrator types
// them (sudo left out: the test runs as root); empty where there is none.
QString ReadmeBlock(const QString& marker) {
    const QString readme = QString::fromUtf8(ReadAll(QStringLiteral(ORVA_README)));
    static const QRegularExpression block(QStringLiteral("```sh\\n(.*?)```"),
                                          QRegularExpression::DotMatchesEverythingOption);
    for (auto it = block.globalMatch(readme); it.hasNext();) {
        const QString text = it.next().captured(1);
        if (text.contains(marker)) return QString(text).replace(QLatin1String("sudo "), QString());
    }
    return {};
}

// A group file: the description as a counted string.
QByteArray GroupRecord(const QByteArray& description) {
    return (char(description.size()) + description).leftJustified(256, '\0');
}

struct Mode {
    bool ok = false;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

Mode ModeOf(const QString& path) {
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {true, st.st_mode, st.st_uid, st.st_gid};
}

gid_t GroupId(const QString& name) {
    const struct group* g = ::getgrnam(name.toUtf8().constData());
    return g ? g->gr_gid : gid_t(-1);
}

// Every entry below dir (dir itself too), hidden ones included.
QStringList Tree(const QString& dir) {
    QStringList out{dir};
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void layout();
    void settingAndMarker();
    void metainfoValidates();
    void lintianFindsNothing();
    void install();
    void installedProgramsUseOptOrva();
    void administratorsSaveOverRootsMenu_data();
    void administratorsSaveOverRootsMenu();
    void recipeLeavesTheProgramsAlone_data();
    void recipeLeavesTheProgramsAlone();
    void userLinksWorkstation_data();
    void userLinksWorkstation();
    void settingNamesTheStore_data();
    void settingNamesTheStore();
    void removeLeavesTheMenu();
    void cleanupTestCase();

private:
    // Whether the package is installed here; else why the slots that need it skip.
    bool installed() const { return installed_; }
    QString storeOf(const QString& layout) const {
        return layout == QLatin1String("package") ? QStringLiteral("/opt/orva") : share_;
    }
    // Runs the saver as user (umask 002, as the README asks of administrators; root's own 022).
    Run save(const QString& user, const QString& root, const QString& group, const QString& item,
             const QString& description) const;

    QTemporaryDir dir_;
    QString deb_;
    QString unpacked_; // the package's files, unpacked
    QStringList listing_;

    bool installed_ = false;
    bool cleanUp_ = false; // the machine is to be put back
    QString skip_ = QStringLiteral("the package was not installed");
    int lock_ = -1;
    // Seen by the users made here: their homes, the share, the saver.
    QTemporaryDir machine_;
    QString share_, saver_;
    QString group_, admins_[2], user_;
    QStringList madeUsers_, madeGroups_;
    bool recipeGroupMade_ = false;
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
    unpacked_ = dir_.path() + "/x";
    QVERIFY(Sh("dpkg-deb -x " + Quote(deb_) + " " + Quote(unpacked_)).exitCode == 0);
}

void TestPackage::layout() {
    // The shared directory, which is also the store: the programs, the picture, the README,
    // the link script with its templates and icons, the marker of the installation.
    for (const QString& program : BuiltPrograms()) {
        QVERIFY2(listing_.contains("/opt/orva/" + program), qPrintable(program));
        QVERIFY2(listing_.contains("/usr/bin/" + program + " -> /opt/orva/" + program),
                 qPrintable(listing_.join(u'\n')));
    }
    QVERIFY(listing_.contains(QStringLiteral("/opt/orva/ORVADEX.BMP")));
    QVERIFY(listing_.contains(QStringLiteral("/opt/orva/README.md")));
    QVERIFY(listing_.contains(QStringLiteral("/opt/orva/orva-link-workstation.sh")));
    QVERIFY(listing_.contains(QStringLiteral("/opt/orva/orva-install-dir")));
    QVERIFY(listing_.contains(QStringLiteral("/etc/orva/store")));
    for (const QString p : {"orvalin", "orvadex"}) {
        QVERIFY(listing_.contains("/usr/share/applications/" + p + ".desktop"));
        QVERIFY(listing_.contains("/opt/orva/share/applications/" + p + ".desktop"));
        QVERIFY(listing_.contains("/usr/share/man/man1/" + p + ".1.gz"));
        for (int size : {16, 32, 48, 64, 128, 256})
            for (const QString base : {"/usr/share/icons", "/opt/orva/share/icons"})
                QVERIFY(listing_.contains(base + QStringLiteral("/hicolor/%1x%1/apps/").arg(size) +
                                          p + ".png"));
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
                     path.startsWith(QLatin1String("/etc/orva/")) ||
                     path == QLatin1String("/usr/") || path == QLatin1String("/etc/"),
                 qPrintable(path));
}

// The marker names /opt/orva; the setting is the package's configuration file and names no
// store (only comments), so the programs of /opt/orva read its menu until it is given a line.
void TestPackage::settingAndMarker() {
    QCOMPARE(ReadAll(unpacked_ + "/opt/orva/orva-install-dir").split('\n').value(0),
             QByteArray("/opt/orva"));
    const QByteArray setting = ReadAll(unpacked_ + "/etc/orva/store");
    QVERIFY(!setting.isEmpty());
    for (const QByteArray& line : setting.split('\n'))
        QVERIFY2(line.trimmed().isEmpty() || line.startsWith('#'), line.constData());
    const Run control = Sh("dpkg-deb --info " + Quote(deb_) + " conffiles");
    QCOMPARE(control.output.trimmed(), QStringLiteral("/etc/orva/store"));
}

void TestPackage::metainfoValidates() {
    if (!Have("appstreamcli")) QSKIP("appstreamcli is not installed (package appstream)");
    const Run run = Sh("appstreamcli validate --no-net " + Quote(unpacked_) +
                       "/usr/share/metainfo/*.metainfo.xml");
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

void TestPackage::install() {
    if (geteuid() != 0) QSKIP("not root: the package is not installed");
    if (!Have("apt-get") || !Have("runuser") || !Have("useradd"))
        QSKIP("apt-get, runuser or useradd is not there");
    // One run at a time on the machine: another build's run may be installing it now.
    lock_ = ::open("/tmp/orva-package.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    QVERIFY(lock_ >= 0);
    QElapsedTimer waited;
    waited.start();
    while (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        if (waited.elapsed() > 120000) QSKIP("another run holds /tmp/orva-package.lock");
        QTest::qWait(500);
    }
    if (Sh("dpkg-query -W -f='${Status}' orvalin").output.contains(QLatin1String("installed")))
        QSKIP("an orvalin package is installed on this machine already: left alone");
    if (QFileInfo::exists(QStringLiteral("/opt/orva"))) QSKIP("/opt/orva exists: left alone");
    if (QFileInfo::exists(QStringLiteral("/etc/orva"))) QSKIP("/etc/orva exists: left alone");

    cleanUp_ = true; // from here on cleanupTestCase takes the package and what it left away
    skip_ = QStringLiteral("the package's install failed");
    const QString apt = "DEBIAN_FRONTEND=noninteractive apt-get install -y -q "
                        "--no-install-recommends -o DPkg::Lock::Timeout=120 ";
    const Run install = Sh(apt + Quote(deb_));
    QVERIFY2(install.exitCode == 0, qPrintable(install.output));
    // Names no other run or user has: the test's own process id in each.
    const QString n = QString::number(::getpid());
    group_ = "orvaadm-" + n;
    admins_[0] = "orvaadm1-" + n;
    admins_[1] = "orvaadm2-" + n;
    user_ = "orvausr-" + n;
    QVERIFY(QFile::setPermissions(
        machine_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                             QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(QDir().mkpath(machine_.path() + "/home"));
    for (const QString& name : {admins_[0], admins_[1], user_}) {
        const Run made =
            RunProgram(QStringLiteral("useradd"),
                       {"--create-home", "--home-dir", machine_.path() + "/home/" + name, "--shell",
                        "/bin/sh", "--user-group", name},
                       QProcessEnvironment::systemEnvironment());
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        madeUsers_ << name;
    }
    // The saver, where the users may run it.
    saver_ = machine_.path() + "/orva-store-save";
    QVERIFY(QFile::copy(QStringLiteral(ORVA_STORE_SAVE), saver_));
    QVERIFY(QFile::setPermissions(saver_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadOther | QFile::ExeOther));
    installed_ = true;
}

void TestPackage::installedProgramsUseOptOrva() {
    if (!installed()) QSKIP(qPrintable(skip_));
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
    QVERIFY(orva::test::writeFile(QStringLiteral("/opt/orva/TOOLS.GRP/ORVALIN.GRP"),
                                  GroupRecord("Tools")));
    // The launcher started as `orvalin` reads the title file of /opt/orva (seen by strace,
    // where it is installed). It opens files by path or relative to the directory it listed;
    // strace -yy shows that directory's path beside the name.
    if (Have("strace")) {
        const QString log = config.path() + "/strace.log";
        const QStringList programs = TraceLauncher(QStringLiteral("orvalin"), env, log, [&log] {
            return Opened(log, QStringLiteral("/opt/orva/TOOLS.GRP"),
                          QStringLiteral("ORVALIN.GRP"));
        });
        QCOMPARE(programs, QStringList{QStringLiteral("/opt/orva/orvalin")});
        QVERIFY2(Opened(log, QStringLiteral("/opt/orva"), QStringLiteral("ORVALIN.CFG")),
                 ReadAll(log).right(2000).constData());
        QVERIFY(Opened(log, QStringLiteral("/opt/orva/TOOLS.GRP"), QStringLiteral("ORVALIN.GRP")));
    }
}

Run TestPackage::save(const QString& user, const QString& root, const QString& group,
                      const QString& item, const QString& description) const {
    const QString command = Quote(saver_) + " " + Quote(root) + " " + Quote(group) + " " +
                            Quote(item) + " " + Quote(description) + " /opt/orva/ORVADEX.BMP";
    if (user.isEmpty()) return Sh("umask 022 && cd / && " + command);
    return AsUser(user, "umask 002 && " + command);
}

void TestPackage::administratorsSaveOverRootsMenu_data() {
    QTest::addColumn<QString>("layout");
    QTest::newRow("the package's /opt/orva") << "package";
    QTest::newRow("a share laid by the install command") << "share";
}

// The README's commands for a group of administrators, run as they stand over a menu that root
// made: then each administrator saves over root's item and the other's (the title rewritten
// at the close too), what they make stays the group's, and the plain user saves nothing.
void TestPackage::administratorsSaveOverRootsMenu() {
    QFETCH(QString, layout);
    if (!installed()) QSKIP(qPrintable(skip_));
    if (layout == QLatin1String("share")) {
        share_ = machine_.path() + "/net share/orva";
        const Run laid =
            RunProgram(QStringLiteral(ORVA_CMAKE_COMMAND),
                       {"--install", QStringLiteral(ORVA_BUILD_DIR), "--prefix", share_},
                       QProcessEnvironment::systemEnvironment());
        QVERIFY2(laid.exitCode == 0, qPrintable(laid.output));
    }
    const QString root = storeOf(layout);
    // Root's menu: a group with an item, saved as the editor saves, with root's umask.
    const Run byRoot = save({}, root, "ROOTS", "ROOTITEM", "Made by root");
    QVERIFY2(byRoot.output == QLatin1String("saved\n"), qPrintable(byRoot.output));

    // The group and its members, once; then the store's commands, and dpkg's for /opt/orva.
    const auto named = [this](QString commands) {
        return commands.replace(QLatin1String("orvaadmin"), group_)
            .replace(QLatin1String("alice"), admins_[0])
            .replace(QLatin1String("bob"), admins_[1]);
    };
    QString script;
    if (!recipeGroupMade_) {
        const QString members = ReadmeBlock(QStringLiteral("groupadd"));
        QVERIFY2(!members.isEmpty(), "the README shows no groupadd for the administrators");
        script += named(members);
        madeGroups_ << group_;
        recipeGroupMade_ = true;
    }
    const QString store = ReadmeBlock(QStringLiteral("chgrp -R"));
    QVERIFY2(store.contains(QLatin1String("/srv/orva")), "the README's store commands are gone");
    script += named(store).replace(QLatin1String("/srv/orva"), Quote(root));
    if (layout == QLatin1String("package")) {
        const QString dpkg = ReadmeBlock(QStringLiteral("dpkg-statoverride"));
        QVERIFY2(!dpkg.isEmpty(), "the README shows no dpkg-statoverride for /opt/orva");
        script += "\n" + named(dpkg);
    }
    const Run recipe = Sh("set -e\n" + script);
    QVERIFY2(recipe.exitCode == 0, qPrintable(script + "\n" + recipe.output));

    // Each administrator over root's item, a group and item of their own, the other's.
    const QString admin0 = admins_[0], admin1 = admins_[1];
    const struct {
        QString user, group, item, description;
    } saves[] = {
        {admin0, "ROOTS", "ROOTITEM", "Saved by the first"},
        {admin0, "FIRSTS", "FIRSTITEM", "Made by the first"},
        {admin1, "ROOTS", "ROOTITEM", "Saved by the second"},
        {admin1, "FIRSTS", "FIRSTITEM", "Saved by the second over the first"},
        {admin1, "SECONDS", "SECONDITEM", "Made by the second"},
    };
    for (const auto& s : saves) {
        const Run run = save(s.user, root, s.group, s.item, s.description);
        QVERIFY2(run.output == QLatin1String("saved\n"),
                 qPrintable(s.user + " " + s.group + "/" + s.item + ": " + run.output));
        QVERIFY(ReadAll(root + "/" + s.group + ".GRP/" + s.item + ".ITM/ORVALIN.ITM")
                    .contains(s.description.toUtf8()));
    }
    // The store's data stays the group's: writable by it, its directories passing it on; no
    // save leaves a file aside.
    const gid_t gid = GroupId(group_);
    QStringList data{root};
    for (const QString& entry : QDir(root).entryList(QDir::AllEntries | QDir::Hidden |
                                                     QDir::System | QDir::NoDotAndDotDot)) {
        QVERIFY2(!entry.startsWith(u'.'), qPrintable(entry));
        if (entry == QLatin1String("ORVALIN.CFG") || entry.endsWith(QLatin1String(".GRP")))
            data << Tree(root + "/" + entry);
    }
    for (const QString& path : data) {
        const Mode m = ModeOf(path);
        QVERIFY2(m.ok && m.gid == gid && (m.mode & S_IWGRP), qPrintable(path));
        if (S_ISDIR(m.mode)) QVERIFY2(m.mode & S_ISGID, qPrintable(path));
        QVERIFY2(!QFileInfo(path).fileName().startsWith(u'.'), qPrintable(path));
    }

    // The plain user: the save fails and changes nothing.
    const QMap<QString, QByteArray> before = orva::test::entriesBelow(root);
    const Run refused = save(user_, root, "ROOTS", "ROOTITEM", "Saved by a user");
    QVERIFY2(refused.output.contains(QLatin1String("Cannot create file")),
             qPrintable(refused.output));
    QCOMPARE(orva::test::entriesBelow(root), before);
}

void TestPackage::recipeLeavesTheProgramsAlone_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("file"); // a directory stands for all below it
    for (const char* layout : {"package", "share"})
        for (const char* file : {"orvalin", "orvadex", "orva-link-workstation.sh", "ORVADEX.BMP",
                                 "README.md", "orva-install-dir", "share"})
            QTest::addRow("%s: %s", layout, file) << layout << file;
}

// After the administrators' commands the programs, and all else that is not the menu, stay
// writable by their owner alone: an administrator cannot write into the program.
void TestPackage::recipeLeavesTheProgramsAlone() {
    QFETCH(QString, layout);
    QFETCH(QString, file);
    if (!installed()) QSKIP(qPrintable(skip_));
    if (!recipeGroupMade_) QSKIP("the administrators' commands did not run");
    const QString path = storeOf(layout) + "/" + file;
    if (file.startsWith(QLatin1String("orva")) && !file.contains(u'-') &&
        !BuiltPrograms().contains(file))
        QSKIP("the program was not built");
    for (const QString& entry : Tree(path)) {
        const Mode m = ModeOf(entry);
        QVERIFY2(m.ok, qPrintable(entry));
        if (S_ISLNK(m.mode)) continue;
        QVERIFY2(m.uid == 0 && (m.mode & S_IWUSR) && !(m.mode & (S_IWGRP | S_IWOTH)),
                 qPrintable(entry));
    }
    if (QFileInfo(path).isFile()) {
        const Run write = AsUser(admins_[0], ": >> " + Quote(path));
        QVERIFY2(write.exitCode != 0, qPrintable(path));
    }
}

void TestPackage::userLinksWorkstation_data() {
    QTest::addColumn<QStringList>("args"); // @: the share
    QTest::addColumn<QStringList>("exec"); // after the program's path
    QTest::addColumn<bool>("autostart");
    QTest::newRow("the programs of /opt/orva") << QStringList{} << QStringList{} << false;
    QTest::newRow("local programs, the share as the store")
        << QStringList{"--autostart", "--store", "@"} << QStringList{"--store", "@"} << true;
}

// The user links the installed programs into the desktop with the script of /opt/orva: the
// entries start them by path (with the share as their store where asked), validate, and the
// editor they start checks that store; --remove takes them away.
void TestPackage::userLinksWorkstation() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, exec);
    QFETCH(bool, autostart);
    if (!installed()) QSKIP(qPrintable(skip_));
    if (share_.isEmpty()) QSKIP("no share was laid");
    for (QString& a : args)
        a.replace(QLatin1Char('@'), share_);
    for (QString& a : exec)
        a.replace(QLatin1Char('@'), share_);
    // A group only the share holds, which the check names.
    QVERIFY(
        orva::test::writeFileMakingDirs(share_ + "/SHARED.GRP/ORVALIN.GRP", GroupRecord("Shared")));
    QStringList quoted;
    for (const QString& a : args)
        quoted << Quote(a);
    const Run link = AsUser(user_, "/opt/orva/orva-link-workstation.sh " + quoted.join(u' '));
    QVERIFY2(link.exitCode == 0, qPrintable(link.output));
    const QString home = machine_.path() + "/home/" + user_;
    QStringList entries;
    for (const QString& p : BuiltPrograms())
        entries << home + "/.local/share/applications/" + p + ".desktop";
    if (autostart) entries << home + "/.config/autostart/orvalin.desktop";
    for (const QString& entry : entries) {
        const QString p = QFileInfo(entry).completeBaseName();
        QCOMPARE(ModeOf(entry).uid, ModeOf(home).uid);
        const auto keys = ReadEntry(entry);
        const QStringList argv = SplitExec(keys.value("Exec"));
        QCOMPARE(argv, QStringList{"/opt/orva/" + p} + exec);
        QCOMPARE(UnescapeString(keys.value("TryExec")), "/opt/orva/" + p);
        QVERIFY(QFileInfo::exists(home + "/.local/share/icons/hicolor/48x48/apps/" + p + ".png"));
        if (HaveValidator()) QVERIFY2(Validate(entry).isEmpty(), qPrintable(Validate(entry)));
        if (p != QLatin1String("orvadex")) continue;
        QStringList command;
        for (const QString& a : argv)
            command << Quote(a);
        const Run check = AsUser(user_, command.join(u' ') + " --check");
        QCOMPARE(check.output.contains(QLatin1String("SHARED \"Shared\"")), !exec.isEmpty());
    }
    const Run removed = AsUser(user_, "/opt/orva/orva-link-workstation.sh --remove");
    QVERIFY2(removed.exitCode == 0, qPrintable(removed.output));
    for (const QString& entry : entries)
        QVERIFY2(!QFileInfo::exists(entry), qPrintable(entry));
}

void TestPackage::settingNamesTheStore_data() {
    QTest::addColumn<QString>("program"); // @: the copy of /opt/orva elsewhere
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("setting"); // its line: @named, @missing, or none
    QTest::addColumn<QString>("found");   // the group the check names; "status 3": none
    QTest::newRow("orvadex, the setting's store") << "orvadex" << QStringList{} << "@named"
                                                  << "NAMED";
    QTest::newRow("/opt/orva/orvadex, the setting's store")
        << "/opt/orva/orvadex" << QStringList{} << "@named"
        << "NAMED";
    QTest::newRow("no line in the setting: /opt/orva") << "orvadex" << QStringList{} << ""
                                                       << "OPTORVA";
    QTest::newRow("--store wins over the setting")
        << "orvadex" << QStringList{"--store", "/opt/orva"} << "@named"
        << "OPTORVA";
    QTest::newRow("a copy of /opt/orva elsewhere keeps its own directory")
        << "@/orvadex" << QStringList{} << "@named"
        << "EXPORTED";
    QTest::newRow("the setting naming a directory that is not there")
        << "orvadex" << QStringList{} << "@missing"
        << "status 3";
    QTest::newRow("orvalin, the setting's store") << "orvalin" << QStringList{} << "@named"
                                                  << "NAMED";
}

// The setting names the store of the programs of /opt/orva (through their links too), never
// of a copy of them elsewhere, as a share that exports /opt/orva is; --store wins over it.
void TestPackage::settingNamesTheStore() {
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QString, setting);
    QFETCH(QString, found);
    if (!installed()) QSKIP(qPrintable(skip_));
    if (!BuiltPrograms().contains(QFileInfo(program).fileName()))
        QSKIP("the program was not built");
    const QString launcher = QFileInfo(program).fileName();
    if (launcher == QLatin1String("orvalin") && !Have("strace"))
        QSKIP("strace is not installed: what orvalin reads is not seen");
    // Three stores, each with a group that only it holds.
    const QString named = machine_.path() + "/named store";
    const QString exported = machine_.path() + "/exported";
    QVERIFY(orva::test::writeFileMakingDirs(named + "/NAMED.GRP/ORVALIN.GRP", GroupRecord("N")));
    QVERIFY(orva::test::writeFileMakingDirs("/opt/orva/OPTORVA.GRP/ORVALIN.GRP", GroupRecord("O")));
    QVERIFY(
        orva::test::writeFileMakingDirs(exported + "/EXPORTED.GRP/ORVALIN.GRP", GroupRecord("E")));
    for (const QString f : {"orvadex", "orvalin", "orva-install-dir", "ORVADEX.BMP"})
        if (!QFileInfo::exists(exported + "/" + f) && QFileInfo::exists("/opt/orva/" + f))
            QVERIFY(Sh("cp -p /opt/orva/" + f + " " + Quote(exported)).exitCode == 0);
    program.replace(QLatin1Char('@'), exported);

    // The setting as an administrator writes it, the shipped one put back afterwards.
    const QByteArray shipped = ReadAll(unpacked_ + "/etc/orva/store");
    struct PutBack {
        QByteArray bytes;
        ~PutBack() { orva::test::writeFile(QStringLiteral("/etc/orva/store"), bytes); }
    } putBack{shipped};
    QByteArray text = shipped;
    if (setting == QLatin1String("@named")) text += "\n  " + named.toUtf8() + "  \n";
    if (setting == QLatin1String("@missing")) text += "\n/nonexistent/orva store\n";
    QVERIFY(orva::test::writeFile(QStringLiteral("/etc/orva/store"), text));

    if (launcher == QLatin1String("orvalin")) {
        QTemporaryDir config;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        const QString log = config.path() + "/strace.log";
        TraceLauncher(program, env, log, [&] { return Opened(log, named, found + ".GRP"); });
        QVERIFY2(Opened(log, named, found + ".GRP"), ReadAll(log).right(2000).constData());
        return;
    }
    QProcess check;
    check.start(program, QStringList{"--check"} + args);
    QVERIFY(check.waitForFinished(60000));
    const QString out = QString::fromUtf8(check.readAllStandardOutput());
    const QString err = QString::fromUtf8(check.readAllStandardError());
    if (found == QLatin1String("status 3")) {
        QCOMPARE(check.exitCode(), 3);
        QVERIFY2(err.contains(QLatin1String("/nonexistent/orva store")), qPrintable(err));
        return;
    }
    QVERIFY2(out.contains("\n" + found + " \"") || out.startsWith(found + " \""),
             qPrintable(out + err));
    for (const QString other : {"NAMED", "OPTORVA", "EXPORTED"})
        if (other != found) QVERIFY2(!out.contains(other + " \""), qPrintable(out));
}

void TestPackage::removeLeavesTheMenu() {
    if (!installed()) QSKIP(qPrintable(skip_));
    const Run remove =
        Sh(QStringLiteral("apt-get remove -y -q -o DPkg::Lock::Timeout=120 orvalin"));
    QVERIFY2(remove.exitCode == 0, qPrintable(remove.output));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/usr/bin/orvalin")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/opt/orva/orvalin")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/opt/orva/orva-link-workstation.sh")));
    // The menu the editor wrote stays, and the setting until the package is purged.
    QVERIFY(QFileInfo::exists(QStringLiteral("/opt/orva/TOOLS.GRP/ORVALIN.GRP")));
    if (BuiltPrograms().contains(QStringLiteral("orvadex")))
        QVERIFY(QFileInfo::exists(QStringLiteral("/opt/orva/ORVALIN.CFG")));
    QVERIFY(QFileInfo::exists(QStringLiteral("/etc/orva/store")));
    const Run purge = Sh(QStringLiteral("apt-get purge -y -q -o DPkg::Lock::Timeout=120 orvalin"));
    QVERIFY2(purge.exitCode == 0, qPrintable(purge.output));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/etc/orva/store")));
    QVERIFY(QFileInfo::exists(QStringLiteral("/opt/orva/TOOLS.GRP/ORVALIN.GRP")));
}

// However the test ended: the package and what it left, the dpkg override, the users and the
// group go again.
void TestPackage::cleanupTestCase() {
    if (cleanUp_) {
        Sh("apt-get purge -y -q -o DPkg::Lock::Timeout=120 orvalin; rm -rf /opt/orva /etc/orva");
        Sh("dpkg-statoverride --list /opt/orva >/dev/null && "
           "dpkg-statoverride --remove /opt/orva");
    }
    for (const QString& user : madeUsers_)
        Sh("userdel --remove " + Quote(user) + " 2>/dev/null; groupdel " + Quote(user) +
           " 2>/dev/null");
    for (const QString& group : madeGroups_)
        Sh("groupdel " + Quote(group));
    if (lock_ >= 0) ::close(lock_);
}

QTEST_GUILESS_MAIN(TestPackage)
#include "test_package.moc"

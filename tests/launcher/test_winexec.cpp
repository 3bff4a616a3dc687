// The program start: the command line split into words, the program found in the current
// directory before PATH (unless others could have put it there), started detached without a
// shell with the environment it is given, leaving no child behind.
#include "platform/programs/winexec.h"
#include "tests/common/testfiles.h"
#include "tests/common/testfs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orva::programs;

namespace {

// The program start looks up through the POSIX file system.
orva::files::FileSystem& fs() {
    return orva::files::PosixFileSystem();
}

// QVERIFY in a helper returns from the helper alone: a failed write is recorded, and the calling
// test goes on with its next line.
void writeScript(const QString& path, const QByteArray& body) {
    QVERIFY(orva::test::writeScript(path, body));
}

// The started program is no child of this process, so there is nothing to wait on and the file is
// polled instead: up to 500 tries, 10 ms apart, about five seconds. An empty file counts as not
// written yet, because a shell creates the target of a redirection before the command writes to
// it. Empty content comes back when the time runs out.
QByteArray waitForFile(const QString& path) {
    QByteArray content;
    for (int i = 0; i < 500 && content.isEmpty(); ++i) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) content = f.readAll();
        if (content.isEmpty()) QTest::qSleep(10);
    }
    return content;
}

// The index counts as the fields of /proc/PID/stat do, from 1, while the list begins at field 3:
// index 4 reads rest[1], index 6 reads rest[3]. It must be 3 or more. A list too short for the
// index, as for a process that is gone, gives -1.
long field(pid_t pid, int index) {
    const QList<QByteArray> rest = orva::test::procStatFields(pid);
    return index - 3 < rest.size() ? rest[index - 3].toLong() : -1;
}

// Groups of the kinds the current-directory rule tells apart, found in this machine's user
// and group databases: -1 where there is none.
enum class GroupKind { OwnersOnly, PrimaryOfAnother, ListsAnother, Unknown };

// Looks for a real group that fits the kind as seen from owner, since the rule under test reads
// the same system databases. What a machine has varies, so the answer may be gid_t(-1), and the
// callers skip the row then.
gid_t findGroup(GroupKind kind, uid_t owner) {
    // Root is left out along with the owner: it can write whatever the mode bits say, so its
    // membership makes a group no more open.
    auto another = [owner](uid_t uid) { return uid != owner && uid != 0; };
    // A group's member list does not name the users who have it as their primary group, so the
    // user database has to be walked for them. The walk runs to its end and closes the database,
    // so that the next call starts again from the first user.
    auto primaryOfAnother = [&](gid_t gid) {
        bool found = false;
        setpwent();
        while (passwd* pw = getpwent())
            if (pw->pw_gid == gid && another(pw->pw_uid)) found = true;
        endpwent();
        return found;
    };
    // A listed name without a user entry counts as another user, as nothing shows it to be the
    // owner. A group with an empty list, or with none, gives false.
    auto listsAnother = [&](const group* gr) {
        for (char** m = gr->gr_mem; m && *m; ++m) {
            const passwd* pw = getpwnam(*m);
            if (!pw || another(pw->pw_uid)) return true;
        }
        return false;
    };
    // A gid without a group entry is wanted here: the first such one of the hundred from 4000000
    // to 4000099.
    if (kind == GroupKind::Unknown) {
        for (gid_t gid = 4000000; gid < 4000100; ++gid)
            if (!getgrgid(gid)) return gid;
        return gid_t(-1);
    }
    // The group entry may be overwritten by the next getgrent call, so the gid and the verdict on
    // its members are taken while the entry is valid. The user database is walked later, once per
    // group, after this loop has closed the group database.
    std::vector<std::pair<gid_t, bool>> groups; // gid, whether its listed members are others
    setgrent();
    while (group* gr = getgrent())
        groups.emplace_back(gr->gr_gid, listsAnother(gr));
    endgrent();
    // The three kinds exclude one another. A group that lists another user is ListsAnother even if
    // it is also someone's primary group; PrimaryOfAnother needs a list without others, so that a
    // row using it depends on the user database alone.
    for (auto [gid, listed] : groups) {
        const bool primary = primaryOfAnother(gid);
        if (kind == GroupKind::OwnersOnly && !listed && !primary) return gid;
        if (kind == GroupKind::PrimaryOfAnother && !listed && primary) return gid;
        if (kind == GroupKind::ListsAnother && listed) return gid;
    }
    return gid_t(-1);
}

} // namespace

// The tests change the current directory and the environment of the whole process, which WinExec
// then reads. A test must therefore enter its directory and set PATH before the start, and cleanup
// puts both back between rows.
class TestWinExec : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        char buf[4096] = {};
        // Should the current directory not be readable, cleanup returns to the root directory,
        // which exists in any case.
        startDir_ = ::getcwd(buf, sizeof buf) ? buf : "/";
        path_ = qgetenv("PATH");
    }
    // Runs after each data row too, also when the row failed or was skipped. By then the row's
    // temporary directories are removed, and the process may still stand in one of them; going
    // back gives the next row a current directory that exists.
    void cleanup() {
        QVERIFY(::chdir(startDir_.c_str()) == 0);
        qputenv("PATH", path_);
    }
    void splitCommandLine_data();
    void splitCommandLine();
    void startsWithItsWordsInTheCurrentDirectory();
    void programSearch_data();
    void programSearch();
    void nameInAnotherCase_data();
    void nameInAnotherCase();
    void nothingToStart_data();
    void nothingToStart();
    void detachedAndNoZombie();
    void writableByOthers_data();
    void writableByOthers();
    void currentDirectoryOthersCanWrite_data();
    void currentDirectoryOthersCanWrite();
    void searchFromADirectory_data();
    void searchFromADirectory();
    void programEnvironment_data();
    void programEnvironment();
    void programEnvironmentLastCounts();
    void startedWithTheGivenEnvironment();
    void signalHandlingReset();
    void failedExecIsReported();
    void gatedStart_data();
    void gatedStart();

private:
    std::string startDir_;
    QByteArray path_;
};

void TestWinExec::splitCommandLine_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("words");
    // The two blanks after "edit" separate like one: no empty word comes out between them.
    QTest::newRow("blanks separate")
        << "edit  a.txt b.txt" << QStringList{"edit", "a.txt", "b.txt"};
    QTest::newRow("quotes group") << "\"my editor\" \"a b.txt\""
                                  << QStringList{"my editor", "a b.txt"};
    // A quote may open and close in the middle of a word without ending it: pro, then the quoted
    // "g x" with its blank kept, then y make the single word "prog xy".
    QTest::newRow("quotes inside a word") << "pro\"g x\"y z" << QStringList{"prog xy", "z"};
    // Quotes with nothing between them do give a word, unlike a run of blanks, so a program can be
    // handed an empty argument.
    QTest::newRow("empty quotes are a word") << "prog \"\" x" << QStringList{"prog", "", "x"};
    QTest::newRow("tabs and outer blanks") << "  a\tb  " << QStringList{"a", "b"};
    QTest::newRow("unclosed quote runs to the end") << "a \"b c" << QStringList{"a", "b c"};
    // The variable, the semicolon and the star come through as plain characters; the semicolon
    // stays attached to its word because only blanks and tabs separate.
    QTest::newRow("no shell meaning")
        << "echo $HOME; rm *" << QStringList{"echo", "$HOME;", "rm", "*"};
    QTest::newRow("empty") << "" << QStringList{};
}

void TestWinExec::splitCommandLine() {
    QFETCH(QString, line);
    QFETCH(QStringList, words);
    QStringList got;
    for (const auto& w : SplitCommandLine(line.toStdString()))
        got << QString::fromStdString(w);
    QCOMPARE(got, words);
}

// Follows one start from end to end: the line is split, the program is found by its bare name, and
// the script reports the arguments and the directory it got.
void TestWinExec::startsWithItsWordsInTheCurrentDirectory() {
    QTemporaryDir dir;
    // printf repeats its format for each argument, so every word ends in a bar. "two words|x|"
    // shows two arguments; had the quotes been lost, it would read "two|words|x|".
    writeScript(dir.filePath("mark"), "printf '%s|' \"$@\" > marker; pwd >> marker");
    QVERIFY(::chdir(dir.path().toUtf8().constData()) == 0);
    pid_t pid = 0;
    // As with the Windows call of this name, a result above 31 means started, and lower values are
    // errors.
    QVERIFY(WinExec(fs(), "mark \"two words\" x", SW_SHOW, &pid) > 31);
    QVERIFY(pid > 0);
    // The canonical path is expected, as the temporary directory may itself be reached through a
    // symbolic link.
    QCOMPARE(waitForFile(dir.filePath("marker")),
             "two words|x|" + QDir(dir.path()).canonicalPath().toUtf8() + "\n");
}

void TestWinExec::programSearch_data() {
    QTest::addColumn<bool>("inCurrent");
    QTest::addColumn<bool>("currentExecutable");
    QTest::addColumn<bool>("onPath");
    QTest::addColumn<QByteArray>("ran"); // "" = nothing started
    QTest::newRow("current directory before PATH") << true << true << true << QByteArray("cwd");
    QTest::newRow("only on PATH") << false << false << true << QByteArray("path");
    // A file of the right name without execute permission does not end the search: it goes on to
    // PATH.
    QTest::newRow("not executable here, so PATH") << true << false << true << QByteArray("path");
    QTest::newRow("only in the current directory") << true << true << false << QByteArray("cwd");
}

void TestWinExec::programSearch() {
    QFETCH(bool, inCurrent);
    QFETCH(bool, currentExecutable);
    QFETCH(bool, onPath);
    QFETCH(QByteArray, ran);
    QTemporaryDir cwd, bin;
    // Both scripts write to this one absolute path, so its content tells which of them ran,
    // whatever directory it ran in.
    const QString marker = cwd.filePath("marker");
    if (inCurrent) {
        writeScript(cwd.filePath("tool"), "echo cwd > '" + marker.toUtf8() + "'");
        // Setting just the owner's read and write bits takes the execute bits away again.
        if (!currentExecutable)
            QFile::setPermissions(cwd.filePath("tool"), QFile::ReadOwner | QFile::WriteOwner);
    }
    if (onPath) writeScript(bin.filePath("tool"), "echo path > '" + marker.toUtf8() + "'");
    // The test's directory goes in front of the old PATH, so its tool is found before one of the
    // same name elsewhere. With onPath false the directory is there but empty.
    qputenv("PATH", bin.path().toUtf8() + ":" + path_);
    QVERIFY(::chdir(cwd.path().toUtf8().constData()) == 0);
    QVERIFY(WinExec(fs(), "tool", SW_SHOW) > 31);
    QCOMPARE(waitForFile(marker), ran + "\n");
}

void TestWinExec::nameInAnotherCase_data() {
    QTest::addColumn<QString>("line"); // %1 = the current directory
    QTest::newRow("in the current directory") << "TOOL";
    // Both the directory and the program are spelt differently from what is stored, so each
    // component has to be matched, not the last one alone.
    QTest::newRow("with a path") << "%1/SUB/Tool";
    QTest::newRow("relative path") << "sub/TOOL";
}

void TestWinExec::nameInAnotherCase() {
    // Names are matched without regard to case: a program stored as "tool" in "sub" starts
    // for a command line that spells it otherwise.
    QFETCH(QString, line);
    QTemporaryDir cwd;
    QVERIFY(QDir(cwd.path()).mkdir("sub"));
    const QString marker = cwd.filePath("marker");
    writeScript(cwd.filePath("sub/tool"), "echo ran > '" + marker.toUtf8() + "'");
    // A name without a slash is not looked for in subdirectories, so that row needs the tool in
    // the current directory itself.
    if (!line.contains('/')) QVERIFY(QFile::rename(cwd.filePath("sub/tool"), cwd.filePath("tool")));
    QVERIFY(::chdir(cwd.path().toUtf8().constData()) == 0);
    // Only one row holds %1; arg leaves the others as they are.
    QVERIFY(WinExec(fs(), line.arg(cwd.path()).toStdString(), SW_SHOW) > 31);
    QCOMPARE(waitForFile(marker), QByteArray("ran\n"));
}

void TestWinExec::nothingToStart_data() {
    QTest::addColumn<QString>("line");
    QTest::newRow("empty command line") << "";
    QTest::newRow("only blanks") << "   ";
    QTest::newRow("no such program") << "no-such-program-orvalin --x";
    // The directory exists and has execute bits, so being found and passing an execute check is
    // not enough: a program must also be a file.
    QTest::newRow("a directory") << "/tmp";
}

void TestWinExec::nothingToStart() {
    QFETCH(QString, line);
    // Starts at 1 so that the 0 checked below shows that WinExec wrote it, and not merely that it
    // was left alone. The result 2 is the DOS code for a file not found.
    pid_t pid = 1;
    QCOMPARE(WinExec(fs(), line.toStdString(), SW_SHOW, &pid), 2);
    QCOMPARE(pid, 0);
}

void TestWinExec::detachedAndNoZombie() {
    pid_t pid = 0;
    // Three seconds leave time to read the process's state in /proc while it is still running; the
    // test ends it itself afterwards.
    QVERIFY(WinExec(fs(), "sleep 3", SW_MINIMIZE, &pid) > 31);
    // Nothing is left for the launcher to reap: the intermediate process is gone and the
    // program is not its child.
    errno = 0;
    // With children still running this call would give 0, and with one that has ended its pid.
    // Only a process without children gets -1 and ECHILD, so a child left over by an earlier test
    // would show here too.
    QCOMPARE(::waitpid(-1, nullptr, WNOHANG), pid_t(-1));
    QCOMPARE(errno, ECHILD);
    // A process already gone gives -1, which passes this check but not the next, so the two
    // together also show that the program is running.
    QVERIFY(field(pid, 4) != ::getpid()); // parent
    // A session's id is the pid of the process that created it, so equal numbers mean that the
    // program leads a session of its own.
    QCOMPARE(field(pid, 6), long(pid));   // a session of its own
    ::kill(pid, SIGTERM);
}

void TestWinExec::writableByOthers_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("others");
    const int own = int(GroupKind::OwnersOnly), primary = int(GroupKind::PrimaryOfAnother),
              listed = int(GroupKind::ListsAnother), unknown = int(GroupKind::Unknown);
    // The group has another user in it on purpose: without the group-write bit (020) that must not
    // matter.
    QTest::newRow("owner only") << 0755 << primary << false;
    QTest::newRow("other-write") << 0757 << own << true;
    // The sticky bit limits who may remove or rename entries, not who may create them, so it does
    // not make such a directory the owner's alone.
    QTest::newRow("world-writable and sticky, as /tmp") << 01777 << own << true;
    QTest::newRow("group-write, the owner's group alone") << 0775 << own << false;
    QTest::newRow("group-write, another user's primary group") << 0775 << primary << true;
    QTest::newRow("group-write, another user listed") << 0775 << listed << true;
    // With no entry for the group there is no telling who belongs to it, and the answer falls on
    // the side of others.
    QTest::newRow("group-write, a group no one knows") << 0775 << unknown << true;
    QTest::newRow("another user's group, no group-write") << 0755 << listed << false;
}

void TestWinExec::writableByOthers() {
    QFETCH(int, mode);
    QFETCH(int, kind);
    QFETCH(bool, others);
    const gid_t gid = findGroup(GroupKind(kind), ::getuid());
    if (gid == gid_t(-1)) QSKIP("this machine has no group of that kind");
    // The rule takes mode, owner and group as plain values, so no file has to be given the group
    // and the rows run without root.
    QCOMPARE(WritableByOthers(mode_t(mode), ::getuid(), gid), others);
}

void TestWinExec::currentDirectoryOthersCanWrite_data() {
    QTest::addColumn<int>("dirMode");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("dirGroup");        // a GroupKind
    QTest::addColumn<QByteArray>("pathHead"); // what comes before the PATH directory
    QTest::addColumn<QByteArray>("ran");      // "" = nothing started
    const int own = int(GroupKind::OwnersOnly), primary = int(GroupKind::PrimaryOfAnother);
    QTest::newRow("private directory") << 0700 << 0700 << own << QByteArray() << QByteArray("cwd");
    QTest::newRow("readable by all") << 0755 << 0755 << own << QByteArray() << QByteArray("cwd");
    // The tool itself has mode 0755 here, so it is the directory's mode alone that sends the
    // search on to PATH.
    QTest::newRow("world-writable") << 0777 << 0755 << own << QByteArray() << QByteArray("path");
    QTest::newRow("world-writable, sticky")
        << 01777 << 0755 << own << QByteArray() << QByteArray("path");
    // The reverse of the rows above: the directory is in order, and the file's other-write bit
    // (002) rules it out.
    QTest::newRow("program others can write")
        << 0755 << 0757 << own << QByteArray() << QByteArray("path");
    QTest::newRow("group-writable, owner's group alone")
        << 0775 << 0775 << own << QByteArray() << QByteArray("cwd");
    QTest::newRow("group-writable, shared group")
        << 0775 << 0755 << primary << QByteArray() << QByteArray("path");
    // An empty element of PATH stands for the current directory. The directory refused at the
    // first step must not come back in this way, nor through the "." of the next row.
    QTest::newRow("empty PATH element, world-writable")
        << 0777 << 0755 << own << QByteArray(":") << QByteArray("path");
    QTest::newRow("'.' on PATH, world-writable")
        << 0777 << 0755 << own << QByteArray(".:") << QByteArray("path");
    QTest::newRow("'.' on PATH, private")
        << 0700 << 0700 << own << QByteArray(".:") << QByteArray("cwd");
    // The "-" makes PATH name a directory that does not exist, so the refused tool is the sole
    // candidate and nothing may start.
    QTest::newRow("world-writable, nowhere else")
        << 01777 << 0755 << own << QByteArray("-") << QByteArray();
}

void TestWinExec::currentDirectoryOthersCanWrite() {
    // The tool stands in the current directory and on PATH: the current directory's is taken
    // only where no one but its owner could have put it there (mode bits, so it holds as root).
    QFETCH(int, dirMode);
    QFETCH(int, fileMode);
    QFETCH(int, dirGroup);
    QFETCH(QByteArray, pathHead);
    QFETCH(QByteArray, ran);
    const gid_t gid = findGroup(GroupKind(dirGroup), ::getuid());
    if (gid == gid_t(-1)) QSKIP("this machine has no group of that kind");
    // The directory under test is made inside a temporary one, so its mode can be changed freely
    // while the marker stays outside it.
    QTemporaryDir outer, bin;
    const QString cwd = outer.filePath("cwd"), marker = outer.filePath("marker");
    QVERIFY(QDir().mkdir(cwd));
    writeScript(cwd + "/tool", "echo cwd > '" + marker.toUtf8() + "'");
    writeScript(bin.filePath("tool"), "echo path > '" + marker.toUtf8() + "'");
    // A user who is not root can give a directory only to groups he belongs to, so the
    // shared-group row usually needs root.
    if (::chown(cwd.toUtf8().constData(), ::getuid(), gid) != 0)
        QSKIP("the directory cannot be given that group (not root)");
    // The mode is set with chmod and not at creation, because the umask would take bits off there:
    // 0777 under a umask of 022 becomes 0755.
    QCOMPARE(::chmod(cwd.toUtf8().constData(), mode_t(dirMode)), 0);
    QCOMPARE(::chmod((cwd + "/tool").toUtf8().constData(), mode_t(fileMode)), 0);
    // The old PATH is left out, so that no other "tool" on the machine can be found; the scripts
    // need just the shell's built-in echo.
    const QByteArray path =
        pathHead == "-" ? QByteArray("/nonexistent") : pathHead + bin.path().toUtf8();
    qputenv("PATH", path);
    QVERIFY(::chdir(cwd.toUtf8().constData()) == 0);
    const int result = WinExec(fs(), "tool", SW_SHOW);
    // Returns before the wait below, which would poll its full five seconds for a marker that is
    // not to come. The look-up is asked too, to show that it was the search that found nothing.
    if (ran.isEmpty()) {
        QCOMPARE(result, 2);
        QCOMPARE(FindProgram(fs(), "tool"), std::string());
        return;
    }
    QVERIFY(result > 31);
    QCOMPARE(waitForFile(marker), ran + "\n");
}

void TestWinExec::searchFromADirectory_data() {
    QTest::addColumn<QString>("dir"); // "Work" as the directory is spelt; "" = none
    QTest::addColumn<int>("dirMode");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<QByteArray>("pathHead"); // what comes before the PATH directory
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("found"); // "dir", "path", "" = none; never the current one's
    // The first candidate passed over: "x:tool" Work's tool, not executable; "w:dir" Work and
    // "w:tool" its tool, that others can write; "" none.
    QTest::addColumn<QString>("passed");
    QTest::newRow("the directory before PATH") << "Work" << 0755 << 0755 << QByteArray() << "tool"
                                               << "dir"
                                               << "";
    // The answer carries the name as stored, "Work", and not as it was asked for.
    QTest::newRow("spelt in another case") << "WORK" << 0755 << 0755 << QByteArray() << "tool"
                                           << "dir"
                                           << "";
    QTest::newRow("world-writable directory passed over")
        << "Work" << 0777 << 0755 << QByteArray() << "tool"
        << "path"
        << "w:dir";
    QTest::newRow("world-writable, sticky, passed over")
        << "Work" << 01777 << 0755 << QByteArray() << "tool"
        << "path"
        << "w:dir";
    QTest::newRow("program others can write passed over")
        << "Work" << 0755 << 0757 << QByteArray() << "tool"
        << "path"
        << "w:tool";
    // The same directory is refused twice, first as the starting directory and then as PATH's ".",
    // and the first refusal is the one reported.
    QTest::newRow("'.' on PATH is the directory, world-writable")
        << "Work" << 0777 << 0755 << QByteArray(".:") << "tool"
        << "path"
        << "w:dir";
    // The directory has mode 0777 and its program is still taken: a name that contains a slash
    // says which file is meant, so the rule for searched directories is not applied to it.
    QTest::newRow("relative name with a path, in the directory")
        << "Work" << 0777 << 0755 << QByteArray() << "sub/tool"
        << "dir"
        << "";
    QTest::newRow("no directory: PATH only") << "" << 0755 << 0755 << QByteArray() << "tool"
                                             << "path"
                                             << "";
    // The "-." makes PATH consist of "." alone. Without a starting directory that element stands
    // for nothing, although the process does have a current directory with a tool in it.
    QTest::newRow("no directory, '.' on PATH: not the current one")
        << "" << 0755 << 0755 << QByteArray("-.") << "tool"
        << ""
        << "";
    QTest::newRow("no directory, relative name with a path")
        << "" << 0755 << 0755 << QByteArray() << "sub/tool"
        << ""
        << "";
    QTest::newRow("found nowhere") << "Work" << 0755 << 0755 << QByteArray() << "other"
                                   << ""
                                   << "";
    // A file without any execute bit: not executable for root either.
    QTest::newRow("not executable in the directory: PATH's")
        << "Work" << 0755 << 0644 << QByteArray() << "tool"
        << "path"
        << "x:tool";
    QTest::newRow("not executable, and nothing on PATH")
        << "Work" << 0755 << 0644 << QByteArray("-.") << "tool"
        << ""
        << "x:tool";
    // Both reasons hold here, mode 0777 on the directory and 0644 on the tool. The missing execute
    // bit is the one reported, as the order of the checks decides.
    QTest::newRow("not executable in a directory others can write: the first reason")
        << "Work" << 0777 << 0644 << QByteArray() << "tool"
        << "path"
        << "x:tool";
    // A name with a slash has no second place to be looked for, so PATH's tool is not used in its
    // stead.
    QTest::newRow("named by its path, not executable")
        << "Work" << 0755 << 0644 << QByteArray() << "./tool"
        << ""
        << "x:tool";
}

void TestWinExec::searchFromADirectory() {
    // The start's search as the editor asks it for an item's working directory: that
    // directory stands where the current one would, under the same rules; the editor's own
    // current directory (holding a tool too) plays no part.
    QFETCH(QString, dir);
    QFETCH(int, dirMode);
    QFETCH(int, fileMode);
    QFETCH(QByteArray, pathHead);
    QFETCH(QString, name);
    QFETCH(QString, found);
    QFETCH(QString, passed);
    QTemporaryDir outer, bin, current;
    const QString work = outer.filePath("Work");
    QVERIFY(QDir().mkpath(work + "/sub"));
    // A tool stands in all four places in every row, so a path that comes back shows which place
    // the search chose.
    for (const QString& tool :
         {work + "/tool", work + "/sub/tool", bin.filePath("tool"), current.filePath("tool")})
        writeScript(tool, "exit 0");
    QCOMPARE(::chmod((work + "/tool").toUtf8().constData(), mode_t(fileMode)), 0);
    QCOMPARE(::chmod(work.toUtf8().constData(), mode_t(dirMode)), 0);
    qputenv("PATH", pathHead == "-." ? QByteArray(".") : pathHead + bin.path().toUtf8());
    QVERIFY(::chdir(current.path().toUtf8().constData()) == 0);
    const std::string from = dir.isEmpty() ? std::string() : outer.filePath(dir).toStdString();
    // Built from the stored spelling of the directory, not from the row's, so the "WORK" row
    // checks that the answer has the real name.
    const QString expected = found == "dir"    ? work + "/" + name
                             : found == "path" ? bin.filePath(name)
                                               : QString();
    QCOMPARE(QString::fromStdString(FindProgramIn(fs(), from, name.toStdString())), expected);
    // What it passed over on the way, where the search that found nothing tells why.
    const ProgramSearch search = SearchProgramIn(fs(), from, name.toStdString());
    QCOMPARE(QString::fromStdString(search.found), expected);
    using Why = ProgramSearch::PassedOver;
    const Why why = passed.isEmpty()         ? Why::None
                    : passed.startsWith('x') ? Why::NotExecutable
                                             : Why::OthersCanWrite;
    QCOMPARE(search.why, why);
    // Names joined to the directory stay as written: for "./tool" the path reported is Work's
    // followed by "/./tool", not a shortened form.
    const QString passedOver = passed.isEmpty()     ? QString()
                               : passed == "w:dir"  ? work
                               : name.contains('/') ? work + "/" + name
                                                    : work + "/tool";
    QCOMPARE(QString::fromStdString(search.passedOver), passedOver);
    // One search: the start's own is this one from the current directory (made current as
    // the launcher makes it, without regard to case).
    if (!dir.isEmpty()) {
        // Rows without a directory are left out, since the start's own search has a current
        // directory in any case.
        QVERIFY(::chdir(work.toUtf8().constData()) == 0);
        QCOMPARE(FindProgram(fs(), name.toStdString()).empty(), expected.isEmpty());
        QCOMPARE(FindProgramIn(fs(), ".", name.toStdString()),
                 FindProgram(fs(), name.toStdString()));
    }
}

void TestWinExec::programEnvironment_data() {
    QTest::addColumn<QByteArray>("inProcess"); // the variable's value here; "-" = not set
    QTest::addColumn<bool>("own");             // set by this process for itself
    QTest::addColumn<QByteArray>("given");     // the value it was given; "-" = none
    QTest::addColumn<QByteArray>("inProgram"); // "-" = not set
    QTest::newRow("set here for itself, unset before")
        << QByteArray("xcb") << true << QByteArray("-") << QByteArray("-");
    // An empty value is not the same as no value: the variable must be present and empty in the
    // program, where the row above wants it gone.
    QTest::newRow("set here over an empty value")
        << QByteArray("xcb") << true << QByteArray("") << QByteArray("");
    QTest::newRow("the user's value")
        << QByteArray("wayland") << false << QByteArray("-") << QByteArray("wayland");
    QTest::newRow("not set at all")
        << QByteArray("-") << false << QByteArray("-") << QByteArray("-");
}

void TestWinExec::programEnvironment() {
    QFETCH(QByteArray, inProcess);
    QFETCH(bool, own);
    QFETCH(QByteArray, given);
    QFETCH(QByteArray, inProgram);
    const char* name = "ORVA_TEST_OWN_VARIABLE";
    if (inProcess == "-")
        qunsetenv(name);
    else
        qputenv(name, inProcess);
    // A variable that is not among the process's own, to show that the rest of the environment is
    // passed on, and once.
    qputenv("ORVA_TEST_OTHER", "kept");
    std::vector<OwnVariable> mine;
    if (own)
        mine.push_back(
            {name, given == "-" ? std::nullopt : std::optional<std::string>(given.toStdString())});
    int found = 0, others = 0;
    for (const std::string& entry : ProgramEnvironment(mine)) {
        // Tests for a beginning: rfind from position 0 can match there alone. The equals sign is
        // part of what is compared, so a longer name with the same start is not counted.
        if (entry.rfind(std::string(name) + "=", 0) == 0) {
            ++found;
            QCOMPARE(QByteArray::fromStdString(entry.substr(std::strlen(name) + 1)), inProgram);
        }
        if (entry == "ORVA_TEST_OTHER=kept") ++others;
    }
    // Counting catches a variable listed twice as well as one that is missing.
    QCOMPARE(found, inProgram == "-" ? 0 : 1);
    QCOMPARE(others, 1);
    qunsetenv(name);
}

void TestWinExec::programEnvironmentLastCounts() {
    // The launcher's display added after what it set for itself: one entry, the last value.
    qputenv("ORVA_TEST_OWN_VARIABLE", "here");
    const std::vector<OwnVariable> mine{{"ORVA_TEST_OWN_VARIABLE", "first"},
                                        {"ORVA_TEST_OWN_VARIABLE", "last"}};
    QStringList found;
    for (const std::string& entry : ProgramEnvironment(mine))
        if (entry.rfind("ORVA_TEST_OWN_VARIABLE=", 0) == 0) found << QString::fromStdString(entry);
    // With two entries of one name, which value held would depend on how the program looks it up,
    // so a single one must be left, and the value "here" of this process must be gone as well.
    QCOMPARE(found, QStringList{"ORVA_TEST_OWN_VARIABLE=last"});
    qunsetenv("ORVA_TEST_OWN_VARIABLE");
}

void TestWinExec::startedWithTheGivenEnvironment() {
    QTemporaryDir dir;
    // The form ${NAME-unset} gives "unset" only for a variable that is not set; one set to nothing
    // would print nothing. The script shares its name with a system command, and the current
    // directory's comes first.
    writeScript(dir.filePath("env"),
                "echo \"${ORVA_TEST_OWN-unset}|${ORVA_TEST_USER-unset}\" > marker");
    QVERIFY(::chdir(dir.path().toUtf8().constData()) == 0);
    qputenv("ORVA_TEST_OWN", "for this process");
    qputenv("ORVA_TEST_USER", "the user's");
    QVERIFY(WinExec(fs(), "env", SW_SHOW, nullptr, {{"ORVA_TEST_OWN", std::nullopt}}) > 31);
    // The program has its own environment by now, so taking the variables away here no longer
    // reaches it.
    qunsetenv("ORVA_TEST_OWN");
    qunsetenv("ORVA_TEST_USER");
    QCOMPARE(waitForFile(dir.filePath("marker")), QByteArray("unset|the user's\n"));
}

void TestWinExec::signalHandlingReset() {
    // What this process ignores or blocks is not the program's: it starts with the default
    // handling and nothing blocked, as a program started from a shell.
    QTemporaryDir dir;
    // Read by the program the shell becomes (the shell blocks signals while it waits for one).
    writeScript(dir.filePath("sigs"), "exec grep -E '^Sig(Blk|Ign)' /proc/self/status > marker");
    QVERIFY(::chdir(dir.path().toUtf8().constData()) == 0);
    struct sigaction ignore {
    }, oldTerm{}, oldHup{};
    // An ignored signal stays ignored across exec, and so does the blocked mask, while handlers
    // are reset by it. These are therefore the two things the start itself has to undo.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &oldTerm);
    sigaction(SIGHUP, &ignore, &oldHup);
    sigset_t usr1, oldMask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &oldMask);
    // The result is kept and checked after the old handling is back: a failing QVERIFY returns at
    // once and would leave the test process ignoring SIGTERM for the tests that follow.
    const int result = WinExec(fs(), "sigs", SW_SHOW);
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGHUP, &oldHup, nullptr);
    QVERIFY(result > 31);
    const QByteArray status = waitForFile(dir.filePath("marker"));
    QVERIFY2(status.contains("SigBlk:\t0000000000000000"), status.constData());
    // Skips the seven characters of "SigIgn:", trims the tab, and reads the 16 hexadecimal digits
    // after it.
    const qulonglong ignored =
        status.mid(status.indexOf("SigIgn:") + 7).trimmed().left(16).toULongLong(nullptr, 16);
    // Signal n is bit n-1 of the mask: SIGTERM, 15, is 0x4000 and SIGHUP, 1, is 0x1, so 0x4001 is
    // tested. Other ignored signals are not looked at.
    QCOMPARE(ignored & ((1ull << (SIGTERM - 1)) | (1ull << (SIGHUP - 1))), 0ull);
}

void TestWinExec::failedExecIsReported() {
    // Found and executable, but no program the system can run: nothing started, as before.
    QTemporaryDir dir;
    QFile f(dir.filePath("junk"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // These bytes are neither a binary the kernel knows nor a script with an interpreter line, so
    // exec fails although the execute bit is set. A start that fell back on a shell for such a
    // file would not return 0.
    f.write(QByteArray(64, '\x01'));
    f.close();
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(::chdir(dir.path().toUtf8().constData()) == 0);
    pid_t pid = 1;
    // The result is 0 and not 2: the file was found, and it was running it that failed.
    QCOMPARE(WinExec(fs(), "junk", SW_SHOW, &pid), 0);
    QCOMPARE(pid, 0);
    errno = 0;
    // The failing start, too, must have collected its intermediate process before it returned.
    QCOMPARE(::waitpid(-1, nullptr, WNOHANG), pid_t(-1));
    QCOMPARE(errno, ECHILD);
}

void TestWinExec::gatedStart_data() {
    QTest::addColumn<QString>("where");  // "local", or "share": the program is on a share
    QTest::addColumn<bool>("dirShared"); // the directory it starts in is on the share
    QTest::addColumn<bool>("admitted");  // what the gate answers right before the spawn
    QTest::addColumn<bool>("held");      // the share stops answering right after that
    QTest::addColumn<int>("result");     // > 31: started
    // The test compares results exactly, so a successful start has to give 33 itself, not just
    // something above 31.
    QTest::newRow("in its directory") << "local" << false << true << false << 33;
    QTest::newRow("in a directory on the share") << "local" << true << true << false << 33;
    QTest::newRow("the gate says no: nothing made")
        << "local" << false << false << false << kStartCancelled;
    QTest::newRow("its directory does not answer: killed before it runs")
        << "local" << true << true << true << kStartCancelled;
    // The directory is local here, so entering it works and it is loading the program from the
    // share that does not come back.
    QTest::newRow("its file does not answer: killed before it runs")
        << "share" << false << true << true << kStartCancelled;
}

void TestWinExec::gatedStart() {
    // A start given its directory, asked through the gate and held to its deadline: it runs
    // there, or never runs at all, whenever the share answers.
    QFETCH(QString, where);
    QFETCH(bool, dirShared);
    QFETCH(bool, admitted);
    QFETCH(bool, held);
    QFETCH(int, result);
    QTemporaryDir local, source;
    QVERIFY(QDir().mkpath(source.filePath("WORK")));
    orva::test::TestFs share(source.path());
    if (!share.skipReason().isEmpty()) QSKIP(qPrintable(share.skipReason()));
    QVERIFY2(share.isMounted(), qPrintable(share.errorString()));
    // Lets the share go on every way out, a failed check included, so that nothing stays stuck on
    // it.
    auto released = qScopeGuard([&] { share.release(); });
    const QString marker = local.filePath("MARKER");
    const QString programDir = where == QLatin1String("share") ? share.path("WORK") : local.path();
    writeScript(programDir + "/mark", "pwd > '" + marker.toUtf8() + "'");
    StartGate gate;
    gate.dir = (dirShared ? share.path("WORK") : local.path()).toStdString();
    // Half a second from now; the rows with a held share run into this limit.
    gate.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    std::string asked;
    // Called with the path that the search settled on. Holding the share from inside the gate
    // places the stop between the search, which still got its answers, and the start that follows.
    gate.mayStart = [&](const std::string& program) {
        asked = program;
        if (held) share.hold();
        return admitted;
    };
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    // Found in the directory it starts in first; elsewhere by its path.
    const std::string line =
        programDir.toStdString() == gate.dir ? "mark" : programDir.toStdString() + "/mark";
    QCOMPARE(WinExec(fs(), line, SW_SHOW, &pid, {}, gate), result);
    // Checked in every row: the gate is asked about the full path even when its answer is no.
    QCOMPARE(QString::fromStdString(asked), programDir + "/mark");
    // Ten times the deadline, so a slow machine passes while a start that waits for the share does
    // not.
    QVERIFY(clock.elapsed() < 5000);
    if (result > 31) {
        QVERIFY(pid > 0);
        QCOMPARE(waitForFile(marker).trimmed(), QByteArray(gate.dir.c_str()));
        return;
    }
    QCOMPARE(pid, 0);
    if (held) QVERIFY(share.waitUntilHeld());
    QVERIFY(share.release());
    // With the share answering again, a process that had merely been waiting would now go on and
    // write the marker. The pause gives it time to, so the missing file shows that it was ended.
    QTest::qWait(500);
    QVERIFY(!QFile::exists(marker));
}

QTEST_GUILESS_MAIN(TestWinExec)
#include "test_winexec.moc"

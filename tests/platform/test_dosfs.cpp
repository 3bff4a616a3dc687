// The DOS file layer over POSIX: wildcards and names without regard to case, searches with
// attributes, and DeleteFile's respect for read-only files.
#include "platform/files/dosfs.h"

// After dosfs.h: with names.h first, moc stops at the concepts that <compare> brings in.
#include "platform/base/names.h"
#include "tests/common/faultfs.h"
#include "tests/common/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orva::base;
using namespace orva::files;
namespace files = orva::files;

namespace {

void writeFile(const std::string& path) {
    QVERIFY(orva::test::writeFile(path, "x"));
}

struct Found {
    std::string name;
    int attr;
    bool operator<(const Found& o) const { return name < o.name; }
};

std::vector<Found> search(const std::string& pattern, int attr, int* firstResult = nullptr,
                          files::FileSystem& fs = files::ProcessFileSystem()) {
    std::vector<Found> out;
    files::SearchRec rec;
    int r = files::FindFirst(fs, pattern, attr, rec);
    if (firstResult) *firstResult = r;
    for (; r == 0; r = files::FindNext(rec))
        out.push_back({rec.Name, rec.Attr});
    files::FindClose(rec);
    std::sort(out.begin(), out.end());
    return out;
}

QStringList names(const std::vector<Found>& found) {
    QStringList l;
    for (const auto& f : found)
        l << QString::fromStdString(f.name);
    return l;
}

} // namespace

class TestDosFs : public QObject {
    Q_OBJECT
private:
    QTemporaryDir tmp;
    std::string root;

private Q_SLOTS:
    void initTestCase();
    void masks_data();
    void masks();
    void searchReturns_data();
    void searchReturns();
    void searchAttributes();
    void searchWithoutEntryTypes_data();
    void searchWithoutEntryTypes();
    void searchFailures();
    void resolvePath_data();
    void resolvePath();
    void deleteFile_data();
    void deleteFile();
    void pathParts();
    void changeDirectory();
    void openPlainFile();
    void knownAbsent_data();
    void knownAbsent();
    void oneErrorAtTheBoundary();
};

void TestDosFs::initTestCase() {
    QVERIFY(tmp.isValid());
    root = tmp.path().toStdString() + "/";
    QVERIFY(QDir().mkpath(tmp.path() + "/TOOLS.GRP/ED.ITM"));
    QVERIFY(QDir().mkpath(tmp.path() + "/games.grp"));
    QVERIFY(QDir().mkpath(tmp.path() + "/.HIDDEN.GRP"));
    writeFile(root + "X.GRP");
    writeFile(root + "ORVALIN.CFG");
    writeFile(root + "README");
    writeFile(root + ".profile");
    writeFile(root + "LOCKED.GRP");
    QCOMPARE(::chmod((root + "LOCKED.GRP").c_str(), 0444), 0);
    QCOMPARE(::mkfifo((root + "PIPE.GRP").c_str(), 0666), 0);
}

void TestDosFs::masks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<bool>("matches");
    QTest::newRow("extension") << "TOOLS.GRP"
                               << "*.GRP" << true;
    QTest::newRow("extension, other case") << "tools.grp"
                                           << "*.GRP" << true;
    QTest::newRow("other extension") << "TOOLS.ITM"
                                     << "*.GRP" << false;
    QTest::newRow("extension only as prefix") << "TOOLS.GRPX"
                                              << "*.GRP" << false;
    QTest::newRow("no extension against *.GRP") << "GRP"
                                                << "*.GRP" << false;
    QTest::newRow("everything") << "README"
                                << "*.*" << true;
    QTest::newRow("star alone") << "A.B"
                                << "*" << true;
    QTest::newRow("exact, other case") << "orvalin.grp"
                                       << "ORVALIN.GRP" << true;
    QTest::newRow("question mark") << "AB.GRP"
                                   << "A?.GRP" << true;
    QTest::newRow("question mark needs a character") << "A.GRP"
                                                     << "A?.GRP" << false;
    QTest::newRow("mask without dot wants no extension") << "ORVALIN.GRP"
                                                         << "ORVALIN" << false;
    QTest::newRow("mask ending in dot") << "README"
                                        << "*." << true;
    QTest::newRow("mask ending in dot, name with extension") << "A.B"
                                                             << "*." << false;
    QTest::newRow("two dots in the name") << "A.B.GRP"
                                          << "*.GRP" << true;
    QTest::newRow("star inside") << "TOOLBOX.GRP"
                                 << "T*X.GRP" << true;
    QTest::newRow("empty mask") << "A"
                                << "" << false;
    // Only letters fold: the signs beside A-Z and a-z stay what they are.
    QTest::newRow("signs beside the letters") << "A[@.GRP"
                                              << "a{`.grp" << false;
    QTest::newRow("letters beyond ASCII, ASCII mask") << "Café.grp"
                                                      << "*.GRP" << true;
    QTest::newRow("letters beyond ASCII in both") << "CAFÉ.GRP"
                                                  << "caf?.grp" << true;
}

void TestDosFs::masks() {
    QFETCH(QString, name);
    QFETCH(QString, mask);
    QFETCH(bool, matches);
    QCOMPARE(files::MatchesMask(name.toStdString(), mask.toStdString()), matches);
}

void TestDosFs::searchReturns_data() {
    QTest::addColumn<QString>("mask");
    QTest::addColumn<int>("attr");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("groups with directories asked for")
        << "*.GRP" << files::faDirectory
        << QStringList{"LOCKED.GRP", "TOOLS.GRP", "X.GRP", "games.grp"};
    QTest::newRow("groups, plain files only") << "*.GRP" << 0 << QStringList{"LOCKED.GRP", "X.GRP"};
    QTest::newRow("one name, other case") << "orvalin.cfg" << 0 << QStringList{"ORVALIN.CFG"};
    QTest::newRow("a directory by name without faDirectory") << "TOOLS.GRP" << 0 << QStringList{};
    QTest::newRow("all entries") << "*.*" << files::faDirectory
                                 << QStringList{"LOCKED.GRP", "ORVALIN.CFG", "README",
                                                "TOOLS.GRP",  "X.GRP",       "games.grp"};
}

void TestDosFs::searchReturns() {
    QFETCH(QString, mask);
    QFETCH(int, attr);
    QFETCH(QStringList, found);
    QCOMPARE(names(search(root + mask.toStdString(), attr)), found);
}

void TestDosFs::searchAttributes() {
    auto found = search(root + "*.GRP", files::faDirectory);
    for (const auto& f : found) {
        bool dir = f.name == "TOOLS.GRP" || f.name == "games.grp";
        QCOMPARE(bool(f.attr & files::faDirectory), dir);
        QCOMPARE(bool(f.attr & files::faReadOnly), f.name == "LOCKED.GRP");
        QCOMPARE(bool(f.attr & files::faHidden), false);
    }
    // The directory part of a pattern is found without regard to case.
    QCOMPARE(names(search(root + "tools.grp/*.ITM", files::faDirectory)), QStringList{"ED.ITM"});
}

void TestDosFs::searchWithoutEntryTypes_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("attr");
    QTest::newRow("groups with directories") << "*.GRP" << files::faDirectory;
    QTest::newRow("groups, plain files only") << "*.GRP" << 0;
    QTest::newRow("everything") << "*.*" << files::faDirectory;
    QTest::newRow("items of a group") << "TOOLS.GRP/*.ITM" << files::faDirectory;
}

void TestDosFs::searchWithoutEntryTypes() {
    // A file system that reports no entry types gives the same entries with the same
    // directory bits: each entry is then looked up.
    QFETCH(QString, pattern);
    QFETCH(int, attr);
    const std::string p = root + pattern.toStdString();
    const auto typed = search(p, attr);
    orva::test::FaultFs noTypes;
    noTypes.ReportNoEntryTypes(true);
    const auto untyped = search(p, attr, nullptr, noTypes);
    QCOMPARE(names(untyped), names(typed));
    QVERIFY(noTypes.Count(files::FsOp::Stat) >= static_cast<int>(untyped.size()));
    for (std::size_t i = 0; i < typed.size(); ++i) {
        QCOMPARE(untyped[i].attr & files::faDirectory, typed[i].attr & files::faDirectory);
        QCOMPARE(untyped[i].attr & files::faReadOnly, typed[i].attr & files::faReadOnly);
    }
}

void TestDosFs::searchFailures() {
    int r = 0;
    QVERIFY(search(root + "*.NONE", files::faDirectory, &r).empty());
    QCOMPARE(r, 18);
    QVERIFY(search(root + "MISSING/*.*", files::faDirectory, &r).empty());
    QCOMPARE(r, 3);
    QVERIFY(search("F:*.*", files::faDirectory, &r).empty());
    QCOMPARE(r, 15);
    files::SearchRec never;
    QCOMPARE(files::FindNext(never), 18);
}

void TestDosFs::resolvePath_data() {
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("as written") << "TOOLS.GRP/ED.ITM"
                                << "TOOLS.GRP/ED.ITM";
    QTest::newRow("every component in another case") << "tools.grp/ed.itm"
                                                     << "TOOLS.GRP/ED.ITM";
    QTest::newRow("lower-case directory found from capitals") << "GAMES.GRP"
                                                              << "games.grp";
    QTest::newRow("missing leaf stays as written") << "tools.grp/new.itm"
                                                   << "TOOLS.GRP/new.itm";
    QTest::newRow("after a miss the rest stays") << "none/ed.itm"
                                                 << "none/ed.itm";
    QTest::newRow("trailing slash kept") << "tools.grp/"
                                         << "TOOLS.GRP/";
}

void TestDosFs::resolvePath() {
    QFETCH(QString, asked);
    QFETCH(QString, resolved);
    QCOMPARE(QString::fromStdString(files::ResolvePath(root + asked.toStdString())),
             QString::fromStdString(root) + resolved);
}

void TestDosFs::deleteFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("plain file") << "file" << true;
    QTest::newRow("plain file, other case") << "FILE-CASE" << true;
    QTest::newRow("read-only file, whoever runs") << "readonly" << false;
    QTest::newRow("directory") << "dir" << false;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("link to a read-only file: the link goes") << "link" << true;
}

void TestDosFs::deleteFile() {
    QFETCH(QString, kind);
    QFETCH(bool, deleted);
    QTemporaryDir dir;
    const std::string p = dir.path().toStdString() + "/F";
    const std::string target = dir.path().toStdString() + "/TARGET";
    if (kind == "dir") QVERIFY(QDir().mkdir(QString::fromStdString(p)));
    if (kind == "file" || kind == "FILE-CASE" || kind == "readonly") writeFile(p);
    if (kind == "readonly") QCOMPARE(::chmod(p.c_str(), 0444), 0);
    if (kind == "link") {
        writeFile(target);
        QCOMPARE(::chmod(target.c_str(), 0444), 0);
        QCOMPARE(::symlink(target.c_str(), p.c_str()), 0);
    }
    std::string asked = kind == "FILE-CASE" ? dir.path().toStdString() + "/f" : p;
    QCOMPARE(files::DeleteFile(asked), deleted);
    struct stat st;
    QCOMPARE(::lstat(p.c_str(), &st) == 0, kind != "missing" && !deleted);
    if (kind == "link") QVERIFY(QFile::exists(QString::fromStdString(target)));
}

void TestDosFs::pathParts() {
    QCOMPARE(files::ExtractFilePath("/srv/menu/orvalin"), std::string("/srv/menu/"));
    QCOMPARE(files::ExtractFilePath("orvalin"), std::string());
    QCOMPARE(files::ExtractFilePath("/srv/menu/"), std::string("/srv/menu/"));
    QCOMPARE(files::ExtractFileExt("/srv/a.b/NOTEPAD.EXE"), std::string(".EXE"));
    QCOMPARE(files::ExtractFileExt("/srv/a.b/README"), std::string());
    QVERIFY(files::NamesDrive("C:\\WINDOWS"));
    QVERIFY(files::NamesDrive("c:"));
    QVERIFY(!files::NamesDrive("/srv/c:"));
    QVERIFY(SameStoreName("Orvalin.Grp", "ORVALIN.GRP"));
    QVERIFY(!SameStoreName("ORVALIN.GRP", "ORVALIN.GR"));
}

void TestDosFs::changeDirectory() {
    std::string before = files::GetDir();
    files::ChDir(root + "tools.grp"); // found without regard to case
    QCOMPARE(files::GetDir(),
             QDir(QString::fromStdString(root + "TOOLS.GRP")).canonicalPath().toStdString());
    files::ChDir(before);
    QCOMPARE(files::GetDir(), before);
}

void TestDosFs::openPlainFile() {
    using files::OpenPlainFile;
    struct stat st {};
    // A plain file comes back readable in blocking mode, its size known.
    int fd = OpenPlainFile(root + "README", O_RDONLY, st);
    QVERIFY(fd >= 0);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
    // A pipe with no writer is refused at once, a directory too, and a missing name says so.
    QCOMPARE(OpenPlainFile(root + "PIPE.GRP", O_RDONLY, st), -1);
    QCOMPARE(OpenPlainFile(root + "TOOLS.GRP", O_RDONLY, st), -1);
    QCOMPARE(OpenPlainFile(root + "MISSING", O_RDONLY, st), -1);
    QCOMPARE(errno, ENOENT);

    // Read whole: within its limit, past it, and where there is no plain file.
    std::string bytes;
    QCOMPARE(files::ReadPlainFile(root + "README", 1024, bytes), files::FileRead::Read);
    QCOMPARE(bytes, std::string("x"));
    QCOMPARE(files::ReadPlainFile(root + "README", 0, bytes), files::FileRead::TooLarge);
    QCOMPARE(files::ReadPlainFile(root + "PIPE.GRP", 1024, bytes), files::FileRead::NotPlainFile);
}

void TestDosFs::knownAbsent_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("lookUpFails"); // errno of a failing look-up, 0 for none
    QTest::addColumn<bool>("absent");
    QTest::newRow("missing") << "MISSING.ITM" << 0 << true;
    QTest::newRow("missing parent") << "NONE.GRP/ORVALIN.ITM" << 0 << true;
    QTest::newRow("under a file") << "README/ORVALIN.ITM" << 0 << true;
    QTest::newRow("a directory in its place") << "TOOLS.GRP" << 0 << true;
    QTest::newRow("a file") << "README" << 0 << false;
    QTest::newRow("a file in another case") << "readme" << 0 << false;
    QTest::newRow("a look-up that fails") << "MISSING.ITM" << EIO << false;
}

void TestDosFs::knownAbsent() {
    QFETCH(QString, name);
    QFETCH(int, lookUpFails);
    QFETCH(bool, absent);
    orva::test::FaultFs fs;
    if (lookUpFails) fs.Fail(files::FsOp::Stat, name.toStdString(), lookUpFails);
    QCOMPARE(files::KnownAbsent(fs, root + name.toStdString()), absent);
}

void TestDosFs::oneErrorAtTheBoundary() {
    // Each failed call says which call, on which path, with which errno.
    files::FileSystem& fs = files::PosixFileSystem();
    const std::string missing = root + "MISSING/ITEM";
    const files::FsResult<int> opened = fs.Open(files::kCwd, missing, O_RDONLY | O_CLOEXEC, 0);
    QVERIFY(!opened);
    QCOMPARE(opened.status().error().op, files::FsOp::Open);
    QCOMPARE(opened.status().error().path, missing);
    QCOMPARE(opened.err(), ENOENT);
    const files::FsStatus removed = fs.RmDir(root + "TOOLS.GRP");
    QCOMPARE(removed.error().op, files::FsOp::RmDir);
    QCOMPARE(removed.err(), ENOTEMPTY);
    QCOMPARE(fs.Stat(files::kCwd, root + "README/X", true).err(), ENOTDIR);
    // The case-blind look-up runs only on a miss, and then once.
    orva::test::FaultFs counted;
    std::string used;
    const auto found = files::AsWrittenElseFound(
        counted, root + "tools.grp",
        [&counted](const std::string& at) { return counted.Stat(files::kCwd, at, true); }, &used);
    QVERIFY(found && S_ISDIR(found->st_mode));
    QCOMPARE(used, root + "TOOLS.GRP");
    QCOMPARE(counted.Count(files::FsOp::ListDir), 1);
    counted.ResetCounts();
    QVERIFY(files::AsWrittenElseFound(counted, root + "README", [&counted](const std::string& at) {
        return counted.Stat(files::kCwd, at, true);
    }));
    QCOMPARE(counted.Calls(), 1);
}

QTEST_GUILESS_MAIN(TestDosFs)
#include "test_dosfs.moc"

// The DOS file layer over POSIX: wildcards and names without regard to case, listings and the
// type of their entries, plain files, the DOS services the forms call, and one status at the
// boundary, a listing that fails part-way included.
#include "platform/base/errors.h"
#include "platform/files/directory.h"
#include "platform/files/dosfs.h"
#include "platform/files/plainfile.h"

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

// The one byte matters: later tests expect README to have size 1 and the content "x".
void writeFile(const std::string& path) {
    QVERIFY(orva::test::writeFile(path, "x"));
}

// Ordered by the bytes of the name, so capitals come before small letters and "games.grp" sorts
// after "X.GRP".
struct Found {
    std::string name;
    bool directory;
    bool operator<(const Found& o) const { return name < o.name; }
};

// What a search of the store finds in dir for mask: the entries that are not hidden, match the
// mask and are files (and directories where asked for), each by its type.
std::vector<Found> search(const std::string& dir, const std::string& mask, bool directories,
                          files::FileSystem& fs = files::PosixFileSystem(),
                          files::FsStatus* status = nullptr) {
    std::vector<Found> out;
    files::FsResult<files::Directory> listed = files::Directory::Open(fs, dir);
    // Written on every call, so a status variable used again does not keep the failure of an
    // earlier search.
    if (status) *status = listed.status();
    if (!listed) return out;
    files::DirEntry e;
    for (;;) {
        // Next has three outcomes: an entry, the end (a false value) and a failure. The loop stops
        // on the last two, but just the failure reaches the status, so a listing cut short can be
        // told from a complete one.
        const files::FsResult<bool> more = listed->Next(e);
        if (status && !more) *status = more.status();
        if (!more || !*more) break;
        if (files::IsHidden(e.name) || !files::MatchesMask(e.name, mask)) continue;
        // An entry whose type cannot be found out is left out without a word in the status.
        const files::FsResult<files::EntryType> type = files::TypeOf(*listed, e);
        if (!type) continue;
        const bool isDir = *type == files::EntryType::Directory;
        // Whatever is neither a file nor a directory, such as the named pipe of the test data,
        // drops out here.
        if (*type == files::EntryType::File || (isDir && directories))
            out.push_back({e.name, isDir});
    }
    // A directory gives its entries in no set order; sorting lets the tests compare whole lists.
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
    // Ends in a slash, so names are appended to it directly.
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
    void listingThatFailsPartWay();
    void resolvePath_data();
    void resolvePath();
    void pathParts();
    void changeDirectory();
    void directoryToEnter_data();
    void directoryToEnter();
    void openPlainFile();
    void dosCodes_data();
    void dosCodes();
    void oneErrorAtTheBoundary();
};

// Builds the tree that the searches below share. Most rows name its entries outright, so adding
// one here changes what they have to expect.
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
    // Read-only, and still to be listed like other files.
    QCOMPARE(::chmod((root + "LOCKED.GRP").c_str(), 0444), 0);
    // Its name matches *.GRP, yet it is neither file nor directory, so no search may return it.
    // Having no writer, it also serves to show that opening such an entry does not wait.
    QCOMPARE(::mkfifo((root + "PIPE.GRP").c_str(), 0666), 0);
}

// In the row on signs, "[" and "{" are 0x5B and 0x7B, "@" and "`" are 0x40 and 0x60: they differ
// by 0x20, just as a capital and its small letter do. A comparison that simply ignored that bit
// would take them for equal.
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
    // The mask has to account for the whole name: the X left over after .GRP makes it fail.
    QTest::newRow("extension only as prefix") << "TOOLS.GRPX"
                                              << "*.GRP" << false;
    QTest::newRow("no extension against *.GRP") << "GRP"
                                                << "*.GRP" << false;
    // As under DOS, "*.*" takes in names that have no dot at all.
    QTest::newRow("everything") << "README"
                                << "*.*" << true;
    // A star by itself also takes names with an extension, unlike "*." further down, whose dot
    // asks for there to be none.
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
    // The star covers "A.B", first dot included, and what follows the last dot is compared with
    // GRP.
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
    // The É is two bytes in UTF-8, and the question mark has to stand for the whole character, not
    // for one byte of it.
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
    QTest::addColumn<QString>("dir"); // below the root
    QTest::addColumn<QString>("mask");
    QTest::addColumn<bool>("directories");
    QTest::addColumn<QStringList>("found");
    // The hidden .HIDDEN.GRP and the pipe PIPE.GRP match the mask as well and must be missing from
    // the result.
    QTest::newRow("groups with directories asked for")
        << ""
        << "*.GRP" << true << QStringList{"LOCKED.GRP", "TOOLS.GRP", "X.GRP", "games.grp"};
    QTest::newRow("groups, plain files only")
        << ""
        << "*.GRP" << false << QStringList{"LOCKED.GRP", "X.GRP"};
    QTest::newRow("one name, other case") << ""
                                          << "orvalin.cfg" << false << QStringList{"ORVALIN.CFG"};
    // An exact name does not get round the type: a directory is returned only where directories
    // are asked for.
    QTest::newRow("a directory by name without directories")
        << ""
        << "TOOLS.GRP" << false << QStringList{};
    QTest::newRow("all entries") << ""
                                 << "*.*" << true
                                 << QStringList{"LOCKED.GRP", "ORVALIN.CFG", "README",
                                                "TOOLS.GRP",  "X.GRP",       "games.grp"};
    QTest::newRow("items of a group") << "TOOLS.GRP"
                                      << "*.ITM" << true << QStringList{"ED.ITM"};
}

void TestDosFs::searchReturns() {
    QFETCH(QString, dir);
    QFETCH(QString, mask);
    QFETCH(bool, directories);
    QFETCH(QStringList, found);
    QCOMPARE(names(search(root + dir.toStdString(), mask.toStdString(), directories)), found);
}

void TestDosFs::searchAttributes() {
    auto found = search(root, "*.GRP", true);
    // Checks the type in both directions: the two directories are marked as such, and LOCKED.GRP
    // and X.GRP are not.
    for (const auto& f : found)
        QCOMPARE(f.directory, f.name == "TOOLS.GRP" || f.name == "games.grp");
    // The directory listed is found without regard to case.
    QCOMPARE(names(search(root + "tools.grp", "*.ITM", true)), QStringList{"ED.ITM"});
}

// The same searches, on a file system that does not say.
void TestDosFs::searchWithoutEntryTypes_data() {
    // Uses the very same rows, so a case added there is tested both ways.
    searchReturns_data();
}

void TestDosFs::searchWithoutEntryTypes() {
    // A file system that reports no entry types gives the same entries with the same types:
    // each entry is then looked up.
    QFETCH(QString, dir);
    QFETCH(QString, mask);
    QFETCH(bool, directories);
    const std::string d = root + dir.toStdString();
    // The search on the real file system is the reference that the other one has to equal.
    const auto typed = search(d, mask.toStdString(), directories);
    orva::test::FaultFs noTypes;
    noTypes.ReportNoEntryTypes(true);
    const auto untyped = search(d, mask.toStdString(), directories, noTypes);
    QCOMPARE(names(untyped), names(typed));
    // Proves that the types came from looking the entries up: at least one Stat for each entry
    // returned. Entries found and then dropped may add more.
    QVERIFY(noTypes.Count(files::FsOp::Stat) >= static_cast<int>(untyped.size()));
    // Indexing both lists together is sound because the names, and so the lengths, were compared
    // above.
    for (std::size_t i = 0; i < typed.size(); ++i)
        QCOMPARE(untyped[i].directory, typed[i].directory);
}

void TestDosFs::searchFailures() {
    files::FsStatus status;
    QVERIFY(search(root, "*.NONE", true, files::PosixFileSystem(), &status).empty());
    // An empty result is told from a failed one by the status alone, so both have to be checked.
    QVERIFY(status.ok()); // no match is no failure
    // A directory that is not there: the listing's failure at its open, naming it.
    QVERIFY(search(root + "MISSING", "*.*", true, files::PosixFileSystem(), &status).empty());
    QVERIFY(!status.ok());
    QCOMPARE(status.error().op, files::FsOp::Open);
    QCOMPARE(status.error().path, root + "MISSING");
    QCOMPARE(status.err(), ENOENT);
}

void TestDosFs::listingThatFailsPartWay() {
    // A read of the directory that fails after its first batch is the listing's error, naming
    // the directory: never its end.
    QTemporaryDir big;
    // Names of about 44 characters, some 87,000 bytes for the 2000 files, are meant to need more
    // than one read of the directory, so that a second read exists to fail.
    for (int i = 0; i < 2000; ++i)
        QVERIFY(orva::test::writeFile(big.path().toStdString() + "/G" + std::to_string(i) +
                                          "-with-a-long-name-to-fill-the-batch.GRP",
                                      "x"));
    // Fails the first read in one round and the second in the other. By the second, entries have
    // already been delivered, which is where an error could be mistaken for the end.
    for (const int which : {1, 2}) {
        orva::test::FaultFs fs;
        fs.Fail(files::FsOp::ReadDir, "", EIO, which);
        files::FsResult<files::Directory> dir =
            files::Directory::Open(fs, big.path().toStdString());
        // Opening still succeeds: the error belongs to the reading that follows.
        QVERIFY(dir.ok());
        // List gives either everything or the error, not the entries gathered before it.
        const files::FsResult<std::vector<files::DirEntry>> entries = dir->List();
        QVERIFY2(!entries.ok(), which == 1 ? "at its first read" : "at its second read");
        QCOMPARE(entries.status().error().op, files::FsOp::ReadDir);
        QCOMPARE(entries.status().error().path, big.path().toStdString());
        QCOMPARE(entries.err(), EIO);
    }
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
    // The directory before it is still put right; only the missing last part keeps the spelling
    // asked for, ready for a file to be created under it.
    QTest::newRow("missing leaf stays as written") << "tools.grp/new.itm"
                                                   << "TOOLS.GRP/new.itm";
    // Below a component that does not exist there is nothing to compare with, so what follows is
    // not looked at.
    QTest::newRow("after a miss the rest stays") << "none/ed.itm"
                                                 << "none/ed.itm";
    QTest::newRow("trailing slash kept") << "tools.grp/"
                                         << "TOOLS.GRP/";
}

void TestDosFs::resolvePath() {
    QFETCH(QString, asked);
    QFETCH(QString, resolved);
    const files::FsResult<std::string> found =
        files::ResolvePath(files::PosixFileSystem(), root + asked.toStdString());
    // A path that is not there is still a success: the call answers with a spelling and does not
    // say whether the path exists.
    QVERIFY(found.ok());
    QCOMPARE(QString::fromStdString(*found), QString::fromStdString(root) + resolved);
    // A listing that fails on the way is the answer, not a name left as written.
    orva::test::FaultFs flaky;
    flaky.Fail(files::FsOp::ReadDir, "", EIO);
    // A path that comes back changed must have been found through a listing, so the error has to
    // show. The rows whose path stays the same are left out.
    if (asked != resolved)
        QCOMPARE(files::ResolvePath(flaky, root + asked.toStdString()).err(), EIO);
}

void TestDosFs::pathParts() {
    QCOMPARE(files::ExtractFilePath("/srv/menu/orvalin"), std::string("/srv/menu/"));
    QCOMPARE(files::ExtractFilePath("orvalin"), std::string());
    // A path ending in a slash is all directory and comes back whole.
    QCOMPARE(files::ExtractFilePath("/srv/menu/"), std::string("/srv/menu/"));
    QCOMPARE(files::ExtractFileExt("/srv/a.b/NOTEPAD.EXE"), std::string(".EXE"));
    // The dot belongs to the directory "a.b"; only the last component is searched for an
    // extension.
    QCOMPARE(files::ExtractFileExt("/srv/a.b/README"), std::string());
    QVERIFY(files::NamesDrive("C:\\WINDOWS"));
    QVERIFY(files::NamesDrive("c:"));
    // The letter and colon count at the beginning of the path, not further in.
    QVERIFY(!files::NamesDrive("/srv/c:"));
    QVERIFY(SameStoreName("Orvalin.Grp", "ORVALIN.GRP"));
    // A name that is merely the beginning of the other is not the same name.
    QVERIFY(!SameStoreName("ORVALIN.GRP", "ORVALIN.GR"));
}

void TestDosFs::changeDirectory() {
    files::FileSystem& fs = files::PosixFileSystem();
    // The current directory belongs to the whole process, so it is noted here and put back before
    // the other checks.
    std::string before = files::GetDir(fs);
    files::ChDir(fs, root + "tools.grp"); // found without regard to case
    // Compared with the canonical path, since the system reports the current directory with
    // symbolic links resolved.
    QCOMPARE(files::GetDir(fs),
             QDir(QString::fromStdString(root + "TOOLS.GRP")).canonicalPath().toStdString());
    files::ChDir(fs, before);
    QCOMPARE(files::GetDir(fs), before);
    // Asked without changing it: what ChDir would fail with.
    QCOMPARE(files::ChDirError(fs, root + "tools.grp"), 0);
    // These are DOS codes: 3 is a path not found, which covers a plain file in a directory's place
    // on the next line, and 15 is an invalid drive.
    QCOMPARE(files::ChDirError(fs, root + "MISSING"), 3);
    QCOMPARE(files::ChDirError(fs, root + "README"), 3);
    QCOMPARE(files::ChDirError(fs, "C:\\"), 15);
    QCOMPARE(files::GetDir(fs), before);
}

void TestDosFs::directoryToEnter_data() {
    QTest::addColumn<QString>("from");    // %1 = the root; "" for this process's own
    QTest::addColumn<QString>("path");    // %1 = the root
    QTest::addColumn<QString>("entered"); // below the root's real path; "" for an error
    QTest::addColumn<int>("code");        // the error's DOS code
    QTest::newRow("absolute, as written") << ""
                                          << "%1TOOLS.GRP"
                                          << "TOOLS.GRP" << 0;
    QTest::newRow("found without regard to case") << ""
                                                  << "%1tools.grp"
                                                  << "TOOLS.GRP" << 0;
    QTest::newRow("relative to the one before") << "%1TOOLS.GRP"
                                                << "ed.itm"
                                                << "TOOLS.GRP/ED.ITM" << 0;
    // The two steps up lead from TOOLS.GRP/ED.ITM to the root, and the answer is the plain path
    // "games.grp" with no dots left in it.
    QTest::newRow("up and down again, named short") << "%1TOOLS.GRP/ED.ITM"
                                                    << "../../games.grp"
                                                    << "games.grp" << 0;
    // An absolute path sets aside the directory it is asked from.
    QTest::newRow("absolute, whatever came before") << "%1games.grp"
                                                    << "%1TOOLS.GRP"
                                                    << "TOOLS.GRP" << 0;
    QTest::newRow("missing") << ""
                             << "%1MISSING"
                             << "" << 3;
    QTest::newRow("missing below the one before") << "%1TOOLS.GRP"
                                                  << "MISSING"
                                                  << "" << 3;
    QTest::newRow("a plain file") << ""
                                  << "%1README"
                                  << "" << 3;
    QTest::newRow("a drive") << ""
                             << "D:\\DATA"
                             << "" << 15;
}

void TestDosFs::directoryToEnter() {
    // The directory a caller that keeps its own current directory would enter: the same rules
    // as ChDir, this process's current directory left as it is.
    QFETCH(QString, from);
    QFETCH(QString, path);
    QFETCH(QString, entered);
    QFETCH(int, code);
    files::FileSystem& fs = files::PosixFileSystem();
    const QString r = QString::fromStdString(root);
    const std::string before = files::GetDir(fs);
    // Stays 0 when nothing is thrown, which is what the rows without an error expect.
    int failed = 0;
    std::string got;
    try {
        // Works on copies, because replace changes the string it is called on.
        got = files::ChDirTarget(fs, QString(from).replace("%1", r).toStdString(),
                                 QString(path).replace("%1", r).toStdString());
    } catch (const InOutError& e) {
        failed = e.code();
    }
    QCOMPARE(failed, code);
    // The answer is a real path, so the root in front of it is made canonical as well.
    if (!code) QCOMPARE(QString::fromStdString(got), QDir(r).canonicalPath() + "/" + entered);
    QCOMPARE(files::GetDir(fs), before);
}

void TestDosFs::openPlainFile() {
    files::FileSystem& fs = files::PosixFileSystem();
    // A plain file comes back readable in blocking mode, its size known.
    const files::FsResult<files::PlainFile> file =
        files::OpenPlain(fs, files::kCwd, root + "README", O_RDONLY);
    QVERIFY(file.ok());
    QVERIFY(S_ISREG(file->st.st_mode));
    QCOMPARE(file->st.st_size, off_t(1));
    // The flag must be off on the descriptor handed back, whatever the opening itself used.
    QCOMPARE(::fcntl(file->fd, F_GETFL) & O_NONBLOCK, 0);
    // On success the open descriptor belongs to the caller, who has to close it.
    QVERIFY(fs.Close(file->fd).ok());
    // A pipe with no writer is refused at once, a directory too, and a missing name says so.
    QCOMPARE(files::OpenPlain(fs, files::kCwd, root + "PIPE.GRP", O_RDONLY).err(), EACCES);
    QCOMPARE(files::OpenPlain(fs, files::kCwd, root + "TOOLS.GRP", O_RDONLY).err(), EACCES);
    QCOMPARE(files::OpenPlain(fs, files::kCwd, root + "MISSING", O_RDONLY).err(), ENOENT);

    // Read whole: within its limit, past it, and where there is no plain file.
    const files::FsResult<std::string> bytes =
        files::ReadPlainFile(fs, files::kCwd, root + "README", 1024);
    QVERIFY(bytes.ok());
    QCOMPARE(*bytes, std::string("x"));
    // One byte against a limit of 0: a file past its limit is refused as a whole and not cut off
    // at it.
    QCOMPARE(files::ReadPlainFile(fs, files::kCwd, root + "README", 0).err(), EFBIG);
    QCOMPARE(files::ReadPlainFile(fs, files::kCwd, root + "PIPE.GRP", 1024).err(), EACCES);
    // A read that fails part-way is its error, never the end of the file.
    orva::test::FaultFs flaky;
    // The error is set on the reading of README, so opening it still works and the failure comes
    // afterwards.
    flaky.Fail(files::FsOp::Read, "README", EIO);
    QCOMPARE(files::ReadFileHead(flaky, files::kCwd, root + "README", 10).err(), EIO);
    // A bitmap file found in another case.
    QCOMPARE(*files::ReadBitmapFile(fs, root + "readme"), std::string("x"));
}

// The same errno leads to different codes by operation: ENOENT is 2, file not found, when opening,
// but 3, path not found, when making or listing a directory. EIO becomes 31, a general failure,
// and EACCES 5, access denied.
void TestDosFs::dosCodes_data() {
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("code");
    QTest::newRow("a file that is not there") << int(files::FsOp::Open) << ENOENT << 2;
    QTest::newRow("a directory that is not there") << int(files::FsOp::MkDir) << ENOENT << 3;
    QTest::newRow("a listing of a directory that is not there")
        << int(files::FsOp::ReadDir) << ENOENT << 3;
    QTest::newRow("a listing that fails") << int(files::FsOp::ReadDir) << EIO << 31;
    QTest::newRow("a listing refused") << int(files::FsOp::ReadDir) << EACCES << 5;
    // An errno without a DOS counterpart comes through with its own number.
    QTest::newRow("a listing on a share gone") << int(files::FsOp::ReadDir) << ENOTCONN << ENOTCONN;
}

void TestDosFs::dosCodes() {
    QFETCH(int, op);
    QFETCH(int, err);
    QFETCH(int, code);
    QCOMPARE(files::DosCode(files::FsError{files::FsOp(op), "/x", err}), code);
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
    // TOOLS.GRP holds ED.ITM, so the system refuses to remove it, and the tree stays whole for
    // other tests.
    const files::FsStatus removed = fs.RmDir(files::kCwd, root + "TOOLS.GRP");
    QCOMPARE(removed.error().op, files::FsOp::RmDir);
    QCOMPARE(removed.err(), ENOTEMPTY);
    // README is a file, so the path fails at it with ENOTDIR, which is kept apart from a name that
    // is missing.
    QCOMPARE(fs.Stat(files::kCwd, root + "README/X", true).err(), ENOTDIR);
    // The case-blind look-up runs only on a miss, and then once.
    orva::test::FaultFs counted;
    std::string used;
    // The function passed in is tried with the path as written; when that misses, the name is
    // looked up and the function is run again with the stored spelling, which is also put into
    // used.
    const auto found = files::AsWrittenElseFound(
        counted, root + "tools.grp",
        [&counted](const std::string& at) { return counted.Stat(files::kCwd, at, true); }, &used);
    QVERIFY(found && S_ISDIR(found->st_mode));
    QCOMPARE(used, root + "TOOLS.GRP");
    // The last component alone is spelt differently, so listing its one parent directory is
    // enough.
    QCOMPARE(counted.Count(files::FsOp::Open), 1); // one listing
    counted.ResetCounts();
    QVERIFY(files::AsWrittenElseFound(counted, root + "README", [&counted](const std::string& at) {
        return counted.Stat(files::kCwd, at, true);
    }));
    // The path is right as written, so the single call is the Stat itself: no directory is opened
    // or read.
    QCOMPARE(counted.Calls(), 1);
}

QTEST_GUILESS_MAIN(TestDosFs)
#include "test_dosfs.moc"

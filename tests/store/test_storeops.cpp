// The store operations on a real directory tree: tests, listing, making and deleting
// directories, reading records, and the menu's saves of its title and group files, each a file
// replaced whole, with the errors the user sees.
#include "platform/base/errors.h"
#include "platform/files/dosfs.h"
#include "store/menu.h"
#include "store/menufiles.h"
#include "store/paths.h"
#include "store/save/staged.h"
#include "store/storeops.h"
#include "tests/common/faultfs.h"
#include "tests/common/testfiles.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orva::base;
using namespace orva::store;
namespace files = orva::files;

namespace {

// The real file system, which most tests use. Tests that need a failing call build a FaultFs and
// pass that in its place, since the store's operations take the file system as their first
// argument and Menu as its second.
files::FileSystem& posix() {
    return files::PosixFileSystem();
}

// The text of a failed directory operation, as the user reads it at the menu; "" for none.
QString dirText(const files::FsStatus& status) {
    // The path comes from the status itself, so callers need not pass it again. Success gives the
    // empty text, which fails the comparison in a test that expected an error.
    return status ? QString()
                  : QString::fromStdString(
                        FailureOf(status.error(), Asked::Directory, status.error().path).Text());
}

// Lists ids through SubdirectoryList and turns a failure into one entry holding its errno, such as
// "<2>" for ENOENT. A failed listing therefore can't compare equal to an empty one, nor to the ids
// a test expects.
std::vector<std::string> listOf(const std::string& pattern) {
    files::FsResult<std::vector<std::string>> ids = SubdirectoryList(posix(), pattern);
    // Built with QString: GCC 12 warns falsely on this std::string sum.
    if (!ids) return {QStringLiteral("<%1>").arg(ids.err()).toStdString()};
    return *ids;
}

// A failed QVERIFY2 marks the test as failed but returns from this helper alone; the calling test
// runs on. The same holds for makeDir and makeReadOnly.
void writeBytes(const std::string& path, const QByteArray& bytes) {
    QVERIFY2(orva::test::writeFile(path, bytes), path.c_str());
}

// A file that can't be opened reads as "<missing>", so a test that expects an empty file doesn't
// pass when there is none.
QByteArray readBytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
    return f.readAll();
}

void makeDir(const std::string& path) {
    QVERIFY2(QDir().mkpath(QString::fromStdString(path)), path.c_str());
}

// Clears the write bits for everyone. The store's operations go by this mode, so the tests built
// on it expect a refusal even when root runs them.
void makeReadOnly(const std::string& path) {
    QCOMPARE(::chmod(path.c_str(), 0444), 0);
}

// Asks lstat, which doesn't follow links: a symbolic link counts as existing even if its target is
// gone, and the tests that delete links can tell the link from its target. A failing look-up reads
// as not there.
bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Every name in a directory, hidden ones too.
QStringList allNames(const std::string& dir) {
    // Hidden brings in the dot names of temporary files, and System brings in pipes and broken
    // links, so a leftover of either sort shows up in the comparison.
    QStringList names =
        QDir(QString::fromStdString(dir))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Directory order is up to the file system; sorted names can be compared with a fixed list.
    names.sort();
    return names;
}

// Runs op and gives the text of the Error it throws. Without a throw the answer is "<no error>",
// so a test that expects a message fails when the operation wrongly succeeds. An exception of
// another type passes through to the caller.
QString messageOf(const std::function<void()>& op) {
    try {
        op();
    } catch (const Error& e) {
        return QString::fromStdString(e.what());
    }
    return QStringLiteral("<no error>");
}

// The message of op run with files limited to `bytes` bytes: a write past them fails as on a
// full disk, whoever runs the test. The limit and the signal's handling are put back after.
void messageUnderFileSizeLimit(rlim_t bytes, const std::function<void()>& op, QString& msg) {
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit return with
    // EFBIG, which the store can then report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // Set up before the first check, because QCOMPARE returns early on failure and the former
    // handler must come back then too.
    const auto restoreSignal = qScopeGuard([previous] { std::signal(SIGXFSZ, previous); });
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Lowers the soft limit and leaves the hard one as it was: a process without privileges may
    // raise the soft limit again up to the hard one, but could not bring back a lowered hard
    // limit.
    rlimit small = saved;
    small.rlim_cur = bytes;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The text leaves through msg and not as a return value, because QCOMPARE returns without a
    // value on failure and so needs a void function. messageOf catches the store's errors, so the
    // limit is put back right after op, before the test does anything else.
    msg = messageOf(op);
    ::setrlimit(RLIMIT_FSIZE, &saved);
}

// The DOS error code of a failed operation, 0 for success; 5 is the code behind "File access
// denied".
int codeOf(const files::FsStatus& status) {
    return status ? 0 : files::DosCode(status.error());
}

} // namespace

// Each private slot is a test, except init and those ending in _data, which supply the rows for
// the test of the same name. The tests share no files: init gives every run a directory of its
// own, and the helpers above look at the disk directly, so that a store function isn't checked by
// itself alone.
class TestStoreOps : public QObject {
    Q_OBJECT
private:
    // Lives as long as the test object and removes the directories of all cases together at the
    // end.
    QTemporaryDir tmp;
    std::string root; // ends in '/'

private Q_SLOTS:
    void init();

    void fileExists_data();
    void fileExists();
    void directoryExists_data();
    void directoryExists();

    void groupListSkipsPlainFilesAndHiddenEntries();
    void idTypedInLowerCaseFindsTheGroup();
    void itemListOfAGroup();
    void listedIdEndsAtTheFirstDot();
    void listOfAMissingDirectoryFails();
    void listingThatFailsIsNoEmptyList();

    void forceDirectoriesMakesTheGroupFirst();
    void forceDirectoriesOnWhatExists_data();
    void forceDirectoriesOnWhatExists();
    void forceDirectoriesWithAPlainFileInTheWay_data();
    void forceDirectoriesWithAPlainFileInTheWay();

    void deleteItemDirectory();
    void deleteGroupWithItems();
    void deleteLeavesAReadOnlyFileAndFails();
    void deleteLeavesAHiddenFileAndFails();
    void deleteRemovesALinkNotItsTarget();
    void deleteOfALinkedDirectoryRemovesOnlyTheLink();
    void deleteClearsStaleTemporaryFiles();
    void deleteOfAMissingDirectoryFails();

    void knownAbsent_data();
    void knownAbsent();

    void shortRecordReadZeroFillsTheRest();
    void titleFileOfZeroBytesReads();
    void readFindsANameInAnotherCase();
    void readFailures_data();
    void readFailures();
    void readStr255FileClampsToTheFile();
    void readItemFileClampsToTheFile();

    void titleReplacedWhole();
    void titleSaveFailures_data();
    void titleSaveFailures();
    void failedTitleSaveKeepsTheFormerFile_data();
    void failedTitleSaveKeepsTheFormerFile();
    void replaceKeepsModeAndGroup_data();
    void replaceKeepsModeAndGroup();
    void keepAside_data();
    void keepAside();
    void replaceCutsALongerFile();
    void replaceAddressesTheFileInAnotherCase();
    void replaceFailures_data();
    void replaceFailures();
    void replaceThatFailsWhileWritingKeepsTheOldFile();
    void createEmptyFile();
};

// Qt calls this before each test function, and for a test with data before each row. It points
// root at a new directory named after both: the row "plain file" of fileExists gets
// "casefileExists_plain_file/". Nothing empties the directory first, so the rows of one test need
// tags that still differ once blanks are underscores.
void TestStoreOps::init() {
    QVERIFY(tmp.isValid());
    // A test without rows has a null data tag, which can't be joined to a std::string, hence the
    // empty text in its place.
    root = QDir(tmp.path()).absolutePath().toStdString() + "/case" + QTest::currentTestFunction() +
           "_" + (QTest::currentDataTag() ? QTest::currentDataTag() : "") + "/";
    for (char& c : root)
        if (c == ' ') c = '_';
    makeDir(root);
}

// A name is found if a plain file stands there, whatever its case or mode. The other rows are
// names for which the answer must be "no" and not an error.
void TestStoreOps::fileExists_data() {
    QTest::addColumn<QString>("setup"); // what is made at "ORVALIN.CFG"
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("found");
    QTest::newRow("plain file") << "file"
                                << "ORVALIN.CFG" << true;
    QTest::newRow("read-only file") << "readonly"
                                    << "ORVALIN.CFG" << true;
    QTest::newRow("empty file") << "empty"
                                << "ORVALIN.CFG" << true;
    QTest::newRow("name in another case") << "file"
                                          << "orvalin.cfg" << true;
    QTest::newRow("missing") << "file"
                             << "OTHER.CFG" << false;
    QTest::newRow("directory") << "dir"
                               << "ORVALIN.CFG" << false;
    QTest::newRow("pipe") << "fifo"
                          << "ORVALIN.CFG" << false;
    // The test makes .hidden for every row, so the answer here comes from the leading dot and not
    // from a missing file.
    QTest::newRow("hidden file") << "file"
                                 << ".hidden" << false;
    // ORVALIN.CFG would match this pattern; the look-up must take the name literally and not
    // search with it.
    QTest::newRow("wildcard") << "file"
                              << "ORVALIN.*" << false;
    QTest::newRow("trailing slash") << "file"
                                    << "ORVALIN.CFG/" << false;
    QTest::newRow("drive") << "file"
                           << "C:ORVALIN.CFG" << false;
    // The system answers ENOTDIR here and not ENOENT. Both mean that no such file exists, and
    // neither may come out as a failed look-up.
    QTest::newRow("under a plain file") << "file"
                                        << "ORVALIN.CFG/X" << false;
}

void TestStoreOps::fileExists() {
    QFETCH(QString, setup);
    QFETCH(QString, asked);
    QFETCH(bool, found);
    const std::string p = root + "ORVALIN.CFG";
    if (setup == "dir")
        makeDir(p);
    else if (setup == "fifo")
        QCOMPARE(::mkfifo(p.c_str(), 0666), 0);
    else
        writeBytes(p, setup == "empty" ? QByteArray() : QByteArray("x"));
    // Follows the writing, since a file without write bits could no longer be opened for it by an
    // ordinary user.
    if (setup == "readonly") makeReadOnly(p);
    writeBytes(root + ".hidden", "x");
    // Drive paths go in as they stand; with root in front, "C:" would no longer be at the start
    // and the row would test an ordinary name.
    std::string path = asked.startsWith("C:") ? asked.toStdString() : root + asked.toStdString();
    QCOMPARE(files::FileExists(posix(), path), found);
    // FileExists answers with a plain bool, while FileFound can also report that the look-up
    // failed. In these rows the two must agree, and none of them counts as a failure.
    const files::FsResult<bool> looked = FileFound(posix(), path);
    QVERIFY(looked.ok());
    QCOMPARE(*looked, found);
}

void TestStoreOps::directoryExists_data() {
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("found");
    QTest::newRow("directory") << "TOOLS.GRP" << true;
    QTest::newRow("with one trailing slash") << "TOOLS.GRP/" << true;
    QTest::newRow("name in another case") << "tools.grp" << true;
    QTest::newRow("another case, trailing slash") << "tools.grp/" << true;
    // Both parts of the path differ in case from TOOLS.GRP/ED.ITM on disk, so the look-up has to
    // match each directory on the way and not just the last name.
    QTest::newRow("nested, another case") << "tools.grp/ed.itm" << true;
    QTest::newRow("plain file") << "X.GRP" << false;
    QTest::newRow("plain file, trailing slash") << "X.GRP/" << false;
    QTest::newRow("missing") << "NONE.GRP" << false;
    QTest::newRow("hidden directory") << ".cache" << false;
    // An empty name leaves root itself, which ends in a slash.
    QTest::newRow("the store root, trailing slash") << "" << true;
    QTest::newRow("drive") << "C:" << false;
    QTest::newRow("drive with slash") << "C:/" << false;
}

void TestStoreOps::directoryExists() {
    QFETCH(QString, asked);
    QFETCH(bool, found);
    makeDir(root + "TOOLS.GRP/ED.ITM");
    makeDir(root + ".cache");
    writeBytes(root + "X.GRP", "x");
    std::string path = asked.startsWith("C:") ? asked.toStdString() : root + asked.toStdString();
    QCOMPARE(files::DirectoryExists(posix(), path), found);
    const files::FsResult<bool> looked = DirectoryFound(posix(), path);
    QVERIFY(looked.ok());
    QCOMPARE(*looked, found);
}

// Only TOOLS and GAMES are groups. The others each miss one condition: .OLD.GRP is hidden,
// NOTES.TXT has another extension, X.GRP is a plain file and P.GRP a pipe.
void TestStoreOps::groupListSkipsPlainFilesAndHiddenEntries() {
    makeDir(root + "TOOLS.GRP");
    makeDir(root + "GAMES.GRP");
    makeDir(root + ".OLD.GRP");
    makeDir(root + "NOTES.TXT");
    writeBytes(root + "X.GRP", "plain file named like a group");
    QCOMPARE(::mkfifo((root + "P.GRP").c_str(), 0666), 0);
    std::vector<std::string> ids = listOf(GroupPattern(root));
    // The listing promises no order, so the test sorts before it compares.
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, (std::vector<std::string>{"GAMES", "TOOLS"}));
}

void TestStoreOps::idTypedInLowerCaseFindsTheGroup() {
    makeDir(root + "ABC.GRP");
    writeBytes(root + "ABC.GRP/ORVALIN.GRP", QByteArray("\x05Tools", 6));
    std::string typed = GroupDir(root, "abc");
    QVERIFY(files::DirectoryExists(posix(), typed));
    QVERIFY(files::FileExists(posix(), GroupFile(typed)));
    Menu menu(root, posix());
    // The file holds a length byte, 5, followed by that many characters.
    QCOMPARE(menu.ReadGroup("abc")->text(), std::string_view("Tools"));
    QCOMPARE(listOf(GroupPattern(root)), std::vector<std::string>{"ABC"});
    // Saving the same group again makes no second directory.
    Str255 description;
    description.assign("New");
    // Starts as true, so the check below fails both when the store takes the group for a new one
    // and when it doesn't call back at all.
    bool isNew = true;
    QVERIFY(menu.SaveGroup("abc", description, [&isNew](bool n) { isNew = n; }));
    QVERIFY(!isNew);
    QCOMPARE(allNames(root), QStringList{"ABC.GRP"});
    QCOMPARE(allNames(root + "ABC.GRP"), QStringList{"ORVALIN.GRP"});
    QCOMPARE(readBytes(root + "ABC.GRP/ORVALIN.GRP").left(4), QByteArray("\x03New"));
}

void TestStoreOps::itemListOfAGroup() {
    makeDir(root + "G.GRP/ED.ITM");
    makeDir(root + "G.GRP/calc.itm");
    writeBytes(root + "G.GRP/X.ITM", "x");
    writeBytes(root + "G.GRP/ORVALIN.GRP", "x");
    // Asks for group "g" where the disk has G.GRP. The extension matches in either case, but the
    // ids keep the case they have on disk: calc.itm is listed as "calc", which sorts after "ED"
    // because capitals come first in byte order.
    std::vector<std::string> ids = listOf(ItemPattern(GroupDir(root, "g")));
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, (std::vector<std::string>{"ED", "calc"}));
}

void TestStoreOps::listedIdEndsAtTheFirstDot() {
    // A store that already holds such directories is listed as ever.
    makeDir(root + "v1.2.GRP/a.b.ITM");
    // The extension is matched at the end of the name while the id stops at the first dot:
    // "v1.2.GRP" gives "v1", and "a.b.ITM" gives "a".
    QCOMPARE(listOf(GroupPattern(root)), std::vector<std::string>{"v1"});
    QCOMPARE(listOf(ItemPattern(root + "v1.2.GRP")), std::vector<std::string>{"a"});
}

void TestStoreOps::listOfAMissingDirectoryFails() {
    // Not an empty list: the listing's failure, with the directory. (The editor lists a group
    // whose directory is gone as one without items.)
    QCOMPARE(listOf(ItemPattern(root + "NONE.GRP")), std::vector<std::string>{"<2>"});
    // Two layers, two answers: SubdirectoryList reports ENOENT, and Menu::ReadItems turns that
    // into a group without ids. The next test shows that it doesn't do so for other failures.
    Menu menu(root, posix());
    QVERIFY(menu.ReadItems("NONE").ids.empty());
}

void TestStoreOps::listingThatFailsIsNoEmptyList() {
    makeDir(root + "G.GRP/A.ITM");
    orva::test::FaultFs flaky;
    // The directory exists and the fault is on reading it, so this is a listing that breaks off
    // and not a missing directory. SubdirectoryList hands on the errno; the menu throws an error
    // naming the directory, with EIO shown as DOS code 31.
    flaky.Fail(files::FsOp::ReadDir, "G.GRP", EIO);
    const files::FsResult<std::vector<std::string>> ids =
        SubdirectoryList(flaky, ItemPattern(root + "G.GRP"));
    QCOMPARE(ids.err(), EIO);
    Menu menu(root, flaky);
    QCOMPARE(messageOf([&] { (void)menu.ReadItems("G"); }),
             QString::fromStdString("Cannot list " + root + "G.GRP: I/O error 31"));
}

void TestStoreOps::forceDirectoriesMakesTheGroupFirst() {
    // Neither NEW.GRP nor the item's directory in it exists yet. mkdir makes one level at a time,
    // so the group has to come first.
    std::string item = ItemDir(GroupDir(root, "NEW"), "ITEM");
    QVERIFY(ForceDirectories(posix(), item).ok());
    QVERIFY(files::DirectoryExists(posix(), root + "NEW.GRP"));
    QVERIFY(files::DirectoryExists(posix(), item));
    QCOMPARE(allNames(root), QStringList{"NEW.GRP"});
}

void TestStoreOps::forceDirectoriesOnWhatExists_data() {
    QTest::addColumn<QString>("asked");
    QTest::newRow("existing directory") << "G.GRP";
    QTest::newRow("trailing slash") << "G.GRP/";
    QTest::newRow("another case") << "g.grp";
    // A bare drive, like the root of the file system below, has nothing to be made and counts as
    // success, although DirectoryExists answers false for "C:".
    QTest::newRow("drive") << "C:";
    QTest::newRow("drive root") << "C:/";
    QTest::newRow("file system root") << "/";
}

void TestStoreOps::forceDirectoriesOnWhatExists() {
    QFETCH(QString, asked);
    makeDir(root + "G.GRP");
    std::string path =
        asked.startsWith("C:") || asked == "/" ? asked.toStdString() : root + asked.toStdString();
    // Success alone would not show that nothing was made; the names in root do. For "g.grp" they
    // rule out a second directory beside G.GRP that differs only in case.
    QVERIFY(ForceDirectories(posix(), path).ok());
    QCOMPARE(allNames(root), QStringList{"G.GRP"});
}

void TestStoreOps::forceDirectoriesWithAPlainFileInTheWay_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("asked");
    QTest::newRow("the directory itself") << "G.GRP"
                                          << "G.GRP";
    QTest::newRow("the directory, another case") << "G.GRP"
                                                 << "g.grp";
    // Here the failure comes one level up: the item's directory can't be made because its parent
    // is a plain file.
    QTest::newRow("its parent") << "G.GRP"
                                << "G.GRP/I.ITM";
}

void TestStoreOps::forceDirectoriesWithAPlainFileInTheWay() {
    QFETCH(QString, file);
    QFETCH(QString, asked);
    writeBytes(root + file.toStdString(), "plain");
    std::string path = root + asked.toStdString();
    QCOMPARE(dirText(ForceDirectories(posix(), path)), QStringLiteral("File access denied"));
    // The second call meets the same obstacle and gives the same answer, now read as a code. The
    // checks after it show that neither call replaced or changed the file.
    QCOMPARE(codeOf(ForceDirectories(posix(), path)), 5);
    QCOMPARE(allNames(root), QStringList{file});
    QCOMPARE(readBytes(root + file.toStdString()), QByteArray("plain"));
}

void TestStoreOps::deleteItemDirectory() {
    std::string item = ItemDir(GroupDir(root, "G"), "I");
    makeDir(item);
    writeBytes(ItemFile(item), QByteArray(1549, 'i'));
    writeBytes(ItemGlyph(item), "BM");
    QVERIFY(RecursiveDelete(posix(), item).ok());
    QVERIFY(!exists(item));
    QCOMPARE(allNames(root + "G.GRP"), QStringList());
}

void TestStoreOps::deleteGroupWithItems() {
    std::string group = GroupDir(root, "G");
    for (const char* id : {"A", "B", "C"}) {
        std::string item = ItemDir(group, id);
        makeDir(item);
        writeBytes(ItemFile(item), QByteArray(1549, 'i'));
        writeBytes(ItemGlyph(item), "BM");
    }
    // Two more levels, and no files in them: rmdir refuses a directory that isn't empty, so the
    // delete has to work from the innermost one outwards.
    makeDir(group + "/EMPTY.ITM/DEEPER");
    writeBytes(GroupFile(group), QByteArray(256, 'g'));
    writeBytes(group + "/README.TXT", "other files go too");
    makeDir(root + "KEEP.GRP");
    QVERIFY(RecursiveDelete(posix(), GroupDir(root, "g")).ok()); // as typed, in another case
    QCOMPARE(allNames(root), QStringList{"KEEP.GRP"});
}

void TestStoreOps::deleteLeavesAReadOnlyFileAndFails() {
    // Holds whoever runs the test, root included: the file's mode decides, not the kernel.
    std::string group = GroupDir(root, "G");
    makeDir(ItemDir(group, "I"));
    writeBytes(ItemFile(ItemDir(group, "I")), "item");
    writeBytes(GroupFile(group), "group");
    writeBytes(group + "/LOCKED.TXT", "read-only");
    makeReadOnly(group + "/LOCKED.TXT");
    // A failed delete isn't undone. It goes on past the file it must leave, so the item and the
    // group file are gone afterwards and LOCKED.TXT stays in a group directory that could not be
    // removed.
    QCOMPARE(dirText(RecursiveDelete(posix(), group)), QStringLiteral("File access denied"));
    QCOMPARE(allNames(group), QStringList{"LOCKED.TXT"});
    QCOMPARE(readBytes(group + "/LOCKED.TXT"), QByteArray("read-only"));
}

void TestStoreOps::deleteLeavesAHiddenFileAndFails() {
    std::string group = GroupDir(root, "G");
    makeDir(group);
    writeBytes(GroupFile(group), "group");
    writeBytes(group + "/.hidden", "kept");
    // The hidden file is passed over, the directory therefore isn't empty, and its removal fails
    // with code 5. Contrast deleteClearsStaleTemporaryFiles, where the hidden names are those of
    // the store's own leftovers.
    QCOMPARE(codeOf(RecursiveDelete(posix(), group)), 5);
    QCOMPARE(allNames(group), QStringList{".hidden"});
}

void TestStoreOps::deleteRemovesALinkNotItsTarget() {
    std::string outside = root + "outside";
    makeDir(outside);
    writeBytes(outside + "/precious", "keep me");
    std::string group = GroupDir(root, "G");
    makeDir(group);
    // One link to a directory and one to a file. Followed, the first would lead the delete into
    // "outside" and cost the files there; both must be removed as links.
    QCOMPARE(::symlink(outside.c_str(), (group + "/LINK.ITM").c_str()), 0);
    QCOMPARE(::symlink((outside + "/precious").c_str(), (group + "/FILE.LNK").c_str()), 0);
    QVERIFY(RecursiveDelete(posix(), group).ok());
    QVERIFY(!exists(group));
    QCOMPARE(readBytes(outside + "/precious"), QByteArray("keep me"));
}

void TestStoreOps::deleteOfALinkedDirectoryRemovesOnlyTheLink() {
    std::string outside = root + "outside";
    makeDir(outside + "/I.ITM");
    writeBytes(outside + "/ORVALIN.GRP", "keep me");
    std::string group = GroupDir(root, "G");
    QCOMPARE(::symlink(outside.c_str(), group.c_str()), 0);
    // The look-up follows the link and takes the group for a directory, yet the delete must stop
    // at the link. exists() then asks about the link itself, so its answer doesn't depend on the
    // target.
    QVERIFY(files::DirectoryExists(posix(), group));
    QVERIFY(RecursiveDelete(posix(), group).ok());
    QVERIFY(!exists(group));
    QCOMPARE(readBytes(outside + "/ORVALIN.GRP"), QByteArray("keep me"));
    QVERIFY(exists(outside + "/I.ITM"));
}

void TestStoreOps::deleteClearsStaleTemporaryFiles() {
    // What a save interrupted between writing aside and renaming leaves behind.
    std::string item = ItemDir(GroupDir(root, "G"), "I");
    makeDir(item);
    // Names of the store's own hidden files: a new file written aside, an old one kept, and one in
    // the group's directory. The item is deleted first and must go despite its two; the third is
    // left for the group's delete.
    writeBytes(item + "/.ORVALIN.ITM.123456.tmp", "half");
    writeBytes(item + "/.ORVALIN.BMP.123456-old.tmp", "kept");
    writeBytes(GroupDir(root, "G") + "/.ORVADEX-NEW.123456.I~2EITM", "");
    QVERIFY(RecursiveDelete(posix(), item).ok());
    QVERIFY(!exists(item));
    QVERIFY(RecursiveDelete(posix(), GroupDir(root, "G")).ok());
    QVERIFY(!exists(GroupDir(root, "G")));
}

void TestStoreOps::deleteOfAMissingDirectoryFails() {
    QCOMPARE(dirText(RecursiveDelete(posix(), root + "NONE.GRP")),
             QStringLiteral("Invalid filename"));
    // A listing that fails part-way stops it, with the directory's listing failure.
    std::string item = ItemDir(GroupDir(root, "G"), "I");
    makeDir(item);
    writeBytes(ItemFile(item), "item");
    orva::test::FaultFs flaky;
    // The fault hits the listing of the item, one level below the directory being deleted. The
    // error must come up through the recursion with its operation intact, and the item's file must
    // still be there, as a directory that couldn't be listed isn't emptied.
    flaky.Fail(files::FsOp::ReadDir, "I.ITM", EIO);
    const files::FsStatus failed = RecursiveDelete(flaky, GroupDir(root, "G"));
    QCOMPARE(failed.error().op, files::FsOp::ReadDir);
    QVERIFY(exists(ItemFile(item)));
}

// KnownAbsent answers true when it is certain that no plain file has that name; a directory there
// counts as absent too. The first and last rows ask for the same missing name: once the look-up
// fails with EIO the answer turns to false, because a failure proves nothing.
void TestStoreOps::knownAbsent_data() {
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

void TestStoreOps::knownAbsent() {
    QFETCH(QString, name);
    QFETCH(int, lookUpFails);
    QFETCH(bool, absent);
    makeDir(root + "TOOLS.GRP");
    writeBytes(root + "README", "x");
    orva::test::FaultFs fs;
    if (lookUpFails) fs.Fail(files::FsOp::Stat, name.toStdString(), lookUpFails);
    QCOMPARE(KnownAbsent(fs, root + name.toStdString()), absent);
}

void TestStoreOps::shortRecordReadZeroFillsTheRest() {
    QByteArray hundred(100, 'h');
    writeBytes(root + "ORVALIN.ITM", hundred);
    const files::FsResult<std::string> read = ReadRecord(posix(), root + "ORVALIN.ITM", 1549);
    // ReadRecord returns the bytes the file has, 100 of the 1549 asked for, and doesn't pad them.
    // Filling up is left to ParseItemRecord, which the last check covers: 1549 - 100 = 1449 zero
    // bytes.
    QCOMPARE(read->size(), std::size_t(100));
    // What the file lacks reads as zero, never as what another item held.
    const ItemRecord rec =
        ParseItemRecord({reinterpret_cast<const std::uint8_t*>(read->data()), read->size()});
    QCOMPARE(QByteArray::fromStdString(*read), hundred);
    const auto* bytes = reinterpret_cast<const char*>(&rec);
    QCOMPARE(QByteArray(bytes + 100, 1449), QByteArray(1449, '\0'));
}

void TestStoreOps::titleFileOfZeroBytesReads() {
    writeBytes(TitleFile(root), QByteArray());
    const std::optional<Str255> title = Menu(root, posix()).ReadTitle();
    // An empty file is a title of length 0, which differs from no title: a missing file gives an
    // empty optional, as readFailures shows.
    QVERIFY(title);
    QCOMPARE(title->length, std::uint8_t(0));
}

void TestStoreOps::readFindsANameInAnotherCase() {
    makeDir(root + "TOOLS.GRP");
    writeBytes(root + "TOOLS.GRP/orvalin.grp", QByteArray("\x02OK", 3));
    QCOMPARE(Menu(root, posix()).ReadGroup("tools")->text(), std::string_view("OK"));
}

void TestStoreOps::readFailures_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("directory") << "dir";
    // Opening a pipe for reading normally waits until someone opens it for writing. With no
    // writer, a read that simply opened it would hang the test and not fail it.
    QTest::newRow("pipe without a writer") << "fifo";
    // A plain file that opens and whose first read fails with EIO, as on a flaky share: the
    // process's own memory file, read at address 0, which is never mapped.
    QTest::newRow("read fails") << "eio";
}

void TestStoreOps::readFailures() {
    QFETCH(QString, kind);
    const std::string p = root + "ORVALIN.CFG";
    if (kind == "dir") makeDir(p);
    if (kind == "fifo") QCOMPARE(::mkfifo(p.c_str(), 0666), 0);
    if (kind == "eio") QCOMPARE(::symlink("/proc/self/mem", p.c_str()), 0);
    // ReadRecord fails for every kind. The menu then tells them apart: missing, directory and pipe
    // mean that there is no title, while a file that is there but can't be read throws.
    QVERIFY(!ReadRecord(posix(), p, sizeof(Str255)).ok());
    // At the face a title that is not there is none; one that fails to read says so.
    const Menu menu(root, posix());
    if (kind == "eio")
        QCOMPARE(messageOf([&] { (void)menu.ReadTitle(); }),
                 QString::fromStdString("Cannot open file " + p));
    else
        QVERIFY(!menu.ReadTitle());
}

void TestStoreOps::readStr255FileClampsToTheFile() {
    makeDir(root + "G.GRP");
    // The length byte claims 255 characters and the file has 5. The text must end with the file
    // and not run on into bytes that were never read.
    writeBytes(root + "G.GRP/ORVALIN.GRP", QByteArray("\xFFshort"));
    QCOMPARE(Menu(root, posix()).ReadGroup("G")->text(), std::string_view("short"));
}

void TestStoreOps::readItemFileClampsToTheFile() {
    QByteArray bytes(300, '\0');
    // The description's length byte is at offset 266 and its text starts at 267. The byte claims
    // 200 characters, but a file of 300 bytes holds 300 - 267 = 33 of them, and that is the length
    // the record must show.
    bytes[266] = char(200);
    bytes.replace(267, 5, "Notep");
    makeDir(root + "G.GRP/I.ITM");
    writeBytes(root + "G.GRP/I.ITM/ORVALIN.ITM", bytes);
    ItemRecord rec = *Menu(root, posix()).ReadItem("G", "I");
    QCOMPARE(int(rec.Description.length), 300 - 267);
    QVERIFY(rec.Description.text().starts_with("Notep"));
    QCOMPARE(int(rec.Reserved3), 0);
}

void TestStoreOps::titleReplacedWhole() {
    // A new file of the record's size takes the old one's place: nothing of a longer one stays.
    QByteArray old(300, 'o');
    writeBytes(TitleFile(root), old);
    Str255 title;
    // Gives the whole record a known filling before the text is set. The comparison of 256 bytes
    // below then covers what follows the text as well as the text.
    std::memset(static_cast<void*>(&title), 'n', sizeof title);
    title.assign("New title");
    Menu(root, posix()).WriteTitle(title);
    QCOMPARE(readBytes(TitleFile(root)), QByteArray(reinterpret_cast<const char*>(&title), 256));
    QCOMPARE(allNames(root), QStringList{"ORVALIN.CFG"}); // nothing left aside
    // A store without one gets one.
    QVERIFY(QFile::remove(QString::fromStdString(TitleFile(root))));
    Menu(root, posix()).WriteTitle(title);
    QCOMPARE(readBytes(TitleFile(root)).size(), 256);
}

void TestStoreOps::titleSaveFailures_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("directory") << "dir";
    // A rename needs write permission on the directory, not on the file it replaces, so the kernel
    // would let this save through. The store has to refuse it by looking at the file's mode.
    QTest::newRow("read-only file") << "readonly";
    QTest::newRow("pipe without a reader") << "fifo";
}

void TestStoreOps::titleSaveFailures() {
    QFETCH(QString, kind);
    const std::string p = TitleFile(root);
    if (kind == "dir") makeDir(p);
    if (kind == "fifo") QCOMPARE(::mkfifo(p.c_str(), 0666), 0);
    if (kind == "readonly") {
        writeBytes(p, "old");
        makeReadOnly(p);
    }
    Str255 title;
    Menu menu(root, posix());
    // The three kinds give the user the same message with the title file's path, and the save must
    // return: opening a pipe for writing would otherwise wait for a reader.
    QCOMPARE(messageOf([&] { menu.WriteTitle(title); }),
             QString::fromStdString("Cannot create file " + p));
    if (kind == "readonly") QCOMPARE(readBytes(p), QByteArray("old"));
    QCOMPARE(allNames(root), QStringList{"ORVALIN.CFG"}); // nothing left aside
}

void TestStoreOps::failedTitleSaveKeepsTheFormerFile_data() {
    QTest::addColumn<QByteArray>("former");
    QTest::newRow("the empty file the editor makes at start") << QByteArray();
    QTest::newRow("a short title") << QByteArray("\x03Old", 4);
    QTest::newRow("a file longer than the record") << QByteArray(300, 'o');
}

void TestStoreOps::failedTitleSaveKeepsTheFormerFile() {
    // A file size limit makes the write fail part-way, as a full disk would, whoever runs this.
    QFETCH(QByteArray, former);
    const std::string p = TitleFile(root);
    writeBytes(p, former);
    Str255 title;
    title.assign("New title");
    Menu menu(root, posix());
    QString msg;
    // The record is 256 bytes and the limit 100, so the write breaks off inside the record. The
    // former file was written before the limit applied and may be longer, as the 300 bytes of the
    // last row are.
    messageUnderFileSizeLimit(
        100, [&] { menu.WriteTitle(title); }, msg);
    // A failed check inside the helper returns from the helper alone. Without this line the test
    // would go on to compare a message that was never set.
    if (QTest::currentTestFailed()) return;
    // Reported, and the file as it was: its bytes and its length, nothing left aside.
    QCOMPARE(msg, QString::fromStdString("Cannot create file " + p));
    QCOMPARE(readBytes(p), former);
    QCOMPARE(allNames(root), QStringList{"ORVALIN.CFG"});
}

void TestStoreOps::replaceKeepsModeAndGroup_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("the title file") << "ORVALIN.CFG";
    QTest::newRow("a group file") << "G.GRP/ORVALIN.GRP";
}

void TestStoreOps::replaceKeepsModeAndGroup() {
    // The new file keeps the old one's group and mode, so one administrator's umask never
    // locks the others out. A group the saver may give a file: any for root, else one of its
    // other groups.
    QFETCH(QString, file);
    // Zero stands for "none found yet". The group has to differ from the process's own, since a
    // new file normally gets that one anyway and the test would then prove nothing.
    gid_t group = 0;
    if (::geteuid() == 0) {
        group = 4242;
    } else {
        gid_t groups[64];
        // With more than 64 groups the call returns -1, the loop doesn't run and the test is
        // skipped.
        const int n = ::getgroups(64, groups);
        for (int i = 0; i < n && group == 0; ++i)
            if (groups[i] != ::getegid()) group = groups[i];
        if (group == 0) QSKIP("the user running the test belongs to no second group");
    }
    makeDir(root + "G.GRP");
    const std::string p = root + file.toStdString();
    writeBytes(p, "old");
    // A user id of -1 leaves the owner as it is and changes just the group.
    QCOMPARE(::chown(p.c_str(), static_cast<uid_t>(-1), group), 0);
    QCOMPARE(::chmod(p.c_str(), 0640), 0);
    Menu menu(root, posix());
    Str255 text;
    text.assign("new");
    if (file == "ORVALIN.CFG")
        menu.WriteTitle(text);
    else
        QVERIFY(menu.SaveGroup("G", text, {}));
    // Read again by path after the save, so these are the group and mode of the file that took the
    // old one's place. The mask 07777 drops the file type bits, which st_mode also holds.
    struct stat st;
    QCOMPARE(::stat(p.c_str(), &st), 0);
    QCOMPARE(readBytes(p).left(4), QByteArray("\x03new"));
    QCOMPARE(st.st_gid, group);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

void TestStoreOps::keepAside_data() {
    QTest::addColumn<int>("linkFails"); // errno of a refused hard link, 0: links work
    // The old file can be read for a copy: it then stays in its place meanwhile.
    QTest::addColumn<bool>("readable");
    // The rows go down the ladder one step at a time: a link works; the link is refused and a copy
    // is made; the link is refused and the file can't be read for a copy, so it is moved.
    QTest::newRow("a hard link") << 0 << true;
    QTest::newRow("no hard links: a copy") << EPERM << true;
    QTest::newRow("no links, unreadable: moved aside") << EPERM << false;
}

void TestStoreOps::keepAside() {
    // What stands before a save replaces it, kept whole under a hidden name, so a save that
    // fails later can put it back: also where it could not be read back.
    QFETCH(int, linkFails);
    QFETCH(bool, readable);
    const bool stays = readable;
    writeBytes(root + "ORVALIN.BMP", "old glyph");
    QCOMPARE(::chmod((root + "ORVALIN.BMP").c_str(), 0640), 0);
    orva::test::FaultFs fs;
    if (linkFails) fs.Fail(files::FsOp::Link, "", linkFails);
    if (!readable) fs.Fail(files::FsOp::Open, "/ORVALIN.BMP", EACCES);
    files::FsResult<files::Directory> dir = files::Directory::Open(fs, root);
    QVERIFY(dir.ok());
    struct stat old {};
    QCOMPARE(::lstat((root + "ORVALIN.BMP").c_str(), &old), 0);
    // A link, else a copy; else the file itself moved aside.
    const auto keepAside = [&](const std::string& target) {
        // MoveAside runs only if KeepCopy has failed, and the whole is false only if both refuse.
        // The final check needs that: with the name aside already taken, neither step may
        // overwrite it.
        return save::KeepCopy(*dir, target, old, ".ORVALIN.BMP.1-old.tmp") ||
               save::MoveAside(*dir, target, ".ORVALIN.BMP.1-old.tmp");
    };
    // KeepCopy is true for a link and for a copy, the two cases in which the old file stays in its
    // place. It is called on its own here, so that a move can't hide its failure.
    QCOMPARE(save::KeepCopy(*dir, "ORVALIN.BMP", old, ".ORVALIN.BMP.1-old.tmp"), stays);
    if (!stays) QVERIFY(save::MoveAside(*dir, "ORVALIN.BMP", ".ORVALIN.BMP.1-old.tmp"));
    QCOMPARE(readBytes(root + ".ORVALIN.BMP.1-old.tmp"), QByteArray("old glyph"));
    QCOMPARE(exists(root + "ORVALIN.BMP"), stays);
    struct stat kept {};
    QCOMPARE(::stat((root + ".ORVALIN.BMP.1-old.tmp").c_str(), &kept), 0);
    // A link and a moved file are the same file and have its mode by nature. The copy is the row
    // where the mode has to be carried over.
    QCOMPARE(kept.st_mode & 07777, mode_t(0640));
    // A name aside already taken is not written over.
    QVERIFY(!keepAside(stays ? "ORVALIN.BMP" : ".ORVALIN.BMP.1-old.tmp"));
}

void TestStoreOps::replaceCutsALongerFile() {
    makeDir(root + "G.GRP");
    std::string p = root + "G.GRP/ORVALIN.GRP";
    // Longer than the 256 bytes of the record: if the save wrote over the start of the old file,
    // bytes 256 to 999 would remain.
    writeBytes(p, QByteArray(1000, 'o'));
    Str255 s;
    s.assign("Tools");
    QVERIFY(Menu(root, posix()).SaveGroup("G", s, {}));
    QCOMPARE(readBytes(p), QByteArray(reinterpret_cast<const char*>(&s), 256));
    QCOMPARE(allNames(root + "G.GRP"), QStringList{"ORVALIN.GRP"}); // nothing left aside
}

void TestStoreOps::replaceAddressesTheFileInAnotherCase() {
    makeDir(root + "G.GRP");
    writeBytes(root + "G.GRP/orvalin.grp", "old");
    Str255 s;
    s.assign("new");
    QVERIFY(Menu(root, posix()).SaveGroup("G", s, {}));
    // The save goes to the name found on disk. Had it used the spelling ORVALIN.GRP, there would
    // now be two group files that differ only in case.
    QCOMPARE(allNames(root + "G.GRP"), QStringList{"orvalin.grp"});
    QCOMPARE(readBytes(root + "G.GRP/orvalin.grp").left(4), QByteArray("\x03new"));
}

void TestStoreOps::replaceFailures_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("directory in the way") << "dir";
    QTest::newRow("read-only file") << "readonly";
    QTest::newRow("pipe") << "fifo";
}

void TestStoreOps::replaceFailures() {
    QFETCH(QString, kind);
    std::string p = root + "G.GRP/ORVALIN.GRP";
    makeDir(root + "G.GRP");
    // The directory has something in it, so the check at the end can show that the failed save
    // neither removed nor emptied it.
    if (kind == "dir") makeDir(p + "/KEEP");
    if (kind == "fifo") QCOMPARE(::mkfifo(p.c_str(), 0666), 0);
    if (kind == "readonly") {
        writeBytes(p, "old");
        makeReadOnly(p);
    }
    Str255 s;
    s.assign("new");
    Menu menu(root, posix());
    QCOMPARE(messageOf([&] { (void)menu.SaveGroup("G", s, {}); }),
             QString::fromStdString("Cannot create file " + p));
    QCOMPARE(allNames(root + "G.GRP"), QStringList{"ORVALIN.GRP"}); // no temporary left
    if (kind == "dir") QVERIFY(files::DirectoryExists(posix(), p + "/KEEP"));
    if (kind == "readonly") QCOMPARE(readBytes(p), QByteArray("old"));
}

void TestStoreOps::replaceThatFailsWhileWritingKeepsTheOldFile() {
    // A file size limit makes the write itself fail, as a full disk would, whoever runs this.
    makeDir(root + "G.GRP");
    std::string p = root + "G.GRP/ORVALIN.GRP";
    QByteArray old(50, 'o');
    writeBytes(p, old);
    Str255 fresh;
    // The text is 200 characters long, so the data itself runs past the limit of 100 and not just
    // the unused end of the record. The old file, at 50 bytes, stays below the limit.
    fresh.assign(std::string(200, 'n'));
    Menu menu(root, posix());
    QString msg;
    messageUnderFileSizeLimit(
        100, [&] { (void)menu.SaveGroup("G", fresh, {}); }, msg);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(msg, QString::fromStdString("Cannot create file " + p));
    QCOMPARE(readBytes(p), old);
    QCOMPARE(allNames(root + "G.GRP"), QStringList{"ORVALIN.GRP"});
}

void TestStoreOps::createEmptyFile() {
    Menu menu(root, posix());
    menu.MakeEmptyTitle();
    QCOMPARE(readBytes(TitleFile(root)), QByteArray());
    // Begins like the title file's name in another case. A look-up that compared only the
    // beginning could take it for the title; it must still be there at the end.
    writeBytes(root + "orvalin.cfg.keep", "x");
    QVERIFY(QFile::remove(QString::fromStdString(TitleFile(root))));
    writeBytes(root + "orvalin.cfg", "old title");
    // Must empty orvalin.cfg where it is, without making ORVALIN.CFG beside it; the names checked
    // below would show a second file.
    menu.MakeEmptyTitle(); // the existing file, in another case
    QCOMPARE(readBytes(root + "orvalin.cfg"), QByteArray());
    QCOMPARE(allNames(root), (QStringList{"orvalin.cfg", "orvalin.cfg.keep"}));

    QVERIFY(QFile::remove(QString::fromStdString(root + "orvalin.cfg")));
    // A directory under the title's name can't be emptied like a file, so the call has to fail
    // with the message a failed save gives.
    makeDir(TitleFile(root));
    QCOMPARE(messageOf([&] { menu.MakeEmptyTitle(); }),
             QString::fromStdString("Cannot create file " + TitleFile(root)));
}

// Starts a QCoreApplication without a GUI, so the tests run where there is no display.
QTEST_GUILESS_MAIN(TestStoreOps)
#include "test_storeops.moc"

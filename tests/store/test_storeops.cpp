// The store operations on a real directory tree: tests, listing, making and deleting
// directories, reading and writing records, with the errors the user sees.
#include "platform/base/errors.h"
#include "store/paths.h"
#include "store/storeops.h"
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

namespace {

void writeBytes(const std::string& path, const QByteArray& bytes) {
    QVERIFY2(orva::test::writeFile(path, bytes), path.c_str());
}

QByteArray readBytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
    return f.readAll();
}

void makeDir(const std::string& path) {
    QVERIFY2(QDir().mkpath(QString::fromStdString(path)), path.c_str());
}

void makeReadOnly(const std::string& path) {
    QCOMPARE(::chmod(path.c_str(), 0444), 0);
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Every name in a directory, hidden ones too.
QStringList allNames(const std::string& dir) {
    QStringList names =
        QDir(QString::fromStdString(dir))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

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
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    const auto restoreSignal = qScopeGuard([previous] { std::signal(SIGXFSZ, previous); });
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = bytes;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    msg = messageOf(op);
    ::setrlimit(RLIMIT_FSIZE, &saved);
}

int ioCodeOf(const std::function<void()>& op) {
    try {
        op();
    } catch (const InOutError& e) {
        return e.code();
    }
    return 0;
}

} // namespace

class TestStoreOps : public QObject {
    Q_OBJECT
private:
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
    void listOfAMissingDirectoryIsEmpty();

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

    void shortRecordReadZeroFillsTheRest();
    void titleFileOfZeroBytesReads();
    void readFindsANameInAnotherCase();
    void readFailures_data();
    void readFailures();
    void readStr255FileClampsToTheFile();
    void readItemFileClampsToTheFile();

    void inPlaceWriteKeepsTheFileLength();
    void inPlaceWriteFailures_data();
    void inPlaceWriteFailures();
    void failedInPlaceWritePutsTheFormerBytesBack_data();
    void failedInPlaceWritePutsTheFormerBytesBack();
    void replaceKeepsModeAndGroup();
    void keptFile_data();
    void keptFile();
    void keptFileUndoneWhenNeitherReleasedNorRestored();
    void replaceCutsALongerFile();
    void replaceAddressesTheFileInAnotherCase();
    void replaceFailures_data();
    void replaceFailures();
    void replaceThatFailsWhileWritingKeepsTheOldFile();
    void createEmptyFile();
};

void TestStoreOps::init() {
    QVERIFY(tmp.isValid());
    root = QDir(tmp.path()).absolutePath().toStdString() + "/case" + QTest::currentTestFunction() +
           "_" + (QTest::currentDataTag() ? QTest::currentDataTag() : "") + "/";
    for (char& c : root)
        if (c == ' ') c = '_';
    makeDir(root);
}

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
    QTest::newRow("hidden file") << "file"
                                 << ".hidden" << false;
    QTest::newRow("wildcard") << "file"
                              << "ORVALIN.*" << false;
    QTest::newRow("trailing slash") << "file"
                                    << "ORVALIN.CFG/" << false;
    QTest::newRow("drive") << "file"
                           << "C:ORVALIN.CFG" << false;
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
    if (setup == "readonly") makeReadOnly(p);
    writeBytes(root + ".hidden", "x");
    std::string path = asked.startsWith("C:") ? asked.toStdString() : root + asked.toStdString();
    QCOMPARE(FileExists(path), found);
}

void TestStoreOps::directoryExists_data() {
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("found");
    QTest::newRow("directory") << "TOOLS.GRP" << true;
    QTest::newRow("with one trailing slash") << "TOOLS.GRP/" << true;
    QTest::newRow("name in another case") << "tools.grp" << true;
    QTest::newRow("another case, trailing slash") << "tools.grp/" << true;
    QTest::newRow("nested, another case") << "tools.grp/ed.itm" << true;
    QTest::newRow("plain file") << "X.GRP" << false;
    QTest::newRow("plain file, trailing slash") << "X.GRP/" << false;
    QTest::newRow("missing") << "NONE.GRP" << false;
    QTest::newRow("hidden directory") << ".cache" << false;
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
    QCOMPARE(DirectoryExists(path), found);
}

void TestStoreOps::groupListSkipsPlainFilesAndHiddenEntries() {
    makeDir(root + "TOOLS.GRP");
    makeDir(root + "GAMES.GRP");
    makeDir(root + ".OLD.GRP");
    makeDir(root + "NOTES.TXT");
    writeBytes(root + "X.GRP", "plain file named like a group");
    QCOMPARE(::mkfifo((root + "P.GRP").c_str(), 0666), 0);
    std::vector<std::string> ids = SubdirectoryList(GroupPattern(root));
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, (std::vector<std::string>{"GAMES", "TOOLS"}));
}

void TestStoreOps::idTypedInLowerCaseFindsTheGroup() {
    makeDir(root + "ABC.GRP");
    writeBytes(root + "ABC.GRP/ORVALIN.GRP", QByteArray("\x05Tools", 6));
    std::string typed = GroupDir(root, "abc");
    QVERIFY(DirectoryExists(typed));
    QVERIFY(FileExists(GroupFile(typed)));
    QCOMPARE(ReadStr255File(GroupFile(typed)).text(), std::string_view("Tools"));
    QCOMPARE(SubdirectoryList(GroupPattern(root)), std::vector<std::string>{"ABC"});
    // Saving the same group again makes no second directory.
    ForceDirectories(typed);
    RecordWrite(GroupFile(typed), "\x03New", 4, WriteMode::Replace);
    QCOMPARE(allNames(root), QStringList{"ABC.GRP"});
    QCOMPARE(allNames(root + "ABC.GRP"), QStringList{"ORVALIN.GRP"});
    QCOMPARE(readBytes(root + "ABC.GRP/ORVALIN.GRP"), QByteArray("\x03New"));
}

void TestStoreOps::itemListOfAGroup() {
    makeDir(root + "G.GRP/ED.ITM");
    makeDir(root + "G.GRP/calc.itm");
    writeBytes(root + "G.GRP/X.ITM", "x");
    writeBytes(root + "G.GRP/ORVALIN.GRP", "x");
    std::vector<std::string> ids = SubdirectoryList(ItemPattern(GroupDir(root, "g")));
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, (std::vector<std::string>{"ED", "calc"}));
}

void TestStoreOps::listedIdEndsAtTheFirstDot() {
    // A store that already holds such directories is listed as ever.
    makeDir(root + "v1.2.GRP/a.b.ITM");
    QCOMPARE(SubdirectoryList(GroupPattern(root)), std::vector<std::string>{"v1"});
    QCOMPARE(SubdirectoryList(ItemPattern(root + "v1.2.GRP")), std::vector<std::string>{"a"});
}

void TestStoreOps::listOfAMissingDirectoryIsEmpty() {
    QVERIFY(SubdirectoryList(ItemPattern(root + "NONE.GRP")).empty());
    QVERIFY(SubdirectoryList("C:*.GRP").empty());
}

void TestStoreOps::forceDirectoriesMakesTheGroupFirst() {
    std::string item = ItemDir(GroupDir(root, "NEW"), "ITEM");
    ForceDirectories(item);
    QVERIFY(DirectoryExists(root + "NEW.GRP"));
    QVERIFY(DirectoryExists(item));
    QCOMPARE(allNames(root), QStringList{"NEW.GRP"});
}

void TestStoreOps::forceDirectoriesOnWhatExists_data() {
    QTest::addColumn<QString>("asked");
    QTest::newRow("existing directory") << "G.GRP";
    QTest::newRow("trailing slash") << "G.GRP/";
    QTest::newRow("another case") << "g.grp";
    QTest::newRow("drive") << "C:";
    QTest::newRow("drive root") << "C:/";
    QTest::newRow("file system root") << "/";
}

void TestStoreOps::forceDirectoriesOnWhatExists() {
    QFETCH(QString, asked);
    makeDir(root + "G.GRP");
    std::string path =
        asked.startsWith("C:") || asked == "/" ? asked.toStdString() : root + asked.toStdString();
    ForceDirectories(path);
    QCOMPARE(allNames(root), QStringList{"G.GRP"});
}

void TestStoreOps::forceDirectoriesWithAPlainFileInTheWay_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("asked");
    QTest::newRow("the directory itself") << "G.GRP"
                                          << "G.GRP";
    QTest::newRow("the directory, another case") << "G.GRP"
                                                 << "g.grp";
    QTest::newRow("its parent") << "G.GRP"
                                << "G.GRP/I.ITM";
}

void TestStoreOps::forceDirectoriesWithAPlainFileInTheWay() {
    QFETCH(QString, file);
    QFETCH(QString, asked);
    writeBytes(root + file.toStdString(), "plain");
    std::string path = root + asked.toStdString();
    QCOMPARE(messageOf([&] { ForceDirectories(path); }), QStringLiteral("File access denied"));
    QCOMPARE(ioCodeOf([&] { ForceDirectories(path); }), 5);
    QCOMPARE(allNames(root), QStringList{file});
    QCOMPARE(readBytes(root + file.toStdString()), QByteArray("plain"));
}

void TestStoreOps::deleteItemDirectory() {
    std::string item = ItemDir(GroupDir(root, "G"), "I");
    makeDir(item);
    writeBytes(ItemFile(item), QByteArray(1549, 'i'));
    writeBytes(ItemGlyph(item), "BM");
    RecursiveDelete(item);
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
    makeDir(group + "/EMPTY.ITM/DEEPER");
    writeBytes(GroupFile(group), QByteArray(256, 'g'));
    writeBytes(group + "/README.TXT", "other files go too");
    makeDir(root + "KEEP.GRP");
    RecursiveDelete(GroupDir(root, "g")); // as typed, in another case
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
    QCOMPARE(messageOf([&] { RecursiveDelete(group); }), QStringLiteral("File access denied"));
    QCOMPARE(allNames(group), QStringList{"LOCKED.TXT"});
    QCOMPARE(readBytes(group + "/LOCKED.TXT"), QByteArray("read-only"));
}

void TestStoreOps::deleteLeavesAHiddenFileAndFails() {
    std::string group = GroupDir(root, "G");
    makeDir(group);
    writeBytes(GroupFile(group), "group");
    writeBytes(group + "/.hidden", "kept");
    QCOMPARE(ioCodeOf([&] { RecursiveDelete(group); }), 5);
    QCOMPARE(allNames(group), QStringList{".hidden"});
}

void TestStoreOps::deleteRemovesALinkNotItsTarget() {
    std::string outside = root + "outside";
    makeDir(outside);
    writeBytes(outside + "/precious", "keep me");
    std::string group = GroupDir(root, "G");
    makeDir(group);
    QCOMPARE(::symlink(outside.c_str(), (group + "/LINK.ITM").c_str()), 0);
    QCOMPARE(::symlink((outside + "/precious").c_str(), (group + "/FILE.LNK").c_str()), 0);
    RecursiveDelete(group);
    QVERIFY(!exists(group));
    QCOMPARE(readBytes(outside + "/precious"), QByteArray("keep me"));
}

void TestStoreOps::deleteOfALinkedDirectoryRemovesOnlyTheLink() {
    std::string outside = root + "outside";
    makeDir(outside + "/I.ITM");
    writeBytes(outside + "/ORVALIN.GRP", "keep me");
    std::string group = GroupDir(root, "G");
    QCOMPARE(::symlink(outside.c_str(), group.c_str()), 0);
    QVERIFY(DirectoryExists(group));
    RecursiveDelete(group);
    QVERIFY(!exists(group));
    QCOMPARE(readBytes(outside + "/ORVALIN.GRP"), QByteArray("keep me"));
    QVERIFY(exists(outside + "/I.ITM"));
}

void TestStoreOps::deleteClearsStaleTemporaryFiles() {
    // What a save interrupted between writing aside and renaming leaves behind.
    std::string item = ItemDir(GroupDir(root, "G"), "I");
    makeDir(item);
    writeBytes(item + "/.ORVALIN.ITM.123456.tmp", "half");
    RecursiveDelete(item);
    QVERIFY(!exists(item));
}

void TestStoreOps::deleteOfAMissingDirectoryFails() {
    QCOMPARE(messageOf([&] { RecursiveDelete(root + "NONE.GRP"); }),
             QStringLiteral("Invalid filename"));
}

void TestStoreOps::shortRecordReadZeroFillsTheRest() {
    QByteArray hundred(100, 'h');
    writeBytes(root + "ORVALIN.ITM", hundred);
    QByteArray buf(1549, '#'); // what the buffer held before: another item
    QCOMPARE(RecordRead(root + "ORVALIN.ITM", buf.data(), 1549), std::size_t(100));
    QCOMPARE(buf.left(100), hundred);
    QCOMPARE(buf.mid(100), QByteArray(1449, '\0'));
}

void TestStoreOps::titleFileOfZeroBytesReads() {
    writeBytes(TitleFile(root), QByteArray());
    Str255 title = ReadStr255File(TitleFile(root));
    QCOMPARE(title.length, std::uint8_t(0));
}

void TestStoreOps::readFindsANameInAnotherCase() {
    makeDir(root + "TOOLS.GRP");
    writeBytes(root + "TOOLS.GRP/orvalin.grp", QByteArray("\x02OK", 3));
    QCOMPARE(ReadStr255File(GroupFile(GroupDir(root, "tools"))).text(), std::string_view("OK"));
}

void TestStoreOps::readFailures_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("directory") << "dir";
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
    Str255 buf;
    QCOMPARE(messageOf([&] { RecordRead(p, &buf, sizeof buf); }),
             QString::fromStdString("Cannot open file " + p));
    QCOMPARE(messageOf([&] { ReadItemFile(p); }), QString::fromStdString("Cannot open file " + p));
}

void TestStoreOps::readStr255FileClampsToTheFile() {
    writeBytes(root + "ORVALIN.GRP", QByteArray("\xFFshort"));
    QCOMPARE(ReadStr255File(root + "ORVALIN.GRP").text(), std::string_view("short"));
}

void TestStoreOps::readItemFileClampsToTheFile() {
    QByteArray bytes(300, '\0');
    bytes[266] = char(200);
    bytes.replace(267, 5, "Notep");
    writeBytes(root + "ORVALIN.ITM", bytes);
    ItemRecord rec = ReadItemFile(root + "ORVALIN.ITM");
    QCOMPARE(int(rec.Description.length), 300 - 267);
    QVERIFY(rec.Description.text().starts_with("Notep"));
    QCOMPARE(int(rec.Reserved3), 0);
}

void TestStoreOps::inPlaceWriteKeepsTheFileLength() {
    QByteArray old(300, 'o');
    writeBytes(TitleFile(root), old);
    Str255 title;
    std::memset(static_cast<void*>(&title), 'n', sizeof title);
    title.assign("New title");
    RecordWrite(TitleFile(root), &title, sizeof title, WriteMode::InPlace);
    QByteArray now = readBytes(TitleFile(root));
    QCOMPARE(now.size(), 300);
    QCOMPARE(now.left(256), QByteArray(reinterpret_cast<const char*>(&title), 256));
    QCOMPARE(now.mid(256), QByteArray(44, 'o'));
}

void TestStoreOps::inPlaceWriteFailures_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("directory") << "dir";
    QTest::newRow("read-only file") << "readonly";
    QTest::newRow("pipe without a reader") << "fifo";
}

void TestStoreOps::inPlaceWriteFailures() {
    QFETCH(QString, kind);
    const std::string p = TitleFile(root);
    if (kind == "dir") makeDir(p);
    if (kind == "fifo") QCOMPARE(::mkfifo(p.c_str(), 0666), 0);
    if (kind == "readonly") {
        writeBytes(p, "old");
        makeReadOnly(p);
    }
    Str255 title;
    QCOMPARE(messageOf([&] { RecordWrite(p, &title, sizeof title, WriteMode::InPlace); }),
             QString::fromStdString("Cannot open file " + p));
    if (kind == "readonly") QCOMPARE(readBytes(p), QByteArray("old"));
    if (kind == "missing") QVERIFY(!exists(p));
}

void TestStoreOps::failedInPlaceWritePutsTheFormerBytesBack_data() {
    QTest::addColumn<QByteArray>("former");
    QTest::newRow("the empty file the editor makes at start") << QByteArray();
    QTest::newRow("a short title") << QByteArray("\x03Old", 4);
    QTest::newRow("a file longer than the record") << QByteArray(300, 'o');
}

void TestStoreOps::failedInPlaceWritePutsTheFormerBytesBack() {
    // A file size limit makes the write fail part-way, as a full disk would, whoever runs this.
    QFETCH(QByteArray, former);
    const std::string p = TitleFile(root);
    writeBytes(p, former);
    Str255 title;
    title.assign("New title");
    QString msg;
    messageUnderFileSizeLimit(
        100, [&] { RecordWrite(p, &title, sizeof title, WriteMode::InPlace); }, msg);
    if (QTest::currentTestFailed()) return;
    // Reported, and the file as it was: its bytes and its length.
    QCOMPARE(msg, QString::fromStdString("Cannot open file " + p));
    QCOMPARE(readBytes(p), former);
    QCOMPARE(allNames(root), QStringList{"ORVALIN.CFG"});
}

void TestStoreOps::replaceKeepsModeAndGroup() {
    // A group the saver may give a file: any for root, else one of its other groups.
    gid_t group = 0;
    if (::geteuid() == 0) {
        group = 4242;
    } else {
        gid_t groups[64];
        const int n = ::getgroups(64, groups);
        for (int i = 0; i < n && group == 0; ++i)
            if (groups[i] != ::getegid()) group = groups[i];
        if (group == 0) QSKIP("the user running the test belongs to no second group");
    }
    const std::string p = root + "ORVALIN.ITM";
    writeBytes(p, "old");
    QCOMPARE(::chown(p.c_str(), static_cast<uid_t>(-1), group), 0);
    QCOMPARE(::chmod(p.c_str(), 0640), 0);
    RecordWrite(p, "new", 3, WriteMode::Replace);
    struct stat st;
    QCOMPARE(::stat(p.c_str(), &st), 0);
    QCOMPARE(readBytes(p), QByteArray("new"));
    QCOMPARE(st.st_gid, group);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

void TestStoreOps::keptFile_data() {
    QTest::addColumn<bool>("existed");
    QTest::addColumn<bool>("replaced"); // the save got as far as replacing the file
    QTest::addColumn<bool>("saved");    // released (the save went through) or restored
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("replaced and saved") << true << true << true << QByteArray("new");
    QTest::newRow("replaced, then the save failed") << true << true << false << QByteArray("old");
    QTest::newRow("failed before replacing") << true << false << false << QByteArray("old");
    QTest::newRow("made where none was, then failed") << false << true << false << QByteArray();
    QTest::newRow("made where none was, saved") << false << true << true << QByteArray("new");
}

void TestStoreOps::keptFile() {
    QFETCH(bool, existed);
    QFETCH(bool, replaced);
    QFETCH(bool, saved);
    QFETCH(QByteArray, after);
    const std::string p = root + "ORVALIN.BMP";
    struct stat before {};
    if (existed) {
        writeBytes(p, "old");
        QCOMPARE(::stat(p.c_str(), &before), 0);
    }
    {
        KeptFile kept(p);
        if (replaced) ReplaceFile(p, "new", 3);
        if (saved)
            kept.release();
        else
            kept.restore();
    }
    QCOMPARE(allNames(root), after.isEmpty() ? QStringList() : QStringList{"ORVALIN.BMP"});
    if (after.isEmpty()) return;
    QCOMPARE(readBytes(p), after);
    if (after == "old") {
        // The very file that was there: no copy of it, which might not have been readable.
        struct stat now {};
        QCOMPARE(::stat(p.c_str(), &now), 0);
        QCOMPARE(now.st_ino, before.st_ino);
    }
}

void TestStoreOps::keptFileUndoneWhenNeitherReleasedNorRestored() {
    const std::string p = root + "ORVALIN.BMP";
    writeBytes(p, "old");
    {
        KeptFile kept(p);
        ReplaceFile(p, "new", 3);
    }
    QCOMPARE(readBytes(p), QByteArray("old"));
    QCOMPARE(allNames(root), QStringList{"ORVALIN.BMP"});
}

void TestStoreOps::replaceCutsALongerFile() {
    std::string p = root + "ORVALIN.GRP";
    writeBytes(p, QByteArray(1000, 'o'));
    Str255 s;
    s.assign("Tools");
    RecordWrite(p, &s, sizeof s, WriteMode::Replace);
    QCOMPARE(readBytes(p), QByteArray(reinterpret_cast<const char*>(&s), 256));
    QCOMPARE(allNames(root), QStringList{"ORVALIN.GRP"}); // nothing left aside
}

void TestStoreOps::replaceAddressesTheFileInAnotherCase() {
    writeBytes(root + "orvalin.grp", "old");
    RecordWrite(root + "ORVALIN.GRP", "new", 3, WriteMode::Replace);
    QCOMPARE(allNames(root), QStringList{"orvalin.grp"});
    QCOMPARE(readBytes(root + "orvalin.grp"), QByteArray("new"));
}

void TestStoreOps::replaceFailures_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("directory in the way") << "dir";
    QTest::newRow("read-only file") << "readonly";
    QTest::newRow("missing directory") << "nodir";
    QTest::newRow("pipe") << "fifo";
}

void TestStoreOps::replaceFailures() {
    QFETCH(QString, kind);
    std::string p = root + "G.GRP/ORVALIN.GRP";
    if (kind != "nodir") makeDir(root + "G.GRP");
    if (kind == "dir") makeDir(p + "/KEEP");
    if (kind == "fifo") QCOMPARE(::mkfifo(p.c_str(), 0666), 0);
    if (kind == "readonly") {
        writeBytes(p, "old");
        makeReadOnly(p);
    }
    QCOMPARE(messageOf([&] { RecordWrite(p, "new", 3, WriteMode::Replace); }),
             QString::fromStdString("Cannot create file " + p));
    if (kind == "nodir") {
        QVERIFY(!exists(root + "G.GRP"));
        return;
    }
    QCOMPARE(allNames(root + "G.GRP"), QStringList{"ORVALIN.GRP"}); // no temporary left
    if (kind == "dir") QVERIFY(DirectoryExists(p + "/KEEP"));
    if (kind == "readonly") QCOMPARE(readBytes(p), QByteArray("old"));
}

void TestStoreOps::replaceThatFailsWhileWritingKeepsTheOldFile() {
    // A file size limit makes the write itself fail, as a full disk would, whoever runs this.
    std::string p = root + "ORVALIN.ITM";
    QByteArray old(1549, 'o');
    writeBytes(p, old);
    QByteArray fresh(1549, 'n');
    QString msg;
    messageUnderFileSizeLimit(
        100, [&] { RecordWrite(p, fresh.constData(), 1549, WriteMode::Replace); }, msg);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(msg, QString::fromStdString("Cannot create file " + p));
    QCOMPARE(readBytes(p), old);
    QCOMPARE(allNames(root), QStringList{"ORVALIN.ITM"});
}

void TestStoreOps::createEmptyFile() {
    CreateEmptyFile(TitleFile(root));
    QCOMPARE(readBytes(TitleFile(root)), QByteArray());
    writeBytes(root + "orvalin.cfg.keep", "x");
    writeBytes(TitleFile(root), "old title");
    CreateEmptyFile(root + "orvalin.cfg"); // the existing file, in another case
    QCOMPARE(readBytes(TitleFile(root)), QByteArray());
    QCOMPARE(allNames(root), (QStringList{"ORVALIN.CFG", "orvalin.cfg.keep"}));

    makeDir(root + "D");
    QCOMPARE(messageOf([&] { CreateEmptyFile(root + "D"); }),
             QString::fromStdString("Cannot create file " + root + "D"));
}

QTEST_GUILESS_MAIN(TestStoreOps)
#include "test_storeops.moc"

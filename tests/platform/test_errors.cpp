// The texts of every error the user can meet, and the DOS codes that system errors become.
#include "platform/base/errors.h"
#include "platform/files/dosfs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

using namespace orva::base;
using namespace orva::files;
namespace files = orva::files;

// Checks the wording that the error types give the user and the DOS code that a failed system call
// turns into. Functions ending in _data fill a table, and the slot of the same name runs once per
// row, fetching the columns by name and type. The last test joins both halves on a real temporary
// tree: a directory call fails, DosCode turns its errno into a number, and IoErrorText turns that
// number into the expected sentence.
class TestErrors : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ioErrorTexts_data();
    void ioErrorTexts();
    void fileMessages();
    void errnoToDosCode_data();
    void errnoToDosCode();
    void directoryOperationsRaiseTheirCode_data();
    void directoryOperationsRaiseTheirCode();
};

void TestErrors::ioErrorTexts_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("2") << 2 << "File not found";
    QTest::newRow("3") << 3 << "Invalid filename";
    QTest::newRow("4") << 4 << "Too many open files";
    QTest::newRow("5") << 5 << "File access denied";
    QTest::newRow("15") << 15 << "Invalid drive";
    QTest::newRow("100") << 100 << "Read beyond end of file";
    QTest::newRow("101") << 101 << "Disk full";
    QTest::newRow("106") << 106 << "Invalid numeric input";
    // A code without its own wording falls back to its number, so 31 reads "I/O error 31" instead
    // of an empty or wrong sentence.
    QTest::newRow("other: 31") << 31 << "I/O error 31";
    QTest::newRow("other: 18") << 18 << "I/O error 18";
}

void TestErrors::ioErrorTexts() {
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(IoErrorText(code)), text);
    // The exception must carry the number as given and the same text that IoErrorText returns for
    // it.
    InOutError e(code);
    QCOMPARE(e.code(), code);
    QCOMPARE(QString::fromUtf8(e.what()), text);
}

void TestErrors::fileMessages() {
    QCOMPARE(QString(FileOpenError("/srv/menu/ORVALIN.CFG").what()),
             "Cannot open file /srv/menu/ORVALIN.CFG");
    QCOMPARE(QString(FileCreateError("/srv/menu/G.GRP/ORVALIN.GRP").what()),
             "Cannot create file /srv/menu/G.GRP/ORVALIN.GRP");
    QCOMPARE(QString(InvalidImageError().what()), "Bitmap image is not valid");
    // The tail after the colon is the I/O text of the code, so 31 shows its fallback wording here
    // too.
    QCOMPARE(QString(ListError("/srv/menu/G.GRP", 31).what()),
             "Cannot list /srv/menu/G.GRP: I/O error 31");
    QCOMPARE(QString(ItemBusyError("NOTE").what()), "Another Orvadex is saving the program NOTE");
    QCOMPARE(QString(ConvertError("12a").what()), "'12a' is not a valid integer value");
}

void TestErrors::errnoToDosCode_data() {
    QTest::addColumn<int>("err");
    QTest::addColumn<bool>("dirOp");
    QTest::addColumn<int>("code");
    // ENOENT depends on the operation: opening a file gives 2, a directory operation gives 3.
    QTest::newRow("ENOENT, file") << ENOENT << false << 2;
    QTest::newRow("ENOENT, directory") << ENOENT << true << 3;
    QTest::newRow("ENOTDIR") << ENOTDIR << true << 3;
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << true << 3;
    QTest::newRow("EMFILE") << EMFILE << false << 4;
    QTest::newRow("ENFILE") << ENFILE << false << 4;
    QTest::newRow("EACCES") << EACCES << true << 5;
    QTest::newRow("EPERM") << EPERM << true << 5;
    QTest::newRow("EEXIST") << EEXIST << true << 5;
    QTest::newRow("ENOTEMPTY") << ENOTEMPTY << true << 5;
    QTest::newRow("EROFS") << EROFS << true << 5;
    QTest::newRow("ENOSPC") << ENOSPC << true << 101;
    QTest::newRow("EDQUOT") << EDQUOT << true << 101;
    // The errno itself comes back as the code; on Linux EXDEV is 18, which then reads "I/O error
    // 18".
    QTest::newRow("other: EXDEV passes through") << EXDEV << true << EXDEV;
    // On Linux EIO is 5, the DOS code for access denied, so passing it through would show the
    // wrong text; 31 has no such meaning.
    QTest::newRow("EIO is not access denied") << EIO << true << 31;
    // The usual Linux value is 100, which would read "Read beyond end of file".
    QTest::newRow("ENETDOWN is not end of file") << ENETDOWN << true << 31;
    // The usual Linux value is 101, which would read "Disk full".
    QTest::newRow("ENETUNREACH is not disk full") << ENETUNREACH << true << 31;
    QTest::newRow("ENODEV: a drive, which this platform has not") << ENODEV << true << 15;
}

void TestErrors::errnoToDosCode() {
    QFETCH(int, err);
    QFETCH(bool, dirOp);
    QFETCH(int, code);
    // The error is built by hand, so no file system is touched; dirOp only picks the kind of
    // operation.
    QCOMPARE(
        files::DosCode(files::FsError{dirOp ? files::FsOp::MkDir : files::FsOp::Open, "/x", err}),
        code);
}

void TestErrors::directoryOperationsRaiseTheirCode_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("text");
    QTest::newRow("make under a missing parent") << "mkdir-missing"
                                                 << "Invalid filename";
    QTest::newRow("make where a file is") << "mkdir-file"
                                          << "File access denied";
    QTest::newRow("make on a drive") << "mkdir-drive"
                                     << "Invalid drive";
    QTest::newRow("remove a full directory") << "rmdir-full"
                                             << "File access denied";
    QTest::newRow("remove a missing directory") << "rmdir-missing"
                                                << "Invalid filename";
    // The path exists but is no directory, so it follows ENOTDIR to code 3, not access denied.
    QTest::newRow("remove a file") << "rmdir-file"
                                   << "Invalid filename";
    QTest::newRow("change to a missing directory") << "chdir-missing"
                                                   << "Invalid filename";
    QTest::newRow("change to a drive") << "chdir-drive"
                                       << "Invalid drive";
}

void TestErrors::directoryOperationsRaiseTheirCode() {
    QFETCH(QString, op);
    QFETCH(QString, text);
    QTemporaryDir tmp;
    const std::string root = tmp.path().toStdString() + "/";
    // The inner I.ITM keeps FULL.GRP from being empty, which is what makes its removal fail.
    QVERIFY(QDir().mkpath(tmp.path() + "/FULL.GRP/I.ITM"));
    QFile f(tmp.path() + "/FILE");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    files::FileSystem& fs = files::PosixFileSystem();
    // A failed call's status, and the text of its DOS code as the user reads it.
    files::FsStatus failed;
    QString got;
    // MkDir and RmDir report failure through the returned status, ChDir by throwing InOutError;
    // both ways end in got.
    try {
        if (op == "mkdir-missing") failed = fs.MkDir(files::kCwd, root + "NONE/X", 0777);
        if (op == "mkdir-file") failed = fs.MkDir(files::kCwd, root + "FILE", 0777);
        // No call is made here: the ENODEV status is handmade, so this row covers only the path
        // from errno to code 15 to text.
        if (op == "mkdir-drive") failed = files::FsError{files::FsOp::MkDir, "F:/X", ENODEV};
        if (op == "rmdir-full") failed = fs.RmDir(files::kCwd, root + "FULL.GRP");
        if (op == "rmdir-missing") failed = fs.RmDir(files::kCwd, root + "NONE");
        if (op == "rmdir-file") failed = fs.RmDir(files::kCwd, root + "FILE");
        if (op == "chdir-missing") files::ChDir(fs, root + "NONE");
        if (op == "chdir-drive") files::ChDir(fs, "F:");
    } catch (const InOutError& e) {
        got = e.what();
    }
    // In the chdir rows the status keeps its initial success, so the text caught above stays. If
    // nothing fails, got remains empty and the comparison reports it.
    if (!failed) got = QString::fromStdString(IoErrorText(files::DosCode(failed.error())));
    QCOMPARE(got, text);
}

QTEST_GUILESS_MAIN(TestErrors)
#include "test_errors.moc"

// The store's operations against a failing file system, in process: each operation is run once
// through the counting file system to learn its calls, then once more for every call it makes,
// with that call failing with each errno of a flaky or full share. What the user then sees is
// one of the operation's errors with its text, a failure is never passed off as success, and
// nothing is lost or left behind: the old file whole, no hidden temporary file.
#include "platform/base/errors.h"
#include "platform/files/dosfs.h"
#include "platform/files/replacefile.h"
#include "store/storeops.h"
#include "tests/common/faultfs.h"
#include "tests/common/testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>

namespace files = orva::files;
using namespace orva::base;
using namespace orva::files;
using orva::test::FaultFs;

namespace {

enum class Op {
    RecordRead,
    ReadItemFile,
    ReadStr255File,
    WriteReplace,
    WriteInPlace,
    ReplaceNewFile,
    KeptRestore,
    KeptRestoreNoLinks,
    KeptRestoreMoved,
    KeptRelease,
    KeptReleaseNoLinks,
    KeptReleaseMoved,
    ForceDirectories,
    RecursiveDelete,
    SubdirectoryList,
    FindFirst,
    FileFound,
};

const char* opName(Op op) {
    switch (op) {
    case Op::RecordRead:
        return "RecordRead";
    case Op::ReadItemFile:
        return "ReadItemFile";
    case Op::ReadStr255File:
        return "ReadStr255File";
    case Op::WriteReplace:
        return "RecordWrite Replace";
    case Op::WriteInPlace:
        return "RecordWrite InPlace";
    case Op::ReplaceNewFile:
        return "ReplaceFile new";
    case Op::KeptRestore:
        return "KeptFile restore";
    case Op::KeptRestoreNoLinks:
        return "KeptFile restore, no links";
    case Op::KeptRestoreMoved:
        return "KeptFile restore, moved aside";
    case Op::KeptRelease:
        return "KeptFile release";
    case Op::KeptReleaseNoLinks:
        return "KeptFile release, no links";
    case Op::KeptReleaseMoved:
        return "KeptFile release, moved aside";
    case Op::ForceDirectories:
        return "ForceDirectories";
    case Op::RecursiveDelete:
        return "RecursiveDelete";
    case Op::SubdirectoryList:
        return "SubdirectoryList";
    case Op::FindFirst:
        return "FindFirst";
    case Op::FileFound:
        return "FileFound";
    }
    return "?";
}

constexpr Op kOps[] = {
    Op::RecordRead,       Op::ReadItemFile,    Op::ReadStr255File,     Op::WriteReplace,
    Op::WriteInPlace,     Op::ReplaceNewFile,  Op::KeptRestore,        Op::KeptRestoreNoLinks,
    Op::KeptRestoreMoved, Op::KeptRelease,     Op::KeptReleaseNoLinks, Op::KeptReleaseMoved,
    Op::ForceDirectories, Op::RecursiveDelete, Op::SubdirectoryList,   Op::FindFirst,
    Op::FileFound,
};

struct Errno {
    int err;
    const char* name;
};
constexpr Errno kErrnos[] = {{EIO, "EIO"},     {ENOSPC, "ENOSPC"}, {EACCES, "EACCES"},
                             {EROFS, "EROFS"}, {EXDEV, "EXDEV"},   {EBUSY, "EBUSY"}};

const QByteArray kOld = QByteArray(sizeof(orva::store::ItemRecord) / 2, 'o');
const QByteArray kNew = QByteArray(sizeof(orva::store::ItemRecord), 'n');

// The store each run starts from: a group with its group file and one item, a sibling group
// that no operation may touch, and for a delete, a leftover of a save that died.
struct Tree {
    std::string base;
    std::string group() const { return base + "/G.GRP"; }
    std::string groupFile() const { return group() + "/ORVALIN.GRP"; }
    std::string item() const { return group() + "/I.ITM"; }
    std::string itemFile() const { return item() + "/ORVALIN.ITM"; }
    std::string sibling() const { return base + "/OTHER.GRP/ORVALIN.GRP"; }
    std::string newFile() const { return item() + "/ORVALIN.BMP"; }
    std::string newDirs() const { return base + "/N.GRP/J.ITM"; }

    Tree(std::string at, bool withLeftover) : base(std::move(at)) {
        QDir().mkpath(QString::fromStdString(item()));
        QDir().mkpath(QString::fromStdString(base + "/OTHER.GRP"));
        orva::test::writeFile(groupFile(), QByteArray("\x05Group", 6));
        orva::test::writeFile(itemFile(), kOld);
        orva::test::writeFile(sibling(), "sibling");
        if (withLeftover) orva::test::writeFile(item() + "/.ORVALIN.ITM.123.tmp", "leftover");
    }
};

bool exists(const std::string& path) {
    return QFileInfo::exists(QString::fromStdString(path));
}

QByteArray content(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The hidden files a replacement writes aside, anywhere under dir, with their bytes.
QList<QByteArray> hiddenTemps(const std::string& dir) {
    static const QRegularExpression temp(QStringLiteral("^\\..+\\.[0-9]+\\.tmp$"));
    QList<QByteArray> found;
    QDirIterator it(QString::fromStdString(dir), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (temp.match(it.fileName()).hasMatch()) found << orva::test::readFile(it.filePath());
    }
    return found;
}

// What an operation did: the error the user sees ("Type: text", empty for none) and what it
// answered.
struct Outcome {
    QString error;
    QStringList answer;
    int code = 0;
};

QString errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const InOutError& e) {
        return QStringLiteral("InOutError: ") + e.what();
    } catch (const FileOpenError& e) {
        return QStringLiteral("FileOpenError: ") + e.what();
    } catch (const FileCreateError& e) {
        return QStringLiteral("FileCreateError: ") + e.what();
    } catch (const Error& e) {
        return QStringLiteral("Error: ") + e.what();
    }
    return {};
}

QStringList searchNames(files::FileSystem& fs, const std::string& pattern, int& first) {
    QStringList names;
    files::SearchRec rec;
    first = files::FindFirst(fs, pattern, files::faDirectory, rec);
    for (int r = first; r == 0; r = files::FindNext(rec))
        names << QString::fromStdString(rec.Name);
    files::FindClose(rec);
    names.sort();
    return names;
}

// The faults an operation's variant always meets: a share without hard links, and one where
// the old file cannot be read for a copy either.
void setUpVariant(Op op, FaultFs& fs) {
    if (op == Op::KeptRestoreNoLinks || op == Op::KeptReleaseNoLinks ||
        op == Op::KeptRestoreMoved || op == Op::KeptReleaseMoved)
        fs.Fail(files::FsOp::Link, "", EPERM);
    if (op == Op::KeptRestoreMoved || op == Op::KeptReleaseMoved)
        fs.Fail(files::FsOp::Open, "/ORVALIN.ITM", EACCES);
}

Outcome run(Op op, FaultFs& fs, const Tree& t) {
    Outcome out;
    out.error = errorOf([&] {
        switch (op) {
        case Op::RecordRead: {
            QByteArray buf(sizeof(orva::store::ItemRecord), 'x');
            const std::size_t got = orva::store::RecordRead(fs, t.itemFile(), buf.data(),
                                                            static_cast<std::size_t>(buf.size()));
            out.answer << QString::fromLatin1(buf.toHex()) << QString::number(got);
            break;
        }
        case Op::ReadItemFile: {
            const orva::store::ItemRecord r = orva::store::ReadItemFile(fs, t.itemFile());
            out.answer << QString::fromLatin1(
                QByteArray(reinterpret_cast<const char*>(&r), sizeof r).toHex());
            break;
        }
        case Op::ReadStr255File: {
            const orva::store::Str255 s = orva::store::ReadStr255File(fs, t.groupFile());
            out.answer << QString::fromLatin1(
                QByteArray(reinterpret_cast<const char*>(&s), sizeof s).toHex());
            break;
        }
        case Op::WriteReplace:
            orva::store::RecordWrite(fs, t.itemFile(), kNew.data(), kNew.size(),
                                     orva::store::WriteMode::Replace);
            break;
        case Op::WriteInPlace:
            orva::store::RecordWrite(fs, t.itemFile(), kNew.data(), kNew.size(),
                                     orva::store::WriteMode::InPlace);
            break;
        case Op::ReplaceNewFile:
            files::ReplaceFile(fs, t.newFile(), kNew.data(), kNew.size());
            break;
        case Op::KeptRestore:
        case Op::KeptRestoreNoLinks:
        case Op::KeptRestoreMoved:
        case Op::KeptRelease:
        case Op::KeptReleaseNoLinks:
        case Op::KeptReleaseMoved: {
            files::KeptFile kept(fs, t.itemFile());
            // The save itself, on the real file system: the faults are the kept file's.
            files::ReplaceFile(files::PosixFileSystem(), t.itemFile(), kNew.data(), kNew.size());
            if (op == Op::KeptRelease || op == Op::KeptReleaseNoLinks || op == Op::KeptReleaseMoved)
                kept.release();
            else
                kept.restore();
            break;
        }
        case Op::ForceDirectories:
            orva::store::ForceDirectories(fs, t.newDirs());
            break;
        case Op::RecursiveDelete:
            orva::store::RecursiveDelete(fs, t.group());
            break;
        case Op::SubdirectoryList:
            for (const std::string& id : orva::store::SubdirectoryList(fs, t.base + "/*.GRP"))
                out.answer << QString::fromStdString(id);
            out.answer.sort();
            break;
        case Op::FindFirst:
            out.answer = searchNames(fs, t.base + "/*.*", out.code);
            break;
        case Op::FileFound:
            out.answer << (orva::store::FileFound(fs, t.itemFile()) ? "found" : "not found");
            break;
        }
    });
    return out;
}

bool isReplacement(Op op) {
    return op == Op::WriteReplace || op == Op::ReplaceNewFile;
}

bool isKept(Op op) {
    return op >= Op::KeptRestore && op <= Op::KeptReleaseMoved;
}

bool isRestore(Op op) {
    return op == Op::KeptRestore || op == Op::KeptRestoreNoLinks || op == Op::KeptRestoreMoved;
}

// The kinds of call whose failure the operation must report.
std::set<std::string> mustReport(Op op) {
    switch (op) {
    case Op::RecordRead:
    case Op::ReadItemFile:
    case Op::ReadStr255File:
        return {"open", "fstat", "fcntl", "read"};
    case Op::WriteReplace:
    case Op::ReplaceNewFile:
        return {"write", "fsync", "rename"};
    case Op::WriteInPlace:
        return {"write", "fsync", "close"};
    case Op::ForceDirectories:
        return {"mkdir"};
    case Op::RecursiveDelete:
        return {"unlink", "rmdir"};
    case Op::FileFound:
        return {"stat"};
    default:
        return {};
    }
}

} // namespace

class TestStoreFaults : public QObject {
    Q_OBJECT
private:
    QTemporaryDir tmp;
    int runs = 0;

    Tree freshTree(Op op) {
        return Tree(tmp.path().toStdString() + "/run" + std::to_string(++runs),
                    op == Op::RecursiveDelete);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(tmp.isValid()); }
    void eachCallFailing_data();
    void eachCallFailing();
};

void TestStoreFaults::eachCallFailing_data() {
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("err");
    QTest::addColumn<QStringList>("cleanAnswer");
    QTest::addColumn<int>("commitCall"); // the rename that puts a replacement in place; 0: none
    for (Op op : kOps) {
        const Tree t = freshTree(op);
        FaultFs fs;
        setUpVariant(op, fs);
        const Outcome clean = run(op, fs, t);
        QVERIFY2(clean.error.isEmpty(), qPrintable(QString(opName(op)) + ": " + clean.error));
        const std::vector<std::string> log = fs.Log();
        QVERIFY2(!log.empty(), opName(op));
        int commit = 0;
        for (std::size_t i = 0; i < log.size(); ++i)
            if (isReplacement(op) && log[i].starts_with("rename "))
                commit = static_cast<int>(i) + 1;
        for (std::size_t i = 0; i < log.size(); ++i) {
            const std::string kind = log[i].substr(0, log[i].find(' '));
            std::string where = log[i].substr(log[i].find(' ') + 1);
            if (where.starts_with(t.base)) where = where.substr(t.base.size());
            for (const Errno& e : kErrnos)
                QTest::addRow("%s, call %zu (%s %s), %s", opName(op), i + 1, kind.c_str(),
                              where.c_str(), e.name)
                    << static_cast<int>(op) << static_cast<int>(i) + 1
                    << QString::fromStdString(kind) << e.err << clean.answer << commit;
        }
    }
}

void TestStoreFaults::eachCallFailing() {
    QFETCH(int, op);
    QFETCH(int, call);
    QFETCH(QString, kind);
    QFETCH(int, err);
    QFETCH(QStringList, cleanAnswer);
    QFETCH(int, commitCall);
    const Op o = static_cast<Op>(op);
    const Tree t = freshTree(o);
    FaultFs fs;
    setUpVariant(o, fs);
    fs.FailCall(call, err);
    const Outcome got = run(o, fs, t);
    const bool failed = !got.error.isEmpty();

    // A rename or unlink that another client's open file refuses (SMB's sharing rules) is
    // tried again; refused once, the operation then goes through as it does without the fault.
    const bool sharing = (kind == "rename" || kind == "unlink") &&
                         (err == EACCES || err == EBUSY || err == EEXIST || err == ETXTBSY);
    if (sharing && !failed) {
        const std::vector<std::string> log = fs.Log();
        const auto k = static_cast<std::size_t>(call);
        QVERIFY2(k <= log.size() && std::find(log.begin() + static_cast<std::ptrdiff_t>(k),
                                              log.end(), log[k - 1]) != log.end(),
                 "went through without trying again");
        QCOMPARE(got.answer, cleanAnswer);
        return;
    }
    // A failure that the operation must report is never passed off as success.
    if (mustReport(o).count(kind.toStdString())) QVERIFY2(failed, "the failure was not reported");

    // The error the user sees: one of the operation's, with the path the user asked for.
    const QString dosText =
        QString::fromStdString(IoErrorText(files::DosErrorFromErrno(err, true)));
    auto path = [](const std::string& p) { return QString::fromStdString(p); };
    QStringList allowed;
    switch (o) {
    case Op::RecordRead:
    case Op::ReadItemFile:
    case Op::FileFound:
        allowed << "FileOpenError: Cannot open file " + path(t.itemFile());
        break;
    case Op::ReadStr255File:
        allowed << "FileOpenError: Cannot open file " + path(t.groupFile());
        break;
    case Op::WriteReplace:
        allowed << "FileCreateError: Cannot create file " + path(t.itemFile());
        if (err == ENOSPC) allowed << "InOutError: Disk full";
        break;
    case Op::ReplaceNewFile:
        allowed << "FileCreateError: Cannot create file " + path(t.newFile());
        if (err == ENOSPC) allowed << "InOutError: Disk full";
        break;
    case Op::WriteInPlace:
        allowed << "FileOpenError: Cannot open file " + path(t.itemFile());
        if (err == ENOSPC) allowed << "InOutError: Disk full";
        break;
    case Op::ForceDirectories:
    case Op::RecursiveDelete:
        // Also what the step after the failed one meets: a directory taken for missing is in
        // the way of its own making, one not emptied cannot be removed.
        allowed << "InOutError: " + dosText << "InOutError: File access denied";
        break;
    default:
        if (isKept(o)) allowed << "FileCreateError: Cannot create file " + path(t.itemFile());
        break;
    }
    if (failed) QVERIFY2(allowed.contains(got.error), qPrintable(got.error));

    // What the operation answered: what it answers without the fault, or for a search, only
    // entries that are there.
    switch (o) {
    case Op::RecordRead:
    case Op::ReadItemFile:
    case Op::ReadStr255File:
    case Op::FileFound:
        if (!failed) QCOMPARE(got.answer, cleanAnswer);
        break;
    case Op::SubdirectoryList:
    case Op::FindFirst:
        QVERIFY2(!failed, qPrintable(got.error));
        for (const QString& name : got.answer)
            QVERIFY2(cleanAnswer.contains(name), qPrintable(name));
        if (o == Op::FindFirst && call == 1) {
            QCOMPARE(got.code, files::DosErrorFromErrno(err, true));
            QVERIFY(got.answer.isEmpty());
        }
        break;
    default:
        break;
    }

    // Nothing lost: the file an operation replaces or rewrites is old or new, whole; old
    // wherever the failure came before the new one took its place.
    switch (o) {
    case Op::WriteReplace:
        if (!failed)
            QCOMPARE(content(t.itemFile()), kNew);
        else if (call < commitCall)
            QCOMPARE(content(t.itemFile()), kOld);
        else
            QVERIFY(content(t.itemFile()) == kOld || content(t.itemFile()) == kNew);
        break;
    case Op::ReplaceNewFile:
        if (!failed)
            QCOMPARE(content(t.newFile()), kNew);
        else if (call < commitCall)
            QVERIFY(!exists(t.newFile()));
        else
            QVERIFY(!exists(t.newFile()) || content(t.newFile()) == kNew);
        break;
    case Op::WriteInPlace:
        QCOMPARE(content(t.itemFile()), failed ? kOld : kNew);
        break;
    case Op::ForceDirectories:
        if (!failed) QVERIFY(QFileInfo(path(t.newDirs())).isDir());
        break;
    case Op::RecursiveDelete:
        if (!failed) QVERIFY(!exists(t.group()));
        break;
    default:
        if (isRestore(o)) {
            // A restore that could not rename the old file back keeps it aside, whole.
            if (content(t.itemFile()) != kOld) QCOMPARE(hiddenTemps(t.base), QList{kOld});
        } else if (isKept(o)) {
            QCOMPARE(content(t.itemFile()), failed ? kOld : kNew);
        } else if (o != Op::FileFound && o != Op::SubdirectoryList && o != Op::FindFirst) {
            QCOMPARE(content(t.itemFile()), kOld);
        }
        break;
    }
    if (o != Op::RecursiveDelete) {
        QCOMPARE(content(t.groupFile()), QByteArray("\x05Group", 6));
        if (!isReplacement(o) && !isKept(o) && o != Op::WriteInPlace)
            QCOMPARE(content(t.itemFile()), kOld);
    }
    QCOMPARE(content(t.sibling()), QByteArray("sibling"));

    // Nothing left behind: no file written aside outlives the operation, except a kept file
    // whose restore could not put it back, and one whose own removal is what failed.
    if (o != Op::RecursiveDelete) {
        const QList<QByteArray> temps = hiddenTemps(t.base);
        const bool keptBack = isRestore(o) && content(t.itemFile()) != kOld;
        const bool itsRemoval = isKept(o) && kind == "unlink";
        if (!keptBack && !itsRemoval) QCOMPARE(temps, QList<QByteArray>{});
    }
}

QTEST_MAIN(TestStoreFaults)
#include "test_store_faults.moc"

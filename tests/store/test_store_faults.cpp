// The store's operations against a failing file system, in process: each operation is run once
// through the counting file system to learn its calls, then once more for every call it makes,
// with that call failing with each errno of a flaky or full share. What the user then sees is
// one of the operation's errors with its text, a failure is never passed off as success (a
// listing's neither: it is never an empty directory), and nothing is lost or left behind: the old
// file whole, no hidden temporary file.
#include "platform/base/errors.h"
#include "platform/files/dosfs.h"
#include "store/menu.h"
#include "store/menufiles.h"
#include "store/save/staged.h"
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
#include <sys/stat.h>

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
    WriteTitle,
    ReplaceNewFile,
    KeepAside,
    KeepAsideNoLinks,
    KeepAsideMoved,
    ForceDirectories,
    RecursiveDelete,
    SubdirectoryList,
    ListDirectory,
    FileFound,
};

const char* opName(Op op) {
    switch (op) {
    case Op::RecordRead:
        return "ReadRecord";
    case Op::ReadItemFile:
        return "ReadItem";
    case Op::ReadStr255File:
        return "ReadGroup";
    case Op::WriteReplace:
        return "ReplaceFile";
    case Op::WriteTitle:
        return "WriteTitle";
    case Op::ReplaceNewFile:
        return "ReplaceFile new";
    case Op::KeepAside:
        return "KeepAside";
    case Op::KeepAsideNoLinks:
        return "KeepAside, no links";
    case Op::KeepAsideMoved:
        return "KeepAside, moved aside";
    case Op::ForceDirectories:
        return "ForceDirectories";
    case Op::RecursiveDelete:
        return "RecursiveDelete";
    case Op::SubdirectoryList:
        return "SubdirectoryList";
    case Op::ListDirectory:
        return "ListDirectory";
    case Op::FileFound:
        return "FileFound";
    }
    return "?";
}

constexpr Op kOps[] = {
    Op::RecordRead,     Op::ReadItemFile,     Op::ReadStr255File,  Op::WriteReplace,
    Op::WriteTitle,     Op::ReplaceNewFile,   Op::KeepAside,       Op::KeepAsideNoLinks,
    Op::KeepAsideMoved, Op::ForceDirectories, Op::RecursiveDelete, Op::SubdirectoryList,
    Op::ListDirectory,  Op::FileFound,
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
    std::string title() const { return base + "/ORVALIN.CFG"; }
    std::string kept() const { return item() + "/.ORVALIN.ITM.1-old.tmp"; }
    std::string newFile() const { return item() + "/ORVALIN.BMP"; }
    std::string newDirs() const { return base + "/N.GRP/J.ITM"; }

    Tree(std::string at, bool withLeftover) : base(std::move(at)) {
        QDir().mkpath(QString::fromStdString(item()));
        QDir().mkpath(QString::fromStdString(base + "/OTHER.GRP"));
        orva::test::writeFile(groupFile(), QByteArray("\x05Group", 6));
        orva::test::writeFile(itemFile(), kOld);
        orva::test::writeFile(sibling(), "sibling");
        orva::test::writeFile(title(), kOld);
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
    static const QRegularExpression temp(QStringLiteral("^\\..+\\.[0-9]+(-old)?\\.tmp$"));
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
    } catch (const ListError& e) {
        return QStringLiteral("ListError: ") + e.what();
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

// A status that failed as the user reads it, the face's one translation of it.
void raise(const files::FsStatus& status, orva::store::Asked asked, const std::string& file) {
    if (!status) orva::store::FailureOf(status.error(), asked, file).Raise();
}

// The faults an operation's variant always meets: a share without hard links, and one where
// the old file cannot be read for a copy either.
void setUpVariant(Op op, FaultFs& fs) {
    if (op == Op::KeepAsideNoLinks || op == Op::KeepAsideMoved)
        fs.Fail(files::FsOp::Link, "", EPERM);
    if (op == Op::KeepAsideMoved) fs.Fail(files::FsOp::Open, "/ORVALIN.ITM", EACCES);
}

Outcome run(Op op, FaultFs& fs, const Tree& t) {
    using orva::store::Asked;
    Outcome out;
    out.error = errorOf([&] {
        switch (op) {
        case Op::RecordRead: {
            const files::FsResult<std::string> got =
                orva::store::ReadRecord(fs, t.itemFile(), sizeof(orva::store::ItemRecord));
            raise(got.status(), Asked::Read, t.itemFile());
            out.answer << QString::fromLatin1(QByteArray::fromStdString(*got).toHex())
                       << QString::number(got->size());
            break;
        }
        case Op::ReadItemFile: {
            const orva::store::ItemRecord r =
                *orva::store::Menu(t.base + "/", fs).ReadItem("G", "I");
            out.answer << QString::fromLatin1(
                QByteArray(reinterpret_cast<const char*>(&r), sizeof r).toHex());
            break;
        }
        case Op::ReadStr255File: {
            const orva::store::Str255 s = *orva::store::Menu(t.base + "/", fs).ReadGroup("G");
            out.answer << QString::fromLatin1(
                QByteArray(reinterpret_cast<const char*>(&s), sizeof s).toHex());
            break;
        }
        case Op::WriteReplace:
        case Op::ReplaceNewFile: {
            files::FsResult<files::Directory> dir = files::Directory::Open(fs, t.item());
            const std::string target = op == Op::WriteReplace ? t.itemFile() : t.newFile();
            raise(dir.status(), Asked::Write, target);
            raise(orva::store::save::ReplaceFile(*dir, target.substr(t.item().size() + 1),
                                                 {kNew.data(), std::size_t(kNew.size())}),
                  Asked::Write, target);
            break;
        }
        case Op::WriteTitle: {
            orva::store::Str255 title;
            title.assign("New");
            orva::store::Menu(t.base + "/", fs).WriteTitle(title);
            break;
        }
        case Op::KeepAside:
        case Op::KeepAsideNoLinks:
        case Op::KeepAsideMoved: {
            files::FsResult<files::Directory> dir = files::Directory::Open(fs, t.item());
            raise(dir.status(), Asked::Write, t.itemFile());
            struct stat old {};
            ::lstat(t.itemFile().c_str(), &old);
            // The ladder: a link, else a copy, else the file moved aside.
            if (!orva::store::save::KeepCopy(*dir, "ORVALIN.ITM", old, ".ORVALIN.ITM.1-old.tmp") &&
                !orva::store::save::MoveAside(*dir, "ORVALIN.ITM", ".ORVALIN.ITM.1-old.tmp"))
                throw FileCreateError(t.itemFile());
            out.answer << "kept";
            break;
        }
        case Op::ForceDirectories:
            raise(orva::store::ForceDirectories(fs, t.newDirs()), Asked::Directory, t.newDirs());
            break;
        case Op::RecursiveDelete:
            raise(orva::store::RecursiveDelete(fs, t.group()), Asked::Directory, t.group());
            break;
        case Op::SubdirectoryList: {
            const files::FsResult<std::vector<std::string>> ids =
                orva::store::SubdirectoryList(fs, t.base + "/*.GRP");
            raise(ids.status(), Asked::List, t.base);
            for (const std::string& id : *ids)
                out.answer << QString::fromStdString(id);
            out.answer.sort();
            break;
        }
        case Op::ListDirectory: {
            const files::FsResult<orva::store::DirListing> listed =
                orva::store::ListDirectory(fs, t.base);
            raise(listed.status(), Asked::List, t.base);
            for (const files::DirEntry& e : listed->entries)
                out.answer << QString::fromStdString(e.name);
            out.answer.sort();
            break;
        }
        case Op::FileFound: {
            const files::FsResult<bool> found = orva::store::FileFound(fs, t.itemFile());
            raise(found.status(), Asked::Read, t.itemFile());
            out.answer << (*found ? "found" : "not found");
            break;
        }
        }
    });
    return out;
}

bool isReplacement(Op op) {
    return op == Op::WriteReplace || op == Op::ReplaceNewFile || op == Op::WriteTitle;
}

bool isKept(Op op) {
    return op == Op::KeepAside || op == Op::KeepAsideNoLinks || op == Op::KeepAsideMoved;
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
    case Op::WriteTitle:
        return {"write", "fsync", "rename"};
    case Op::ForceDirectories:
        return {"mkdir"};
    case Op::RecursiveDelete:
        return {"rmdir", "getdents"};
    case Op::SubdirectoryList:
    case Op::ListDirectory:
        // A listing that fails is reported, at its open or part-way: never an empty directory.
        return {"open", "getdents"};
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
    const QString dosText = QString::fromStdString(
        IoErrorText(files::DosCode(files::FsError{files::FsOp::MkDir, {}, err})));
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
        // A new name is looked for in another case first: the listing's failure.
        allowed << "ListError: Cannot list " + path(t.item()) + ": " + dosText;
        break;
    case Op::WriteTitle:
        allowed << "FileCreateError: Cannot create file " + path(t.title());
        if (err == ENOSPC) allowed << "InOutError: Disk full";
        break;
    case Op::ForceDirectories:
    case Op::RecursiveDelete:
        // Also what the step after the failed one meets: a directory taken for missing is in
        // the way of its own making, one not emptied cannot be removed; and the listing of a
        // directory emptied, as the directory's.
        allowed << "InOutError: " + dosText << "InOutError: File access denied";
        for (const std::string& dir : {t.group(), t.item(), t.base, t.base + "/N.GRP"})
            allowed << "ListError: Cannot list " + path(dir) + ": " + dosText;
        break;
    case Op::SubdirectoryList:
    case Op::ListDirectory:
        allowed << "ListError: Cannot list " + path(t.base) + ": " + dosText;
        break;
    default:
        if (isKept(o)) allowed << "FileCreateError: Cannot create file " + path(t.itemFile());
        if (isKept(o) && err == ENOSPC) allowed << "InOutError: Disk full";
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
    case Op::ListDirectory:
        // Whole, or a failure: never part of a listing taken for all of it.
        if (!failed) QCOMPARE(got.answer, cleanAnswer);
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
    case Op::WriteTitle:
        if (!failed)
            QCOMPARE(content(t.title()).left(4), QByteArray("\x03New"));
        else if (call < commitCall)
            QCOMPARE(content(t.title()), kOld);
        break;
    case Op::ForceDirectories:
        if (!failed) QVERIFY(QFileInfo(path(t.newDirs())).isDir());
        break;
    case Op::RecursiveDelete:
        if (!failed) QVERIFY(!exists(t.group()));
        break;
    default:
        if (isKept(o)) {
            // Kept whole, or nothing kept: the old file is in its place or aside, never lost.
            const bool inPlace = content(t.itemFile()) == kOld;
            if (!failed) QCOMPARE(content(t.kept()), kOld);
            QVERIFY(inPlace || content(t.kept()) == kOld);
        }
        break;
    }
    if (o != Op::RecursiveDelete) {
        QCOMPARE(content(t.groupFile()), QByteArray("\x05Group", 6));
        if (o != Op::WriteReplace && !isKept(o)) QCOMPARE(content(t.itemFile()), kOld);
    }
    QCOMPARE(content(t.sibling()), QByteArray("sibling"));

    // Nothing left behind: no file written aside outlives the operation, except what a keep
    // aside made (the old file, whole), and a temporary whose own removal is what failed.
    if (o != Op::RecursiveDelete) {
        const QList<QByteArray> temps = hiddenTemps(t.base);
        const bool itsRemoval = kind == "unlink";
        if (isKept(o)) {
            for (const QByteArray& temp : temps)
                QCOMPARE(temp, kOld);
        } else if (!itsRemoval) {
            QCOMPARE(temps, QList<QByteArray>{});
        }
    }
}

QTEST_MAIN(TestStoreFaults)
#include "test_store_faults.moc"

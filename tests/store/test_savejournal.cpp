// The journaled item save, in process: stopped at each of its calls (every call from there on
// failing, as a killed editor makes no more), read there by a launcher, and then recovered as the
// next editor's start does; two saves of one item, one held at each of its calls in turn; a group
// gone since it was listed; a stale lock. Whatever happens, each item is the old one or the new
// one, each file whole, and no hidden file is left in the store.
#include "platform/base/errors.h"
#include "store/menu.h"
#include "store/menufiles.h"
#include "store/save/journal.h"
#include "tests/common/faultfs.h"
#include "tests/common/itemversions.h"
#include "tests/common/testfiles.h"
#include "tests/common/testfs.h"
#include "tests/store/stepfs.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>
#include <unistd.h>

namespace files = orva::files;
namespace store = orva::store;
namespace journal = orva::store::save;
using orva::test::FaultFs;
using orva::test::StepFs;

namespace {

const QByteArray kOldRecord(1549, 'o');
const QByteArray kNewRecord(1549, 'n');
const QByteArray kOldGlyph = QByteArray("BM old glyph ") + QByteArray(300, 'g');
const QByteArray kNewGlyph = QByteArray("BM new glyph ") + QByteArray(500, 'G');
const QByteArray kOtherRecord(1549, 'b');
const QByteArray kOtherGlyph = QByteArray("BM other glyph ") + QByteArray(400, 'B');

// A save's variant: the item there before or not; a share without hard links, where the old
// glyph is kept as a copy; one where it cannot even be read, and is moved aside.
enum class Variant { Existing, New, NoLinks, Moved };

struct Store {
    std::string root; // ends in '/'
    std::string group() const { return root + "G.GRP"; }
    std::string item() const { return group() + "/I.ITM"; }
    std::string itemFile() const { return item() + "/ORVALIN.ITM"; }
    std::string glyph() const { return item() + "/ORVALIN.BMP"; }
    // The save's intent at the root: the item's lock.
    std::string lock() const { return root + ".ORVADEX-SAVE.G~2EGRP.I~2EITM"; }

    Store(const QString& base, bool withItem) : root(base.toStdString() + "/") {
        QDir().mkpath(QString::fromStdString(group()));
        QDir().mkpath(base + "/OTHER.GRP");
        orva::test::writeFile(group() + "/ORVALIN.GRP", QByteArray("\x05Group", 6));
        orva::test::writeFile(root + "OTHER.GRP/ORVALIN.GRP", QByteArray("\x05Other", 6));
        if (withItem) {
            QDir().mkpath(QString::fromStdString(item()));
            orva::test::writeFile(itemFile(), kOldRecord);
            orva::test::writeFile(glyph(), kOldGlyph);
        }
    }
};

QByteArray content(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every hidden file anywhere in the store.
QStringList hiddenFiles(const std::string& root) {
    QStringList found;
    QDirIterator it(QString::fromStdString(root), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().startsWith('.')) found << it.filePath();
    }
    return found;
}

// A saver that has ended: this host, this process id, but a start no process of it had.
journal::Saver endedSaver() {
    journal::Saver s = journal::Saver::Self(files::PosixFileSystem());
    s.started = 1;
    return s;
}

// How a save is asked for: who saves, and how long it waits for the item's lock.
struct SaveOptions {
    journal::Saver saver = journal::Saver::Self(files::PosixFileSystem());
    std::chrono::milliseconds lockWait{3000};
};

void setUpVariant(Variant v, FaultFs& fs) {
    if (v == Variant::NoLinks || v == Variant::Moved) fs.Fail(files::FsOp::Link, "", EPERM);
    if (v == Variant::Moved) fs.Fail(files::FsOp::Open, "/ORVALIN.BMP", EACCES);
}

const char* variantName(Variant v) {
    switch (v) {
    case Variant::Existing:
        return "existing item";
    case Variant::New:
        return "new item";
    case Variant::NoLinks:
        return "existing item, no hard links";
    case Variant::Moved:
        return "existing item, no links, old glyph unreadable";
    }
    return "?";
}

// What a save did: the error's text ("" for none), and whether it said the item is in place.
struct Outcome {
    QString error;
    bool inPlace = false;
    bool busy = false;
    bool written = false; // it answered that the item was written
};

Outcome save(files::FileSystem& fs, const Store& s, const SaveOptions& options,
             const QByteArray& record = kNewRecord, const QByteArray& glyph = kNewGlyph) {
    journal::ItemSave request;
    request.root = s.root;
    request.group = "G.GRP";
    request.item = "I.ITM";
    request.names = store::ItemFileNames();
    request.record = {record.data(), std::size_t(record.size())};
    request.glyph = {glyph.data(), std::size_t(glyph.size())};
    request.saver = options.saver;
    request.lockWait = options.lockWait;
    const journal::SaveResult r = journal::SaveItem(fs, request);
    Outcome out;
    out.inPlace = r.inPlace;
    // What the user is told, as the menu tells it.
    using Stop = journal::SaveResult::Stop;
    switch (r.stop) {
    case Stop::None:
        out.written = true;
        break;
    case Stop::NoDirectory:
        break;
    case Stop::GroupGone:
        out.error = QString::fromStdString("Cannot open file " + s.group() + "/ORVALIN.GRP");
        break;
    case Stop::Busy:
        out.busy = true;
        out.error = QStringLiteral("Another Orvadex is saving the program I");
        break;
    case Stop::MakeDirectory:
        out.error = QString::fromStdString(
            store::FailureOf(r.error, store::Asked::Directory, r.itemDir).Text());
        break;
    case Stop::Write:
        out.error =
            QString::fromStdString(store::FailureOf(r.error, store::Asked::Write, r.file).Text());
        break;
    }
    return out;
}

// What a launcher shows of the item, reading the store as it is.
QString launcherShows(const Store& s) {
    const store::Menu menu(s.root, files::PosixFileSystem());
    return orva::test::ItemVersions{kOldRecord, kOldGlyph, kNewRecord, kNewGlyph}.shownBy(
        menu.ReadPage(s.group(), store::kShownItems));
}

// The next editor's start on the store: its one listing of the root, and what it leaves.
int nextStart(files::FileSystem& fs, const Store& s) {
    store::Menu menu(s.root, fs);
    const store::EditorStart start = menu.StartEditor([](std::string_view) {});
    return start.listFailure ? -1 : start.savesLeft;
}

} // namespace

class TestSaveJournal : public QObject {
    Q_OBJECT
private:
    QTemporaryDir tmp, layerSource;
    // The FUSE file layer, for the saves stopped there: what the kernel's client and a file
    // server in between make of the same calls. Null where it cannot be mounted.
    std::unique_ptr<orva::test::TestFs> layer;
    int runs = 0;
    // The number of a clean save's call that turns its intent to "commit".
    int commitCall() {
        int commit = 0;
        const Store s(freshBase(), true);
        StepFs fs(files::PosixFileSystem());
        fs.before = [&commit](int n, files::FsOp op, const std::string& path) {
            // The commit: the marker made in the group directory.
            if (op == files::FsOp::MakeFile && path.find("/.ORVADEX-NEW.") != std::string::npos)
                commit = n;
        };
        return save(fs, s, {}).error.isEmpty() ? commit : 0;
    }
    QString freshBase(bool onLayer = false) {
        const QString name = "/run" + QString::number(++runs);
        return onLayer ? layer->mountPoint() + name : tmp.path() + name;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        if (!orva::test::TestFs::unavailableReason().isEmpty() || !layerSource.isValid()) return;
        layer = std::make_unique<orva::test::TestFs>(layerSource.path());
        if (!layer->isMounted()) layer.reset();
    }
    void cleanupTestCase() { layer.reset(); }
    void cleanSave_data();
    void cleanSave();
    void stoppedAtEachCall_data();
    void stoppedAtEachCall();
    void twoSavesOfOneItem_data();
    void twoSavesOfOneItem();
    void groupGone_data();
    void groupGone();
    void heldLock_data();
    void heldLock();
    void runningSaveLeftAlone();
    void takeOverSettlesTheEndedSave_data();
    void takeOverSettlesTheEndedSave();
};

void TestSaveJournal::cleanSave_data() {
    QTest::addColumn<int>("variant");
    for (Variant v : {Variant::Existing, Variant::New, Variant::NoLinks, Variant::Moved})
        QTest::addRow("%s", variantName(v)) << static_cast<int>(v);
}

void TestSaveJournal::cleanSave() {
    QFETCH(int, variant);
    const Variant v = static_cast<Variant>(variant);
    const Store s(freshBase(), v != Variant::New);
    FaultFs fs;
    setUpVariant(v, fs);
    const Outcome out = save(fs, s, {});
    QCOMPARE(out.error, QString());
    QVERIFY(out.inPlace);
    QCOMPARE(content(s.itemFile()), kNewRecord);
    QCOMPARE(content(s.glyph()), kNewGlyph);
    QCOMPARE(hiddenFiles(s.root), QStringList());
}

void TestSaveJournal::stoppedAtEachCall_data() {
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("stop");
    QTest::addColumn<bool>("onLayer");
    for (bool onLayer : {false, true})
        for (Variant v : {Variant::Existing, Variant::New, Variant::NoLinks, Variant::Moved}) {
            if (onLayer && !layer) {
                qWarning("the FUSE file layer cannot be mounted here: %s",
                         qPrintable(orva::test::TestFs::unavailableReason()));
                break;
            }
            const Store s(freshBase(onLayer), v != Variant::New);
            FaultFs faults;
            setUpVariant(v, faults);
            StepFs fs(faults);
            std::vector<std::string> calls;
            fs.before = [&calls](int, files::FsOp op, const std::string& path) {
                calls.push_back(std::string(files::FsOpName(op)) + " " + path);
            };
            SaveOptions options;
            options.saver = endedSaver();
            QCOMPARE(save(fs, s, options).error, QString());
            for (std::size_t k = 0; k < calls.size(); ++k) {
                std::string where = calls[k];
                if (const auto at = where.find(s.root); at != std::string::npos)
                    where.erase(at, s.root.size());
                QTest::addRow("%s%s, stopped at call %zu (%s)", onLayer ? "file layer, " : "",
                              variantName(v), k + 1, where.c_str())
                    << static_cast<int>(v) << static_cast<int>(k + 1) << onLayer;
            }
        }
}

void TestSaveJournal::stoppedAtEachCall() {
    QFETCH(int, variant);
    QFETCH(int, stop);
    QFETCH(bool, onLayer);
    const Variant v = static_cast<Variant>(variant);
    const bool existed = v != Variant::New;
    const Store s(freshBase(onLayer), existed);
    Outcome out;
    {
        FaultFs faults;
        setUpVariant(v, faults);
        StepFs fs(faults);
        fs.FailFrom(stop);
        SaveOptions options;
        options.saver = endedSaver();
        out = save(fs, s, options);
    }
    // The user never reads the name of a hidden file.
    QVERIFY2(!out.error.contains("/."), qPrintable(out.error));

    // A launcher before any editor starts again shows the item whole, as it will be once the
    // next start has finished or undone the save; it changes nothing.
    const auto stoppedThere = orva::test::entriesBelow(QString::fromStdString(s.root));
    const QString shown = launcherShows(s);
    QCOMPARE(orva::test::entriesBelow(QString::fromStdString(s.root)), stoppedThere);

    // The next editor's start, on the store as the save left it: the root listed once, and no
    // group listed but the one whose save stopped.
    FaultFs next;
    QCOMPARE(nextStart(next, s), 0);
    int rootListings = 0;
    for (const std::string& call : next.Log()) {
        if (call == "open " + s.root) ++rootListings;
        if (call.starts_with("getdents "))
            QVERIFY2(call.find("OTHER.GRP") == std::string::npos, call.c_str());
    }
    QCOMPARE(rootListings, 1);

    const QByteArray record = content(s.itemFile()), glyph = content(s.glyph());
    const bool isNew = record == kNewRecord && glyph == kNewGlyph;
    const bool isOld = existed ? record == kOldRecord && glyph == kOldGlyph
                               : record == "<missing>" && glyph == "<missing>";
    QVERIFY2(isNew || isOld, qPrintable("record " + record.left(8) + ", glyph " + glyph.left(14)));
    QCOMPARE(shown, isNew ? QStringLiteral("new") : existed ? QStringLiteral("old") : "none");
    // A save reported done, or said to be in place, stays done.
    if (out.written || out.inPlace) QVERIFY(isNew);
    if (out.error.isEmpty() && !out.written) QVERIFY(isOld);
    QCOMPARE(hiddenFiles(s.root), QStringList());
    QCOMPARE(content(s.root + "OTHER.GRP/ORVALIN.GRP"), QByteArray("\x05Other", 6));
}

void TestSaveJournal::twoSavesOfOneItem_data() {
    QTest::addColumn<int>("hold");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<bool>("locked"); // the first holds the lock at that call
    const Store s(freshBase(), true);
    StepFs fs(files::PosixFileSystem());
    int taken = 0, released = 0;
    fs.before = [&](int n, files::FsOp op, const std::string& path) {
        if (path != s.lock()) return;
        if (op == files::FsOp::Open && taken == 0) taken = n;
        if (op == files::FsOp::Unlink) released = n;
    };
    QCOMPARE(save(fs, s, {}).error, QString());
    QVERIFY(taken > 0 && released > taken);
    for (int k = 1; k <= fs.Calls(); ++k)
        for (int wait : {3000, 0})
            QTest::addRow("first held at call %d, second %s", k, wait ? "waits" : "does not wait")
                << k << wait << (k > taken && k <= released);
}

void TestSaveJournal::twoSavesOfOneItem() {
    QFETCH(int, hold);
    QFETCH(int, waitMs);
    QFETCH(bool, locked);
    const Store s(freshBase(), true);
    Outcome second;
    std::atomic<bool> secondEnded{false};
    FaultFs secondFs;
    std::thread other;
    StepFs firstFs(files::PosixFileSystem());
    // The first save is held at one of its calls until the second has started and either ended
    // or met the lock the first holds.
    firstFs.before = [&](int n, files::FsOp, const std::string&) {
        if (n != hold) return;
        other = std::thread([&] {
            SaveOptions options;
            options.lockWait = std::chrono::milliseconds(waitMs);
            second = save(secondFs, s, options, kOtherRecord, kOtherGlyph);
            secondEnded = true;
        });
        for (;;) {
            if (secondEnded) break;
            int lockOpens = 0;
            for (const std::string& call : secondFs.Log())
                if (call == "open " + s.lock()) ++lockOpens;
            // Its exclusive create refused, it has read who holds the lock.
            if (lockOpens >= 2) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    const Outcome first = save(firstFs, s, {});
    QVERIFY(other.joinable());
    other.join();

    for (const Outcome* o : {&first, static_cast<const Outcome*>(&second)})
        QVERIFY2(o->error.isEmpty() || o->busy, qPrintable(o->error));
    if (second.busy) QCOMPARE(second.error, QString("Another Orvadex is saving the program I"));
    QVERIFY(first.error.isEmpty() || second.error.isEmpty());
    // Met while the first held the lock, the second waited its turn and came last, or was told.
    if (locked) QCOMPARE(second.busy, waitMs == 0);
    if (locked && waitMs > 0) QCOMPARE(content(s.itemFile()), kOtherRecord);
    // One of the saves that went through is the item, whole: the two never mix.
    const QByteArray record = content(s.itemFile()), glyph = content(s.glyph());
    const bool firstWon = first.error.isEmpty() && record == kNewRecord && glyph == kNewGlyph;
    const bool secondWon = second.error.isEmpty() && record == kOtherRecord && glyph == kOtherGlyph;
    QVERIFY2(firstWon || secondWon,
             qPrintable("record " + record.left(4) + ", glyph " + glyph.left(10)));
    QCOMPARE(hiddenFiles(s.root), QStringList());
}

void TestSaveJournal::groupGone_data() {
    QTest::addColumn<QString>("when");
    QTest::newRow("before the save") << "before";
    QTest::newRow("just before its item directory is made") << "mkdir";
    QTest::newRow("just before the lock is taken") << "lock";
}

void TestSaveJournal::groupGone() {
    QFETCH(QString, when);
    const Store s(freshBase(), false);
    const QString group = QString::fromStdString(s.group());
    if (when == "before") QVERIFY(QDir(group).removeRecursively());
    StepFs fs(files::PosixFileSystem());
    fs.before = [&](int, files::FsOp op, const std::string& path) {
        if ((when == "mkdir" && op == files::FsOp::MkDir) ||
            (when == "lock" && op == files::FsOp::Open && path == s.lock()))
            QDir(group).removeRecursively();
    };
    const Outcome out = save(fs, s, {});
    QCOMPARE(out.error, QString::fromStdString("Cannot open file " + s.group() + "/ORVALIN.GRP"));
    QVERIFY(!out.inPlace);
    QVERIFY(!QFileInfo::exists(group));
    QCOMPARE(hiddenFiles(s.root), QStringList());
}

void TestSaveJournal::heldLock_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("ended"); // the holder's process has ended (on this host)
    QTest::addColumn<int>("age");    // seconds since the lock was taken
    QTest::addColumn<bool>("takenOver");
    QTest::newRow("another host's, 31 s old") << "elsewhere" << false << 31 << true;
    QTest::newRow("another host's, an hour old") << "elsewhere" << false << 3600 << true;
    QTest::newRow("another host's, fresh") << "elsewhere" << false << 2 << false;
    QTest::newRow("this host's, its editor ended") << "" << true << 0 << true;
    QTest::newRow("this host's, its editor running") << "" << false << 0 << false;
    QTest::newRow("torn, fresh") << "torn" << false << 0 << false;
}

void TestSaveJournal::heldLock() {
    QFETCH(QString, host);
    QFETCH(bool, ended);
    QFETCH(int, age);
    QFETCH(bool, takenOver);
    const Store s(freshBase(), true);
    const journal::Saver self = journal::Saver::Self(files::PosixFileSystem());
    QByteArray lock = "ORVADEX SAVE 2\n";
    lock += (host.isEmpty() ? QString::fromStdString(self.host) : host).toUtf8() + ' ' +
            QByteArray::number(static_cast<qlonglong>(self.pid)) + ' ' +
            QByteArray::number(ended ? 1ULL : self.started) + ' ' +
            QByteArray::number(static_cast<qlonglong>(journal::NowSeconds() - age)) + " 1\n";
    if (host == "torn") lock = "ORVADEX SA";
    QVERIFY(orva::test::writeFile(s.lock(), lock));
    SaveOptions options;
    options.lockWait = std::chrono::milliseconds(0);
    FaultFs fs;
    const Outcome out = save(fs, s, options);
    if (takenOver) {
        QCOMPARE(out.error, QString());
        QCOMPARE(content(s.itemFile()), kNewRecord);
        QCOMPARE(content(s.glyph()), kNewGlyph);
        QCOMPARE(hiddenFiles(s.root), QStringList());
    } else {
        QCOMPARE(out.error, QString("Another Orvadex is saving the program I"));
        QCOMPARE(content(s.itemFile()), kOldRecord);
        QCOMPARE(content(s.glyph()), kOldGlyph);
        // Only the other's lock stays.
        QCOMPARE(hiddenFiles(s.root), QStringList(QString::fromStdString(s.lock())));
    }
}

void TestSaveJournal::runningSaveLeftAlone() {
    // A save of this very process, stopped after its commit: to a start elsewhere on this host
    // it is a save still running, and is left as it is.
    const int commit = commitCall();
    QVERIFY(commit > 0);
    const Store s(freshBase(), true);
    StepFs stopped(files::PosixFileSystem());
    stopped.FailFrom(commit + 3);
    QVERIFY(!save(stopped, s, {}).error.isEmpty());
    const QStringList left = hiddenFiles(s.root);
    FaultFs next;
    QCOMPARE(nextStart(next, s), 1);
    QCOMPARE(hiddenFiles(s.root), left);
}

void TestSaveJournal::takeOverSettlesTheEndedSave_data() {
    QTest::addColumn<int>("after"); // calls after its commit that the ended save made
    for (int after = 0; after <= 8; ++after)
        QTest::addRow("ended %d calls after its commit", after) << after;
}

void TestSaveJournal::takeOverSettlesTheEndedSave() {
    // An editor of this host died with the item's lock held, its save half-way: the next save
    // of the item takes the lock over only once that save is finished or undone, and then wins.
    QFETCH(int, after);
    const int commit = commitCall();
    QVERIFY(commit > 0);
    const Store s(freshBase(), true);
    {
        StepFs ended(files::PosixFileSystem());
        ended.FailFrom(commit + after);
        SaveOptions options;
        options.saver = endedSaver();
        (void)save(ended, s, options);
    }
    FaultFs fs;
    SaveOptions options;
    options.lockWait = std::chrono::milliseconds(0);
    const Outcome out = save(fs, s, options, kOtherRecord, kOtherGlyph);
    QCOMPARE(out.error, QString());
    QCOMPARE(content(s.itemFile()), kOtherRecord);
    QCOMPARE(content(s.glyph()), kOtherGlyph);
    QCOMPARE(hiddenFiles(s.root), QStringList());
}

QTEST_GUILESS_MAIN(TestSaveJournal)
#include "test_savejournal.moc"

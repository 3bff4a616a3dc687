// Saves that hold on real file servers: Samba through smbnetfs and OpenSSH through sshfs, each
// started on 127.0.0.1 with two clients. The real orvadex on the first client makes, edits
// and deletes; the server's own directory and the second client see it all. The real orvalin
// reads a store copied from Windows in lower case. Ten saves of one item land while four
// readers on the second client read it, each read whole. A save stopped at each of its calls
// on Samba is shown whole by a launcher on the second client before any editor starts again.
// And the fixture's own means for the tests of a server that stops answering: a stopped server
// holds the clients' reads until it goes on, a killed one fails them, and the requests it serves
// are counted by kind.
#include "platform/base/errors.h"
#include "store/menu.h"
#include "store/menufiles.h"
#include "store/paths.h"
#include "store/records.h"
#include "store/save/journal.h"
#include "tests/common/editordriver.h"
#include "tests/common/faultfs.h"
#include "tests/common/itemversions.h"
#include "tests/common/servers.h"
#include "tests/common/storeglyph.h"
#include "tests/common/xsession.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <thread>
#include <unistd.h>

using namespace orva::test;

namespace {

// The hidden files a save writes aside or keeps (".NAME.digits.tmp"), anywhere below dir.
QStringList hiddenLeftovers(const QString& dir) {
    QStringList found;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().startsWith(QLatin1Char('.')) &&
            it.fileName().endsWith(QLatin1String(".tmp")))
            found << path;
    }
    return found;
}

bool copyProgram(const QString& name, const QString& toDir) {
    const QString to = toDir + QLatin1Char('/') + name;
    if (!QFile::copy(qEnvironmentVariable("ORVA_BIN_DIR") + QLatin1Char('/') + name, to))
        return false;
    // Over SMB the mode is the archive attribute's, which Samba gives every new file.
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The mode, not access(2): smbnetfs grants any access that it is asked about.
    return QFileInfo(to).permissions().testFlag(QFile::ExeOwner);
}

int countColour(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++n;
    return n;
}

// A program of the first client on the display, with a configuration home of its own; ended
// by its process id at the end of the test where it still runs.
struct SessionProgram {
    QTemporaryDir config;
    QProcess process;
    SessionProgram(const XSession& x, const QString& program) {
        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, {});
    }
    ~SessionProgram() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    SessionProgram(const SessionProgram&) = delete;
    SessionProgram& operator=(const SessionProgram&) = delete;
};

// A glyph file's bytes for save n: a 32 x 32 picture of its own colour.
QByteArray glyphBytes(int n) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    testGlyph(qRgb(20 * n, 255 - 20 * n, 7 * n)).save(&buffer, "BMP");
    return data;
}

// A read of a whole file, on a thread of its own as a program's would be: its bytes, or the
// errno's name where it fails.
std::future<QByteArray> readAside(const QString& path) {
    return std::async(std::launch::async, [path] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QByteArray bytes;
        ssize_t n = fd < 0 ? -1 : 0;
        char buf[4096];
        while (fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0)
            bytes.append(buf, n);
        const int err = errno;
        if (fd >= 0) ::close(fd);
        return n < 0 ? QByteArray("error: ") + strerrorname_np(err) : bytes;
    });
}

bool returned(std::future<QByteArray>& f, int ms) {
    return f.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

} // namespace

class TestServers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void editorOnServer_data();
    void editorOnServer();
    void launcherReadsLowerCaseStore_data();
    void launcherReadsLowerCaseStore();
    void installedOnSamba();
    void savesUnderReaders_data();
    void savesUnderReaders();
    void stoppedServerHoldsReads_data();
    void stoppedServerHoldsReads();
    void killedServerFailsReads_data();
    void killedServerFailsReads();
    void requestsCountedByKind_data();
    void requestsCountedByKind();
    void stoppedSavesReadWhole();
};

static void serverRows() {
    QTest::addColumn<ServerKind>("kind");
    QTest::newRow("Samba, smbnetfs") << ServerKind::Smb;
    QTest::newRow("OpenSSH, sshfs") << ServerKind::Ssh;
}

void TestServers::editorOnServer_data() {
    serverRows();
}

// Title, group, item with a picture, its edit and the delete of another, through the editor's
// window on the first client.
void TestServers::editorOnServer() {
    QFETCH(ServerKind, kind);
    FileServer server(kind);
    if (!server.skipReason.isEmpty()) QSKIP(qPrintable(server.skipReason));
    XSession x;
    if (!x.skipReason.isEmpty()) QSKIP(qPrintable(x.skipReason));

    const QString root = server.client(0);
    QVERIFY(copyProgram(QStringLiteral("orvadex"), root));
    QVERIFY(QFile::copy(qEnvironmentVariable("ORVA_BIN_DIR") + QStringLiteral("/ORVADEX.BMP"),
                        root + QStringLiteral("/ORVADEX.BMP")));
    const QString bitmap = root + QStringLiteral("/MARK.BMP");
    QVERIFY(testGlyph(qRgb(255, 0, 0)).save(bitmap, "BMP"));

    SessionProgram editor(x, root + QStringLiteral("/orvadex"));
    QVERIFY(editor.process.waitForStarted(10000));
    const EditorWindow ed(x, 300);
    QVERIFY2(!ed.window.isEmpty(), "the editor's window did not appear");
    QVERIFY(ed.top >= 0);

    // What the server holds, seen on the server and through the second client.
    auto onBoth = [&](const QString& rel) {
        return QStringList{server.exported() + QLatin1Char('/') + rel,
                           server.client(1) + QLatin1Char('/') + rel};
    };
    auto landed = [&](const QString& rel) {
        for (const QString& p : onBoth(rel))
            if (!QFileInfo::exists(p)) return false;
        return true;
    };

    ed.field(ed.at(140 + 98, 12 + 14), QStringLiteral("Served Menu")); // Title

    ed.newGroup(QStringLiteral("TOOLS"), QStringLiteral("Tools"));
    QTRY_VERIFY_WITH_TIMEOUT(landed(QStringLiteral("TOOLS.GRP/ORVALIN.GRP")), 10000);
    for (const QString& p : onBoth(QStringLiteral("TOOLS.GRP/ORVALIN.GRP")))
        QCOMPARE(counted(readFile(p)), QByteArray("Tools"));

    // An item with a picture chosen from a bitmap, and a second one without.
    auto addItem = [&](const QString& id, const QString& desc, bool picture) {
        ed.newItem(id, desc, QStringLiteral("true"));
        if (picture) {
            QVERIFY2(ed.chooseBitmap(bitmap), "the icon dialog did not appear");
            QTRY_VERIFY_WITH_TIMEOUT(x.windowsNamed(QStringLiteral("Select Icon")).isEmpty(),
                                     10000);
        }
        ed.saveItem();
    };
    addItem(QStringLiteral("MARK"), QStringLiteral("Leave a mark"), true);
    if (QTest::currentTestFailed()) return;
    QTRY_VERIFY_WITH_TIMEOUT(landed(QStringLiteral("TOOLS.GRP/MARK.ITM/ORVALIN.ITM")), 10000);
    for (const QString& p : onBoth(QStringLiteral("TOOLS.GRP/MARK.ITM/ORVALIN.BMP"))) {
        QImage glyph(p, "BMP");
        QCOMPARE(glyph.size(), QSize(32, 32));
        QCOMPARE(glyph.pixel(16, 16) & 0xFFFFFF, 0xFF0000u);
    }
    addItem(QStringLiteral("NOTE"), QStringLiteral("Take a note"), false);
    if (QTest::currentTestFailed()) return;
    QTRY_VERIFY_WITH_TIMEOUT(landed(QStringLiteral("TOOLS.GRP/NOTE.ITM/ORVALIN.ITM")), 10000);

    // The edit: MARK, the first in the list, with a new description.
    ed.click(ed.at(16 + 40, 92 + 8));    // TOOLS
    ed.click(ed.at(16 + 40, 252 + 8));   // MARK in ProgramList
    ed.click(ed.at(212 + 48, 320 + 12)); // EditProgram
    ed.field(ed.at(340 + 12 + 100, 224 + 92 + 14), QStringLiteral("Marked again"));
    ed.saveItem();
    auto described = [&](const QString& rel, std::string_view desc) {
        for (const QString& p : onBoth(rel)) {
            // The item file's record, read as a plain file.
            const QByteArray bytes = readFile(p);
            const orva::store::ItemRecord rec = orva::store::ParseItemRecord(
                {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                 static_cast<std::size_t>(bytes.size())});
            if (bytes.isEmpty() || rec.Description.text() != desc) return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(
        described(QStringLiteral("TOOLS.GRP/MARK.ITM/ORVALIN.ITM"), "Marked again"), 10000);
    for (const QString& p : onBoth(QStringLiteral("TOOLS.GRP/MARK.ITM/ORVALIN.BMP")))
        QCOMPARE(QImage(p, "BMP").pixel(16, 16) & 0xFFFFFF, 0xFF0000u);

    // The delete: NOTE, the second in the list, confirmed with the box's default button.
    const int rowHeight = QFontMetrics(QFont()).height();
    bool gone = false;
    for (int attempt = 0; attempt < 3 && !gone; ++attempt) {
        ed.click(ed.at(16 + 40, 92 + 8));                  // TOOLS
        ed.click(ed.at(16 + 40, 252 + 4 + rowHeight + 4)); // NOTE
        ed.click(ed.at(212 + 48, 288 + 12));               // DeleteProgram
        QDeadlineTimer deadline(10000);
        QString box;
        while (box.isEmpty() && !deadline.hasExpired()) {
            for (const QString& id : x.windowsNamed(QStringLiteral("Orvadex")))
                if (id != ed.window) box = id;
            QThread::msleep(100);
        }
        if (box.isEmpty()) continue;
        x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
        x.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QTest::qWait(500);
        for (int i = 0; i < 50 && !gone; ++i, QTest::qWait(100))
            gone = !QFileInfo::exists(server.exported() + QStringLiteral("/TOOLS.GRP/NOTE.ITM")) &&
                   !QFileInfo::exists(server.client(1) + QStringLiteral("/TOOLS.GRP/NOTE.ITM"));
    }
    QVERIFY2(gone, "the deleted item is still on the server");
    QVERIFY(landed(QStringLiteral("TOOLS.GRP/MARK.ITM/ORVALIN.ITM")));

    QVERIFY2(x.closeAndWait(ed.window, editor.process), "the editor did not end");
    QCOMPARE(editor.process.exitCode(), 0);
    for (const QString& p : onBoth(QStringLiteral("ORVALIN.CFG")))
        QTRY_COMPARE_WITH_TIMEOUT(counted(readFile(p)), QByteArray("Served Menu"), 10000);
    QCOMPARE(hiddenLeftovers(server.exported()), QStringList());
}

void TestServers::launcherReadsLowerCaseStore_data() {
    serverRows();
}

// A store as copied from Windows, every name in lower case, read whole by the launcher on the
// first client: the title, both tabs and every picture.
void TestServers::launcherReadsLowerCaseStore() {
    QFETCH(ServerKind, kind);
    FileServer server(kind);
    if (!server.skipReason.isEmpty()) QSKIP(qPrintable(server.skipReason));
    XSession x;
    if (!x.skipReason.isEmpty()) QSKIP(qPrintable(x.skipReason));

    const std::string exported = server.exported().toStdString() + "/";
    writeStr255File(exported + "orvalin.cfg", "Lower Case");
    struct Entry {
        const char* group;
        const char* item;
        QRgb colour;
    };
    const Entry entries[] = {{"tools", "i00", qRgb(255, 0, 0)},
                             {"tools", "i01", qRgb(0, 160, 0)},
                             {"work", "i00", qRgb(0, 0, 255)}};
    for (const char* group : {"tools", "work"}) {
        QVERIFY(QDir().mkpath(server.exported() + QLatin1Char('/') + group + ".grp"));
        writeStr255File(exported + group + ".grp/orvalin.grp", group);
    }
    for (const Entry& e : entries) {
        const std::string dir = exported + e.group + ".grp/" + e.item + ".itm";
        QVERIFY(QDir().mkpath(QString::fromStdString(dir)));
        writeItemFile(dir + "/orvalin.itm", {.description = e.item, .commandLine = "true"});
        QVERIFY(testGlyph(e.colour).save(QString::fromStdString(dir + "/orvalin.bmp"), "BMP"));
    }
    const QString root = server.client(0);
    QVERIFY(copyProgram(QStringLiteral("orvalin"), root));

    SessionProgram launcher(x, root + QStringLiteral("/orvalin"));
    QVERIFY(launcher.process.waitForStarted(10000));
    const QString window = x.findWindow(QStringLiteral("Lower Case"), 300);
    QVERIFY2(!window.isEmpty(), "the launcher's window with the store's title did not appear");
    QVERIFY2(x.windowsNamed(QStringLiteral("Orvalin")).isEmpty(), "an error box is shown");

    // Each tab, chosen by the keyboard, shows its pictures and no other's.
    const QList<QList<QRgb>> shown{{qRgb(255, 0, 0), qRgb(0, 160, 0)}, {qRgb(0, 0, 255)}};
    const QList<QRgb> all{qRgb(255, 0, 0), qRgb(0, 160, 0), qRgb(0, 0, 255)};
    for (int tab = 0; tab < 2; ++tab) {
        QImage shot;
        bool right = false;
        for (int attempt = 0; attempt < 30 && !right; ++attempt) {
            x.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
            x.xdotool({QStringLiteral("key"), QStringLiteral("alt+%1").arg(tab + 1)});
            QTest::qWait(300);
            shot = x.grab(window);
            right = !shot.isNull();
            for (QRgb c : all)
                right = right && (countColour(shot, c) >= 16 * 16 - 16) == shown[tab].contains(c);
        }
        QVERIFY2(right,
                 qPrintable(QStringLiteral("tab %1 does not show its pictures").arg(tab + 1)));
    }
    QVERIFY2(x.windowsNamed(QStringLiteral("Orvalin")).isEmpty(), "an error box is shown");
    QVERIFY2(x.closeAndWait(window, launcher.process), "the launcher did not end");
}

// The deployment command onto the Samba server's own disk: there the programs carry no archive
// attribute, and a client does not run them; installed with the share named, they run.
void TestServers::installedOnSamba() {
    FileServer server(ServerKind::Smb);
    if (!server.skipReason.isEmpty()) QSKIP(qPrintable(server.skipReason));
    const QString target = server.exported() + QStringLiteral("/menu");
    auto install = [&](bool naming) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVA_BUILD_DIR"), QStringLiteral(ORVA_BUILD_DIR));
        env.remove(QStringLiteral("DESTDIR"));
        if (naming) {
            env.insert(QStringLiteral("ORVA_SMB_SHARE"), FileServer::smbShare());
            env.insert(QStringLiteral("ORVA_SMB_DIR"), QStringLiteral("menu"));
            env.insert(QStringLiteral("ORVA_SMB_USER"), FileServer::smbUser());
            env.insert(QStringLiteral("PASSWD"), FileServer::smbPassword());
        }
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("bash"),
                {qEnvironmentVariable("ORVA_SOURCE_DIR") + QStringLiteral("/scripts/install.sh"),
                 target});
        if (!p.waitForFinished(280000)) {
            p.kill();
            p.waitForFinished();
        }
        const QString output = QString::fromLocal8Bit(p.readAll());
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(output));
    };
    const QString seen = server.client(1) + QStringLiteral("/menu/");
    // Whether the client runs the program: what it answers to --version.
    auto version = [&] {
        QProcess run;
        run.start(seen + QStringLiteral("orvalin"), {QStringLiteral("--version")});
        if (!run.waitForFinished(30000)) {
            run.kill();
            run.waitForFinished();
        }
        return run.readAllStandardOutput().trimmed();
    };
    install(false);
    if (QTest::currentTestFailed()) return;
    QVERIFY(QFileInfo::exists(seen + QStringLiteral("orvalin")));
    QCOMPARE(QFileInfo(seen + QStringLiteral("orvalin")).permissions() & QFile::ExeOwner,
             QFile::Permissions());
    QCOMPARE(version(), QByteArray());
    install(true);
    if (QTest::currentTestFailed()) return;
    for (const char* program : {"orvalin", "orvadex", "orva-link-workstation.sh"})
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo(seen + QLatin1String(program)).permissions() & QFile::ExeOwner, 5000);
    QCOMPARE(version(), QByteArray("Orvalin v1.00"));
}

void TestServers::savesUnderReaders_data() {
    serverRows();
}

// Ten saves of one item, done in process by the editor's own save (the glyph first, the old one
// kept aside, then the item file, as one transaction), on the first client, while four readers on
// the second client read the item file and the glyph in a loop. On SMB a reader's open file keeps
// another client from renaming over it or removing it: the save waits for the reader.
void TestServers::savesUnderReaders() {
    QFETCH(ServerKind, kind);
    FileServer server(kind);
    if (!server.skipReason.isEmpty()) QSKIP(qPrintable(server.skipReason));

    constexpr int kSaves = 10;
    QList<QByteArray> items, glyphs;
    for (int n = 0; n <= kSaves; ++n) {
        orva::store::ItemRecord rec =
            itemRecord({.description = "Save " + std::to_string(n), .commandLine = "true"});
        items << QByteArray(reinterpret_cast<const char*>(&rec), sizeof rec);
        glyphs << glyphBytes(n);
    }
    orva::store::Menu menu(server.client(0).toStdString() + "/", orva::files::PosixFileSystem());
    const auto saveItem = [&](int n) {
        orva::store::ItemRecord rec;
        std::memcpy(static_cast<void*>(&rec), items[n].constData(), sizeof rec);
        return menu.SaveItem("TOOLS", "NOTE", rec,
                             {glyphs[n].constData(), static_cast<std::size_t>(glyphs[n].size())},
                             {});
    };
    orva::store::Str255 tools;
    tools.assign("Tools");
    QVERIFY(menu.SaveGroup("TOOLS", tools, {}));
    QVERIFY(saveItem(0));

    const QString seen = server.client(1) + QStringLiteral("/TOOLS.GRP/NOTE.ITM/");
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, torn{0}, missing{0}, unopened{0};
    constexpr int kReaders = 4;
    std::vector<std::thread> readers;
    readers.reserve(kReaders);
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back([&] {
            while (!stop) {
                for (const auto& [name, versions] :
                     {std::pair{QStringLiteral("ORVALIN.ITM"), &items},
                      std::pair{QStringLiteral("ORVALIN.BMP"), &glyphs}}) {
                    const int fd =
                        ::open(QFile::encodeName(seen + name).constData(), O_RDONLY | O_CLOEXEC);
                    if (fd < 0) {
                        ++(errno == ENOENT ? missing : unopened);
                        continue;
                    }
                    QByteArray bytes;
                    char buf[4096];
                    ssize_t n = 0;
                    while ((n = ::read(fd, buf, sizeof buf)) > 0)
                        bytes.append(buf, n);
                    ::close(fd);
                    ++reads;
                    if (n < 0 || !versions->contains(bytes)) ++torn;
                }
                // A launcher reads an item and goes on to draw it: between them the readers
                // make a few hundred reads a second, and leave the file free now and then, as
                // launchers do (in a tight loop they could keep it open for good).
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    // The readers are at work before the first save.
    while (reads < 8)
        QThread::msleep(5);
    int landed = 0;
    QStringList failures;
    for (int n = 1; n <= kSaves; ++n) {
        try {
            if (saveItem(n)) ++landed;
        } catch (const orva::base::Error& e) {
            failures << QStringLiteral("save %1: %2").arg(n).arg(QString::fromLocal8Bit(e.what()));
        }
    }
    stop = true;
    for (auto& t : readers)
        t.join();
    qInfo("%s: %d of %d saves landed under 4 readers; %d reads, %d torn, %d found missing, "
          "%d not opened otherwise",
          qPrintable(server.name()), landed, kSaves, reads.load(), torn.load(), missing.load(),
          unopened.load());
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
    QCOMPARE(landed, kSaves);
    QCOMPARE(torn.load(), 0);
    QCOMPARE(unopened.load(), 0);
    // smbnetfs (libsmbclient) replaces a file by removing it and then renaming the new one, so
    // a reader there can find it missing for a moment; the kernel's client and sshfs rename
    // over it in one step.
    if (kind == ServerKind::Ssh) QCOMPARE(missing.load(), 0);
    const QString onServer = server.exported() + QStringLiteral("/TOOLS.GRP/NOTE.ITM/");
    QCOMPARE(readFile(onServer + QStringLiteral("ORVALIN.ITM")), items[kSaves]);
    QCOMPARE(readFile(onServer + QStringLiteral("ORVALIN.BMP")), glyphs[kSaves]);
    QCOMPARE(hiddenLeftovers(server.exported()), QStringList());
}

void TestServers::stoppedServerHoldsReads_data() {
    serverRows();
}

// While the server is stopped, a read through either client waits; once it goes on, the read
// is served whole.
void TestServers::stoppedServerHoldsReads() {
    QFETCH(ServerKind, kind);
    std::vector<std::future<QByteArray>> reads; // ends after the server, which goes on first
    FileServer server(kind);
    if (!server.skipReason.isEmpty()) QSKIP(qPrintable(server.skipReason));
    // Names no client has seen, so that nothing is answered from a client's cache.
    for (int n = 0; n < 2; ++n)
        QVERIFY(writeFile(server.exported() + QStringLiteral("/HELD%1").arg(n),
                          QByteArray("held ") + char('0' + n)));
    QVERIFY2(server.stop(), "the server's processes did not all stop");
    reads.reserve(2);
    for (int n = 0; n < 2; ++n)
        reads.push_back(readAside(server.client(n) + QStringLiteral("/HELD%1").arg(n)));
    QTest::qWait(500);
    for (int n = 0; n < 2; ++n)
        QVERIFY2(!returned(reads[size_t(n)], 0),
                 qPrintable(QStringLiteral("client %1 read while the server was stopped").arg(n)));
    QVERIFY(server.resume());
    for (int n = 0; n < 2; ++n) {
        QVERIFY2(returned(reads[size_t(n)], 15000), "the read did not end once the server went on");
        QCOMPARE(reads[size_t(n)].get(), QByteArray("held ") + char('0' + n));
    }
}

void TestServers::killedServerFailsReads_data() {
    serverRows();
}

// A killed server answers nothing more: a read through either client fails soon, never waits.
void TestServers::killedServerFailsReads() {
    QFETCH(ServerKind, kind);
    std::vector<std::future<QByteArray>> reads;
    FileServer server(kind);
    if (!server.skipReason.isEmpty()) QSKIP(qPrintable(server.skipReason));
    for (int n = 0; n < 2; ++n)
        QVERIFY(writeFile(server.exported() + QStringLiteral("/GONE%1").arg(n), "gone"));
    server.kill();
    QElapsedTimer clock;
    clock.start();
    reads.reserve(2);
    for (int n = 0; n < 2; ++n)
        reads.push_back(readAside(server.client(n) + QStringLiteral("/GONE%1").arg(n)));
    for (int n = 0; n < 2; ++n) {
        QVERIFY2(returned(reads[size_t(n)], 10000), "a read waits on a killed server");
        const QByteArray result = reads[size_t(n)].get();
        qInfo("%s, client %d: %s after %lld ms", qPrintable(server.name()), n, result.constData(),
              clock.elapsed());
        QVERIFY2(result.startsWith("error: "), result.constData());
    }
}

void TestServers::requestsCountedByKind_data() {
    QTest::addColumn<ServerKind>("kind");
    QTest::addColumn<QStringList>("listingKinds");
    QTest::newRow("Samba, smbnetfs")
        << ServerKind::Smb
        << QStringList{QStringLiteral("CREATE"), QStringLiteral("QUERY_DIRECTORY"),
                       QStringLiteral("CLOSE")};
    QTest::newRow("OpenSSH, sshfs")
        << ServerKind::Ssh
        << QStringList{QStringLiteral("OPENDIR"), QStringLiteral("READDIR"),
                       QStringLiteral("CLOSE")};
}

// A plain listing through a client costs requests of the kinds a listing takes, counted from
// the server's log since the reset.
void TestServers::requestsCountedByKind() {
    QFETCH(ServerKind, kind);
    QFETCH(QStringList, listingKinds);
    FileServer server(kind);
    if (!server.skipReason.isEmpty()) QSKIP(qPrintable(server.skipReason));
    QVERIFY(QDir().mkpath(server.exported() + QStringLiteral("/LISTED")));
    for (const char* name : {"A", "B", "C"})
        QVERIFY(writeFile(server.exported() + QStringLiteral("/LISTED/") + QLatin1String(name)));
    server.resetRequests();
    QCOMPARE(QDir(server.client(1) + QStringLiteral("/LISTED")).entryList(QDir::Files),
             (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    // The directory's close comes after the listing has returned.
    for (const QString& k : listingKinds)
        QTRY_VERIFY2_WITH_TIMEOUT(
            server.requests().value(k) > 0,
            qPrintable(k + QStringLiteral(" not counted: ") + server.requests().toString()), 5000);
    qInfo("%s, a listing of 3 files: %s", qPrintable(server.name()),
          qPrintable(server.requests().toString()));
    server.resetRequests();
    QCOMPARE(server.requests().value(listingKinds.first()), 0);
}

// An item save stopped at each of its calls on Samba's first client, every call from there on
// failing, as an editor killed there (or a share lost) makes no more: a launcher on the second
// client, before any editor starts again, shows the item whole, old or new; the next editor's
// start on the first client then finishes or undoes the save, to what the launcher showed.
void TestServers::stoppedSavesReadWhole() {
    FileServer server(ServerKind::Smb);
    if (!server.skipReason.isEmpty()) QSKIP(qPrintable(server.skipReason));
    namespace files = orva::files;
    namespace store = orva::store;
    const QByteArray oldRecord(sizeof(store::ItemRecord), 'o');
    const QByteArray newRecord(sizeof(store::ItemRecord), 'n');
    const QByteArray oldGlyph = glyphBytes(1), newGlyph = glyphBytes(2);
    int runs = 0;
    // A store of its own for each run: the group G, with its item I there before or not.
    const auto freshStore = [&](bool existed) {
        QString dir = QStringLiteral("/run%1/").arg(++runs);
        const QString at = server.client(0) + dir;
        writeFileMakingDirs(at + QStringLiteral("G.GRP/ORVALIN.GRP"), QByteArray("\x05Group", 6));
        if (existed) {
            writeFileMakingDirs(at + QStringLiteral("G.GRP/I.ITM/ORVALIN.ITM"), oldRecord);
            writeFile(at + QStringLiteral("G.GRP/I.ITM/ORVALIN.BMP"), oldGlyph);
        }
        return dir;
    };
    // The save as the editor makes it, by an editor that has ended since.
    store::save::Saver ended = store::save::Saver::Self(files::PosixFileSystem());
    ended.started = 1;
    const auto saveThrough = [&](files::FileSystem& fs, const QString& dir) {
        store::save::ItemSave request;
        request.root = (server.client(0) + dir).toStdString();
        request.group = "G.GRP";
        request.item = "I.ITM";
        request.names = store::ItemFileNames();
        request.record = {newRecord.constData(), std::size_t(newRecord.size())};
        request.glyph = {newGlyph.constData(), std::size_t(newGlyph.size())};
        request.saver = ended;
        return store::save::SaveItem(fs, request).stop == store::save::SaveResult::Stop::None;
    };
    // What a launcher on the second client shows of the item.
    const orva::test::ItemVersions versions{oldRecord, oldGlyph, newRecord, newGlyph};
    const auto launcherShows = [&](const QString& dir) {
        const std::string root = (server.client(1) + dir).toStdString();
        const store::Menu menu(root, files::PosixFileSystem());
        return versions.shownBy(menu.ReadPage(root + "G.GRP", store::kShownItems));
    };
    for (const bool existed : {true, false}) {
        int calls = 0;
        {
            orva::test::FaultFs counting;
            QVERIFY(saveThrough(counting, freshStore(existed)));
            calls = counting.Calls();
        }
        QVERIFY(calls > 20);
        for (int stop = 1; stop <= calls; ++stop) {
            const QString dir = freshStore(existed);
            {
                orva::test::FaultFs fs;
                fs.FailFrom(stop);
                (void)saveThrough(fs, dir);
            }
            const QString shown = launcherShows(dir);
            store::Menu next((server.client(0) + dir).toStdString(), files::PosixFileSystem());
            const store::EditorStart start = next.StartEditor([](std::string_view) {});
            const QString where = QStringLiteral("%1 item, stopped at call %2 of %3")
                                      .arg(existed ? "existing" : "new")
                                      .arg(stop)
                                      .arg(calls);
            QVERIFY(!start.listFailure);
            QVERIFY2(start.savesLeft == 0, qPrintable(where));
            const QString settled = launcherShows(dir);
            QVERIFY2(settled == QLatin1String("new") ||
                         settled == QLatin1String(existed ? "old" : "none"),
                     qPrintable(where + ": " + settled));
            QVERIFY2(shown == settled, qPrintable(where + ": " + shown + ", then " + settled));
            QDirIterator hidden(server.exported() + dir, QDir::AllEntries | QDir::Hidden,
                                QDirIterator::Subdirectories);
            while (hidden.hasNext()) {
                hidden.next();
                QVERIFY2(!hidden.fileName().startsWith(QLatin1Char('.')) ||
                             hidden.fileName() == QLatin1String(".") ||
                             hidden.fileName() == QLatin1String(".."),
                         qPrintable(where + ": " + hidden.filePath()));
            }
        }
    }
}

QTEST_MAIN(TestServers)
#include "test_servers.moc"

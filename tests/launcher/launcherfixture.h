// Shared by the launcher's widget tests: a temporary store (written with storefixture.h), a
// temporary settings file, and fakes for the screens and the program start.
#pragma once

#include "launcher/mainform.h"
#include "platform/base/names.h"
#include "platform/desktop/dialogs.h"
#include "platform/desktop/registry.h"
#include "platform/icons/qt/bitmaps.h"
#include "store/menu.h"
#include "store/paths.h"
#include "store/records.h"
#include "store/storeops.h"
#include "tests/common/fakedialogs.h"
#include "tests/common/storeglyph.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QSettings>
#include <QStringList>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <vector>

namespace orvalin::test {

// The store fixtures (groups, items, glyphs, plain files) of the common test support.
using namespace orva::test;

struct FakeScreens : Screens {
    QList<QRect> screens{QRect(0, 0, 1024, 768)};
    QRect ScreenAt(QPoint p) const override {
        for (const QRect& s : screens)
            if (s.contains(p)) return s;
        return PrimaryScreen();
    }
    QRect PrimaryScreen() const override { return screens.front(); }
    // The work area of every screen, when a test gives one (a panel takes the rest).
    QRect workArea;
    QRect WorkAreaAt(QPoint p) const override { return workArea.isNull() ? ScreenAt(p) : workArea; }
    // A window manager's frame, when a test gives one: its extents as answered before the
    // first mapping (nothing: no answer) and as set once the window is framed.
    bool framed = false;
    std::optional<QMargins> extentsBeforeShow;
    QMargins extents;
    std::optional<QMargins> FrameExtentsBeforeShow(QWidget* w) const override {
        return framed ? extentsBeforeShow : Screens::FrameExtentsBeforeShow(w);
    }
    std::optional<QMargins> FrameExtents(QWidget* w) const override {
        return framed ? extents : Screens::FrameExtents(w);
    }
    // Device pixels per scaled one, on every screen (QT_SCALE_FACTOR); the screens above are
    // then their scaled geometries, each from its device top-left corner.
    qreal ratio = 1;
    QPoint ToDevicePixels(QPoint p) const override {
        return orva::desktop::ScaledToDevice(p, ScreenAt(p).topLeft(), ratio);
    }
    QPoint FromDevicePixels(QPoint p) const override {
        QRect on = PrimaryScreen();
        for (const QRect& s : screens)
            if (QRect(s.topLeft(), s.size() * ratio).contains(p)) on = s;
        return orva::desktop::DeviceToScaled(p, on.topLeft(), ratio);
    }
};

struct Start {
    std::string commandLine;
    int show = 0;
    std::string cwd;
    bool hourglass = false;
    std::string program; // the file found, where the starter searches
};

struct FakeStarter : ProgramStarter {
    QList<test::Start> starts;
    const QWidget* window = nullptr;
    // Whether the program is searched for as the real start does (through the file system it
    // is given): a search that finds nothing starts nothing.
    bool search = false;
    // Runs off the window's thread, as the real start does; starts are recorded once the gate
    // lets them through.
    int Start(orva::files::FileSystem& fs, const std::string& commandLine, int show,
              const orva::programs::StartGate& gate, pid_t* pid) override {
        std::string program = commandLine;
        if (search) {
            const std::vector<std::string> words = orva::programs::SplitCommandLine(commandLine);
            program = words.empty() ? std::string()
                                    : orva::programs::FindProgramIn(
                                          fs, gate.dir.empty() ? "." : gate.dir, words.front());
            if (program.empty()) return 2;
        }
        if (gate.mayStart && !gate.mayStart(program)) return orva::programs::kStartCancelled;
        char buf[4096] = {};
        std::string cwd = !gate.dir.empty() ? gate.dir : ::getcwd(buf, sizeof buf) ? buf : "";
        // The window's thread changes neither cursor while a press is under way.
        const QCursor* app = QGuiApplication::overrideCursor();
        bool hourglass = app && app->shape() == Qt::WaitCursor && window &&
                         window->cursor().shape() == Qt::WaitCursor;
        std::lock_guard lock(mutex);
        starts.append(test::Start{commandLine, show, cwd, hourglass, search ? program : ""});
        *pid = 0;
        return 33;
    }
    std::mutex mutex;
};

// A store, a settings file and the seams, and the form made on them.
struct Launcher {
    QTemporaryDir storeDir;
    QTemporaryDir configDir;
    std::string root;
    QString settingsFile;
    orva::test::FakeDialogs dialogs;
    std::unique_ptr<orva::desktop::SettingsRegistry> registry;
    FakeScreens screens;
    FakeStarter starter;
    int quits = 0;
    // The file system the window reads through: the POSIX one unless a test hands in its own.
    orva::files::FileSystem* fs = &orva::files::PosixFileSystem();
    std::unique_ptr<orva::store::Menu> menu;
    std::unique_ptr<TForm1> form;

    Launcher() {
        root = storeDir.path().toStdString() + "/";
        settingsFile = configDir.path() + QStringLiteral("/Orvalin/workstation.conf");
        registry = std::make_unique<orva::desktop::SettingsRegistry>(settingsFile);
    }
    // The last known menu's write ends before its directory goes.
    ~Launcher() {
        if (form) form->WaitCacheWritten(std::chrono::seconds(5));
    }

    TForm1& open() {
        if (form) form->WaitCacheWritten(std::chrono::seconds(5));
        form.reset();
        menu = std::make_unique<orva::store::Menu>(root, *fs);
        LauncherServices services{dialogs, *registry, screens, starter, [this] { ++quits; }};
        services.cacheDir = cacheDir();
        form = std::make_unique<TForm1>(*menu, *fs, services);
        starter.window = form.get();
        return *form;
    }

    // The user's cache of the last known menu: the test's own.
    std::string cacheDir() const { return configDir.path().toStdString() + "/cache/Orvalin"; }

    void setSetting(const QString& key, const QString& value) {
        QSettings s(settingsFile, QSettings::IniFormat);
        s.setValue(key, value);
    }
    QVariant setting(const QString& key) const {
        QSettings s(settingsFile, QSettings::IniFormat);
        return s.value(key);
    }
    bool hasSetting(const QString& key) const {
        QSettings s(settingsFile, QSettings::IniFormat);
        return s.contains(key);
    }

    // Clicks button n and waits until its press has ended (started, or its box shown).
    bool press(int n) {
        QTest::mouseClick(form->SpeedButton(n), Qt::LeftButton);
        return pressesEnded();
    }
    bool pressesEnded() {
        return QTest::qWaitFor([this] { return !form->PressPending(); }, 10000);
    }

    QStringList tabCaptions() const {
        QStringList out;
        for (int i = 0; i < form->TabSet1->count(); ++i)
            out << form->TabSet1->tabText(i);
        return out;
    }
    // Buttons 1 .. n shown (not hidden), the rest hidden: n; -1 when they are not in one run.
    int visibleButtons() const {
        int n = 0;
        while (n < kSlotCount && !form->SpeedButton(n + 1)->isHidden())
            ++n;
        for (int k = n + 1; k <= kSlotCount; ++k)
            if (!form->SpeedButton(k)->isHidden()) return -1;
        return n;
    }
};

// The item IDs of a group in the order of its page's buttons: the editor's order, the name
// rule's order of the IDs (the directory search's order is a hash's on Linux file systems).
inline QStringList buttonOrder(const std::string& group) {
    std::vector<std::string> ids =
        *orva::store::SubdirectoryList(orva::files::PosixFileSystem(), group + "/*.ITM");
    std::sort(ids.begin(), ids.end(), orva::base::StoreNameBefore);
    QStringList out;
    for (const std::string& id : ids)
        out << QString::fromStdString(id);
    return out;
}

// Stand-ins for programs the test looks for: empty scripts, so nothing depends on what this
// machine has installed.
inline void makePrograms(const QString& dir, const QStringList& names) {
    for (const QString& name : names) {
        QFile f(dir + "/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
}

} // namespace orvalin::test

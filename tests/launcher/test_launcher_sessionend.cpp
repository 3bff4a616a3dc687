// The place survives the session's end: a move is stored once the window has stood still for
// a moment (not at every step of a drag), the signals of a logout close the window as its own
// close does, and the window is offered to screen readers as a frame named by its title.
#include "tests/launcher/launcherfixture.h"

#include "launcher/aboutbox.h"
#include "launcher/sessionend.h"
#include "platform/desktop/screens.h"
#include "tests/common/storefixture.h"

#include <QAccessible>
#include <QTest>
#include <csignal>

using namespace orvalin;
using namespace orvalin::test;

namespace {

// The settings file, counting the values written to it.
struct CountingRegistry : orva::desktop::SettingsRegistry {
    using SettingsRegistry::SettingsRegistry;
    int writes = 0;
    long RegSetValue(const std::string& subKey, const std::string& text) override {
        ++writes;
        return SettingsRegistry::RegSetValue(subKey, text);
    }
};

// A launcher with one button, shown, its first placement's store behind it.
TForm1& shown(Launcher& l, CountingRegistry*& registry) {
    auto counting = std::make_unique<CountingRegistry>(l.settingsFile);
    registry = counting.get();
    l.registry = std::move(counting);
    makeItem(makeGroup(l.root, "G", "G"), "A", {"a", "x", "", 0});
    TForm1& f = l.open();
    f.show();
    if (!QTest::qWaitForWindowExposed(&f)) return f;
    f.PlaceTimer.setInterval(0);
    if (!QTest::qWaitFor([&f] { return !f.PlaceTimer.isActive(); })) return f;
    f.PlaceTimer.setInterval(kPlaceStoreDelayMs);
    registry->writes = 0;
    return f;
}

QPoint storedPlace(const Launcher& l) {
    return {l.setting(QStringLiteral("ORVALIN/LEFT")).toInt(),
            l.setting(QStringLiteral("ORVALIN/TOP")).toInt()};
}

} // namespace

class TestLauncherSessionEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { orva::desktop::SetApplicationTitle(QStringLiteral("Orvalin")); }
    void moveStoredAfterThePause();
    void startWhereStoredWritesNothing();
    void signalClosesAsTheCloseDoes_data();
    void signalClosesAsTheCloseDoes();
    void offeredAsAFrameNamedByItsTitle();
};

// Ten steps of a drag to 100,100: nothing is written while the window moves, and once it has
// stood still for the pause its place is written, once, as its close would write it.
void TestLauncherSessionEnd::moveStoredAfterThePause() {
    Launcher l;
    CountingRegistry* registry = nullptr;
    TForm1& f = shown(l, registry);
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const QPoint from = f.frameGeometry().topLeft(), to(100, 100);
    QVERIFY(from != to);
    for (int step = 1; step <= 10; ++step)
        f.move(from + (to - from) * step / 10);
    QCOMPARE(f.PlaceTimer.interval(), kPlaceStoreDelayMs);
    QVERIFY(f.PlaceTimer.isSingleShot());
    QVERIFY(f.PlaceTimer.isActive());
    QCOMPARE(registry->writes, 0);
    QVERIFY(storedPlace(l) != to);
    f.PlaceTimer.setInterval(0); // as if the pause had passed: the running timer fires at once
    QTRY_VERIFY(!f.PlaceTimer.isActive());
    QCOMPARE(registry->writes, 3); // top, left, style: one store for the whole drag
    QCOMPARE(orva::desktop::FrameTopLeft(&f, l.screens), to);
    QCOMPARE(storedPlace(l), to);
    QCOMPARE(l.setting(QStringLiteral("ORVALIN/STYLE")).toString(), QStringLiteral("3"));
    QCOMPARE(l.quits, 0); // the program goes on
}

// The start's own placement moves the window too: where it lands on the place the settings
// hold, the pause after it writes nothing; the close writes as ever.
void TestLauncherSessionEnd::startWhereStoredWritesNothing() {
    Launcher l;
    l.setSetting(QStringLiteral("ORVALIN/TOP"), QStringLiteral("120"));
    l.setSetting(QStringLiteral("ORVALIN/LEFT"), QStringLiteral("140"));
    l.setSetting(QStringLiteral("ORVALIN/STYLE"), QStringLiteral("3"));
    auto counting = std::make_unique<CountingRegistry>(l.settingsFile);
    CountingRegistry* registry = counting.get();
    l.registry = std::move(counting);
    makeItem(makeGroup(l.root, "G", "G"), "A", {"a", "x", "", 0});
    TForm1& f = l.open();
    f.PlaceTimer.setInterval(0);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(orva::desktop::FrameTopLeft(&f, l.screens), QPoint(140, 120));
    QTRY_VERIFY(!f.PlaceTimer.isActive());
    QTest::qWait(50);
    QCOMPARE(registry->writes, 0);
    f.close();
    QCOMPARE(registry->writes, 3);
}

void TestLauncherSessionEnd::signalClosesAsTheCloseDoes_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("ignoredAtStart");
    QTest::addColumn<bool>("aboutBoxShown");
    QTest::newRow("SIGTERM (a logout)") << SIGTERM << false << false;
    QTest::newRow("SIGHUP (the terminal closed)") << SIGHUP << false << false;
    QTest::newRow("SIGINT (Ctrl+C)") << SIGINT << false << false;
    QTest::newRow("SIGTERM while the About box shows") << SIGTERM << false << true;
    QTest::newRow("SIGHUP ignored at the start (nohup) stays so") << SIGHUP << true << false;
}

// The signal closes the window through its close handler: the place is stored and the program
// ends, as when the user closes it.
void TestLauncherSessionEnd::signalClosesAsTheCloseDoes() {
    QFETCH(int, signal);
    QFETCH(bool, ignoredAtStart);
    QFETCH(bool, aboutBoxShown);
    Launcher l;
    CountingRegistry* registry = nullptr;
    TForm1& f = shown(l, registry);
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    f.move(120, 140);
    const QPoint place = orva::desktop::FrameTopLeft(&f, l.screens);
    f.PlaceTimer.stop(); // what is stored, the close stores
    TForm2 about(&f, l.screens, QStringLiteral("/srv/orva/README.md"));
    f.setAboutBox(&about);
    if (aboutBoxShown) {
        f.AboutButtonClick();
        QVERIFY(!f.isVisible());
    }
    // The signal's handling as the test found it, put back however the test ends.
    struct sigaction atStart = {}, ignore = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(signal, ignoredAtStart ? &ignore : nullptr, &atStart);
    struct Restore {
        int signal;
        struct sigaction action;
        ~Restore() { ::sigaction(signal, &action, nullptr); }
    } restore{signal, atStart};
    const auto handler = [signal] {
        struct sigaction now = {};
        ::sigaction(signal, nullptr, &now);
        return now.sa_handler;
    };
    const auto before = ignoredAtStart ? SIG_IGN : atStart.sa_handler;
    {
        SessionEnd end([&f] { f.close(); }, [&f] { f.StorePlacement(); });
        QCOMPARE(handler() == SIG_IGN, ignoredAtStart);
        QCOMPARE(::raise(signal), 0);
        if (ignoredAtStart) {
            QTest::qWait(0);
            QCoreApplication::processEvents();
            QCOMPARE(l.quits, 0);
            QCOMPARE(registry->writes, 0);
        } else {
            QTRY_COMPARE(l.quits, 1);
            QCOMPARE(registry->writes, 3);
            QCOMPARE(storedPlace(l), place);
            // Closed once: a second signal acts as it would without the launcher's handler.
            QVERIFY(handler() == before);
        }
    }
    QVERIFY(handler() == before);
}

// A frame (Qt's Window role; AT-SPI's frame) named by the title it shows: "Orvalin v1.00" at
// the start, the menu title once the title timer has run, also while iconified.
void TestLauncherSessionEnd::offeredAsAFrameNamedByItsTitle() {
    Launcher l;
    const QByteArray text = "Menu [*] 1995";
    writeStr255File(orva::store::TitleFile(l.root), text.toStdString());
    makeItem(makeGroup(l.root, "G", "G"), "A", {"a", "x", "", 0});
    TForm1& f = l.open();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&f);
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Orvalin v1.00"));

    f.Timer1Timer();
    QCOMPARE(window->text(QAccessible::Name), QString::fromLatin1(text));

    f.showMinimized();
    QCOMPARE(window->text(QAccessible::Name), QString::fromLatin1(text));
}

QTEST_MAIN(TestLauncherSessionEnd)
#include "test_launcher_sessionend.moc"

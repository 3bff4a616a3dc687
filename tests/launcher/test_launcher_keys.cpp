// Orvalin with the keyboard alone and with a screen reader: Alt+1 .. Alt+0 choose a tab,
// 1 .. 0 press a button of the page, and every control has a name.
#include "tests/launcher/launcherfixture.h"

#include <QTabBar>
#include <QTest>
#include <QToolButton>

using namespace orvalin;
using namespace orvalin::test;

namespace {

// Groups G01 .. Gnn of `items` items each; each item starts a command line of its own.
void makeMenu(const std::string& root, int groups, int items) {
    for (int g = 1; g <= groups; ++g) {
        std::string id = QStringLiteral("G%1").arg(g, 2, 10, QLatin1Char('0')).toStdString();
        std::string dir = makeGroup(root, id, id);
        for (int k = 1; k <= items; ++k) {
            std::string item = QStringLiteral("I%1").arg(k, 2, 10, QLatin1Char('0')).toStdString();
            makeItem(dir, item, {item, QStringLiteral("%1-%2").arg(g).arg(k).toStdString(), "", 0});
        }
    }
}

// A tab's text as the tab strip draws it: "&&" shows one ampersand, a lone "&" marks the next
// letter as a shortcut and is not drawn.
QString drawnText(const QString& text) {
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

} // namespace

class TestLauncherKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { orva::desktop::SetApplicationTitle(QStringLiteral("Orvalin")); }
    void keys_data();
    void keys();
    void names();
    void ampersandsInCaptions_data();
    void ampersandsInCaptions();
};

void TestLauncherKeys::keys_data() {
    QTest::addColumn<int>("groups");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("tab");     // the selected tab afterwards
    QTest::addColumn<int>("pressed"); // the button whose program starts, 0 for none
    const int alt = Qt::AltModifier, none = Qt::NoModifier, keypad = Qt::KeypadModifier;
    QTest::newRow("Alt+3 chooses the third tab") << 10 << 2 << int(Qt::Key_3) << alt << 2 << 0;
    QTest::newRow("Alt+0 chooses the tenth tab") << 10 << 2 << int(Qt::Key_0) << alt << 9 << 0;
    QTest::newRow("Alt+5 with four tabs changes nothing")
        << 4 << 2 << int(Qt::Key_5) << alt << 0 << 0;
    QTest::newRow("1 presses the first button") << 2 << 10 << int(Qt::Key_1) << none << 0 << 1;
    QTest::newRow("0 presses the tenth button") << 2 << 10 << int(Qt::Key_0) << none << 0 << 10;
    QTest::newRow("keypad 7 presses the seventh") << 2 << 10 << int(Qt::Key_7) << keypad << 0 << 7;
    QTest::newRow("4 with three buttons starts nothing")
        << 2 << 3 << int(Qt::Key_4) << none << 0 << 0;
}

void TestLauncherKeys::keys() {
    QFETCH(int, groups);
    QFETCH(int, items);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, tab);
    QFETCH(int, pressed);
    Launcher l;
    makeMenu(l.root, groups, items);
    TForm1& f = l.open();
    f.show();
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QTest::keyClick(&f, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(l.pressesEnded());
    QCOMPARE(f.TabSet1->currentIndex(), tab);
    // The page is the chosen tab's.
    QVERIFY(std::string(f.Slot(1).CommandLine.text()).starts_with(std::to_string(tab + 1) + "-"));
    // Buttons stand in the order the directory search gives; the slot says which item it is.
    QStringList lines, expected;
    for (const Start& s : l.starter.starts)
        lines << QString::fromStdString(s.commandLine);
    if (pressed)
        expected << QString::fromStdString(std::string(f.Slot(pressed).CommandLine.text()));
    QCOMPARE(lines, expected);
    QVERIFY(l.dialogs.shown.isEmpty());
}

void TestLauncherKeys::names() {
    Launcher l;
    makeMenu(l.root, 1, 2);
    TForm1& f = l.open();
    QCOMPARE(f.SpeedButton(2)->accessibleName(), QStringLiteral("I02"));
    QCOMPARE(f.AboutButton->accessibleName(), QStringLiteral("About Orvalin"));
    QCOMPARE(f.Over->accessibleName(), QStringLiteral("Toggles whether Orvalin stays on top"));
    // The two small pictures are drawn, and shown at their own size.
    for (QToolButton* b : {f.AboutButton, f.Over}) {
        QVERIFY(!b->icon().isNull());
        QCOMPARE(b->iconSize(), QSize(17, 17));
    }
    QVERIFY(!f.windowIcon().isNull());
}

void TestLauncherKeys::ampersandsInCaptions_data() {
    QTest::addColumn<QString>("description");
    QTest::newRow("between words") << "Tools & Games";
    QTest::newRow("before a letter") << "&Games";
    QTest::newRow("doubled") << "A&&B";
    QTest::newRow("before a digit") << "&1 Office";
}

void TestLauncherKeys::ampersandsInCaptions() {
    // A group's description is its tab's text as it stands: an ampersand in it is shown and
    // makes no shortcut of its own.
    QFETCH(QString, description);
    Launcher l;
    makeItem(makeGroup(l.root, "A", "First"), "I", {"i", "1-1", "", 0});
    makeItem(makeGroup(l.root, "B", description.toStdString()), "I", {"i", "2-1", "", 0});
    TForm1& f = l.open();
    f.show();
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QCOMPARE(drawnText(f.TabSet1->tabText(1)), description);
    QTest::keyClick(&f, Qt::Key_G, Qt::AltModifier);
    QCOMPARE(f.TabSet1->currentIndex(), 0);
    // Alt+1 still chooses the first tab, Alt+2 the second.
    QTest::keyClick(&f, Qt::Key_2, Qt::AltModifier);
    QCOMPARE(f.TabSet1->currentIndex(), 1);
    QTest::keyClick(&f, Qt::Key_1, Qt::AltModifier);
    QCOMPARE(f.TabSet1->currentIndex(), 0);
    QVERIFY(l.dialogs.shown.isEmpty());
}

QTEST_MAIN(TestLauncherKeys)
#include "test_launcher_keys.moc"

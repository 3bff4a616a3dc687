// The launcher's start-up: which groups get tabs and in what order, the saved placement read
// from the settings file, and the title timer.
#include "tests/launcher/launcherfixture.h"

#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QWindow>

using namespace orvalin;
using namespace orvalin::test;

// Starts the launcher against a store directory and settings prepared for each case, then reads
// the outcome from the form, its tabs, its buttons and the dialogs shown. Every test follows one
// path: it builds a Launcher, puts whatever groups, settings or title file the case needs in
// place, and only then calls open(), because start-up reads them at that moment. A slot with a
// _data partner runs once per row of its table. The application title is set once for the whole
// class in initTestCase, and two tests compare against it later.
class TestLauncherStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { orva::desktop::SetApplicationTitle(QStringLiteral("Orvalin")); }
    void tabsOrderedByDirectoryName_data();
    void tabsOrderedByDirectoryName();
    void atMostTenTabs();
    void whichGroupsGetTabs_data();
    void whichGroupsGetTabs();
    void noTabsKeepsDesignedWidth();
    void placementRead_data();
    void placementRead();
    void firstStartCreatesEmptyKeys();
    void valueNotAnInteger();
    void settingsRootUnusable();
    void titleTimer_data();
    void titleTimer();
    void titleShownAsWritten();
};

void TestLauncherStart::tabsOrderedByDirectoryName_data() {
    QTest::addColumn<QStringList>("created"); // directory IDs, in the order they are made
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("made red, blue, green")
        << QStringList{"RED", "BLUE", "GREEN"} << QStringList{"BLUE", "GREEN", "RED"};
    QTest::newRow("made green, red, blue")
        << QStringList{"GREEN", "RED", "BLUE"} << QStringList{"BLUE", "GREEN", "RED"};
    // Sorting by byte value would put capitals before small letters and give BANANA, Cherry,
    // apple; the expected order shows that case is ignored when directory names are compared.
    QTest::newRow("letter case does not count")
        << QStringList{"BANANA", "apple", "Cherry"} << QStringList{"apple", "BANANA", "Cherry"};
}

void TestLauncherStart::tabsOrderedByDirectoryName() {
    QFETCH(QStringList, created);
    QFETCH(QStringList, expected);
    Launcher l;
    for (const QString& id : created) {
        // The ID serves as directory name and caption alike, so the captions can be compared
        // directly with the sorted IDs. The item below is needed too: a group without one gets no
        // tab.
        std::string g = makeGroup(l.root, id.toStdString(), id.toStdString());
        makeItem(g, "ONE", {"one", "true", "", 0});
    }
    l.open();
    QCOMPARE(l.tabCaptions(), expected);
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(QString::fromStdString(l.form->GroupPath(i)),
                 QString::fromStdString(l.root) + expected[i] + ".GRP");
    QVERIFY(l.dialogs.shown.isEmpty());
}

void TestLauncherStart::atMostTenTabs() {
    Launcher l;
    // Twelve groups are made from G12 down to G01, so the ten that remain must be the first by
    // name, G01 to G10, and not the first made. The two-digit padding matters, since without it
    // G10 would sort before G2.
    for (int i = 12; i >= 1; --i) {
        std::string id = QStringLiteral("G%1").arg(i, 2, 10, QLatin1Char('0')).toStdString();
        makeItem(makeGroup(l.root, id, id), "A", {"a", "true", "", 0});
    }
    l.open();
    QStringList expected;
    for (int i = 1; i <= 10; ++i)
        expected << QStringLiteral("G%1").arg(i, 2, 10, QLatin1Char('0'));
    QCOMPARE(l.tabCaptions(), expected);
}

void TestLauncherStart::whichGroupsGetTabs_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("tab");
    QTest::addColumn<int>("buttons");
    QTest::newRow("group with an item") << "item" << true << 1;
    QTest::newRow("directory without group file") << "nogroupfile" << false << 0;
    QTest::newRow("plain file named Y.GRP") << "plaingrp" << false << 0;
    QTest::newRow("group without any *.ITM entry") << "noitems" << false << 0;
    // A plain file whose name ends in .ITM is enough to earn the group a tab, but it makes no
    // button. The same holds for an item directory with no item file, so tab and buttons are
    // expected separately.
    QTest::newRow("only a plain file X.ITM") << "plainitm" << true << 0;
    QTest::newRow("item directory without item file") << "noitemfile" << true << 0;
    QTest::newRow("hidden item directory only") << "hiddenitem" << false << 0;
}

void TestLauncherStart::whichGroupsGetTabs() {
    QFETCH(QString, kind);
    QFETCH(bool, tab);
    QFETCH(int, buttons);
    Launcher l;
    std::string g = l.root + "X.GRP";
    if (kind == "plaingrp") {
        writeFile(g, "not a directory");
    } else if (kind == "nogroupfile") {
        orva::test::makeDirs(g);
        makeItem(g, "A", {"a", "true", "", 0});
    } else {
        g = makeGroup(l.root, "X", "Group X");
        if (kind == "item") makeItem(g, "A", {"a", "true", "", 0});
        if (kind == "plainitm") writeFile(g + "/X.ITM", "plain");
        if (kind == "noitemfile") orva::test::makeDirs(g + "/EMPTY.ITM");
        if (kind == "hiddenitem") makeItem(g, ".HIDDEN", {"a", "true", "", 0});
    }
    l.open();
    QCOMPARE(l.tabCaptions(), tab ? QStringList{"Group X"} : QStringList{});
    QCOMPARE(l.visibleButtons(), buttons);
    QCOMPARE(l.form->height(), 67);
    QVERIFY(l.dialogs.shown.isEmpty());
}

void TestLauncherStart::noTabsKeepsDesignedWidth() {
    Launcher l;
    makeGroup(l.root, "EMPTY", "Nothing here");
    TForm1& f = l.open();
    QCOMPARE(f.TabSet1->count(), 0);
    QCOMPARE(f.width(), 526);
    QCOMPARE(f.height(), 67);
    QCOMPARE(f.AboutButton->geometry(), QRect(356, 2, 21, 21));
    QCOMPARE(f.Over->geometry(), QRect(356, 24, 21, 21));
}

void TestLauncherStart::placementRead_data() {
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("savedTop");
    QTest::addColumn<int>("savedLeft");
    QTest::addColumn<int>("formStyle");
    QTest::addColumn<bool>("overDown");
    QTest::newRow("all three") << "100"
                               << "200"
                               << "3" << true << 100 << 200 << 3 << true;
    QTest::newRow("style 0: normal, Over up") << "100"
                                              << "200"
                                              << "0" << true << 100 << 200 << 0 << false;
    QTest::newRow("style 5 counts as normal") << "1"
                                              << "2"
                                              << "5" << true << 1 << 2 << 0 << false;
    // The $ marks a hexadecimal number, so "$10" is 16, and a negative top is kept as it is.
    QTest::newRow("negative and hex") << "-20"
                                      << "$10"
                                      << "3" << true << -20 << 16 << 3 << true;
    // The style alone is enough for PlacementRead to be true. The empty values fall back to 164
    // and 264, the same numbers the all-empty row ends with.
    QTest::newRow("only style stored") << ""
                                       << ""
                                       << "0" << true << 164 << 264 << 0 << false;
    QTest::newRow("all empty") << ""
                               << ""
                               << "" << false << 164 << 264 << 3 << true;
}

void TestLauncherStart::placementRead() {
    QFETCH(QString, top);
    QFETCH(QString, left);
    QFETCH(QString, style);
    QFETCH(bool, read);
    QFETCH(int, savedTop);
    QFETCH(int, savedLeft);
    QFETCH(int, formStyle);
    QFETCH(bool, overDown);
    Launcher l;
    l.setSetting("ORVALIN/TOP", top);
    l.setSetting("ORVALIN/LEFT", left);
    l.setSetting("ORVALIN/STYLE", style);
    TForm1& f = l.open();
    QCOMPARE(f.Placement().PlacementRead, read);
    QCOMPARE(f.Placement().SavedTop, savedTop);
    QCOMPARE(f.Placement().SavedLeft, savedLeft);
    QCOMPARE(f.FormStyle(), formStyle);
    QCOMPARE(bool(f.windowFlags() & Qt::WindowStaysOnTopHint), formStyle == fsStayOnTop);
    QCOMPARE(f.Over->isChecked(), overDown);
    QVERIFY(l.dialogs.shown.isEmpty());
}

void TestLauncherStart::firstStartCreatesEmptyKeys() {
    Launcher l;
    TForm1& f = l.open();
    QVERIFY(!f.Placement().PlacementRead);
    // Start-up itself writes the three keys with empty values. A later start that finds them so
    // behaves like the all-empty row of placementRead: default position, stay on top, nothing
    // read.
    for (const char* key : {"ORVALIN/TOP", "ORVALIN/LEFT", "ORVALIN/STYLE"}) {
        QVERIFY2(l.hasSetting(key), key);
        QCOMPARE(l.setting(key).toString(), QString());
    }
    QCOMPARE(f.FormStyle(), fsStayOnTop);
    QVERIFY(f.Over->isChecked());
}

void TestLauncherStart::valueNotAnInteger() {
    Launcher l;
    makeItem(makeGroup(l.root, "G", "Group"), "A", {"a", "true", "", 0});
    l.setSetting("ORVALIN/TOP", "twelve");
    // The stored 0 tells whether reading went on after the bad TOP: if it had, the form would come
    // up normal instead of staying on top.
    l.setSetting("ORVALIN/STYLE", "0");
    TForm1& f = l.open();
    QCOMPARE(l.dialogs.shown.size(), 1);
    QCOMPARE(l.dialogs.shown[0].caption, QStringLiteral("Orvalin"));
    QCOMPARE(l.dialogs.shown[0].text, QStringLiteral("'twelve' is not a valid integer value."));
    // The values after it are not read; no tabs, no buttons, height not set.
    QCOMPARE(f.FormStyle(), fsStayOnTop);
    QCOMPARE(f.TabSet1->count(), 0);
    QCOMPARE(l.visibleButtons(), 0);
    QCOMPARE(f.height(), 100);
    // The next close writes all three values afresh.
    f.close();
    QCOMPARE(l.setting("ORVALIN/STYLE").toString(), QStringLiteral("3"));
    QVERIFY(l.setting("ORVALIN/TOP").toString() != QStringLiteral("twelve"));
}

void TestLauncherStart::settingsRootUnusable() {
    Launcher l;
    // A plain file where the settings folder belongs.
    writeFile(l.configDir.path().toStdString() + "/Orvalin", "in the way");
    makeItem(makeGroup(l.root, "G", "Group"), "A", {"a", "true", "", 0});
    TForm1& f = l.open();
    // Unlike a value that is not a number, an unusable settings folder does not stop start-up:
    // defaults apply, the tab appears, and closing quits once with no dialog even though nothing
    // can be saved.
    QVERIFY(!f.Placement().PlacementRead);
    QCOMPARE(f.FormStyle(), fsStayOnTop);
    QCOMPARE(f.TabSet1->count(), 1);
    f.close();
    QVERIFY(l.dialogs.shown.isEmpty());
    QCOMPARE(l.quits, 1);
    QVERIFY(QFileInfo(l.configDir.path() + "/Orvalin").isFile());
}

void TestLauncherStart::titleTimer_data() {
    QTest::addColumn<QByteArray>("titleFile"); // "-" for none
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("caption");
    // A title file is 256 bytes here: a length byte, then the text, then zeros. The length is 10
    // for the nine characters of "Our Menu " and the single byte 0xE9, which must come out as
    // U+00E9.
    QByteArray title(256, '\0');
    title[0] = 10;
    title.replace(1, 10, "Our Menu \xe9");
    QTest::newRow("title") << title << true << QString::fromUtf8("Our Menu \u00e9");
    QTest::newRow("no title file") << QByteArray("-") << false << QString();
    QTest::newRow("empty title file") << QByteArray() << false << QString();
    QTest::newRow("empty string") << QByteArray(256, '\0') << false << QString();
    // The length byte says 9 but only three bytes follow, so the caption is what is there, "Abc".
    // The literal is in two parts because \x would otherwise take A, b and c as further hex
    // digits.
    QTest::newRow("length beyond the file") << QByteArray("\x09"
                                                          "Abc",
                                                          4)
                                            << true << QString("Abc");
}

void TestLauncherStart::titleTimer() {
    QFETCH(QByteArray, titleFile);
    QFETCH(bool, started);
    QFETCH(QString, caption);
    Launcher l;
    if (titleFile != "-") writeFile(orva::store::TitleFile(l.root), titleFile);
    TForm1& f = l.open();
    QCOMPARE(f.windowTitle(), QStringLiteral("Orvalin v1.00"));
    QCOMPARE(f.Timer1.isActive(), started);
    QCOMPARE(f.Timer1.interval(), 30000);
    QVERIFY(f.Timer1.isSingleShot());
    if (!started) return;
    f.Timer1.setInterval(0); // as if 30 seconds had passed: the running timer fires at once
    QTRY_COMPARE(f.windowTitle(), caption);
    QVERIFY(!f.Timer1.isActive());
    QCOMPARE(orva::desktop::ApplicationTitle(), QStringLiteral("Orvalin"));
}

void TestLauncherStart::titleShownAsWritten() {
    // The caption the window system shows is the menu title to the letter, whatever it holds.
    Launcher l;
    // Qt treats [*] in a window title as the placeholder for its modified mark: a single one is
    // removed and a doubled one becomes a literal [*]. Set unescaped, this text would reach the
    // screen altered.
    const QByteArray text = "Menu [*] of [*][*] 1995";
    writeStr255File(orva::store::TitleFile(l.root), text.toStdString());
    TForm1& f = l.open();
    // The native window has to exist before windowHandle() can be asked for its title, and
    // windowTitle() would not do, as it returns the text before the placeholders are resolved.
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(f.windowHandle()->title(), QStringLiteral("Orvalin v1.00"));
    f.Timer1.setInterval(0);
    QTRY_VERIFY(!f.Timer1.isActive());
    QCOMPARE(f.windowHandle()->title(), QString::fromLatin1(text));
}

QTEST_MAIN(TestLauncherStart)
#include "test_launcher_start.moc"

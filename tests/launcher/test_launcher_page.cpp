// The page of a tab: which items become buttons and in what order, their faces and hints,
// the window's width, re-reading on every tab change, and a build that fails part-way.
#include "tests/launcher/launcherfixture.h"

#include "launcher/rules.h"
#include "platform/files/dosfs.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTabBar>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace orvalin;
using namespace orvalin::test;

namespace {

// Makes a group whose ID is also its name, with count items I0, I1 and so on. Each description
// joins both IDs, so "B I2" tells a test which group and which item a button was built from. Items
// are made in counting order, which stops being the name order once count passes ten, as I10 sorts
// before I2; tests with an expected sequence therefore ask buttonOrder for it. Returns the group's
// directory.
std::string groupWithItems(const std::string& root, const std::string& id, int count) {
    std::string g = makeGroup(root, id, id);
    for (int i = 0; i < count; ++i) {
        std::string item = QStringLiteral("I%1").arg(i).toStdString();
        QString d =
            QStringLiteral("%1 %2").arg(QString::fromStdString(id), QString::fromStdString(item));
        makeItem(g, item, {d.toStdString(), QStringLiteral("prog-%1").arg(i).toStdString(), "", 0});
    }
    // X.ITM is a file and not an item directory, so it yields no button and a count of 0 really
    // gives an empty page.
    if (count == 0) writeFile(g + "/X.ITM", "a plain file keeps the group");
    return g;
}

// Slot numbers start at 1, like the button numbers. The stored bytes are read as UTF-8, which fits
// the ASCII descriptions compared through this helper; a Windows-1252 letter such as the single
// byte E9 would not come through.
QString desc(const TForm1& f, int n) {
    return QString::fromStdString(std::string(f.Slot(n).Description.text()));
}

} // namespace

// Each test has a Launcher of its own. The usual order is to lay out groups on disk, call open(),
// which builds the first tab's page, and then change TabSet1's index, which builds another page
// from what the disk holds at that moment.
class TestLauncherPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once, before the first test. failedItem compares the caption of the error dialog with
    // this same title.
    void initTestCase() { orva::desktop::SetApplicationTitle(QStringLiteral("Orvalin")); }
    void buttonsInTheirOrder();
    void windowWidth_data();
    void windowWidth();
    void atMostTenButtons();
    void fewerButtonsHidesTheRest();
    void tabChangeRereadsTheGroup();
    void selectedTabClickedReadsNothing();
    void vanishedGroupGivesEmptyPage();
    void hints_data();
    void hints();
    void hintShownAsWritten_data();
    void hintShownAsWritten();
    void glyphFace();
    void failedItem_data();
    void failedItem();
    void failedFirstPageAtStart();
};

// The items are made as B, A, C, so a page in order of creation would differ from one in order of
// names. Each description is the last letter of its ID, which lets order[n - 1].right(1) name the
// expected one.
void TestLauncherPage::buttonsInTheirOrder() {
    Launcher l;
    std::string g = makeGroup(l.root, "G", "G");
    makeItem(g, "ITEMB", {"B", "b", "", 0});
    makeItem(g, "ITEMA", {"A", "a", "", 0});
    makeItem(g, "ITEMC", {"C", "c", "", 0});
    QStringList order = buttonOrder(g);
    TForm1& f = l.open();
    QCOMPARE(f.ButtonCount(), 3);
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(desc(f, n), order[n - 1].right(1));
    // Buttons are 36 wide but stand 35 apart, so neighbours share a one-pixel border: the third
    // starts at 2 + 2 * 35 = 72.
    QCOMPARE(f.SpeedButton(1)->geometry(), QRect(2, 2, 36, 36));
    QCOMPARE(f.SpeedButton(3)->geometry(), QRect(72, 2, 36, 36));
}

void TestLauncherPage::windowWidth_data() {
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("aboutLeft");
    // Up to three buttons the width is 193. From four on it is 175 + 36 * (n - 4), so four buttons
    // give a narrower window than three, and ten give 175 + 216 = 391. The About button is 21 wide
    // and keeps 5 pixels to the right edge, hence width - 26.
    const int widths[11] = {193, 193, 193, 193, 175, 211, 247, 283, 319, 355, 391};
    for (int n = 0; n <= 10; ++n)
        QTest::addRow("%d buttons", n) << n << widths[n] << widths[n] - 26;
}

void TestLauncherPage::windowWidth() {
    QFETCH(int, buttons);
    QFETCH(int, width);
    QFETCH(int, aboutLeft);
    // The rule is checked by itself first, then the window built from a real group, so a failure
    // shows whether the arithmetic or the layout is off.
    QCOMPARE(WindowWidth(buttons), width);
    Launcher l;
    groupWithItems(l.root, "G", buttons);
    TForm1& f = l.open();
    QCOMPARE(l.visibleButtons(), buttons);
    QCOMPARE(f.width(), width);
    QCOMPARE(f.height(), 67);
    QCOMPARE(f.AboutButton->geometry(), QRect(aboutLeft, 2, 21, 21));
    // Over sits one pixel below the About button: 2 + 21 + 1 = 24. The two share their left edge,
    // so both have to move whenever the width changes.
    QCOMPARE(f.Over->geometry(), QRect(aboutLeft, 24, 21, 21));
    QCOMPARE(f.TabSet1->geometry(), QRect(0, 45, width, 20));
}

// Twelve items are two more than a page holds. The surplus is dropped from the end of the name
// order, not from the end of the order of creation, and the width stays that of ten buttons.
void TestLauncherPage::atMostTenButtons() {
    Launcher l;
    std::string g = groupWithItems(l.root, "G", 12);
    QStringList order = buttonOrder(g);
    TForm1& f = l.open();
    QCOMPARE(l.visibleButtons(), 10);
    QCOMPARE(f.width(), 391);
    for (int n = 1; n <= 10; ++n)
        QCOMPARE(desc(f, n), "G " + order[n - 1]);
}

// Going from seven buttons to three must hide slots 4 to 7 and shrink the window from 283 to 193.
// Slots left visible would show items of the page before.
void TestLauncherPage::fewerButtonsHidesTheRest() {
    Launcher l;
    groupWithItems(l.root, "A", 7);
    groupWithItems(l.root, "B", 3);
    TForm1& f = l.open();
    QCOMPARE(l.visibleButtons(), 7);
    QCOMPARE(f.width(), 283);
    f.TabSet1->setCurrentIndex(1);
    QCOMPARE(l.visibleButtons(), 3);
    QCOMPARE(f.width(), 193);
    QVERIFY(l.dialogs.shown.isEmpty());
}

void TestLauncherPage::tabChangeRereadsTheGroup() {
    Launcher l;
    std::string a = groupWithItems(l.root, "A", 1);
    groupWithItems(l.root, "B", 1);
    TForm1& f = l.open();
    makeItem(a, "NEW", {"added meanwhile", "x", "", 0});
    QCOMPARE(f.ButtonCount(), 1); // nothing is read until the page is built again
    // The detour through tab B is needed: setting the index a tab bar already has emits no change
    // signal, so nothing would be built again.
    f.TabSet1->setCurrentIndex(1);
    f.TabSet1->setCurrentIndex(0);
    QCOMPARE(f.ButtonCount(), 2);
    // Either slot will do, so the test does not depend on where NEW sorts against I0.
    QVERIFY(desc(f, 1) == "added meanwhile" || desc(f, 2) == "added meanwhile");
}

// The group's directory is deleted behind the launcher's back. Had the click read the group again,
// the page would be empty; two remaining buttons show that it did not.
void TestLauncherPage::selectedTabClickedReadsNothing() {
    Launcher l;
    std::string a = groupWithItems(l.root, "A", 2);
    TForm1& f = l.open();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QVERIFY(orva::store::RecursiveDelete(orva::files::PosixFileSystem(), a).ok());
    QTest::mouseClick(f.TabSet1, Qt::LeftButton, {}, f.TabSet1->tabRect(0).center());
    QCOMPARE(f.ButtonCount(), 2);
    QCOMPARE(l.visibleButtons(), 2);
}

// The tab of a group deleted after the start is still there to be chosen. Its page comes up with
// no buttons at the smallest width, and no error dialog appears.
void TestLauncherPage::vanishedGroupGivesEmptyPage() {
    Launcher l;
    groupWithItems(l.root, "A", 1);
    std::string b = groupWithItems(l.root, "B", 6);
    TForm1& f = l.open();
    QVERIFY(orva::store::RecursiveDelete(orva::files::PosixFileSystem(), b).ok());
    f.TabSet1->setCurrentIndex(1);
    QCOMPARE(l.visibleButtons(), 0);
    QCOMPARE(f.width(), 193);
    QVERIFY(l.dialogs.shown.isEmpty());
}

void TestLauncherPage::hints_data() {
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("accessibleName"); // what a screen reader says
    QTest::newRow("description is the hint") << "Word processor"
                                             << "Word processor"
                                             << "Word processor";
    QTest::newRow("Windows-1252 text")
        << QString::fromLatin1("Caf\xe9") << QString::fromUtf8("Caf\u00e9")
        << QString::fromUtf8("Caf\u00e9");
    // With no description the tool tip is empty, but the accessible name falls back to the
    // button's number so that a screen reader has something to say.
    QTest::newRow("empty description, no hint") << ""
                                                << ""
                                                << "Button 1";
}

void TestLauncherPage::hints() {
    QFETCH(QString, description);
    QFETCH(QString, toolTip);
    QFETCH(QString, accessibleName);
    Launcher l;
    // Without this first hint "A I0", the row with the empty description would pass even if the
    // old tool tip were never cleared.
    groupWithItems(l.root, "A", 1); // slot 1 first gets a hint of its own
    std::string b = makeGroup(l.root, "B", "B");
    // toLatin1 writes one byte for each character, as the item file holds them. For the accented
    // letter used here, E9, Latin-1 and Windows-1252 agree.
    makeItem(b, "ONE", {description.toLatin1().toStdString(), "x", "", 0});
    TForm1& f = l.open();
    QCOMPARE(f.SpeedButton(1)->toolTip(), QStringLiteral("A I0"));
    f.TabSet1->setCurrentIndex(1);
    QCOMPARE(f.SpeedButton(1)->toolTip(), toolTip);
    QCOMPARE(f.SpeedButton(1)->accessibleName(), accessibleName);
}

void TestLauncherPage::hintShownAsWritten_data() {
    QTest::addColumn<QString>("description");
    QTest::newRow("plain") << "Word processor";
    QTest::newRow("looks like markup") << "<b>Budget</b> 1995";
    QTest::newRow("an entity") << "Less &lt; more";
    QTest::newRow("a line break tag") << "Paint<br>brush";
    // HTML runs several blanks together into one, so escaping the angle brackets alone is not
    // enough to pass this row.
    QTest::newRow("markup and blanks") << "<i>Two  blanks</i>  and  more";
}

void TestLauncherPage::hintShownAsWritten() {
    // The tip that rests over a button shows its description character for character, also
    // when the description reads like markup.
    QFETCH(QString, description);
    Launcher l;
    makeItem(makeGroup(l.root, "G", "G"), "A", {description.toStdString(), "x", "", 0});
    TForm1& f = l.open();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QToolButton* b = f.SpeedButton(1);
    // The event is sent straight to the button, so the test need not rest the pointer there and
    // wait out the tool tip delay.
    QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), b->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(b, &tip);
    QLabel* shown = nullptr;
    // Qt's tip window is a private class, so it is looked up by class name among the top-level
    // widgets. The look-up is repeated until a visible one turns up or the macro's time runs out.
    QTRY_VERIFY((shown = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible()) return qobject_cast<QLabel*>(w);
        return static_cast<QLabel*>(nullptr);
    }()));
    QString text = shown->text();
    // Comparing the label's raw text would compare the escaped form. Where QLabel would render it
    // as rich text, it is run through a document first, which yields the characters the user sees.
    if (shown->textFormat() == Qt::RichText ||
        (shown->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument doc;
        doc.setHtml(text);
        text = doc.toPlainText();
    }
    QCOMPARE(text, description);
    QToolTip::hideText();
}

void TestLauncherPage::glyphFace() {
    Launcher l;
    groupWithItems(l.root, "A", 1);
    TForm1& f = l.open();
    QImage face = f.SpeedButton(1)->icon().pixmap(QSize(32, 32)).toImage();
    QCOMPARE(face.size(), QSize(32, 32));
    QCOMPARE(qAlpha(face.pixel(0, 31)), 0); // the bottom-left pixel's colour is transparent
    QCOMPARE(qAlpha(face.pixel(31, 0)), 0);
    // qRgb sets alpha to 255, so this also checks that the middle of the picture stayed opaque.
    QCOMPARE(face.pixel(16, 16), qRgb(0, 0, 255));
    QVERIFY(!f.SpeedButton(1)->icon().pixmap(QSize(32, 32), QIcon::Disabled).isNull());
}

// Each page is opened after a page of ten buttons.
void TestLauncherPage::failedItem_data() {
    QTest::addColumn<QString>("fault");
    // This is also the number of buttons expected to survive, as those before the failing one are
    // already dressed: 0 leaves an empty page, 2 leaves two of the three.
    QTest::addColumn<int>("index");       // of the failing item in the buttons' order
    QTest::addColumn<QString>("message"); // %1 = the failing item's directory
    QTest::newRow("glyph missing") << "noglyph" << 1 << "Cannot open file %1/ORVALIN.BMP.";
    QTest::newRow("glyph not a bitmap") << "badglyph" << 1 << "Bitmap image is not valid.";
    QTest::newRow("glyph is an empty file") << "emptyglyph" << 1 << "Bitmap image is not valid.";
    QTest::newRow("glyph is a directory") << "dirglyph" << 2 << "Cannot open file %1/ORVALIN.BMP.";
    QTest::newRow("glyph is a pipe, nothing waits for it")
        << "fifoglyph" << 1 << "Cannot open file %1/ORVALIN.BMP.";
    // The index is 0 because the lowered descriptor limit strikes at the first item. No glyph
    // could be opened either, so the message naming the item file also shows that it is read
    // before the glyph.
    QTest::newRow("item file cannot be opened")
        << "noopen" << 0 << "Cannot open file %1/ORVALIN.ITM.";
    // Opens, then its read fails (EIO): as a file that cannot be opened, never blank fields.
    QTest::newRow("item file read fails") << "eio" << 1 << "Cannot open file %1/ORVALIN.ITM.";
}

// The fault is planted in group B while group A supplies the first page, so the start succeeds and
// the failure comes with the tab change.
void TestLauncherPage::failedItem() {
    QFETCH(QString, fault);
    QFETCH(int, index);
    QFETCH(QString, message);
    Launcher l;
    groupWithItems(l.root, "A", 10);
    std::string b = groupWithItems(l.root, "B", 3);
    QStringList order = buttonOrder(b);
    std::string bad = b + "/" + order[index].toStdString() + ".ITM";
    QString glyph = QString::fromStdString(bad + "/ORVALIN.BMP");
    if (fault == "noglyph") QFile::remove(glyph);
    if (fault == "badglyph") writeFile(bad + "/ORVALIN.BMP", "BM this is no bitmap");
    if (fault == "emptyglyph") writeFile(bad + "/ORVALIN.BMP", "");
    if (fault == "fifoglyph") {
        QFile::remove(glyph);
        // Opening a pipe for reading normally blocks until a writer comes, so a plain open of this
        // glyph would hang the test. The old file is removed first because mkfifo refuses an
        // existing name.
        QCOMPARE(::mkfifo(glyph.toLocal8Bit().constData(), 0666), 0);
    }
    if (fault == "eio") {
        QFile::remove(QString::fromStdString(bad + "/ORVALIN.ITM"));
        // On Linux this file opens without trouble, but reading it from offset 0 fails with EIO
        // since nothing is mapped at that address.
        QCOMPARE(::symlink("/proc/self/mem", (bad + "/ORVALIN.ITM").c_str()), 0);
    }
    if (fault == "dirglyph") {
        QFile::remove(glyph);
        QDir().mkdir(glyph);
    }
    TForm1& f = l.open();
    QCOMPARE(l.visibleButtons(), 10);

    rlimit saved{};
    // Read for every fault, so that the setrlimit after the tab change can run without a
    // condition; where nothing was tightened it changes nothing.
    getrlimit(RLIMIT_NOFILE, &saved);
    if (fault == "noopen") {
        // Room for the directory search and nothing more: the item file exists but cannot be
        // opened, whoever runs the test.
        int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit tight = saved;
        // The limit is one above the highest descriptor allowed. If 12 is the lowest free one, the
        // limit becomes 13: the directory search takes 12 and the next open fails. Just the soft
        // limit is lowered, so it can be raised again.
        tight.rlim_cur = static_cast<rlim_t>(lowestFree) + 1;
        setrlimit(RLIMIT_NOFILE, &tight);
    }
    f.TabSet1->setCurrentIndex(1);
    // Restored before the checks, since a failing QCOMPARE returns from the function and would
    // leave the limit in place for later tests.
    setrlimit(RLIMIT_NOFILE, &saved);

    // arg() on a string without a place marker prints a warning, so it is called just for the
    // messages that name a path.
    if (message.contains(QLatin1String("%1"))) message = message.arg(QString::fromStdString(bad));
    QCOMPARE(l.dialogs.errors(), QStringList{message});
    QCOMPARE(l.dialogs.shown[0].caption, QStringLiteral("Orvalin"));
    // The buttons dressed before the failure stay; the rest of the build did not happen.
    for (int k = 0; k < index; ++k) {
        QCOMPARE(desc(f, k + 1), "B " + order[k]);
        QCOMPARE(f.SpeedButton(k + 1)->toolTip(), "B " + order[k]);
    }
    // Page A had filled this slot, so an empty description shows it was cleared and not left with
    // the old item.
    QCOMPARE(desc(f, index + 1), QString());
    // Only those buttons show, and the window fits them: none of the previous page's ten is
    // left standing (it would start nothing).
    QCOMPARE(l.visibleButtons(), index);
    QCOMPARE(f.width(), WindowWidth(index));
    QCOMPARE(f.AboutButton->x(), f.width() - f.AboutButton->width() - 5);
    QCOMPARE(f.TabSet1->width(), f.width());
}

// Here the failure comes during open() itself. The tab already exists and remains, the page has no
// buttons, and the width is still fitted to zero buttons, while the height does not reach the 67
// of a completed start.
void TestLauncherPage::failedFirstPageAtStart() {
    Launcher l;
    std::string g = groupWithItems(l.root, "A", 1);
    writeFile(g + "/I0.ITM/ORVALIN.BMP", "garbage");
    TForm1& f = l.open();
    QCOMPARE(l.dialogs.errors(), QStringList{"Bitmap image is not valid."});
    QCOMPARE(f.TabSet1->count(), 1);
    QCOMPARE(l.visibleButtons(), 0);
    QCOMPARE(f.width(), WindowWidth(0));
    QCOMPARE(f.height(), 100); // the rest of the creation was skipped
}

QTEST_MAIN(TestLauncherPage)
#include "test_launcher_page.moc"

// Where the window comes back, what its close stores, the stay-on-top toggle and the About box.
#include "tests/launcher/launcherfixture.h"

#include "launcher/aboutbox.h"
#include "launcher/rules.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace orvalin;
using namespace orvalin::test;

// Each test works on its own Launcher, whose screens member stands in for the desktop: screen
// rectangles, scale, work area and frame sizes are set there before open(). The settings file
// outlives a form, so a test can close one window and open() the next to see what was stored and
// how it is used.
class TestLauncherPlacement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Sets the application title once for the whole run, before any launcher is opened.
    void initTestCase() { orva::desktop::SetApplicationTitle(QStringLiteral("Orvalin")); }
    void keepOnScreen_data();
    void keepOnScreen();
    void firstShowing_data();
    void firstShowing();
    void laterShowingsLeaveThePosition();
    void placeInDevicePixels_data();
    void placeInDevicePixels();
    void closeStoresPlacement_data();
    void closeStoresPlacement();
    void overToggle();
    void placedByTheFrame_data();
    void placedByTheFrame();
    void aboutBoxCentredByItsFrame();
    void aboutBox_data();
    void aboutBox();
    void aboutBoxTexts_data();
    void aboutBoxTexts();
};

// The rows feed the placing rule plain numbers. Too far right or down means the far edge minus the
// size minus 10: 600 + 193 passes 640, so left becomes 640 - 193 - 10 = 437, and 450 + 90 passes
// 480, so top becomes 380.
void TestLauncherPlacement::keepOnScreen_data() {
    QTest::addColumn<QPoint>("saved"); // left, top
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("placed");
    const QRect vga(0, 0, 640, 480);
    QTest::newRow("640 x 480, window 193 x 90, stored 450/600")
        << QPoint(600, 450) << QSize(193, 90) << vga << QPoint(437, 380);
    QTest::newRow("negative top and left go to 10")
        << QPoint(-5, -20) << QSize(193, 90) << vga << QPoint(10, 10);
    // 447 + 193 = 640 and 390 + 90 = 480, so the window just touches both edges and is not moved.
    // The next row is one pixel further on each axis and jumps back to the gap of 10.
    QTest::newRow("exact fit at bottom and right stays")
        << QPoint(447, 390) << QSize(193, 90) << vga << QPoint(447, 390);
    QTest::newRow("one pixel out moves to a 10-pixel gap")
        << QPoint(448, 391) << QSize(193, 90) << vga << QPoint(437, 380);
    QTest::newRow("inside stays") << QPoint(264, 164) << QSize(193, 90) << vga << QPoint(264, 164);
    // Coordinates count modulo 65536, so 65636 is taken as 100 before it is compared with the
    // screen.
    QTest::newRow("16-bit coordinates")
        << QPoint(65536 + 100, 65536 + 50) << QSize(193, 90) << vga << QPoint(100, 50);
    // The far edge is the screen's left plus its width, 640 + 800 = 1440. As 1400 + 193 passes it,
    // left becomes 1440 - 193 - 10 = 1237; 500 + 67 still fits, so top stays.
    QTest::newRow("second screen")
        << QPoint(1400, 500) << QSize(193, 67) << QRect(640, 0, 800, 600) << QPoint(1237, 500);
    // The near edge belongs to the given screen too: 600 is left of 640 and becomes 640 + 10 =
    // 650, not 10.
    QTest::newRow("left of the second screen")
        << QPoint(600, 20) << QSize(193, 67) << QRect(640, 0, 800, 600) << QPoint(650, 20);
}

void TestLauncherPlacement::keepOnScreen() {
    QFETCH(QPoint, saved);
    QFETCH(QSize, window);
    QFETCH(QRect, screen);
    QFETCH(QPoint, placed);
    QCOMPARE(KeepOnScreen(saved, window, screen), placed);
}

// Positions are numbers, or relative to the screen's far edges with the window's outer size
// as this platform reports it: "R" = right edge - width - 10, "B" = bottom edge - height - 10,
// "R0" and "B0" without the gap (an exact fit).
namespace {
// Anything but the four tokens is read as a number, and an empty token gives 0. Callers must
// therefore test for an empty token themselves where it means that no place is expected.
int resolve(const QString& token, const QRect& screen, QSize outer) {
    // Left plus width is used because QRect::right() is one less, for historical reasons in Qt,
    // and would shift the expected place by a pixel.
    if (token == "R") return screen.left() + screen.width() - outer.width() - 10;
    if (token == "B") return screen.top() + screen.height() - outer.height() - 10;
    if (token == "R0") return screen.left() + screen.width() - outer.width();
    if (token == "B0") return screen.top() + screen.height() - outer.height();
    return token.toInt();
}
} // namespace

void TestLauncherPlacement::firstShowing_data() {
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("twoScreens");
    QTest::addColumn<int>("expectScreen");  // the screen whose edges R and B name
    QTest::addColumn<QString>("placedTop"); // "" = left to the window system
    QTest::addColumn<QString>("placedLeft");
    QTest::newRow("stored 450/600 on 640 x 480") << "450"
                                                 << "600"
                                                 << "3" << false << 0 << "B"
                                                 << "R";
    QTest::newRow("stored -20/-5") << "-20"
                                   << "-5"
                                   << "3" << false << 0 << "10"
                                   << "10";
    // B0 and R0 appear on both sides: they are turned into numbers before they are stored, then
    // expected back unchanged.
    QTest::newRow("exact fit") << "B0"
                               << "R0"
                               << "0" << false << 0 << "B0"
                               << "R0";
    // A stored style is enough for the window to be placed by the launcher; the empty top and left
    // then fall back to 164 and 264.
    QTest::newRow("only style stored: designed place") << ""
                                                       << ""
                                                       << "0" << false << 0 << "164"
                                                       << "264";
    QTest::newRow("saved on the second screen") << "100"
                                                << "1000"
                                                << "3" << true << 1 << "100"
                                                << "1000";
    // The point 1400/580 lies on the second screen, though the window would reach past its right
    // and bottom edges. It is pulled in there and not sent back to the first screen.
    QTest::newRow("past the second screen's edge") << "580"
                                                   << "1400"
                                                   << "3" << true << 1 << "B"
                                                   << "R";
    // No screen holds 3000/2000, so the edges of screen 0 count.
    QTest::newRow("on no screen: the primary one") << "2000"
                                                   << "3000"
                                                   << "3" << true << 0 << "B"
                                                   << "R";
    // With the style empty as well, the place is not the launcher's to choose, so the test checks
    // no position.
    QTest::newRow("nothing stored") << ""
                                    << ""
                                    << "" << false << 0 << ""
                                    << "";
}

void TestLauncherPlacement::firstShowing() {
    QFETCH(QString, top);
    QFETCH(QString, left);
    QFETCH(QString, style);
    QFETCH(bool, twoScreens);
    QFETCH(int, expectScreen);
    QFETCH(QString, placedTop);
    QFETCH(QString, placedLeft);
    Launcher l;
    l.screens.screens = {QRect(0, 0, 640, 480)};
    if (twoScreens) l.screens.screens << QRect(640, 0, 800, 600);
    makeItem(makeGroup(l.root, "G", "G"), "A", {"a", "x", "", 0});
    // The outer size of a one-button window on this platform, from a window shown first.
    QSize outer;
    {
        TForm1& probe = l.open();
        probe.show();
        outer = probe.frameGeometry().size();
        // The probe must leave no trace: its form is destroyed and the settings file removed, so
        // that the second open() reads just what the row stores.
        l.form.reset();
        QFile::remove(l.settingsFile);
    }
    const QRect screen = l.screens.screens[expectScreen];
    // Just the tokens are converted; plain numbers and the empty string are stored as the row
    // gives them. On the 480-pixel screen with no frame, B0 becomes 480 - 67 = 413.
    l.setSetting("ORVALIN/TOP",
                 top.startsWith('B') ? QString::number(resolve(top, screen, outer)) : top);
    l.setSetting("ORVALIN/LEFT",
                 left.startsWith('R') ? QString::number(resolve(left, screen, outer)) : left);
    l.setSetting("ORVALIN/STYLE", style);
    TForm1& f = l.open();
    // The size is final before the window is shown, which matters because fitting it to the screen
    // depends on the size.
    QCOMPARE(f.size(), QSize(193, 67));
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    if (!placedTop.isEmpty())
        QCOMPARE(f.pos(),
                 QPoint(resolve(placedLeft, screen, outer), resolve(placedTop, screen, outer)));
    // The flag is down once the window has been shown, also in the row where nothing was stored.
    QVERIFY(!f.Placement().PlacementRead);
    QVERIFY(l.dialogs.shown.isEmpty());
}

// The stored place is used for the first showing alone. Applying it at each show would throw the
// window back to 100/100 whenever it returned from hiding.
void TestLauncherPlacement::laterShowingsLeaveThePosition() {
    Launcher l;
    l.setSetting("ORVALIN/TOP", "100");
    l.setSetting("ORVALIN/LEFT", "100");
    TForm1& f = l.open();
    f.show();
    QCOMPARE(f.pos(), QPoint(100, 100));
    f.move(300, 250);
    f.hide();
    f.show();
    QCOMPARE(f.pos(), QPoint(300, 250));
}

void TestLauncherPlacement::placeInDevicePixels_data() {
    // A 1024 x 768 screen at twice the scale (512 x 384 scaled pixels), and a second one right
    // of it from device pixel 1024. stored: left and top in device pixels; placed: where the
    // window stands in scaled pixels; moveTo: where it is moved then, if anywhere; next: the
    // left and top its close stores.
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<QPoint>("placed");
    QTest::addColumn<QPoint>("moveTo");
    QTest::addColumn<QPoint>("next");
    QTest::newRow("unscaled: as stored")
        << 1.0 << QPoint(200, 150) << QPoint(200, 150) << QPoint() << QPoint(200, 150);
    QTest::newRow("twice the scale: halved, stored as it was")
        << 2.0 << QPoint(400, 300) << QPoint(200, 150) << QPoint() << QPoint(400, 300);
    QTest::newRow("twice the scale: a move stored in device pixels")
        << 2.0 << QPoint(400, 300) << QPoint(200, 150) << QPoint(100, 50) << QPoint(200, 100);
    // The gap of 10 is counted in scaled pixels, so the close stores 10 * 2 = 20 device pixels and
    // not the -40 and -20 that were read.
    QTest::newRow("twice the scale: off the screen, 10 scaled pixels in")
        << 2.0 << QPoint(-40, -20) << QPoint(10, 10) << QPoint() << QPoint(20, 20);
    // The scale applies to the distance from the screen's own corner: (1224 - 1024) / 2 = 100, so
    // the window stands at 1024 + 100 = 1124. The close reverses it: 1024 + 100 * 2 = 1224.
    // Halving 1224 itself would give 612, which is on neither screen.
    QTest::newRow("twice the scale, second screen: halved from its own corner")
        << 2.0 << QPoint(1224, 100) << QPoint(1124, 50) << QPoint() << QPoint(1224, 100);
}

void TestLauncherPlacement::placeInDevicePixels() {
    QFETCH(qreal, ratio);
    QFETCH(QPoint, stored);
    QFETCH(QPoint, placed);
    QFETCH(QPoint, moveTo);
    QFETCH(QPoint, next);
    Launcher l;
    l.screens.ratio = ratio;
    // The second rectangle keeps its corner in device pixels, 1024, while its size is scaled. This
    // leaves a gap between 512 and 1024 in which no screen lies.
    l.screens.screens = {QRect(0, 0, 512, 384), QRect(1024, 0, 512, 384)};
    makeItem(makeGroup(l.root, "G", "G"), "A", {"a", "x", "", 0});
    l.setSetting("ORVALIN/TOP", QString::number(stored.y()));
    l.setSetting("ORVALIN/LEFT", QString::number(stored.x()));
    l.setSetting("ORVALIN/STYLE", "3");
    TForm1& f = l.open();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(f.pos(), placed);
    // A default QPoint means no move. It equals the point 0/0, so a row cannot ask for a move to
    // the origin.
    if (!moveTo.isNull()) f.move(moveTo);
    f.close();
    // The round trip has to be exact. A rounding error would make the window creep a little with
    // every start and close.
    QCOMPARE(l.setting("ORVALIN/LEFT").toString(), QString::number(next.x()));
    QCOMPARE(l.setting("ORVALIN/TOP").toString(), QString::number(next.y()));
}

void TestLauncherPlacement::closeStoresPlacement_data() {
    QTest::addColumn<QPoint>("moveTo");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QPoint>("nextPlace");
    QTest::newRow("on screen") << QPoint(300, 200) << "200"
                               << "300" << QPoint(300, 200);
    // The close stores the place as it is, even above the screen. The correction comes at the next
    // showing: -15 becomes 10, while left stays at 50.
    QTest::newRow("partly above the screen") << QPoint(50, -15) << "-15"
                                             << "50" << QPoint(50, 10);
}

void TestLauncherPlacement::closeStoresPlacement() {
    QFETCH(QPoint, moveTo);
    QFETCH(QString, top);
    QFETCH(QString, left);
    QFETCH(QPoint, nextPlace);
    Launcher l;
    TForm1& f = l.open();
    f.show();
    f.move(moveTo);
    f.close();
    // The close asks the application to quit exactly once.
    QCOMPARE(l.quits, 1);
    QCOMPARE(l.setting("ORVALIN/TOP").toString(), top);
    QCOMPARE(l.setting("ORVALIN/LEFT").toString(), left);
    // Nothing was stored before, so 3 is the style a fresh launcher starts with; overToggle shows
    // it standing for stay-on-top and 0 for normal.
    QCOMPARE(l.setting("ORVALIN/STYLE").toString(), QStringLiteral("3"));
    TForm1& next = l.open();
    next.show();
    QCOMPARE(next.pos(), nextPlace);
}

// With a window manager's frame (left 1, top 20, right 1, bottom 1, as openbox draws it): the
// stored point is the frame's top-left, the frame's real size is kept on the screen, and the
// close stores the frame's top-left again. Where the window manager gives no answer before the
// mapping, the window is moved there once, when its frame is known.
void TestLauncherPlacement::placedByTheFrame_data() {
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QPoint>("frame"); // where the frame's top-left ends
    // 640 x 480, the frame 193 + 2 by 67 + 21.
    QTest::newRow("inside") << true << "100"
                            << "200" << QPoint(200, 100);
    // The frame counts in full: left is 640 - 195 - 10 = 435 and top 480 - 88 - 10 = 382. Fitting
    // the bare window of 193 by 67 would give 437 and 403 instead, leaving the frame too close to
    // the edges.
    QTest::newRow("450/600") << true << "450"
                             << "600" << QPoint(640 - 195 - 10, 480 - 88 - 10);
    QTest::newRow("2000/3000") << true << "2000"
                               << "3000" << QPoint(640 - 195 - 10, 480 - 88 - 10);
    QTest::newRow("-20/-5") << true << "-20"
                            << "-5" << QPoint(10, 10);
    // 445 + 195 = 640 and 392 + 88 = 480, so the frame fits to the pixel and stays.
    QTest::newRow("exact fit") << true << QString::number(480 - 88) << QString::number(640 - 195)
                               << QPoint(640 - 195, 480 - 88);
    QTest::newRow("no answer: inside") << false << "100"
                                       << "200" << QPoint(200, 100);
    QTest::newRow("no answer: 450/600") << false << "450"
                                        << "600" << QPoint(640 - 195 - 10, 480 - 88 - 10);
}

void TestLauncherPlacement::placedByTheFrame() {
    QFETCH(bool, answered);
    QFETCH(QString, top);
    QFETCH(QString, left);
    QFETCH(QPoint, frame);
    const QMargins extents(1, 20, 1, 1);
    Launcher l;
    l.screens.screens = {QRect(0, 0, 640, 480)};
    l.screens.framed = true;
    // Left unset in the rows without an answer, so the launcher learns the frame's size from
    // extents only after the window is up.
    if (answered) l.screens.extentsBeforeShow = extents;
    l.screens.extents = extents;
    makeItem(makeGroup(l.root, "G", "G"), "A", {"a", "x", "", 0});
    l.setSetting("ORVALIN/TOP", top);
    l.setSetting("ORVALIN/LEFT", left);
    TForm1& f = l.open();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // geometry() gives the area inside the frame, so the expected point lies 1 right of and 20
    // below the frame's corner.
    const QPoint client = frame + QPoint(1, 20);
    if (answered)
        QCOMPARE(f.geometry().topLeft(), client); // mapped at its final place at once
    else
        QTRY_COMPARE(f.geometry().topLeft(), client);
    // Moved by the user from then on, it stays where it is put: no second correction.
    f.setGeometry(QRect(client + QPoint(30, 40), f.size()));
    // A second correction would come late, through the event loop, so the test gives it 200 ms
    // before it looks.
    QTest::qWait(200);
    QCOMPARE(f.geometry().topLeft(), client + QPoint(30, 40));
    // Back at the first place, so that the stored values can be compared with the row's frame.
    // They must be the frame's corner: storing the inner point would move the window by 1 and 20
    // pixels at each start.
    f.setGeometry(QRect(client, f.size()));
    f.close();
    QCOMPARE(l.setting("ORVALIN/TOP").toString(), QString::number(frame.y()));
    QCOMPARE(l.setting("ORVALIN/LEFT").toString(), QString::number(frame.x()));
}

// A fresh launcher stays on top with Over checked, so the first click turns it off. Style, button
// and window flag have to agree after the click and again in the next window, which reads the
// stored 0; a click there turns all three back on.
void TestLauncherPlacement::overToggle() {
    Launcher l;
    TForm1& f = l.open();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QTest::mouseClick(f.Over, Qt::LeftButton);
    QVERIFY(!f.Over->isChecked());
    QCOMPARE(f.FormStyle(), fsNormal);
    QVERIFY(!(f.windowFlags() & Qt::WindowStaysOnTopHint));
    QVERIFY(f.isVisible()); // changed in place, the window stays up
    f.close();
    QCOMPARE(l.setting("ORVALIN/STYLE").toString(), QStringLiteral("0"));
    TForm1& next = l.open();
    QCOMPARE(next.FormStyle(), fsNormal);
    QVERIFY(!next.Over->isChecked());
    QVERIFY(!(next.windowFlags() & Qt::WindowStaysOnTopHint));
    QTest::mouseClick(next.Over, Qt::LeftButton);
    QCOMPARE(next.FormStyle(), fsStayOnTop);
    QVERIFY(next.windowFlags() & Qt::WindowStaysOnTopHint);
}

// Under a window manager and beside a panel: the About box's frame is centred in the work
// area, and OK brings the main window back where its frame stood.
void TestLauncherPlacement::aboutBoxCentredByItsFrame() {
    Launcher l;
    // The area is 28 pixels lower than a 768-pixel screen, so a box centred on the whole screen
    // would be 14 pixels off and fail the check below.
    l.screens.workArea = QRect(0, 0, 1024, 740);
    l.screens.framed = true;
    l.screens.extentsBeforeShow = l.screens.extents = QMargins(5, 24, 5, 5);
    l.setSetting("ORVALIN/TOP", "100");
    l.setSetting("ORVALIN/LEFT", "120");
    TForm1& f = l.open();
    // The box is a local declared after the launcher, so it is destroyed before the main form it
    // was given. The other tests with an About box keep the same order.
    TForm2 about(&f, l.screens, QStringLiteral("/srv/orva/README.md"));
    f.setAboutBox(&about);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // The frame's corner is at 120/100, and the left and top borders of 5 and 24 bring the inner
    // area to 125/124.
    QCOMPARE(f.geometry().topLeft(), QPoint(125, 124));
    QTest::mouseClick(f.AboutButton, Qt::LeftButton);
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const QRect frame =
        QRect(about.geometry().topLeft(), about.size()).marginsAdded(l.screens.extents);
    const QPoint off = frame.center() - l.screens.workArea.center();
    // One pixel of tolerance on each axis covers the rounding when an odd remainder is halved.
    QVERIFY2(qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1,
             qPrintable(QStringLiteral("%1, %2").arg(frame.x()).arg(frame.y())));
    QTest::mouseClick(about.BitBtn1, Qt::LeftButton);
    QVERIFY(f.isVisible());
    // A late move after the window's return would show within this wait. Restoring the inner point
    // as if it were the frame's corner would shift the window by 5 and 24.
    QTest::qWait(100);
    QCOMPARE(f.geometry().topLeft(), QPoint(125, 124));
}

void TestLauncherPlacement::aboutBox_data() {
    QTest::addColumn<QString>("closeBy");
    QTest::newRow("OK") << "ok";
    QTest::newRow("Enter") << "enter";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("window manager's close") << "close";
}

// The main window hides while the box is up, and each way of closing the box must bring it back to
// its old place.
void TestLauncherPlacement::aboutBox() {
    QFETCH(QString, closeBy);
    Launcher l;
    TForm1& f = l.open();
    TForm2 about(&f, l.screens, QStringLiteral("/srv/orva/README.md"));
    f.setAboutBox(&about);
    f.show();
    f.move(120, 80);
    QCOMPARE(about.windowTitle(), QStringLiteral("About "));
    QCOMPARE(about.size(), QSize(362, 235));
    QCOMPARE(about.Label1->text(), QStringLiteral("Orvalin v1.00  "));
    QCOMPARE(about.Label3->text(), QStringLiteral("For Information Contact:"));
    QCOMPARE(about.BitBtn1->geometry(), QRect(148, 208, 69, 23));
    // The title bar offers no close button, yet the window manager can still ask the window to
    // close, which is why that way has a row of its own.
    QVERIFY(!(about.windowFlags() & Qt::WindowCloseButtonHint));

    QTest::mouseClick(f.AboutButton, Qt::LeftButton);
    QVERIFY(!f.isVisible());
    QVERIFY(about.isVisible());
    // The sum of both distances may be 2, one pixel of rounding on each axis.
    QVERIFY((about.frameGeometry().center() - QRect(0, 0, 1024, 768).center()).manhattanLength() <=
            2);
    if (closeBy == "ok") QTest::mouseClick(about.BitBtn1, Qt::LeftButton);
    if (closeBy == "enter") QTest::keyClick(&about, Qt::Key_Return);
    if (closeBy == "escape") QTest::keyClick(&about, Qt::Key_Escape);
    if (closeBy == "close") about.close();
    QVERIFY(!about.isVisible());
    QVERIFY(f.isVisible());
    QCOMPARE(f.pos(), QPoint(120, 80));
    // For a moment no main window is visible, and closing the box must not be taken for the end of
    // the program.
    QCOMPARE(l.quits, 0);
}

void TestLauncherPlacement::aboutBoxTexts_data() {
    QTest::addColumn<QString>("readme");
    QTest::addColumn<bool>("besideProgram");
    QTest::addColumn<QString>("words"); // the README line where the path does not fit; "": fits
    QTest::newRow("short share path") << "/srv/orva/README.md" << true << "";
    QTest::newRow("long share path")
        << "/net/fileserver.example.org/exports/departments/accounting/menu/README.md" << true
        << "Help: in orvalin's folder, README.md";
    // The path is the same as in the row before, so besideProgram alone decides which wording
    // replaces a path that is too long.
    QTest::newRow("long path of a store named apart from the programs")
        << "/net/fileserver.example.org/exports/departments/accounting/menu/README.md" << false
        << "Help: beside the menu, README.md";
}

// Version, copyright, who keeps the menu, the keys and where the README is; the pictures come
// with the first showing.
void TestLauncherPlacement::aboutBoxTexts() {
    QFETCH(QString, readme);
    QFETCH(bool, besideProgram);
    QFETCH(QString, words);
    Launcher l;
    TForm1& f = l.open();
    TForm2 about(&f, l.screens, readme, besideProgram);
    f.setAboutBox(&about);
    QCOMPARE(about.Label1->text(), QStringLiteral("Orvalin v1.00  "));
    QVERIFY(about.Label2->text().startsWith(QStringLiteral("Copyright \u00A9")));
    // The two labels are read as one text, so the wording may break between them at any point.
    const QString contact = about.Label4->text() + " " + about.Label5->text();
    QVERIFY2(contact.contains(QLatin1String("administrator")) &&
                 contact.contains(QLatin1String("menu")),
             qPrintable(contact));
    QVERIFY(about.Label6->text().contains(QLatin1String("Alt+1")));
    QVERIFY(about.Label6->toolTip().contains(QLatin1String("tenth tab")));
    // Tool tip and accessible name carry the full path even when the label shows the shorter
    // wording, so the path can still be found.
    QCOMPARE(about.Label7->toolTip(), "Help: " + readme);
    QCOMPARE(about.Label7->accessibleName(), "Help: " + readme);

    // The icon and the pictures are checked after this click because they are loaded when the box
    // first shows.
    QTest::mouseClick(f.AboutButton, Qt::LeftButton);
    QVERIFY(about.isVisible());
    QVERIFY(!about.windowIcon().isNull());
    QVERIFY(about.Image1->pixmap().size() == QSize(32, 32));
    QVERIFY(!about.BitBtn1->icon().isNull());
    const QString shown = about.Label7->text();
    QCOMPARE(shown, words.isEmpty() ? "Help: " + readme : words);
    // Never a path cut in its middle.
    QVERIFY(!shown.contains(QChar(0x2026)));
    QVERIFY(shown.endsWith(QLatin1String("README.md")));
    // Measured with the label's real font, as the choice between path and wording depends on the
    // width the text takes.
    QVERIFY(about.Label7->fontMetrics().horizontalAdvance(shown) <= about.Label7->width());
    // No text is cut, whatever the desktop's fonts.
    for (QLabel* label : about.findChildren<QLabel*>()) {
        // Trailing blanks, such as the two that end the version line, are trimmed because losing
        // them at the edge cuts nothing visible.
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text().trimmed()) <= label->width(),
                 qPrintable(label->objectName()));
        // right() is the label's last pixel column, so being below the box's width means the whole
        // label lies inside.
        QVERIFY(label->geometry().right() < about.width());
    }
}

QTEST_MAIN(TestLauncherPlacement)
#include "test_launcher_placement.moc"

// The editor's main window: its controls, its modes, the title file at start and close, the
// group listing and the About box, driven on the real TForm1.
#include "tests/editor/editorfixture.h"

#include "editor/iconselect.h"
#include "editor/startup.h"

#include <QAccessible>
#include <QAction>
#include <QFontDatabase>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

using namespace orvadex;
using namespace orvadex::test;

// Drives the real TForm1 and checks what a user would see and what lands in the store on disk. A
// test builds its own store, opens the window on it, sends clicks and keys through Editor or
// QTest, then reads back widgets, files and the boxes recorded by the fake dialogs. The class has
// no fields, so tests share nothing but the application that initTestCase prepares. A slot ending
// in _data fills a table, and its namesake runs once per row, fetching columns by name and type.
// The placement tests build TForm1 directly with DeskScreens, which gives them a chosen screen,
// work area and frame.
class TestWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void firstStartInEmptyStore();
    void titleWrittenAtClose_data();
    void titleWrittenAtClose();
    void clearedTitleShowsAtNextStart();
    void titleReplacedWhole();
    void emptyTitleFileReadsEmpty();
    void listsGroupDirectoriesOnly();
    void listIsSortedWithoutRegardToCase();
    void windowFrame();
    void geometry_data();
    void geometry();
    void toolTips_data();
    void toolTips();
    void modes_data();
    void modes();
    void tabCyclesThroughTheGroupPanel();
    void tabCyclesThroughTheProgramPanel();
    void buttonsWithoutSelectionDoNothing();
    void failedStartStillListsGroups();
    void failedCloseKeepsWindowOpen();
    void failedCloseOfUnchangedTitleCloses_data();
    void failedCloseOfUnchangedTitleCloses();
    void unreadableTitleIsNotWrittenOver();
    void aboutBoxBesideTheWindow();
    void boxesStandAboveOthers_data();
    void boxesStandAboveOthers();
    void dialogsStandAboveOthers();
    void boxesHoldTheirCaption_data();
    void boxesHoldTheirCaption();
    void fieldsRefuseTextTheStoreCannotHold();
    void captionsFitTheirControls();
    void programSetUp();
    void aboutBoxContacts();
    void aboutBoxReadmeOfANamedStore_data();
    void aboutBoxReadmeOfANamedStore();
    void accessibleNames_data();
    void accessibleNames();
    void everyControlIsNamed();
    void groupsWithTheKeyboardAlone();
    void keysOnlyWhereTheyBelong();
    void arrowKeysSelect_data();
    void arrowKeysSelect();
    void focusBackToTheList_data();
    void focusBackToTheList();
    void shownCaption_data();
    void shownCaption();
    void keyLetters_data();
    void keyLetters();
    void runMinimizedByAltR();
    void centredByTheirFrames_data();
    void centredByTheirFrames();
    void largerThanTheWorkArea();
    void dialogsLargerThanTheWorkArea();
};

// As the program's entry sets it up: the title, the desktop's name, the style.
void TestWindow::initTestCase() {
    // Qt Test calls this slot once before the other tests, when the QApplication from QTEST_MAIN
    // already exists. programSetUp later checks the desktop file name and application title this
    // call leaves behind.
    SetUpApplication();
}

// With no title file, the start makes an empty one and shows a default title that is not yet on
// disk. The close is what writes it, as a record of 256 bytes whatever the title's length; here
// the title is 13 characters. The size is therefore checked twice, 0 after the start and 256 after
// the close.
void TestWindow::firstStartInEmptyStore() {
    Store store;
    Editor ed(store);
    QVERIFY(QFile::exists(store.path("ORVALIN.CFG")));
    QCOMPARE(QFileInfo(store.path("ORVALIN.CFG")).size(), 0);
    QCOMPARE(ed->Title->text(), QStringLiteral("Orvalin v1.00"));
    QCOMPARE(ed->GroupList->count(), 0);
    QCOMPARE(ed->ProgramList->count(), 0);
    QVERIFY(ed.close());
    const QByteArray cfg = readAll(store.path("ORVALIN.CFG"));
    QCOMPARE(cfg.size(), 256);
    QCOMPARE(counted(cfg), QByteArray("Orvalin v1.00"));
    QVERIFY(ed.dialogs.shown.isEmpty());
}

// The rows pair what is typed with the bytes expected in the title file. The expected text is
// given as raw bytes, not as a QString, because the encoding on disk is part of what is checked.
void TestWindow::titleWrittenAtClose_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("plain title") << QStringLiteral("Our Menu") << QByteArray("Our Menu");
    // An empty title is not stored as empty: a text with a blank in "Orva Lin" takes its place,
    // which differs from the "Orvalin v1.00" shown on a first start. That difference tells a
    // cleared title from one never set.
    QTest::newRow("cleared title stored with a blank") << QString() << QByteArray("Orva Lin v1.00");
    QTest::newRow("300 characters keep the first 255")
        << QString(300, QLatin1Char('t')) << QByteArray(255, 't');
    // One byte per character: U+00E9 becomes E9 and the euro sign U+20AC becomes 80, so the six
    // characters take six bytes. The same text in UTF-8 would take nine. The blank after \xE9 also
    // ends that hex escape in the C++ literal.
    QTest::newRow("accented letters as Windows-1252 bytes")
        << QStringLiteral("Caf\u00E9 \u20AC") << QByteArray("Caf\xE9 \x80");
}

void TestWindow::titleWrittenAtClose() {
    QFETCH(QString, typed);
    QFETCH(QByteArray, stored);
    Store store;
    Editor ed(store);
    // The typed text has to replace the default title already in the field, as the stored bytes
    // are compared with the typed text alone.
    Editor::type(ed->Title, typed);
    QVERIFY(ed.close());
    const QByteArray cfg = readAll(store.path("ORVALIN.CFG"));
    QCOMPARE(cfg.size(), 256);
    QCOMPARE(counted(cfg), stored);
}

void TestWindow::clearedTitleShowsAtNextStart() {
    Store store;
    {
        // The inner block destroys the first window before the second opens on the same store, so
        // the title checked below can have come only through the file.
        Editor ed(store);
        ed->Title->clear();
        QVERIFY(ed.close());
    }
    Editor again(store);
    QCOMPARE(again->Title->text(), QStringLiteral("Orva Lin v1.00"));
}

// A new title file takes the old one's place whole, as launchers may be reading it: nothing of
// a longer file stays behind it.
void TestWindow::titleReplacedWhole() {
    Store store;
    // The 44 extra bytes follow the title record, so a close that wrote over the old file without
    // shortening it would leave them there and fail the check for 256 bytes.
    QByteArray old = str255("Old") + QByteArray(44, 'x');
    writeFile(store.path("ORVALIN.CFG"), old);
    Editor ed(store);
    QCOMPARE(ed->Title->text(), QStringLiteral("Old"));
    ed->Title->setText(QStringLiteral("New"));
    QVERIFY(ed.close());
    const QByteArray cfg = readAll(store.path("ORVALIN.CFG"));
    QCOMPARE(cfg.size(), 256);
    QCOMPARE(counted(cfg), QByteArray("New"));
}

// A title file that exists but holds nothing reads as an empty title, without a box. This differs
// from a missing file, for which firstStartInEmptyStore expects the default title to show.
void TestWindow::emptyTitleFileReadsEmpty() {
    Store store;
    writeFile(store.path("ORVALIN.CFG"), QByteArray());
    Editor ed(store);
    QCOMPARE(ed->Title->text(), QString());
    QVERIFY(ed.dialogs.shown.isEmpty());
}

// Two entries end in .GRP, but OLD.GRP is a plain file and must not be listed. TOOLS.GRP is a bare
// directory with no description file in it and is listed all the same, shown without its
// extension. As nothing is selected after the start, the program list stays empty.
void TestWindow::listsGroupDirectoriesOnly() {
    Store store;
    store.mkdir(QStringLiteral("TOOLS.GRP"));
    writeFile(store.path("OLD.GRP"), "not a group");
    Editor ed(store);
    QCOMPARE(Editor::entries(ed->GroupList), QStringList{QStringLiteral("TOOLS")});
    QVERIFY(ed->GroupList->selectedItems().isEmpty());
    QCOMPARE(ed->ProgramList->count(), 0);
}

// The names are chosen so that a comparison by character code gives another order: Alpha, GAMMA,
// abc, beta, zeta, with capitals first. Without regard to case abc comes before Alpha, since b
// sorts before l. The directories are also made in an order that is neither of the two.
void TestWindow::listIsSortedWithoutRegardToCase() {
    Store store;
    for (const char* id : {"zeta", "Alpha", "beta", "GAMMA", "abc"})
        store.mkdir(QString::fromLatin1(id) + QStringLiteral(".GRP"));
    Editor ed(store);
    const QStringList expected{QStringLiteral("abc"), QStringLiteral("Alpha"),
                               QStringLiteral("beta"), QStringLiteral("GAMMA"),
                               QStringLiteral("zeta")};
    QCOMPARE(Editor::entries(ed->GroupList), expected);
}

void TestWindow::windowFrame() {
    Store store;
    Editor ed(store);
    QCOMPARE(ed->windowTitle(), QStringLiteral("Orvadex v1.00"));
    // This size holds where the work area has room for the window. On a smaller one the central
    // widget is a scroll area instead, as largerThanTheWorkArea checks.
    QCOMPARE(ed->centralWidget()->size(), QSize(671, 561));
    QCOMPARE(ed->centralWidget()->font().pixelSize(), 17);
    QVERIFY(!(ed->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(ed->windowFlags() & Qt::WindowMinimizeButtonHint);
    // Not sizeable: the window is as big as its client area and menu bar, no more, no less.
    QCOMPARE(ed->minimumSize(), ed->maximumSize());
    QCOMPARE(ed->size().height(), 561 + ed->menuBar()->height());
    QMenu* help = ed->HelpMenu;
    QCOMPARE(ed->menuBar()->actions().size(), 1);
    QCOMPARE(help->title(), QStringLiteral("&Help"));
    QCOMPARE(help->actions().size(), 1);
    QCOMPARE(ed->About1->text(), QStringLiteral("&About..."));
    // Centred on the screen when it opens.
    const QPoint off = ed->frameGeometry().center() - ed->screen()->availableGeometry().center();
    // QRect::center() rounds to whole pixels, for the frame and for the screen, so exact equality
    // cannot be asked for. Two pixels of slack are allowed in each direction.
    QVERIFY2(qAbs(off.x()) <= 2 && qAbs(off.y()) <= 2,
             qPrintable(QStringLiteral("%1, %2").arg(off.x()).arg(off.y())));
}

// The rectangles are relative to each control's parent, as QWidget::geometry() gives them.
// Controls of a group box therefore count from that box: CancelProgram at 112, 292 lies in
// GroupBox2 at 340, 224, which puts it at 452, 516 in the client area.
void TestWindow::geometry_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QString>("text");
    // The row name doubles as the object name to look up. The caption defaults to empty for lists,
    // fields and the picture, and is written as drawn: Label1 appears here as "Item Groups:"
    // although its text marks the G with an ampersand.
    auto row = [](const char* name, int x, int y, int w, int h, const char* text = "") {
        QTest::newRow(name) << QString::fromLatin1(name) << QRect(x, y, w, h)
                            << QString::fromLatin1(text);
    };
    row("Label9", 16, 16, 121, 20, "Orvalin Title:");
    row("Title", 140, 12, 197, 29);
    row("Label1", 16, 64, 102, 20, "Item Groups:");
    row("GroupList", 16, 92, 193, 125);
    row("NewGroup", 212, 92, 97, 25, "< New <");
    row("DeleteGroup", 212, 124, 97, 25, "> Delete >");
    row("EditGroup", 212, 156, 97, 25, "Edit");
    row("GroupBox1", 340, 60, 309, 161, "Selected Group Info:");
    row("Label3", 12, 24, 21, 20, "ID:");
    row("GroupID", 44, 24, 97, 29);
    row("Label4", 12, 60, 95, 20, "Description:");
    row("GroupDesc", 12, 84, 193, 37);
    row("SaveGroup", 4, 132, 85, 21, "Save");
    row("CancelGroup", 100, 132, 77, 21, "Cancel");
    row("Label2", 16, 228, 195, 20, "Programs in Group:");
    row("ProgramList", 16, 252, 193, 297);
    row("AddProgram", 212, 256, 97, 25, "< New <");
    row("DeleteProgram", 212, 288, 97, 25, "> Delete >");
    row("EditProgram", 212, 320, 97, 25, "Edit");
    row("GroupBox2", 340, 224, 309, 325, "Selected Program Info:");
    row("Label5", 12, 28, 21, 20, "ID:");
    row("ProgramID", 40, 28, 101, 33);
    row("Image1", 152, 28, 32, 32);
    row("ChangeIcon", 196, 28, 105, 29, "Change Icon");
    row("Label6", 12, 68, 95, 20, "Description:");
    row("ProgramDesc", 12, 92, 277, 29);
    row("Label7", 8, 128, 122, 20, "Command Line:");
    row("Command", 12, 148, 277, 29);
    row("BrowseProgram", 196, 180, 105, 25, "Browse");
    row("Label8", 8, 192, 147, 20, "Working Directory:");
    row("WorkDir", 12, 212, 277, 29);
    row("RunMinimized", 12, 260, 197, 25, "Run Minimized");
    row("SaveProgram", 16, 292, 93, 25, "Save");
    row("CancelProgram", 112, 292, 97, 25, "Cancel");
}

void TestWindow::geometry() {
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    QFETCH(QString, text);
    Store store;
    Editor ed(store, false);
    auto* w = ed->findChild<QWidget*>(name);
    QVERIFY(w);
    QCOMPARE(w->geometry(), rect);
    QCOMPARE(w->font().pixelSize(), 17);
    // Only labels, buttons, group boxes and line edits fill this in; the lists and the picture
    // leave it null, which compares equal to the empty text of their rows. Title is exempt because
    // it already shows a title after the start, while the other fields must be blank then.
    QString shown;
    if (auto* l = qobject_cast<QLabel*>(w))
        shown = ShownCaption(l->text());
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        shown = ShownCaption(b->text());
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        shown = g->title();
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        shown = name == QLatin1String("Title") ? QString() : e->text();
    QCOMPARE(shown, text);
}

void TestWindow::toolTips_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tip");
    // The texts are compared character for character, so a trailing blank, as in the tip of
    // ChangeIcon, or a doubled one, as in that of RunMinimized, counts.
    auto row = [](const char* name, const char* tip) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(tip);
    };
    row("Title", "Title to be shown when Orvalin is running");
    row("GroupList", "Click to select a group, double click to edit the group");
    row("NewGroup", "Add a new menu group");
    row("DeleteGroup", "Deletes the selected menu group");
    row("EditGroup", "Edits the selected menu group");
    row("GroupID", "Enter a 8 character name for the group directory");
    row("GroupDesc", "Enter the description for the group");
    row("SaveGroup", "Save the group information");
    row("CancelGroup", "Cancels and editing done");
    row("ProgramList", "Shows the programs in the currently selected List");
    row("AddProgram", "Adds a new program to the group");
    row("DeleteProgram", "Removes a program from the group");
    // Row names must differ from each other but may carry a remark: toolTips() uses just the part
    // before the first blank as the object name, here EditProgram. The empty text asserts that the
    // button has no tip.
    row("EditProgram never shows its hint", "");
    row("ProgramID", "Enter a 8 char name for the program directory");
    row("ChangeIcon", "Change the icon ");
    row("ProgramDesc", "Enter a description for the program");
    row("Command", "Enter the command line (with parameters) for the program");
    row("BrowseProgram", "Select a program for the command line");
    row("WorkDir", "Enter the working directory for the program");
    row("RunMinimized", "Should the program be minimized on  start");
    row("SaveProgram", "Save the program information");
    row("CancelProgram", "Calncel any changes made ");
}

void TestWindow::toolTips() {
    QFETCH(QString, name);
    QFETCH(QString, tip);
    Store store;
    Editor ed(store, false);
    auto* w = ed->findChild<QWidget*>(name.section(QLatin1Char(' '), 0, 0));
    QVERIFY(w);
    QCOMPARE(w->toolTip(), tip);
}

// Which of the three areas are enabled after a few steps, and which labels are grey.
void TestWindow::modes_data() {
    // The steps column is a small script of words separated by blanks, which modes() plays in
    // order. The three flags then give the expected state of the list area, the group panel and
    // the program panel; no row opens the program panel, so its flag is false throughout.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("lists");
    QTest::addColumn<bool>("groupFields");
    QTest::addColumn<bool>("programFields");
    QTest::newRow("listing after start") << "" << true << false << false;
    QTest::newRow("group editing after New") << "new" << false << true << false;
    QTest::newRow("group editing after Edit") << "select edit" << false << true << false;
    // Save is pressed here with the ID and the description left blank. That still leads back to
    // the listing, and the last check of modes() requires that no box was shown for it.
    QTest::newRow("listing after Save") << "new save" << true << false << false;
    QTest::newRow("listing after Cancel") << "select edit cancel" << true << false << false;
}

void TestWindow::modes() {
    QFETCH(QString, steps);
    QFETCH(bool, lists);
    QFETCH(bool, groupFields);
    QFETCH(bool, programFields);
    Store store;
    store.group(QStringLiteral("TOOLS"), "Tools");
    Editor ed(store);
    // Skipping empty parts matters for the first row: splitting an empty script would otherwise
    // give one empty step rather than none.
    for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("new"))
            Editor::click(ed->NewGroup);
        else if (step == QLatin1String("select"))
            Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
        else if (step == QLatin1String("edit"))
            Editor::click(ed->EditGroup);
        else if (step == QLatin1String("save"))
            Editor::click(ed->SaveGroup);
        else if (step == QLatin1String("cancel"))
            Editor::click(ed->CancelGroup);
    }
    // A braced list in a range-based for needs a single element type, hence the casts to QWidget*
    // of controls whose own classes differ.
    for (QWidget* w :
         {static_cast<QWidget*>(ed->GroupList), static_cast<QWidget*>(ed->NewGroup),
          static_cast<QWidget*>(ed->DeleteGroup), static_cast<QWidget*>(ed->EditGroup),
          static_cast<QWidget*>(ed->ProgramList), static_cast<QWidget*>(ed->AddProgram),
          static_cast<QWidget*>(ed->DeleteProgram), static_cast<QWidget*>(ed->EditProgram)})
        QCOMPARE(w->isEnabled(), lists);
    // GroupID is not compared here, so the rows say nothing of it. Other tests check it after New,
    // where it is enabled and takes the focus.
    for (QWidget* w : {static_cast<QWidget*>(ed->GroupDesc), static_cast<QWidget*>(ed->SaveGroup),
                       static_cast<QWidget*>(ed->CancelGroup)})
        QCOMPARE(w->isEnabled(), groupFields);
    for (QWidget* w :
         {static_cast<QWidget*>(ed->ProgramID), static_cast<QWidget*>(ed->ChangeIcon),
          static_cast<QWidget*>(ed->ProgramDesc), static_cast<QWidget*>(ed->Command),
          static_cast<QWidget*>(ed->WorkDir), static_cast<QWidget*>(ed->RunMinimized),
          static_cast<QWidget*>(ed->SaveProgram), static_cast<QWidget*>(ed->CancelProgram),
          static_cast<QWidget*>(ed->BrowseProgram), static_cast<QWidget*>(ed->Image1)})
        QCOMPARE(w->isEnabled(), programFields);
    const QColor gray(0x80, 0x80, 0x80);
    // The labels are compared by their palette colour, which carries the grey look: a label must
    // be exactly 808080 while its panel is closed and must be another colour while it is open. The
    // group box itself belongs to the set, as its title greys too.
    for (QWidget* w : {static_cast<QWidget*>(ed->Label3), static_cast<QWidget*>(ed->Label4),
                       static_cast<QWidget*>(ed->GroupBox1)})
        QCOMPARE(w->palette().color(QPalette::WindowText) == gray, !groupFields);
    for (QWidget* w : {static_cast<QWidget*>(ed->Label5), static_cast<QWidget*>(ed->Label6),
                       static_cast<QWidget*>(ed->Label7), static_cast<QWidget*>(ed->Label8),
                       static_cast<QWidget*>(ed->GroupBox2)})
        QCOMPARE(w->palette().color(QPalette::WindowText) == gray, !programFields);
    // The title and the menu bar stay usable whichever panel is open, so a title can be changed
    // while a group is being edited.
    QVERIFY(ed->Title->isEnabled());
    QVERIFY(ed->menuBar()->isEnabled());
    QVERIFY(ed.dialogs.shown.isEmpty());
}

void TestWindow::tabCyclesThroughTheGroupPanel() {
    Store store;
    Editor ed(store);
    Editor::click(ed->NewGroup);
    QCOMPARE(QApplication::focusWidget(), ed->GroupID);
    // The list ends with the field the test started from, which proves that the cycle closes.
    // Title is still enabled at this point, yet Tab must pass it by: after CancelGroup the focus
    // returns to GroupID and not to the top of the window.
    QWidget* expected[] = {ed->GroupDesc, ed->SaveGroup, ed->CancelGroup, ed->GroupID};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

// The program panel's order, skipping the check box and the picture; the list area and the
// group panel are left out while the program panel is being edited.
void TestWindow::tabCyclesThroughTheProgramPanel() {
    Store store;
    Editor ed(store);
    // The two status calls put the window into item editing directly, without a group or an item
    // in the store. Both are needed, since one opens the panel and the other closes the list area,
    // which would otherwise take part in the Tab order.
    ed->ProgramStatus(true);
    ed->GroupListStatus(false);
    ed->ProgramID->setFocus();
    // The order is not that of the layout. ChangeIcon stands beside ProgramID and BrowseProgram
    // just under Command, but both come after Save and Cancel, so that typing runs straight
    // through the fields to Save.
    QWidget* expected[] = {ed->ProgramDesc,   ed->Command,       ed->WorkDir,    ed->SaveProgram,
                           ed->CancelProgram, ed->BrowseProgram, ed->ChangeIcon, ed->ProgramID};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void TestWindow::buttonsWithoutSelectionDoNothing() {
    Store store;
    store.group(QStringLiteral("TOOLS"), "Tools");
    Editor ed(store);
    for (QWidget* b :
         {static_cast<QWidget*>(ed->EditGroup), static_cast<QWidget*>(ed->DeleteGroup),
          static_cast<QWidget*>(ed->AddProgram), static_cast<QWidget*>(ed->EditProgram),
          static_cast<QWidget*>(ed->DeleteProgram)}) {
        // The button must be enabled when clicked. A disabled one would ignore the click, and the
        // checks below would pass without its handler ever having run.
        QVERIFY(b->isEnabled());
        Editor::click(b);
    }
    QVERIFY(ed->GroupList->isEnabled());
    QVERIFY(!ed->GroupDesc->isEnabled());
    QVERIFY(!ed->ProgramDesc->isEnabled());
    QVERIFY(ed.dialogs.shown.isEmpty());
    QVERIFY(QDir(store.path("TOOLS.GRP")).exists());
    // New is the one group button that needs no selection. That it still opens the panel shows
    // that the earlier clicks left the window in its listing state.
    Editor::click(ed->NewGroup);
    QVERIFY(ed->GroupID->isEnabled());
}

void TestWindow::failedStartStillListsGroups() {
    Store store;
    // A directory where the title file should be: it can be neither read nor made.
    store.mkdir(QStringLiteral("ORVALIN.CFG"));
    store.group(QStringLiteral("TOOLS"), "Tools");
    Editor ed(store);
    // Reading and making the title file both come to nothing, yet the user gets one box, not two.
    // The start then goes on: the groups are listed and the window stands in its normal listing
    // state.
    QCOMPARE(ed.dialogs.shown.size(), 1);
    QCOMPARE(ed.dialogs.shown[0].caption, QStringLiteral("Orvadex v1.00"));
    QCOMPARE(ed.dialogs.shown[0].text,
             QStringLiteral("Cannot create file %1.").arg(store.path("ORVALIN.CFG")));
    QCOMPARE(Editor::entries(ed->GroupList), QStringList{QStringLiteral("TOOLS")});
    QVERIFY(ed->GroupList->isEnabled());
    QVERIFY(!ed->GroupDesc->isEnabled());
    QVERIFY(!ed->ProgramDesc->isEnabled());
}

void TestWindow::failedCloseKeepsWindowOpen() {
    Store store;
    Editor ed(store);
    // The file is swapped for a directory after the window has opened, so the start runs without a
    // fault and just the write at close fails. The title is then changed, since a failed save may
    // keep the window open only where something would be lost.
    QFile::remove(store.path("ORVALIN.CFG"));
    store.mkdir(QStringLiteral("ORVALIN.CFG"));
    Editor::type(ed->Title, QStringLiteral("Our Menu"));
    QVERIFY(!ed.close());
    QVERIFY(ed->isVisible());
    QCOMPARE(ed.dialogs.errors(),
             QStringList{QStringLiteral("Cannot create file %1.").arg(store.path("ORVALIN.CFG"))});
    // Mended, the next close saves the title.
    QDir(store.path("ORVALIN.CFG")).removeRecursively();
    // The refused close must not have used up the change: once the directory is gone, the same
    // window saves the typed title.
    QVERIFY(ed.close());
    QCOMPARE(counted(readAll(store.path("ORVALIN.CFG"))), QByteArray("Our Menu"));
}

void TestWindow::failedCloseOfUnchangedTitleCloses_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error"); // %1 = the title file
    // Both faults give the same message but are made differently: one leaves the old title file in
    // place without write permission, the other puts a directory under its name.
    QTest::newRow("read-only title file, as on a read-only store") << "readonly"
                                                                   << "Cannot create file %1.";
    QTest::newRow("directory where the title file was") << "directory"
                                                        << "Cannot create file %1.";
}

void TestWindow::failedCloseOfUnchangedTitleCloses() {
    QFETCH(QString, fault);
    QFETCH(QString, error);
    Store store;
    const QString file = store.path("ORVALIN.CFG");
    orva::test::writeStr255File(file.toStdString(), "Our Menu");
    Editor ed(store);
    QCOMPARE(ed->Title->text(), QStringLiteral("Our Menu"));
    if (fault == "readonly") QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
    if (fault == "directory") {
        QFile::remove(file);
        store.mkdir(QStringLiteral("ORVALIN.CFG"));
    }
    // Typed and typed back: what the start left, so nothing would be lost.
    Editor::type(ed->Title, QStringLiteral("Other"));
    Editor::type(ed->Title, QStringLiteral("Our Menu"));
    // The close still tries to write the unchanged title, which is why an error box appears, but
    // the failure does not hold the window. Compare failedCloseKeepsWindowOpen, where a changed
    // title makes the same failure refuse the close.
    QVERIFY(ed.close());
    QVERIFY(!ed->isVisible());
    QCOMPARE(ed.dialogs.errors(), QStringList{error.arg(file)});
    if (fault == "readonly") QCOMPARE(counted(readAll(file)), QByteArray("Our Menu"));
}

void TestWindow::unreadableTitleIsNotWrittenOver() {
    Store store;
    // Opens, then its first read fails with EIO: the process's own memory file at address 0.
    const QString file = store.path("ORVALIN.CFG");
    // The link lets the opening succeed and the reading fail, a case that a permission bit cannot
    // make, since that would already stop the opening.
    QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), file));
    store.group(QStringLiteral("TOOLS"), "Tools");
    Editor ed(store);
    QCOMPARE(ed.dialogs.errors(), QStringList{QStringLiteral("Cannot open file %1.").arg(file)});
    QCOMPARE(ed->Title->text(), QString());
    // The window still opens ready for work.
    QCOMPARE(Editor::entries(ed->GroupList), QStringList{QStringLiteral("TOOLS")});
    QVERIFY(!ed->GroupDesc->isEnabled());
    // Closing writes nothing over the title that could not be read, and says nothing.
    QVERIFY(ed.close());
    // The one error is still that of the start. The empty field must not be taken for a cleared
    // title, as closing would then store the substitute title in place of the one that could not
    // be read. The link still being there shows that the file was neither written nor replaced.
    QCOMPARE(ed.dialogs.errors().size(), 1);
    QCOMPARE(QFileInfo(file).symLinkTarget(), QStringLiteral("/proc/self/mem"));
}

void TestWindow::boxesStandAboveOthers_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("error box") << "error";
    QTest::newRow("question") << "confirm";
    QTest::newRow("file dialog") << "file";
    QTest::newRow("plain file dialog") << "plainFile";
}

// The boxes of the program's dialogs seam stand above other windows (an on-top launcher)
// while they are shown: looked at while each waits for its answer, then answered.
void TestWindow::boxesStandAboveOthers() {
    QFETCH(QString, kind);
    Store store;
    Editor ed(store);
    // The real dialogs are used here, not the fake ones of the Editor, because the window flags of
    // actual boxes are what is looked at.
    orva::desktop::QtDialogs dialogs;
    bool seen = false, above = false;
    // The calls below block until their box is answered, so the look at it has to be queued first.
    // The timer fires inside the event loop that the box runs, notes what it finds and rejects the
    // box, which lets the blocked call return. Both flags start false, so a box that was not found
    // fails the checks at the end.
    QTimer::singleShot(0, this, [&] {
        QWidget* box = QApplication::activeModalWidget();
        seen = box && box->isVisible();
        above = box && box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->reject();
    });
    if (kind == "error") {
        dialogs.errorBox(ed.form.get(), QStringLiteral("Orvadex v1.00"), QStringLiteral("Stop."));
    } else if (kind == "confirm") {
        // Rejecting the question must come back as false, and rejecting either file dialog as an
        // empty name, so these calls check the answer for a cancelled box as well.
        QVERIFY(!dialogs.confirm(ed.form.get(), QStringLiteral("Orvadex"),
                                 QStringLiteral("Do you really want to delete this group ?"),
                                 false));
    } else if (kind == "file") {
        orva::desktop::OpenFileRequest request;
        request.title = QStringLiteral("Select Program");
        request.dir = store.root;
        QCOMPARE(dialogs.openFile(ed.form.get(), request), QString());
    } else {
        QCOMPARE(dialogs.openFileName(ed.form.get(), QStringLiteral("Select Program"), store.root,
                                      QString()),
                 QString());
    }
    QVERIFY(seen);
    QVERIFY(above);
}

void TestWindow::boxesHoldTheirCaption_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::newRow("editor's error, short") << "error"
                                           << "Orvadex v1.00"
                                           << "Disk full.";
    QTest::newRow("launcher's error, short") << "error"
                                             << "Orvalin"
                                             << "Stop.";
    QTest::newRow("error, a long path")
        << "error"
        << "Orvadex v1.00"
        << "Cannot create file /srv/orva/TOOLS.GRP/NOTEPAD.ITM/ORVALIN.BMP.";
    QTest::newRow("question") << "confirm"
                              << "Orvadex"
                              << "Do you really want to delete this program ?";
}

// A box is at least as wide as its caption in the title font, with room beside it for the
// frame's buttons, however short its text; the text stays as it is.
void TestWindow::boxesHoldTheirCaption() {
    // The box is measured from a queued timer while its call blocks, as in boxesStandAboveOthers.
    // The width and the text are copied before the box is rejected, because it may no longer exist
    // once the call has returned.
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    Store store;
    Editor ed(store);
    orva::desktop::QtDialogs dialogs;
    int width = 0;
    QString shownText;
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        width = box->width();
        shownText = box->text();
        box->reject();
    });
    if (kind == "error")
        dialogs.errorBox(ed.form.get(), caption, text);
    else
        dialogs.confirm(ed.form.get(), caption, text, true);
    const QFontMetrics title(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    // The caption is measured in the system's title font, not in the font of the box, because the
    // frame draws it. With a caption 110 pixels wide and a title font 16 high, the box has to be
    // at least 110 + 2 * 16 = 142 pixels wide.
    const int captionAdvance = title.horizontalAdvance(caption);
    // At least two buttons' room beside the caption: a close box and one more.
    QVERIFY2(width >= captionAdvance + 2 * title.height(),
             qPrintable(QStringLiteral("%1 < %2").arg(width).arg(captionAdvance)));
    QCOMPARE(shownText, text);
}

// So do the editor's own dialogs: Select Icon and the About box.
void TestWindow::dialogsStandAboveOthers() {
    Store store;
    store.group(QStringLiteral("TOOLS"), "Tools");
    Editor ed(store);
    ed->About1->trigger();
    QVERIFY(ed->Form3->isVisible());
    QVERIFY(ed->Form3->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
    Editor::click(ed->AddProgram);
    bool above = false;
    // Looked for until it shows: the blank picture's read before it runs timers too.
    QTimer look;
    // The timer repeats until the active modal widget really is the Select Icon dialog. A single
    // shot could fire during the picture's read, find no dialog, and leave the dialog open with
    // nobody to cancel it.
    connect(&look, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<TIconSelect*>(QApplication::activeModalWidget());
        if (!dialog) return;
        above = dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        dialog->CancelClick();
    });
    // Started before the click, since the click returns only after the dialog has been closed, and
    // stopped afterwards so that it cannot cancel a later dialog.
    look.start(10);
    Editor::click(ed->ChangeIcon);
    look.stop();
    // The window keeps the dialog object after it was cancelled, so its flags can still be read
    // here.
    QVERIFY(ed->IconSelect);
    QVERIFY(above);
    // Still the dialog it was: a fixed border with a window menu, no other buttons.
    QVERIFY(ed->IconSelect->windowFlags().testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!ed->IconSelect->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(ed.dialogs.shown.isEmpty());
}

void TestWindow::aboutBoxBesideTheWindow() {
    Store store;
    Editor ed(store);
    QVERIFY(!ed->Form3->isVisible());
    ed->About1->trigger();
    QVERIFY(ed->Form3->isVisible());
    QCOMPARE(ed->Form3->windowTitle(), QStringLiteral("About"));
    // The two blanks at the end belong to the label's text and are compared too.
    QCOMPARE(ed->Form3->Version->text(), QStringLiteral("Orvalin v1.00  "));
    QVERIFY(ed->Form3->Version->font().bold());
    QCOMPARE(ed->Form3->Heading->text(), QStringLiteral("For Information Contact:"));
    QCOMPARE(ed->Form3->BitBtn1->text(), QStringLiteral("Ok"));
    QCOMPARE(ed->Form3->BitBtn1->geometry(), QRect(152, 204, 73, 23));
    // Outer size 379 x 282, centred on the screen, also after the main window was moved.
    QVERIFY(QTest::qWaitForWindowExposed(ed->Form3));
    // The frame counts towards the centring, so frameGeometry() is used, and the wait for the
    // exposed window comes first because the frame's size is not known before the window is on the
    // screen. The lambda is called again after the main window has moved, which shows that the box
    // follows the screen and not its owner.
    const auto centred = [&] {
        const QPoint off =
            ed->Form3->frameGeometry().center() - ed->Form3->screen()->availableGeometry().center();
        return qAbs(off.x()) <= 2 && qAbs(off.y()) <= 2;
    };
    QVERIFY2(centred(), qPrintable(QStringLiteral("%1, %2")
                                       .arg(ed->Form3->frameGeometry().x())
                                       .arg(ed->Form3->frameGeometry().y())));
    // Not modal: the main window goes on working.
    QVERIFY(!ed->Form3->isModal());
    ed->move(ed->pos() + QPoint(40, 30));
    Editor::click(ed->NewGroup);
    QVERIFY(ed->GroupID->isEnabled());
    // The box is closed once with its Ok button and once as a window. Form3 has to outlive both,
    // as it is opened again after the first and asked for its visibility after the second.
    Editor::click(ed->Form3->BitBtn1);
    QVERIFY(!ed->Form3->isVisible());
    ed->About1->trigger();
    QVERIFY(ed->Form3->isVisible());
    QVERIFY(centred());
    ed->Form3->close();
    QVERIFY(!ed->Form3->isVisible());
}

void TestWindow::fieldsRefuseTextTheStoreCannotHold() {
    Store store;
    Editor ed(store);
    Editor::click(ed->NewGroup);
    // Refusal works character by character and does not throw away the whole input: the accented e
    // is in Windows-1252 and stays, as does the blank after it, while the two ideographs are
    // dropped. In the title the Cyrillic letter goes and the x after it remains.
    Editor::keys(ed->GroupDesc, QStringLiteral("Caf\u00E9 \u65E5\u672C"));
    QCOMPARE(ed->GroupDesc->text(), QStringLiteral("Caf\u00E9 "));
    Editor::type(ed->Title, QStringLiteral("\u0416x"));
    QCOMPARE(ed->Title->text(), QStringLiteral("x"));
}

// At their designed sizes and 17 pixels high, in whatever general font the desktop has, no
// caption is cut off.
void TestWindow::captionsFitTheirControls() {
    Store store;
    Editor ed(store, false);
    int captions = 0;
    for (QWidget* w : ed->centralWidget()->findChildren<QWidget*>()) {
        QString text;
        if (auto* l = qobject_cast<QLabel*>(w))
            text = l->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            text = b->text();
        // Labels and buttons without a caption are passed over, and widgets of other classes never
        // set the text. Group box titles are therefore not measured here.
        if (text.isEmpty()) continue;
        ++captions;
        QCOMPARE(w->font().pixelSize(), 17);
        // As drawn: a marked key letter's '&' is an underline, not a character.
        QVERIFY2(QFontMetrics(w->font()).horizontalAdvance(ShownCaption(text)) <= w->width(),
                 qPrintable(text));
    }
    // The exact count keeps the loop from passing by finding nothing, and has to be raised when a
    // captioned control is added. The 12 push buttons are six beside the lists, Save and Cancel in
    // both panels, Change Icon and Browse.
    QCOMPARE(captions, 9 + 12 + 1); // labels, push buttons, the check box
}

void TestWindow::programSetUp() {
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("orvadex"));
    QCOMPARE(orva::desktop::ApplicationTitle(), QStringLiteral("Orvadex v1.00"));
    // Qt would append a display name to every caption.
    QVERIFY(QGuiApplication::applicationDisplayName() != QStringLiteral("Orvadex v1.00") ||
            QGuiApplication::applicationDisplayName().isEmpty());
    Store store;
    Editor ed(store);
    QCOMPARE(ed->windowHandle()->title(), QStringLiteral("Orvadex v1.00"));
    ed->About1->trigger();
    // The program's own icon, drawn, on the window and in the About box.
    for (QWidget* w : {static_cast<QWidget*>(ed.form.get()), static_cast<QWidget*>(ed->Form3)}) {
        // An icon can be set and still draw nothing, so the test looks at pixels: the image must
        // exist and its middle must not be fully transparent.
        const QImage icon = w->windowIcon().pixmap(32, 32).toImage();
        QVERIFY(!icon.isNull());
        QVERIFY(icon.pixelColor(16, 16).alpha() > 0);
    }
    const QImage about = ed->Form3->Image1->pixmap().toImage();
    QCOMPARE(about.size(), QSize(32, 32));
    // The About box must show the very picture the window uses, compared pixel by pixel.
    QCOMPARE(about, ed->windowIcon().pixmap(32, 32).toImage());
}

void TestWindow::aboutBoxContacts() {
    Store store;
    Editor ed(store);
    ed->About1->trigger();
    TForm3* about = ed->Form3;
    QVERIFY(about->Copyright->text().contains(QStringLiteral("\u00A9")));
    QVERIFY(about->Copyright->text().contains(QStringLiteral("Orvalin developers")));
    QVERIFY(about->Copyright->font().bold());
    QString contact;
    // The lines are joined with line breaks, so a phrase looked for below must stand whole on one
    // line. "keeps this menu" spread over two labels would not be found.
    for (QLabel* line : about->Contact)
        contact += line->text() + QLatin1Char('\n');
    QVERIFY2(contact.contains(QStringLiteral("administrator")), qPrintable(contact));
    QVERIFY2(contact.contains(QStringLiteral("keeps this menu")), qPrintable(contact));
    // The README is installed beside the programs, in the store root.
    const QString readme = store.path("README.md");
    // The fourth contact line holds the path. A long path may be shortened with an ellipsis to fit
    // the label, so the tool tip and the accessible name must carry it in full.
    QCOMPARE(about->Contact[3]->toolTip(), readme);
    QCOMPARE(about->Contact[3]->accessibleName(), readme);
    QVERIFY(about->Contact[3]->text() == readme ||
            about->Contact[3]->text().contains(QChar(0x2026)));
    for (QLabel* line : about->Contact)
        QVERIFY2(line->fontMetrics().horizontalAdvance(line->text()) <= line->width(),
                 qPrintable(line->text()));
}

void TestWindow::aboutBoxReadmeOfANamedStore_data() {
    QTest::addColumn<bool>("inStore");
    QTest::addColumn<bool>("besideProgram");
    QTest::addColumn<QString>("expected"); // "store" or "own"
    QTest::addColumn<QString>("line");
    // With a README in both places the store's one wins. The third row covers the case with no
    // file at all: the box then names the place in the store rather than the program's directory.
    // Line and path must agree, so both are given.
    QTest::newRow("the store's") << true << true << "store"
                                 << "Help: README.md beside the menu,";
    QTest::newRow("the store has none: the program's") << false << true << "own"
                                                       << "Help: README.md beside orvadex,";
    QTest::newRow("neither: where the store would hold it") << false << false << "store"
                                                            << "Help: README.md beside the menu,";
}

// A store named apart from the programs: the About box names the store's README where it has
// one, else the one installed beside orvadex.
void TestWindow::aboutBoxReadmeOfANamedStore() {
    QFETCH(bool, inStore);
    QFETCH(bool, besideProgram);
    QFETCH(QString, expected);
    QFETCH(QString, line);
    Store store;
    QTemporaryDir own;
    if (inStore) QVERIFY(orva::test::writeFile(store.path("README.md"), "# the menu"));
    if (besideProgram) QVERIFY(orva::test::writeFile(own.path() + "/README.md", "# the programs"));
    Editor ed(store);
    // The directory is handed over with its closing slash, while the expected path below has a
    // single slash before README.md. It is set before the box opens, so that the box's text can
    // take it into account.
    ed->SetProgramDirectory(own.path().toStdString() + "/");
    ed->About1->trigger();
    const QString readme =
        expected == QLatin1String("own") ? own.path() + "/README.md" : store.path("README.md");
    QCOMPARE(ed->Form3->Contact[3]->toolTip(), readme);
    QCOMPARE(ed->Form3->Contact[2]->text(), line);
}

void TestWindow::accessibleNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("spoken");
    // The spoken names leave out what is there for the eye: the colons, the ampersand marks and
    // the arrows of "< New <". The buttons beside the two lists look alike on screen, so their
    // names add group or program, while fields such as the two IDs keep the short name of their
    // label.
    auto row = [](const char* name, const char* spoken) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(spoken);
    };
    row("Title", "Orvalin Title");
    row("GroupList", "Item Groups");
    row("NewGroup", "New group");
    row("DeleteGroup", "Delete group");
    row("EditGroup", "Edit group");
    row("GroupBox1", "Selected Group Info");
    row("GroupID", "ID");
    row("GroupDesc", "Description");
    row("SaveGroup", "Save");
    row("CancelGroup", "Cancel");
    row("ProgramList", "Programs in Group");
    row("AddProgram", "New program");
    row("DeleteProgram", "Delete program");
    row("EditProgram", "Edit program");
    row("GroupBox2", "Selected Program Info");
    row("ProgramID", "ID");
    row("Image1", "Program picture");
    row("ChangeIcon", "Change Icon");
    row("ProgramDesc", "Description");
    row("Command", "Command Line");
    row("BrowseProgram", "Browse");
    row("WorkDir", "Working Directory");
    row("RunMinimized", "Run Minimized");
    row("SaveProgram", "Save");
    row("CancelProgram", "Cancel");
}

void TestWindow::accessibleNames() {
    QFETCH(QString, name);
    QFETCH(QString, spoken);
    Store store;
    Editor ed(store, false);
    auto* w = ed->findChild<QWidget*>(name);
    QVERIFY(w);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Name), spoken);
}

// Whatever a later change adds: no control of either window goes unnamed.
void TestWindow::everyControlIsNamed() {
    Store store;
    Editor ed(store);
    ed->About1->trigger();
    for (QWidget* window :
         {static_cast<QWidget*>(ed.form.get()), static_cast<QWidget*>(ed->Form3)}) {
        for (QWidget* w : window->findChildren<QWidget*>()) {
            // A label counts as a control only when it shows a picture, because a text label can
            // be read out by its own text and a picture cannot.
            const bool control =
                qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                qobject_cast<QListWidget*>(w) || qobject_cast<QGroupBox*>(w) ||
                qobject_cast<ImageControl*>(w) ||
                (qobject_cast<QLabel*>(w) && !qobject_cast<QLabel*>(w)->pixmap().isNull());
            // Object names beginning with qt_ belong to helper widgets that Qt makes itself, such
            // as the extension button of a menu bar. Their names are not this program's to give.
            if (!control || w->objectName().startsWith(QLatin1String("qt_"))) continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            QVERIFY(a);
            QVERIFY2(
                !a->text(QAccessible::Name).trimmed().isEmpty(),
                qPrintable(w->metaObject()->className() + QStringLiteral(" ") + w->objectName()));
        }
    }
}

// Listing, making, editing and deleting a group, and the About box, without the mouse.
void TestWindow::groupsWithTheKeyboardAlone() {
    Store store;
    store.group(QStringLiteral("TOOLS"), "Tools");
    store.mkdir(QStringLiteral("TOOLS.GRP/EDIT.ITM"));
    Editor ed(store);
    auto focus = [] { return QApplication::focusWidget(); };
    // The focus is asked for at each key, not once, because the keys themselves move it. With no
    // widget focused the key goes to the window, so that a lost focus shows as a failed check
    // rather than as a null pointer.
    auto key = [&](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(focus() ? focus() : ed.form.get(), Qt::Key(k), mods);
    };
    // The groups hold the focus at start; nothing is selected yet.
    QCOMPARE(focus(), ed->GroupList);
    QVERIFY(ed->GroupList->selectedItems().isEmpty());

    // Insert: a new group, typed, saved with Space on Save.
    key(Qt::Key_Insert);
    QCOMPARE(focus(), ed->GroupID);
    QTest::keyClicks(ed->GroupID, QStringLiteral("ABC"));
    key(Qt::Key_Tab);
    QCOMPARE(focus(), ed->GroupDesc);
    QTest::keyClicks(ed->GroupDesc, QStringLiteral("Letters"));
    key(Qt::Key_Tab);
    QCOMPARE(focus(), ed->SaveGroup);
    key(Qt::Key_Space);
    QCOMPARE(counted(readAll(store.path("ABC.GRP/ORVALIN.GRP"))), QByteArray("Letters"));
    QCOMPARE(focus(), ed->GroupList);
    // The new group appears in its sorted place before TOOLS, not at the end of the list. Home and
    // End below rely on this order.
    QCOMPARE(Editor::entries(ed->GroupList),
             (QStringList{QStringLiteral("ABC"), QStringLiteral("TOOLS")}));

    // The arrow keys select, and the selection lists the group's items.
    key(Qt::Key_Home);
    QCOMPARE(SelectedText(ed->GroupList), QStringLiteral("ABC"));
    QCOMPARE(ed->currentGroup(), QStringLiteral("ABC"));
    key(Qt::Key_End);
    QCOMPARE(SelectedText(ed->GroupList), QStringLiteral("TOOLS"));
    // Moving the selection by key must fill the program list just as a click does. EDIT.ITM was
    // made as a bare directory, which is enough for it to be listed.
    QCOMPARE(Editor::entries(ed->ProgramList), QStringList{QStringLiteral("EDIT")});

    // Return edits; Escape cancels and brings the focus back.
    key(Qt::Key_Return);
    QCOMPARE(focus(), ed->GroupDesc);
    QCOMPARE(ed->GroupDesc->text(), QStringLiteral("Tools"));
    key(Qt::Key_Escape);
    QVERIFY(!ed->GroupDesc->isEnabled());
    QCOMPARE(focus(), ed->GroupList);

    // Delete asks, and OK deletes.
    key(Qt::Key_Delete);
    // One box has been shown so far, the question, which the fake dialogs answered with yes, as
    // the group's directory is gone afterwards. errors() at the end of the test is still empty, so
    // questions do not count as errors there.
    QCOMPARE(ed.dialogs.shown.size(), 1);
    QCOMPARE(ed.dialogs.shown[0].text, QStringLiteral("Do you really want to delete this group ?"));
    QVERIFY(!QDir(store.path("TOOLS.GRP")).exists());
    QCOMPARE(Editor::entries(ed->GroupList), QStringList{QStringLiteral("ABC")});

    // The other areas have keys of their own.
    key(Qt::Key_T, Qt::AltModifier);
    QCOMPARE(focus(), ed->Title);
    key(Qt::Key_P, Qt::AltModifier);
    QCOMPARE(focus(), ed->ProgramList);
    key(Qt::Key_G, Qt::AltModifier);
    QCOMPARE(focus(), ed->GroupList);

    // The About box: opened from the menu, its Ok button holds the focus, Escape closes it.
    ed->About1->trigger();
    QVERIFY(ed->Form3->isVisible());
    QCOMPARE(ed->Form3->focusWidget(), ed->Form3->BitBtn1);
    QTest::keyClick(ed->Form3->BitBtn1, Qt::Key_Escape);
    QVERIFY(!ed->Form3->isVisible());
    QCOMPARE(ed.dialogs.errors(), QStringList());
}

// A key of the lists does nothing in a field, and a panel's Escape nothing outside it.
void TestWindow::keysOnlyWhereTheyBelong() {
    Store store;
    store.group(QStringLiteral("TOOLS"), "Tools");
    Editor ed(store);
    // A group is selected on purpose: if Delete in the title field reached the list, there would
    // be something to delete and the question would be shown.
    Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
    Editor::type(ed->Title, QStringLiteral("Menu"));
    QTest::keyClick(ed->Title, Qt::Key_Home);
    QTest::keyClick(ed->Title, Qt::Key_Delete);
    // Home puts the cursor before the M and Delete removes it, so "Menu" becomes "enu". This shows
    // that the field itself handled both keys.
    QCOMPARE(ed->Title->text(), QStringLiteral("enu"));
    QTest::keyClick(ed->Title, Qt::Key_Escape);
    QTest::keyClick(ed->Title, Qt::Key_Return);
    QVERIFY(ed.dialogs.shown.isEmpty());
    QVERIFY(QDir(store.path("TOOLS.GRP")).exists());
    QVERIFY(!ed->GroupDesc->isEnabled());
    // While a group is edited the lists are disabled: their keys do nothing.
    Editor::click(ed->EditGroup);
    // Alt+P would move to the program list, but that list is disabled while a group is edited, so
    // the focus must stay in the description.
    QTest::keyClick(ed->GroupDesc, Qt::Key_P, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), ed->GroupDesc);
    QTest::keyClick(ed->GroupDesc, Qt::Key_Delete);
    QVERIFY(ed.dialogs.shown.isEmpty());
}

void TestWindow::arrowKeysSelect_data() {
    QTest::addColumn<QString>("list"); // "groups" or "programs"
    QTest::addColumn<int>("entries");  // A, B, C, ... in it
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("selected");
    // Both lists get the same nine rows, 18 in all. With one entry, each of the four keys must
    // select it. With three, the two-key rows show that movement goes on from the selected entry:
    // Down Down ends on B, and End Up goes from C back to B.
    for (const char* list : {"groups", "programs"}) {
        for (const char* key : {"Down", "Up", "Home", "End"})
            QTest::addRow("%s, one entry, %s", list, key) << list << 1 << key << "A";
        // The first Down selects the first entry, not the one after it.
        QTest::addRow("%s, three entries, Down", list) << list << 3 << "Down"
                                                       << "A";
        QTest::addRow("%s, three entries, Up", list) << list << 3 << "Up"
                                                     << "A";
        QTest::addRow("%s, three entries, End", list) << list << 3 << "End"
                                                      << "C";
        QTest::addRow("%s, three entries, Down Down", list) << list << 3 << "Down Down"
                                                            << "B";
        QTest::addRow("%s, three entries, End Up", list) << list << 3 << "End Up"
                                                         << "B";
    }
}

// In a list reached with the keyboard (its key letter), the arrow keys, Home and End select
// an entry from the first press on, in a list of one entry too.
void TestWindow::arrowKeysSelect() {
    QFETCH(QString, list);
    QFETCH(int, entries);
    QFETCH(QString, keys);
    QFETCH(QString, selected);
    Store store;
    const bool groups = list == "groups";
    store.group(groups ? QStringLiteral("A") : QStringLiteral("TOOLS"), "");
    for (int i = 0; i < entries; ++i) {
        // Counts up from A, so three entries are A, B and C, already in the order in which the
        // list sorts them.
        const QString id(QChar(u'A' + i));
        if (groups)
            store.group(id, "");
        else
            store.mkdir(QStringLiteral("TOOLS.GRP/%1.ITM").arg(id));
    }
    Editor ed(store);
    if (!groups) Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
    QAbstractItemView* view = groups ? static_cast<QAbstractItemView*>(ed->GroupList)
                                     : static_cast<QAbstractItemView*>(ed->ProgramList);
    // The focus is taken to the title first and then to the list by its key letter, so that the
    // list really gains it from the keyboard. Qt's item views can make the first entry current at
    // that moment without selecting it. A plain Down would then go from A on to B, which is what
    // the rows starting with Down rule out.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::AltModifier);
    QTest::keyClick(ed->Title, groups ? Qt::Key_G : Qt::Key_P, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), view);
    const QMap<QString, Qt::Key> named{
        {"Down", Qt::Key_Down}, {"Up", Qt::Key_Up}, {"Home", Qt::Key_Home}, {"End", Qt::Key_End}};
    for (const QString& key : keys.split(u' '))
        QTest::keyClick(view, named.value(key));
    const QModelIndexList chosen = view->selectionModel()->selectedIndexes();
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen[0].data().toString(), selected);
    // The selected entry must also be the current one, since the next arrow key starts from the
    // current entry. If the two drifted apart, a later press would jump from a place the user does
    // not see.
    QCOMPARE(view->currentIndex(), chosen[0]);
    // A group selected so is the current group, as one clicked.
    if (groups) QCOMPARE(ed->currentGroup(), selected);
    QVERIFY(ed.dialogs.shown.isEmpty());
}

void TestWindow::focusBackToTheList_data() {
    QTest::addColumn<QString>("open"); // how the panel was opened
    QTest::addColumn<QString>("end");  // how it was left
    QTest::addColumn<QString>("list"); // the list that has the focus afterwards
    // Three ways of leaving times four ways of opening give 12 rows. The last column is an object
    // name, compared with that of the focused widget.
    for (const char* end : {"Escape", "Cancel", "Save"}) {
        QTest::addRow("new group, %s", end) << "new group" << end << "GroupList";
        QTest::addRow("edited group, %s", end) << "edit group" << end << "GroupList";
        QTest::addRow("new program, %s", end) << "new program" << end << "ProgramList";
        QTest::addRow("edited program, %s", end) << "edit program" << end << "ProgramList";
    }
}

// However a panel is left, the focus goes back to the list it was opened from, so the keyboard
// goes on where it was.
void TestWindow::focusBackToTheList() {
    QFETCH(QString, open);
    QFETCH(QString, end);
    QFETCH(QString, list);
    Store store;
    store.group(QStringLiteral("TOOLS"), "Tools");
    store.item(QStringLiteral("TOOLS"), QStringLiteral("EDIT"), {.description = "Editor"});
    // The item gets a picture file of its own, copied from the store's ORVADEX.BMP, so that
    // opening and saving it deals with a complete item. The copy is checked, so that a missing
    // source fails here and not later as an unexplained box.
    QVERIFY(QFile::copy(store.path("ORVADEX.BMP"), store.path("TOOLS.GRP/EDIT.ITM/ORVALIN.BMP")));
    Editor ed(store);
    Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
    if (open == "new group") {
        QTest::keyClick(ed->GroupList, Qt::Key_Insert);
        QTest::keyClicks(ed->GroupID, QStringLiteral("NEW"));
    } else if (open == "edit group") {
        QTest::keyClick(ed->GroupList, Qt::Key_Return);
    } else {
        QTest::keyClick(ed->GroupList, Qt::Key_P, Qt::AltModifier);
        if (open == "new program") {
            QTest::keyClick(ed->ProgramList, Qt::Key_Insert);
            QTest::keyClicks(ed->ProgramID, QStringLiteral("NEW"));
        } else {
            QTest::keyClick(ed->ProgramList, Qt::Key_Down);
            QTest::keyClick(ed->ProgramList, Qt::Key_Return);
        }
    }
    const bool group = open.endsWith(QLatin1String("group"));
    QWidget* field = QApplication::focusWidget();
    // Makes sure that the panel really opened and holds the focus. Otherwise the list would have
    // kept the focus all along, and the check at the end would pass without showing anything.
    QVERIFY(field && (group ? ed->GroupBox1 : ed->GroupBox2)->isAncestorOf(field));
    if (end == "Escape")
        QTest::keyClick(field, Qt::Key_Escape);
    else if (end == "Cancel")
        Editor::click(group ? ed->CancelGroup : ed->CancelProgram);
    else
        Editor::click(group ? ed->SaveGroup : ed->SaveProgram);
    QVERIFY2(ed.dialogs.shown.isEmpty(), qPrintable(ed.dialogs.errors().join('\n')));
    // A disabled Save button shows that the panel has closed, so the focus check below is not made
    // while it is still open.
    QVERIFY(!(group ? ed->SaveGroup : ed->SaveProgram)->isEnabled());
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), list);
}

void TestWindow::shownCaption_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a marked letter") << "&Run Minimized"
                                     << "Run Minimized";
    QTest::newRow("marked inside") << "Item &Groups:"
                                   << "Item Groups:";
    // A doubled ampersand is the way to write one in a caption: the first is dropped and the
    // character after it is kept, even though it is an ampersand itself.
    QTest::newRow("a doubled & draws one") << "Save && Close"
                                           << "Save & Close";
    QTest::newRow("a last & draws nothing") << "Tools&"
                                            << "Tools";
    QTest::newRow("no mark") << "Command Line:"
                             << "Command Line:";
}

void TestWindow::shownCaption() {
    QFETCH(QString, caption);
    QFETCH(QString, shown);
    QCOMPARE(ShownCaption(caption), shown);
}

void TestWindow::keyLetters_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("key"); // with Alt
    QTest::addColumn<QString>("buddy");
    QTest::addColumn<QString>("from"); // where the focus is when the key is pressed
    // The starting widget is never the buddy of its own row, so a key that did nothing leaves the
    // focus in the wrong place and is noticed.
    QTest::newRow("Alt+T") << "Label9"
                           << "Orvalin &Title:" << int(Qt::Key_T) << "Title"
                           << "GroupList";
    QTest::newRow("Alt+G") << "Label1"
                           << "Item &Groups:" << int(Qt::Key_G) << "GroupList"
                           << "Title";
    QTest::newRow("Alt+P") << "Label2"
                           << "&Programs in Group:" << int(Qt::Key_P) << "ProgramList"
                           << "Title";
}

// The labels mark the letters that reach their areas, and are drawn as before: same place,
// same size, the letters set as close as the caption without its mark would be.
void TestWindow::keyLetters() {
    QFETCH(QString, label);
    QFETCH(QString, caption);
    QFETCH(int, key);
    QFETCH(QString, buddy);
    QFETCH(QString, from);
    Store store;
    Editor ed(store);
    auto* l = ed->findChild<QLabel*>(label);
    auto* target = ed->findChild<QWidget*>(buddy);
    auto* start = ed->findChild<QWidget*>(from);
    QVERIFY(l && target && start);
    QCOMPARE(l->text(), caption);
    QCOMPARE(l->buddy(), target);
    // An unmarked twin of the label is fitted to the same size, and the letter spacing of both
    // must agree. If the ampersand were measured as a character, the marked caption would seem
    // wider and could be set closer than needed.
    QLabel plain(ShownCaption(caption));
    // The font comes from the label's parent because the label's own may already carry the spacing
    // from its fitting, and the comparison would then measure nothing.
    plain.setFont(l->parentWidget()->font());
    plain.resize(l->size());
    FitCaptions({&plain});
    QCOMPARE(l->font().letterSpacing(), plain.font().letterSpacing());

    start->setFocus();
    QCOMPARE(QApplication::focusWidget(), start);
    const QString title = ed->Title->text();
    QTest::keyClick(start, Qt::Key(key), Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), target);
    QCOMPARE(ed->Title->text(), title); // nothing typed on the way
}

// Run Minimized is no Tab stop; Alt+R, the letter its caption marks, reaches and toggles it
// while an item is open, and does nothing while the item panel is grey.
void TestWindow::runMinimizedByAltR() {
    Store store;
    store.group(QStringLiteral("TOOLS"), "Tools");
    Editor ed(store);
    QCOMPARE(ed->RunMinimized->text(), QStringLiteral("&Run Minimized"));
    // This focus policy explains two things checked elsewhere: Tab skips the box, as
    // tabCyclesThroughTheProgramPanel expects, while a click can still give it the focus. Qt's
    // animated click for a key letter follows the same rule, so the focus is on the box after
    // Alt+R.
    QCOMPARE(ed->RunMinimized->focusPolicy(), Qt::ClickFocus);
    Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
    Editor::click(ed->AddProgram);
    Editor::type(ed->Command, QStringLiteral("prog"));
    QVERIFY(!ed->RunMinimized->isChecked());

    QTest::keyClick(ed->Command, Qt::Key_R, Qt::AltModifier);
    // The check is repeated for a while because Qt answers a button's key letter with an animated
    // click: the button goes down at once and is released, and so toggled, a moment later.
    QTRY_VERIFY(ed->RunMinimized->isChecked());
    QCOMPARE(ed->Command->text(), QStringLiteral("prog")); // no "r" typed into the field
    QCOMPARE(QApplication::focusWidget(), ed->RunMinimized);
    // Space, where the key left the focus, toggles it too; Alt+R again from a field.
    QTest::keyClick(ed->RunMinimized, Qt::Key_Space);
    QVERIFY(!ed->RunMinimized->isChecked());
    ed->WorkDir->setFocus();
    QTest::keyClick(ed->WorkDir, Qt::Key_R, Qt::AltModifier);
    QTRY_VERIFY(ed->RunMinimized->isChecked());
    QCOMPARE(ed->WorkDir->text(), QString());

    // Listing mode: the box is disabled, and the key reaches nothing.
    Editor::click(ed->CancelProgram);
    QVERIFY(!ed->RunMinimized->isEnabled());
    // The state is read after Cancel, because closing the panel may itself change the box. Only a
    // change caused by the key below is to be noticed.
    const bool checked = ed->RunMinimized->isChecked();
    ed->GroupList->setFocus();
    QTest::keyClick(ed->GroupList, Qt::Key_R, Qt::AltModifier);
    // An animated click would toggle the box just after this line, so an unchanged check mark
    // alone would prove little. The button not being down shows that no such click has begun.
    QVERIFY(!ed->RunMinimized->isDown()); // no press begun
    QCOMPARE(ed->RunMinimized->isChecked(), checked);
    QCOMPARE(QApplication::focusWidget(), ed->GroupList);
    QVERIFY(ed.dialogs.shown.isEmpty());
}

namespace {

// A screen with a panel at its top, and a window manager's frame of the given extents.
struct DeskScreens : orva::desktop::Screens {
    // By default the work area fills the screen and the frame has no width. The tests overwrite
    // these fields before the window is built, and the functions below give the same answer
    // whatever point or widget they are asked about.
    QRect screen{0, 0, 1024, 768};
    QRect work{0, 0, 1024, 768};
    QMargins extents;
    QRect ScreenAt(QPoint) const override { return screen; }
    QRect PrimaryScreen() const override { return screen; }
    QRect WorkAreaAt(QPoint) const override { return work; }
    // The extents are known before the window shows and do not change afterwards, so the window
    // can be placed right the first time. A desktop that cannot tell its extents, which would be
    // an empty optional, is not played here.
    std::optional<QMargins> FrameExtentsBeforeShow(QWidget*) const override { return extents; }
    std::optional<QMargins> FrameExtents(QWidget*) const override { return extents; }
};

// The frame is worked out from the pretended extents, not read from frameGeometry(), as the test's
// real desktop may draw another frame or none. A client area of 630 x 347 at 5, 48 with margins 5,
// 24, 5, 5 gives a frame of 640 x 376 at 0, 24.
QRect frameOf(QWidget* w, QMargins m) {
    return QRect(w->geometry().topLeft(), w->size()).marginsAdded(m);
}

// A small desktop: a screen, its work area and the frame's extents.
DeskScreens smallDesk(QRect screen, QRect work) {
    // The margins run left, top, right, bottom, so this frame has a title strip of 24 pixels and
    // adds 10 pixels to a window's width and 29 to its height.
    DeskScreens desk;
    desk.screen = screen;
    desk.work = work;
    desk.extents = QMargins(5, 24, 5, 5);
    return desk;
}

// The first of the controls that scrolling cannot bring into the scroll area's view ("" when
// every one can be).
QString unreachable(QScrollArea* scroll, std::initializer_list<QWidget*> controls) {
    // Each control is scrolled to in turn and its rectangle mapped into the visible part, which
    // must hold it whole; one larger than the view counts as unreachable. The controls need object
    // names, because an empty name would read as success.
    for (QWidget* control : controls) {
        scroll->ensureWidgetVisible(control);
        const QRect at(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
        if (!scroll->viewport()->rect().contains(at)) return control->objectName();
    }
    return QString();
}

} // namespace

void TestWindow::centredByTheirFrames_data() {
    QTest::addColumn<QRect>("work");
    QTest::addColumn<QMargins>("extents");
    QTest::newRow("whole screen, no frame") << QRect(0, 0, 1024, 768) << QMargins();
    QTest::newRow("openbox's frame") << QRect(0, 0, 1024, 768) << QMargins(1, 20, 1, 1);
    // A panel shifts the centre: this area runs from 30 to 767, so its middle is at 398 and not at
    // 383 as on the whole screen. The title strip is also thicker than the lower border, so
    // centring the client area instead of the frame would miss by 12 pixels.
    QTest::newRow("a panel at the top, a thick frame")
        << QRect(0, 30, 1024, 738) << QMargins(5, 29, 5, 5);
    QTest::newRow("a panel at the left") << QRect(48, 0, 976, 768) << QMargins(4, 24, 4, 4);
}

// The main window, its About box and its Select Icon dialog: each frame's centre is the work
// area's centre (within the pixel that an odd size leaves).
void TestWindow::centredByTheirFrames() {
    QFETCH(QRect, work);
    QFETCH(QMargins, extents);
    DeskScreens screens;
    screens.work = work;
    screens.extents = extents;
    Store store;
    orva::test::FakeDialogs dialogs;
    orva::store::Menu menu(store.root.toStdString(), orva::files::PosixFileSystem());
    // TForm1 is built here without the Editor helper so that it can take the pretended screens.
    // Locals are destroyed in reverse order, so the screens, the dialogs and the menu declared
    // above outlive the form that uses them.
    TForm1 form(menu, orva::files::PosixFileSystem(), dialogs, screens);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto centred = [&](QWidget* w) {
        const QPoint off = frameOf(w, extents).center() - work.center();
        // One pixel is allowed for sizes that do not halve. With side borders of 5 the frame is
        // 681 wide and leaves 343 of 1024 pixels, which cannot be shared equally between the two
        // sides.
        return qAbs(off.x()) <= 1 && qAbs(off.y()) <= 1;
    };
    QVERIFY2(centred(&form), qPrintable(QStringLiteral("%1, %2").arg(form.x()).arg(form.y())));
    QCOMPARE(form.centralWidget()->size(), QSize(671, 561)); // no scroll area where it fits
    form.About1->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(form.Form3));
    QVERIFY(centred(form.Form3));
    TIconSelect dialog(menu, orva::files::PosixFileSystem(), dialogs, &form, &screens);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(centred(&dialog));
    // The size of the dialog where it fits, without the frame. dialogsLargerThanTheWorkArea gives
    // it less room than this.
    QCOMPARE(dialog.size(), QSize(455, 264));
}

// At twice the scale a 1280 x 800 screen is 640 x 400: the window opens with its frame's
// top-left at the work area's, no larger than the work area, and every control can be
// scrolled to.
void TestWindow::largerThanTheWorkArea() {
    // A 24-pixel panel at the top leaves 376 of the 400 pixels. The window would need 671 + 10 =
    // 681 pixels across and more than 561 + 29 = 590 down, so it is too large both ways.
    DeskScreens screens = smallDesk(QRect(0, 0, 640, 400), QRect(0, 24, 640, 376));
    Store store;
    orva::test::FakeDialogs dialogs;
    orva::store::Menu menu(store.root.toStdString(), orva::files::PosixFileSystem());
    TForm1 form(menu, orva::files::PosixFileSystem(), dialogs, screens);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect frame = frameOf(&form, screens.extents);
    QCOMPARE(frame.topLeft(), screens.work.topLeft());
    QVERIFY2(screens.work.contains(frame),
             qPrintable(QStringLiteral("%1 x %2").arg(frame.width()).arg(frame.height())));
    // When the window is cut down, the central widget becomes a scroll area around the panel,
    // which keeps its full 671 x 561. The controls thus keep their designed places, as the
    // geometry of SaveProgram shows.
    auto* scroll = qobject_cast<QScrollArea*>(form.centralWidget());
    QVERIFY(scroll);
    QCOMPARE(scroll->widget()->size(), QSize(671, 561));
    QCOMPARE(form.SaveProgram->geometry(), QRect(16, 292, 93, 25)); // its place in the panel
    // The two controls lie near opposite ends of the panel. Reaching CancelProgram first and Title
    // afterwards makes the area scroll down and right and then back again.
    QCOMPARE(unreachable(scroll, {form.CancelProgram, form.Title}), QString());
}

// At three times the scale a 1280 x 800 screen is 426 x 266: the About box and the Select Icon
// dialog open inside the work area, their controls in a scroll area.
void TestWindow::dialogsLargerThanTheWorkArea() {
    // With its frame the Select Icon dialog would take 455 + 10 = 465 by 264 + 29 = 293 pixels,
    // more than this work area of 426 x 266 offers in either direction.
    DeskScreens screens = smallDesk(QRect(0, 0, 426, 266), QRect(0, 0, 426, 266));
    Store store;
    orva::test::FakeDialogs dialogs;
    orva::store::Menu menu(store.root.toStdString(), orva::files::PosixFileSystem());
    TForm1 form(menu, orva::files::PosixFileSystem(), dialogs, screens);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TIconSelect dialog(menu, orva::files::PosixFileSystem(), dialogs, &form, &screens);
    form.About1->trigger();
    dialog.show();
    // The list's element type is written out because a TForm3 pointer and a TIconSelect pointer
    // give the compiler no common type to deduce.
    for (QWidget* w : std::initializer_list<QWidget*>{form.Form3, &dialog}) {
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QRect frame = frameOf(w, screens.extents);
        QVERIFY2(screens.work.contains(frame), qPrintable(w->objectName()));
        auto* scroll = w->findChild<QScrollArea*>();
        QVERIFY(scroll);
        // The scroll area must fill the window completely. A smaller one would waste room that is
        // already short.
        QCOMPARE(scroll->size(), w->size());
    }
    // The lower edge of Ok lies at 228 + 25 = 253 in the page, while the frame leaves at most 266
    // - 29 = 237 pixels of height, so the button keeps its place and has to be scrolled to.
    QCOMPARE(dialog.Ok->geometry(), QRect(20, 228, 81, 25)); // its place in the dialog's page
    auto* scroll = dialog.findChild<QScrollArea*>();
    QCOMPARE(unreachable(scroll, {dialog.Cancel, dialog.BMPBrowse}), QString());
    // Ok must still close the About box when it sits inside a scroll area.
    Editor::click(form.Form3->BitBtn1);
    QVERIFY(!form.Form3->isVisible());
}

// Supplies main(), which makes the QApplication and runs the test slots on one TestWindow. The
// generated moc file is included after it because a class with Q_OBJECT declared in a .cpp file
// must be known before its meta-object code is compiled.
QTEST_MAIN(TestWindow)
#include "test_window.moc"

// Group editing on the real main window: selecting, creating, editing, saving, cancelling and
// deleting groups, and what each failure leaves behind.
#include "tests/common/storeglyph.h"
#include "tests/editor/editorfixture.h"

#include <QToolTip>

using namespace orvadex;
using namespace orvadex::test;

// Works the editor's main window inside the test process and compares what the two lists and the
// group fields show with what lies on disk. A test fills its own Store and then builds an Editor
// over it; the order counts, because the window takes its list of groups from the store when it is
// built and does not notice a directory made later. Clicks and keys move the window between
// listing and editing a group. The boxes it would show are recorded in ed.dialogs, where answers
// to a question can also be queued beforehand. Data functions supply the rows for the test of the
// same name.
class TestGroups : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void selectingListsTheGroupsItems();
    void programsPastTheTenthShownGrey_data();
    void programsPastTheTenthShownGrey();
    void saveWithEmptyIdStoresNothing();
    void newGroupInSortedPosition();
    void unshownDrawnFainter_data();
    void unshownDrawnFainter();
    void selectionAfterSave_data();
    void selectionAfterSave();
    void newGroupTakesProgramsAtOnce();
    void savingOverExistingGroupNeverListsTwice_data();
    void savingOverExistingGroupNeverListsTwice();
    void groupMadeByAnotherEditorIsNotListed();
    void vanishedListedGroupIsMadeAgainOnce();
    void editShowsIdDisabledAndDescription();
    void editWithoutGroupFile();
    void cancelLeavesStoreAlone();
    void deleteGroupWithThreeItems();
    void deleteAnsweredCancelChangesNothing();
    void vanishedGroupDirectory();
    void unsafeIdStopsSave_data();
    void unsafeIdStopsSave();
    void plainFileInTheWayOfGroupDirectory();
    void unreadableGroupFile_data();
    void unreadableGroupFile();
    void failedDeleteKeepsEntry();
};

void TestGroups::initTestCase() {
    // Error boxes take this title as their caption, which unsafeIdStopsSave compares. The question
    // before a delete has the plain caption "Orvadex" instead.
    orva::desktop::SetApplicationTitle(QStringLiteral("Orvadex v1.00"));
}

// Goes through the ways a selection can come about: a click, an arrow key, and a click on the
// entry already selected. After each one both currentGroup() and the program list must follow.
void TestGroups::selectingListsTheGroupsItems() {
    Store store;
    store.group(QStringLiteral("TOOLS"), "Tools");
    store.mkdir(QStringLiteral("TOOLS.GRP/EDIT.ITM"));
    store.mkdir(QStringLiteral("TOOLS.GRP/calc.ITM"));
    // The ending alone does not make an item: a plain file named like one must stay out of the
    // list.
    writeFile(store.path("TOOLS.GRP/PLAIN.ITM"), "file, not item");
    store.group(QStringLiteral("GAMES"), "Games");
    Editor ed(store);
    Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
    QCOMPARE(ed->currentGroup(), QStringLiteral("TOOLS"));
    // Sorted without regard to case: by byte value "EDIT" would come before "calc".
    QCOMPARE(Editor::entries(ed->ProgramList),
             (QStringList{QStringLiteral("calc"), QStringLiteral("EDIT")}));
    Editor::select(ed->GroupList, QStringLiteral("GAMES"));
    QCOMPARE(ed->currentGroup(), QStringLiteral("GAMES"));
    // GAMES has no items, so a count of 0 shows that the entries of TOOLS were cleared and not
    // merely added to.
    QCOMPARE(ed->ProgramList->count(), 0);
    // The keyboard selects as well.
    QTest::keyClick(ed->GroupList, Qt::Key_Down);
    // The groups are sorted, so TOOLS stands below GAMES although it was made first, and one step
    // down reaches it.
    QCOMPARE(ed->currentGroup(), QStringLiteral("TOOLS"));
    QCOMPARE(ed->ProgramList->count(), 2);
    // A click on the selected entry lists its items anew.
    store.mkdir(QStringLiteral("TOOLS.GRP/NEW.ITM"));
    // The selection does not change here, so a list filled only on a change of selection would
    // still hold 2 entries instead of 3.
    Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
    QCOMPARE(ed->ProgramList->count(), 3);
}

void TestGroups::programsPastTheTenthShownGrey_data() {
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("withoutFile"); // item directories without an item file
    QTest::addColumn<QStringList>("shown");       // what the launcher shows, in order
    QTest::addColumn<QStringList>("grey");
    // Two digits with a leading zero keep the order of the names equal to the order of the
    // numbers: I02 sorts before I10, where I2 would sort after it.
    auto numbered = [](int n) {
        QStringList ids;
        for (int i = 1; i <= n; ++i)
            ids << QStringLiteral("I%1").arg(i, 2, 10, QLatin1Char('0'));
        return ids;
    };
    const QStringList twelve = numbered(12);
    // An item without an item file takes none of the ten places. With I03 left out, I11 is the
    // tenth program shown and only I12 is past it; I03 itself is not grey.
    QTest::newRow("twelve, one without an item file among the first ten")
        << twelve << QStringList{"I03"}
        << QStringList{"I01", "I02", "I04", "I05", "I06", "I07", "I08", "I09", "I10", "I11"}
        << QStringList{"I12"};
    QTest::newRow("twelve, all with item files")
        << twelve << QStringList{} << twelve.mid(0, 10) << QStringList{"I11", "I12"};
    // Once ten are shown, whatever follows is grey, so I12 is grey here although it has no item
    // file, unlike I03 in the first row.
    QTest::newRow("past the tenth, with or without an item file")
        << numbered(13) << QStringList{"I12"} << twelve.mid(0, 10)
        << QStringList{"I11", "I12", "I13"};
    // The boundary: exactly ten shown leaves nothing grey.
    QTest::newRow("ten") << numbered(10) << QStringList{} << numbered(10) << QStringList{};
    // Twelve entries less three without item files make nine shown, so the limit is not reached
    // and even the last row stays plain. Counting rows instead of shown programs would wrongly
    // grey I11 and I12.
    QTest::newRow("twelve, three without item files: nine shown")
        << twelve << QStringList{"I01", "I05", "I09"}
        << QStringList{"I02", "I03", "I04", "I06", "I07", "I08", "I10", "I11", "I12"}
        << QStringList{};
    // The editor's order, without regard to case, not the directory's.
    QTest::newRow("letters in either case")
        << QStringList{"k", "J", "i", "H", "g", "F", "e", "D", "c", "B", "a", "L"} << QStringList{}
        << QStringList{"a", "B", "c", "D", "e", "F", "g", "H", "i", "J"} << QStringList{"k", "L"};
}

// The programs the launcher never shows, past the tenth it shows, are grey and say why.
void TestGroups::programsPastTheTenthShownGrey() {
    QFETCH(QStringList, ids);
    QFETCH(QStringList, withoutFile);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, grey);
    Store store;
    store.group(QStringLiteral("TOOLS"), "Tools");
    for (const QString& id : ids) {
        if (withoutFile.contains(id))
            store.mkdir(QStringLiteral("TOOLS.GRP/%1.ITM").arg(id));
        else {
            // The description repeats the ID because the launcher's page is compared by its
            // descriptions further down, while the table names IDs.
            store.item(QStringLiteral("TOOLS"), id, {.description = id.toStdString()});
            orva::test::writeGlyph(
                orva::test::testGlyph(),
                store.path("TOOLS.GRP/" + id + ".ITM/ORVALIN.BMP").toStdString());
        }
    }
    // Which ones the launcher shows: its own page of the group.
    const orva::store::Menu launcher(store.root.toStdString(), orva::files::PosixFileSystem());
    // The same limit of ten that the editor's tool tip speaks of. Reading the page through the
    // store code ties the expected rows to what that code returns, not only to the table.
    const orva::store::PageRead page =
        launcher.ReadPage(orva::store::GroupDir(store.root.toStdString(), "TOOLS"), 10);
    QVERIFY(!page.failure);
    QStringList launcherShows;
    for (const orva::store::ButtonRead& button : page.buttons)
        launcherShows << QString::fromStdString(std::string(button.record.Description.text()));
    // Checked before the editor is built, so a mistake in the table or a change in how the page is
    // read fails here and is not taken for a fault of the grey rows.
    QCOMPARE(launcherShows, shown);

    Editor ed(store);
    Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
    QCOMPARE(ed->ProgramList->count(), ids.size());
    QStringList greyRows;
    for (int row = 0; row < ed->ProgramList->count(); ++row) {
        const QListWidgetItem* item = ed->ProgramList->item(row);
        // A row whose foreground was never set gives a brush of style NoBrush, so a row counts as
        // grey only if a brush was really set and has this colour.
        const bool isGrey = item->foreground().color() == QColor(0x80, 0x80, 0x80) &&
                            item->foreground().style() != Qt::NoBrush;
        // Tested both ways: a grey row must give its reason, and a plain row must have no tip of
        // its own, or the list's hint could not appear over it.
        QCOMPARE(item->toolTip(),
                 isGrey ? QStringLiteral("Orvalin shows a group's first ten programs.")
                        : QString());
        if (isGrey) greyRows << item->text();
    }
    QCOMPARE(greyRows, grey);
    // Resting the mouse on a grey row shows its tool tip, on another row the list's hint.
    QListWidget* list = ed->ProgramList;
    // The first row is plain in every data row; the last is grey only where there are programs
    // past the tenth. With ten or nine shown, both rows must give the list's hint.
    for (int row : {0, int(list->count()) - 1}) {
        // The last row may lie below the visible part, and then its rectangle would be outside the
        // viewport that gets the event.
        list->scrollToItem(list->item(row));
        const QPoint at = list->visualItemRect(list->item(row)).center();
        // Sent straight to the viewport, so the test neither moves the real pointer nor waits for
        // the hover delay. The event needs the point twice, in the viewport's own coordinates and
        // in the screen's.
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(),
                 grey.contains(list->item(row)->text())
                     ? QStringLiteral("Orvalin shows a group's first ten programs.")
                     : QStringLiteral("Shows the programs in the currently selected List"));
        QToolTip::hideText();
    }
}

void TestGroups::unshownDrawnFainter_data() {
    QTest::addColumn<bool>("itemOpen"); // the list disabled while an item is edited
    QTest::newRow("list enabled") << false;
    QTest::newRow("list disabled, an item open") << true;
}

// As drawn: an entry past the tenth is fainter than the shown entries beside it, whether they
// are drawn enabled or disabled, and still to be seen on the list's ground.
void TestGroups::unshownDrawnFainter() {
    QFETCH(bool, itemOpen);
    Store store;
    store.group(QStringLiteral("TOOLS"), "Tools");
    // Eleven items put the limit between the last two rows: row 9 is the tenth program and still
    // shown, row 10 the eleventh and not. Their names differ only in the digits, so the strength
    // of the drawing can be compared.
    for (int i = 1; i <= 11; ++i)
        store.item(QStringLiteral("TOOLS"), QStringLiteral("WWW%1").arg(i, 2, 10, QLatin1Char('0')),
                   {});
    Editor ed(store);
    Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
    // Opening a new item disables the program list, which makes Qt draw its rows in the disabled
    // state; the next line makes sure of that before anything is measured.
    if (itemOpen) Editor::click(ed->AddProgram);
    QCOMPARE(ed->ProgramList->isEnabled(), !itemOpen);
    QListWidget* list = ed->ProgramList;
    // The two rows compared are the last ones, and both must be inside the picture taken next.
    list->scrollToBottom();
    const QImage drawn = list->viewport()->grab().toImage();
    const qreal ratio = drawn.devicePixelRatio();
    // How far a row's darkest or lightest pixel stands from the ground beside its text.
    auto ink = [&](int row) {
        const QRect rect = list->visualItemRect(list->item(row));
        // Item rectangles are in logical units, the picture in device pixels. At a ratio of 2 a
        // row 20 units high covers 40 lines of the picture.
        const QRect pixels(rect.topLeft() * ratio, rect.size() * ratio);
        // Taken near the right edge at half height, where these short names leave the ground bare.
        // Measuring against the ground makes the result independent of a light or dark theme.
        const int ground = qGray(drawn.pixel(pixels.right() - 1, pixels.center().y()));
        // The largest distance found in the row: on a ground of 255, black text gives 255 and text
        // at 128 gives 127, so a smaller number means fainter text.
        int most = 0;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x < pixels.right(); ++x)
                most = std::max(most, std::abs(qGray(drawn.pixel(x, y)) - ground));
        return most;
    };
    const int shown = ink(9), unshown = ink(10);
    QVERIFY2(unshown < shown, qPrintable(QStringLiteral("%1 >= %2").arg(unshown).arg(shown)));
    // The comparison above would also pass for a row with no text drawn at all, since its distance
    // is 0. More than 16 grey levels out of 255 are asked for, so the name can still be seen.
    QVERIFY2(unshown > 16, qPrintable(QString::number(unshown)));
}

// Saving with an empty ID ends the editing as Cancel does: the typed description is dropped, the
// fields are emptied, the list is enabled again, and no box appears.
void TestGroups::saveWithEmptyIdStoresNothing() {
    Store store;
    Editor ed(store);
    Editor::click(ed->NewGroup);
    QTest::keyClicks(ed->GroupDesc, QStringLiteral("Orphan"));
    Editor::click(ed->SaveGroup);
    QCOMPARE(ed->GroupID->text(), QString());
    QCOMPARE(ed->GroupDesc->text(), QString());
    QVERIFY(ed->GroupList->isEnabled());
    QVERIFY(!ed->GroupDesc->isEnabled());
    // Only directories are listed, because a Store also holds plain files of its own from the
    // start.
    QCOMPARE(QDir(store.root).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(ed.dialogs.shown.isEmpty());
}

// ABC belongs between AAA and ZZZ, so an entry merely added at the end of the list would be
// noticed.
void TestGroups::newGroupInSortedPosition() {
    Store store;
    store.group(QStringLiteral("AAA"), "First");
    store.group(QStringLiteral("ZZZ"), "Last");
    // ZZZ has an item and is selected before the save, so the empty program list afterwards proves
    // that the list was filled again for the new group.
    store.mkdir(QStringLiteral("ZZZ.GRP/ONE.ITM"));
    Editor ed(store);
    Editor::select(ed->GroupList, QStringLiteral("ZZZ"));
    Editor::click(ed->NewGroup);
    // New must put the focus in the ID field, where an administrator starts typing.
    QCOMPARE(QApplication::focusWidget(), ed->GroupID);
    QTest::keyClicks(ed->GroupID, QStringLiteral("ABC"));
    Editor::type(ed->GroupDesc, QStringLiteral("Tools"));
    Editor::click(ed->SaveGroup);
    const QByteArray file = readAll(store.path("ABC.GRP/ORVALIN.GRP"));
    // The file has a fixed size whatever the text: one count byte and room for 255 more. For
    // "Tools" the count is 5.
    QCOMPARE(file.size(), 256);
    QCOMPARE(counted(file), QByteArray("Tools"));
    QCOMPARE(Editor::entries(ed->GroupList),
             (QStringList{QStringLiteral("AAA"), QStringLiteral("ABC"), QStringLiteral("ZZZ")}));
    // The new group is selected as a click selects it: the current group, its (no) items listed.
    QCOMPARE(SelectedText(ed->GroupList), QStringLiteral("ABC"));
    QCOMPARE(ed->currentGroup(), QStringLiteral("ABC"));
    QCOMPARE(Editor::entries(ed->ProgramList), QStringList());
    // Back in listing mode, the saved values shown in the grey fields.
    QCOMPARE(QApplication::focusWidget(), ed->GroupList);
    QCOMPARE(ed->GroupID->text(), QStringLiteral("ABC"));
    QCOMPARE(ed->GroupDesc->text(), QStringLiteral("Tools"));
    QVERIFY(!ed->GroupDesc->isEnabled());
    QVERIFY(ed.dialogs.shown.isEmpty());
}

void TestGroups::selectionAfterSave_data() {
    QTest::addColumn<QString>("open");   // "new" or "edit" (TOOLS, then selected)
    QTest::addColumn<QString>("typed");  // the ID typed after New
    QTest::addColumn<QString>("before"); // the group selected before
    QTest::addColumn<QString>("after");  // the group selected after the save, "" none
    QTest::newRow("new group, TOOLS selected before") << "new"
                                                      << "ABC"
                                                      << "TOOLS"
                                                      << "ABC";
    QTest::newRow("new group, none selected before") << "new"
                                                     << "ABC"
                                                     << ""
                                                     << "ABC";
    // The typed "tools" finds the listed TOOLS, so this save adds no entry and the selection stays
    // on ZZZ, not on the group that was saved.
    QTest::newRow("existing group typed after New") << "new"
                                                    << "tools"
                                                    << "ZZZ"
                                                    << "ZZZ";
    QTest::newRow("existing group edited") << "edit"
                                           << ""
                                           << "TOOLS"
                                           << "TOOLS";
    // Its directory was there: not listed before the next start, so not selected.
    QTest::newRow("group another editor made") << "new"
                                               << "LATE"
                                               << "ZZZ"
                                               << "ZZZ";
    // Nothing is stored for an empty ID, so the selection made before New has to survive.
    QTest::newRow("empty ID") << "new"
                              << ""
                              << "ZZZ"
                              << "ZZZ";
}

// A group that a save lists is selected, as a click would select it; a group saved again keeps
// the selection there was.
void TestGroups::selectionAfterSave() {
    QFETCH(QString, open);
    QFETCH(QString, typed);
    QFETCH(QString, before);
    QFETCH(QString, after);
    Store store;
    store.group(QStringLiteral("TOOLS"), "Tools");
    store.mkdir(QStringLiteral("TOOLS.GRP/EDIT.ITM"));
    store.group(QStringLiteral("ZZZ"), "Last");
    store.mkdir(QStringLiteral("ZZZ.GRP/ONE.ITM"));
    Editor ed(store);
    // Made after the window has read the store, so LATE exists on disk but is not listed, as if
    // another editor had made it.
    store.mkdir(QStringLiteral("LATE.GRP"));
    if (!before.isEmpty()) Editor::select(ed->GroupList, before);
    if (open == "new") {
        Editor::click(ed->NewGroup);
        QTest::keyClicks(ed->GroupID, typed);
    } else {
        // Opens the selected group, so the rows with "edit" need a group in the "before" column;
        // "typed" is not used for them.
        Editor::click(ed->EditGroup);
    }
    Editor::type(ed->GroupDesc, QStringLiteral("Saved"));
    Editor::click(ed->SaveGroup);
    QVERIFY(ed.dialogs.shown.isEmpty());
    QCOMPARE(SelectedText(ed->GroupList), after);
    QCOMPARE(ed->currentGroup(), after);
    // TOOLS and ZZZ hold differently named items, so the program list shows which group it was
    // filled for, and an empty one fits only ABC.
    const QStringList items = after == "TOOLS" ? QStringList{"EDIT"}
                              : after == "ZZZ" ? QStringList{"ONE"}
                                               : QStringList();
    QCOMPARE(Editor::entries(ed->ProgramList), items);
    QCOMPARE(QApplication::focusWidget(), ed->GroupList);
}

// With the keyboard alone: a new group, saved, takes its first program at once.
void TestGroups::newGroupTakesProgramsAtOnce() {
    Store store;
    store.group(QStringLiteral("TOOLS"), "Tools");
    Editor ed(store);
    // Keys go to whichever widget has the focus, not to a named one, so the test fails if the
    // focus does not move as a user without a mouse needs it to.
    auto key = [](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(k), mods);
    };
    key(Qt::Key_Insert);
    QTest::keyClicks(ed->GroupID, QStringLiteral("NEW"));
    key(Qt::Key_Tab);
    QTest::keyClicks(ed->GroupDesc, QStringLiteral("New group"));
    // Tab leaves the description for the Save button, which Space then presses.
    key(Qt::Key_Tab);
    key(Qt::Key_Space);
    QCOMPARE(ed->currentGroup(), QStringLiteral("NEW"));
    // Alt+P takes the focus to the programs. Insert opened a new group before; pressed from here
    // it opens a new program in the group just saved, with no need to select that group first.
    key(Qt::Key_P, Qt::AltModifier);
    key(Qt::Key_Insert);
    QCOMPARE(QApplication::focusWidget(), ed->ProgramID);
    QTest::keyClicks(ed->ProgramID, QStringLiteral("FIRST"));
    Editor::click(ed->SaveProgram);
    QVERIFY2(ed.dialogs.shown.isEmpty(), qPrintable(ed.dialogs.errors().join('\n')));
    QVERIFY(QFile::exists(store.path("NEW.GRP/FIRST.ITM/ORVALIN.ITM")));
    QCOMPARE(Editor::entries(ed->ProgramList), QStringList{QStringLiteral("FIRST")});
}

void TestGroups::savingOverExistingGroupNeverListsTwice_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("same case") << QStringLiteral("TOOLS");
    QTest::newRow("tools finds TOOLS") << QStringLiteral("tools");
    QTest::newRow("mixed case finds TOOLS") << QStringLiteral("ToOlS");
}

// The typed ID must lead to the existing directory whatever its case. On a file system that tells
// case apart, taking it literally would make tools.GRP beside TOOLS.GRP and list the group twice.
void TestGroups::savingOverExistingGroupNeverListsTwice() {
    QFETCH(QString, typed);
    Store store;
    store.group(QStringLiteral("TOOLS"), "Old");
    store.mkdir(QStringLiteral("TOOLS.GRP/EDIT.ITM"));
    Editor ed(store);
    Editor::click(ed->NewGroup);
    QTest::keyClicks(ed->GroupID, typed);
    Editor::type(ed->GroupDesc, QStringLiteral("New"));
    Editor::click(ed->SaveGroup);
    QVERIFY(ed.dialogs.shown.isEmpty());
    QCOMPARE(Editor::entries(ed->GroupList), QStringList{QStringLiteral("TOOLS")});
    QCOMPARE(QDir(store.root).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("TOOLS.GRP")});
    QCOMPARE(counted(readAll(store.path("TOOLS.GRP/ORVALIN.GRP"))), QByteArray("New"));
    // The save replaces the description only; the items already in the group stay.
    QVERIFY(QDir(store.path("TOOLS.GRP/EDIT.ITM")).exists());
}

void TestGroups::groupMadeByAnotherEditorIsNotListed() {
    Store store;
    Editor ed(store);
    store.mkdir(QStringLiteral("LATE.GRP"));
    Editor::click(ed->NewGroup);
    QTest::keyClicks(ed->GroupID, QStringLiteral("LATE"));
    Editor::type(ed->GroupDesc, QStringLiteral("Late"));
    Editor::click(ed->SaveGroup);
    QCOMPARE(counted(readAll(store.path("LATE.GRP/ORVALIN.GRP"))), QByteArray("Late"));
    // The description was written, yet the entry is missing: a save lists a group only if it made
    // the directory itself. A second window, built below, reads the store anew and lists it.
    QCOMPARE(ed->GroupList->count(), 0);
    Editor next(store);
    QCOMPARE(Editor::entries(next->GroupList), QStringList{QStringLiteral("LATE")});
}

// The reverse of the test above: the entry is listed but its directory is gone. The save makes the
// directory again and must notice that the entry is already there, or TOOLS would stand in the
// list twice.
void TestGroups::vanishedListedGroupIsMadeAgainOnce() {
    Store store;
    store.group(QStringLiteral("TOOLS"), "Tools");
    Editor ed(store);
    QDir(store.path("TOOLS.GRP")).removeRecursively();
    Editor::click(ed->NewGroup);
    QTest::keyClicks(ed->GroupID, QStringLiteral("TOOLS"));
    Editor::click(ed->SaveGroup);
    QVERIFY(QFile::exists(store.path("TOOLS.GRP/ORVALIN.GRP")));
    QCOMPARE(Editor::entries(ed->GroupList), QStringList{QStringLiteral("TOOLS")});
}

void TestGroups::editShowsIdDisabledAndDescription() {
    Store store;
    // The file holds one byte per character: byte E9 must come up in the field as the single
    // character U+00E9.
    store.group(QStringLiteral("TOOLS"), "Tools \xE9");
    Editor ed(store);
    Editor::doubleClick(ed->GroupList, QStringLiteral("TOOLS"));
    // The ID names the directory, so it is shown but cannot be changed while an existing group is
    // edited; the focus goes to the description instead.
    QVERIFY(!ed->GroupID->isEnabled());
    QCOMPARE(ed->GroupID->text(), QStringLiteral("TOOLS"));
    QCOMPARE(ed->GroupDesc->text(), QStringLiteral("Tools \u00E9"));
    QCOMPARE(QApplication::focusWidget(), ed->GroupDesc);
    QVERIFY(!ed->GroupList->isEnabled());
    Editor::type(ed->GroupDesc, QStringLiteral("Werkzeug"));
    Editor::click(ed->SaveGroup);
    QCOMPARE(counted(readAll(store.path("TOOLS.GRP/ORVALIN.GRP"))), QByteArray("Werkzeug"));
    // New after an edit finds the ID field enabled again.
    Editor::click(ed->NewGroup);
    QVERIFY(ed->GroupID->isEnabled());
    QCOMPARE(ed->GroupID->text(), QString());
}

void TestGroups::editWithoutGroupFile() {
    Store store;
    store.mkdir(QStringLiteral("BARE.GRP"));
    Editor ed(store);
    // Stands for text left by another group. A group without a group file has an empty
    // description, and if the field were not cleared, the old text would be saved into this group.
    ed->GroupDesc->setText(QStringLiteral("left over"));
    Editor::select(ed->GroupList, QStringLiteral("BARE"));
    Editor::click(ed->EditGroup);
    QCOMPARE(ed->GroupDesc->text(), QString());
    Editor::type(ed->GroupDesc, QStringLiteral("Bare"));
    Editor::click(ed->SaveGroup);
    const QByteArray file = readAll(store.path("BARE.GRP/ORVALIN.GRP"));
    QCOMPARE(file.size(), 256);
    QCOMPARE(counted(file), QByteArray("Bare"));
}

// Cancel empties both fields, while a successful save leaves the saved values in them, as
// newGroupInSortedPosition checks.
void TestGroups::cancelLeavesStoreAlone() {
    Store store;
    store.group(QStringLiteral("TOOLS"), "Tools");
    Editor ed(store);
    Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
    Editor::click(ed->EditGroup);
    Editor::type(ed->GroupDesc, QStringLiteral("Changed"));
    Editor::click(ed->CancelGroup);
    QCOMPARE(counted(readAll(store.path("TOOLS.GRP/ORVALIN.GRP"))), QByteArray("Tools"));
    QCOMPARE(ed->GroupID->text(), QString());
    QCOMPARE(ed->GroupDesc->text(), QString());
    QVERIFY(!ed->GroupID->isEnabled());
    QVERIFY(ed->GroupList->isEnabled());
    QCOMPARE(QApplication::focusWidget(), ed->GroupList);
}

void TestGroups::deleteGroupWithThreeItems() {
    Store store;
    store.group(QStringLiteral("TOOLS"), "Tools");
    for (const char* item : {"A", "B", "C"}) {
        const QString dir = QStringLiteral("TOOLS.GRP/%1.ITM").arg(QLatin1String(item));
        store.mkdir(dir);
        // The contents do not matter to the delete. The files make the item directories non-empty,
        // so the delete has to work through two levels before TOOLS.GRP can go.
        writeFile(store.path(dir + QStringLiteral("/ORVALIN.ITM")), QByteArray(1549, '\0'));
        writeFile(store.path(dir + QStringLiteral("/ORVALIN.BMP")), "BM");
    }
    store.group(QStringLiteral("GAMES"), "Games");
    Editor ed(store);
    Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
    QCOMPARE(ed->ProgramList->count(), 3);
    Editor::click(ed->DeleteGroup);
    // No answer was queued, and the delete goes ahead: the recorded question counts as confirmed
    // unless a test puts false into confirmAnswers.
    QCOMPARE(ed.dialogs.shown.size(), 1);
    QCOMPARE(ed.dialogs.shown[0].kind, QStringLiteral("confirm"));
    QCOMPARE(ed.dialogs.shown[0].caption, QStringLiteral("Orvadex"));
    QCOMPARE(ed.dialogs.shown[0].text, QStringLiteral("Do you really want to delete this group ?"));
    QVERIFY(!QDir(store.path("TOOLS.GRP")).exists());
    QVERIFY(QDir(store.path("GAMES.GRP")).exists());
    QCOMPARE(Editor::entries(ed->GroupList), QStringList{QStringLiteral("GAMES")});
    // The selection does not pass to GAMES, the entry that is left, so a second press of Delete
    // cannot hit a group nobody chose.
    QVERIFY(ed->GroupList->selectedItems().isEmpty());
    QCOMPARE(ed->ProgramList->count(), 0);
}

void TestGroups::deleteAnsweredCancelChangesNothing() {
    Store store;
    store.group(QStringLiteral("TOOLS"), "Tools");
    store.mkdir(QStringLiteral("TOOLS.GRP/A.ITM"));
    Editor ed(store);
    // Queued before the click, because the question is asked and answered while the click is being
    // handled.
    ed.dialogs.confirmAnswers << false;
    Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
    Editor::click(ed->DeleteGroup);
    QCOMPARE(ed.dialogs.shown.size(), 1);
    QVERIFY(QFile::exists(store.path("TOOLS.GRP/ORVALIN.GRP")));
    QVERIFY(QDir(store.path("TOOLS.GRP/A.ITM")).exists());
    QCOMPARE(Editor::entries(ed->GroupList), QStringList{QStringLiteral("TOOLS")});
    QCOMPARE(Editor::entries(ed->ProgramList), QStringList{QStringLiteral("A")});
}

// A group whose directory has gone stays listed until it is deleted. Selecting it lists nothing,
// editing it shows an empty description, and deleting it takes the entry away, since there is
// nothing left on disk to fail on.
void TestGroups::vanishedGroupDirectory() {
    Store store;
    store.group(QStringLiteral("GONE"), "Gone");
    store.mkdir(QStringLiteral("GONE.GRP/A.ITM"));
    Editor ed(store);
    QDir(store.path("GONE.GRP")).removeRecursively();
    Editor::select(ed->GroupList, QStringLiteral("GONE"));
    QCOMPARE(ed->ProgramList->count(), 0);
    Editor::click(ed->EditGroup);
    QCOMPARE(ed->GroupDesc->text(), QString());
    Editor::click(ed->CancelGroup);
    Editor::select(ed->GroupList, QStringLiteral("GONE"));
    Editor::click(ed->DeleteGroup);
    QCOMPARE(ed->GroupList->count(), 0);
    // Only errors are looked at, because the question before the delete is recorded among the
    // shown boxes too.
    QVERIFY(ed.dialogs.errors().isEmpty());
}

void TestGroups::unsafeIdStopsSave_data() {
    QTest::addColumn<QString>("id");
    QTest::newRow("dot") << QStringLiteral(".");
    QTest::newRow("dot dot") << QStringLiteral("..");
    QTest::newRow("slash") << QStringLiteral("a/b");
    QTest::newRow("backslash") << QStringLiteral("a\\b");
    QTest::newRow("control character") << QStringLiteral("a\tb");
    QTest::newRow("parent path") << QStringLiteral("../x");
    QTest::newRow("leading dot, a hidden name") << QStringLiteral(".x");
    // Listed again it would be "v1", another group.
    QTest::newRow("dot inside") << QStringLiteral("v1.2");
}

void TestGroups::unsafeIdStopsSave() {
    QFETCH(QString, id);
    Store store;
    Editor ed(store);
    Editor::click(ed->NewGroup);
    // Set directly and not typed: a tab sent as a key would move the focus instead of entering the
    // field.
    ed->GroupID->setText(id);
    Editor::type(ed->GroupDesc, QStringLiteral("Bad"));
    Editor::click(ed->SaveGroup);
    QCOMPARE(ed.dialogs.errors(), QStringList{QStringLiteral("Invalid filename.")});
    QCOMPARE(ed.dialogs.shown[0].caption, QStringLiteral("Orvadex v1.00"));
    // Hidden entries are included, as the ID ".x" would make a directory that an ordinary listing
    // leaves out. The two files named belong to every new Store.
    QCOMPARE(QDir(store.root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{QStringLiteral("ORVADEX.BMP"), QStringLiteral("ORVALIN.CFG")}));
    // The ID "../x" would have put its directory beside the store root, where the listing above
    // does not look.
    QVERIFY(!QFileInfo::exists(store.dir.path() + QStringLiteral("/../x.GRP")));
    // Still editing the group, so the ID can be mended.
    QVERIFY(ed->GroupID->isEnabled());
    QVERIFY(ed->SaveGroup->isEnabled());
    QVERIFY(!ed->GroupList->isEnabled());
    Editor::type(ed->GroupID, QStringLiteral("GOOD"));
    Editor::click(ed->SaveGroup);
    QCOMPARE(Editor::entries(ed->GroupList), QStringList{QStringLiteral("GOOD")});
    // The description typed before the refusal was kept, so mending the ID alone is enough for the
    // save.
    QCOMPARE(counted(readAll(store.path("GOOD.GRP/ORVALIN.GRP"))), QByteArray("Bad"));
}

// The directory cannot be made where a plain file has its name. The file must keep its contents,
// no entry may be listed, and the fields stay open for another try or for Cancel.
void TestGroups::plainFileInTheWayOfGroupDirectory() {
    Store store;
    writeFile(store.path("ABC.GRP"), "in the way");
    Editor ed(store);
    Editor::click(ed->NewGroup);
    QTest::keyClicks(ed->GroupID, QStringLiteral("ABC"));
    Editor::type(ed->GroupDesc, QStringLiteral("Tools"));
    Editor::click(ed->SaveGroup);
    QCOMPARE(ed.dialogs.errors(), QStringList{QStringLiteral("File access denied.")});
    QCOMPARE(readAll(store.path("ABC.GRP")), QByteArray("in the way"));
    QCOMPARE(ed->GroupList->count(), 0);
    // Back to group editing: the administrator can cancel.
    QVERIFY(ed->CancelGroup->isEnabled());
    QVERIFY(ed->GroupID->isEnabled());
    Editor::click(ed->CancelGroup);
    QVERIFY(ed->GroupList->isEnabled());
}

void TestGroups::unreadableGroupFile_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("cannot be opened") << "noopen";
    // Opens, then its first read fails with EIO: the process's own memory file at address 0.
    QTest::newRow("read fails") << "eio";
}

void TestGroups::unreadableGroupFile() {
    QFETCH(QString, fault);
    if (fault == "noopen" && !NoFreeFileHandles::usable())
        QSKIP("the sanitizers need free file handles of their own");
    Store store;
    store.group(QStringLiteral("TOOLS"), "Tools");
    const QString file = store.path("TOOLS.GRP/ORVALIN.GRP");
    if (fault == "eio") {
        QFile::remove(file);
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), file));
    }
    Editor ed(store);
    Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
    // Text that must not survive the failure: if it stayed in the field, it would look like the
    // description of TOOLS.
    ed->GroupDesc->setText(QStringLiteral("previous"));
    if (fault == "noopen") {
        // Lives for this one click only, so that the checks below, which look at files again, run
        // after it is gone.
        NoFreeFileHandles exhausted;
        Editor::click(ed->EditGroup);
    } else {
        Editor::click(ed->EditGroup);
    }
    // Both faults end in the same message, so a read that fails after a successful open is
    // reported like a file that could not be opened.
    QCOMPARE(ed.dialogs.errors(), QStringList{QStringLiteral("Cannot open file %1.").arg(file)});
    // Nothing of it is shown and nothing is left to save: back in listing mode, fields empty.
    QCOMPARE(ed->GroupID->text(), QString());
    QCOMPARE(ed->GroupDesc->text(), QString());
    QVERIFY(!ed->GroupDesc->isEnabled());
    QVERIFY(!ed->SaveGroup->isEnabled());
    QVERIFY(ed->GroupList->isEnabled());
    QVERIFY(ed->EditGroup->isEnabled());
    // The failed edit must not have replaced the file: with "eio" it is still the link, so the
    // target is not empty and both sides are false; with "noopen" it is a plain file and both are
    // true.
    QCOMPARE(QFileInfo(file).symLinkTarget().isEmpty(), fault != "eio");
}

void TestGroups::failedDeleteKeepsEntry() {
    Store store;
    store.group(QStringLiteral("TOOLS"), "Tools");
    store.mkdir(QStringLiteral("TOOLS.GRP/A.ITM"));
    // A read-only file is left by the delete, so its directory cannot go.
    writeFile(store.path("TOOLS.GRP/A.ITM/KEEP"), "x");
    // On POSIX systems a file's own permissions do not prevent its removal, only those of its
    // directory do. It is therefore the editor's delete that passes over read-only files, and the
    // directory that is left non-empty makes it fail.
    QFile::setPermissions(store.path("TOOLS.GRP/A.ITM/KEEP"), QFile::ReadOwner | QFile::ReadOther);
    Editor ed(store);
    Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
    Editor::click(ed->DeleteGroup);
    QCOMPARE(ed.dialogs.errors(), QStringList{QStringLiteral("File access denied.")});
    // The entry may go only when the directory has gone. The selected group and its item stay
    // listed, so the delete can be tried again.
    QCOMPARE(Editor::entries(ed->GroupList), QStringList{QStringLiteral("TOOLS")});
    QCOMPARE(Editor::entries(ed->ProgramList), QStringList{QStringLiteral("A")});
    QFile::setPermissions(store.path("TOOLS.GRP/A.ITM/KEEP"), QFile::ReadOwner | QFile::WriteOwner);
}

QTEST_MAIN(TestGroups)
#include "test_groups.moc"

// Change Icon from the main window: the one "Select Icon" dialog, prepared from the item being
// edited, shown modally, and its choice taken into the item picture and record only on Ok.
#include "editor/ansitext.h"
#include "editor/iconselect.h"
#include "tests/editor/editorfixture.h"
#include "tests/editor/test_pictures_icons.h"

#include <QElapsedTimer>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <functional>

using namespace orvadex;
using namespace orvadex::test;

namespace {

// Clicks Change Icon and runs `act` on the dialog once it shows modally; `act` closes it. A
// dialog still open after five seconds is cancelled, so no test can hang on it.
bool changeIcon(Editor& ed, std::function<void(TIconSelect*)> act) {
    // Also part of the return value: it tells the caller whether the dialog was ever ready for
    // `act`.
    bool ran = false;
    QTimer timer;
    QElapsedTimer clock;
    clock.start();
    // The click on Change Icon does not return until the modal dialog closes, so the dialog has to
    // be worked from a timer that fires inside its event loop. The lambda holds references to
    // locals, which is sound because the timer is stopped before they go out of scope.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TIconSelect*>(QApplication::activeModalWidget());
        // Typing and leaving fields needs the focus, which only the active window has.
        if (dialog && dialog->isVisible() && !ran) {
            // Activation takes effect later, through the event loop, so this tick just asks for it
            // and a following tick runs `act`.
            if (!dialog->isActiveWindow()) {
                dialog->activateWindow();
            } else {
                // Set before the call, because `act` may process events and let the timer fire
                // again while the dialog is still visible. Set afterwards, `act` could be entered
                // twice.
                ran = true;
                act(dialog);
            }
        }
        // Applies to whatever QDialog is modal, whether or not `act` has run. A check that fails
        // inside `act` returns from the lambda with the dialog still open, and this is what closes
        // it.
        if (clock.elapsed() > 5000)
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                modal->done(2);
    });
    timer.start(10);
    // Blocks until the dialog is closed, or returns at once if it could not be opened.
    Editor::click(ed->ChangeIcon);
    timer.stop();
    // The window manager gives the main window back its activation.
    ed->activateWindow();
    return QTest::qWaitForWindowActive(ed.form.get()) && ran;
}

} // namespace

// Each test gets a fresh store with the group TOOLS, a red program icon and a blue bitmap, then
// works a real main window. The results are compared in three places: the picture shown, the
// record being edited and, after Save, the files on disk.
class TestChangeIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void createdOnceAndKept();
    void okTakesBitmapChoice();
    void okTakesProgramChoice();
    void cancelKeepsItem();
    void laterChoiceChangesDialogOnly();
    void typedCommandAfterChoiceKeepsSource();
    void storedSourcePresetsDialog();
    void missingPreviewStopsOpening();

private:
    std::unique_ptr<Store> store;
    QString pic() const { return store->path("PIC.BMP"); }
    QString prog() const { return store->path("PROG.EXE"); }
    // Leaves the window adding an unsaved item. The yellow picture is set last, since adding puts
    // the blank bitmap there first; yellow later means that nothing has replaced the item's
    // picture.
    static void addItem(Editor& ed) {
        Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
        Editor::click(ed->AddProgram);
        Editor::type(ed->ProgramID, QStringLiteral("ITEM"));
        ed->Image1->setPicture(solidImage(32, 32, Qt::yellow));
    }
    static QRgb shown(Editor& ed) { return opaque(ed->Image1->picture().pixel(4, 4)); }
};

void TestChangeIcon::init() {
    store = std::make_unique<Store>();
    store->group(QStringLiteral("TOOLS"), "Tools");
    QVERIFY(writeIcon(prog(), qRgb(255, 0, 0)));
    QVERIFY(solidImage(64, 48, Qt::blue).save(pic(), "BMP"));
}

void TestChangeIcon::createdOnceAndKept() {
    Editor ed(*store);
    // Moved away so that a dialog centred on the main window would miss the middle of the screen
    // by more than the two pixels allowed below.
    ed->move(ed->pos() + QPoint(60, 40));
    addItem(ed);
    QVERIFY(!ed->IconSelect);
    QVERIFY(changeIcon(ed, [&](TIconSelect* d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("Select Icon"));
        QVERIFY(d->Default->isChecked());
        // Centred on the screen, wherever the main window stands.
        const QPoint off = d->frameGeometry().center() - d->screen()->availableGeometry().center();
        QVERIFY2(qAbs(off.x()) <= 2 && qAbs(off.y()) <= 2,
                 qPrintable(QStringLiteral("%1, %2").arg(off.x()).arg(off.y())));
        // Changes the dialog before cancelling. The dialog object lives on with this number, so
        // the 0 seen at the second opening has to come from the record.
        d->SpinEdit1->setValue(7);
        QTest::mouseClick(d->Cancel, Qt::LeftButton);
    }));
    TIconSelect* first = ed->IconSelect;
    QVERIFY(first);
    QVERIFY(first->isHidden());
    QVERIFY(changeIcon(ed, [&](TIconSelect* d) {
        QCOMPARE(d, first);
        // Opening presets the number from the record again.
        QCOMPARE(d->SpinEdit1->value(), 0);
        QTest::mouseClick(d->Cancel, Qt::LeftButton);
    }));
    // Counts the children of the main window, so a second dialog made beside the first would show
    // up even if IconSelect still pointed at the first.
    QCOMPARE(ed->findChildren<TIconSelect*>().size(), 1);
}

void TestChangeIcon::okTakesBitmapChoice() {
    Editor ed(*store);
    addItem(ed);
    QVERIFY(changeIcon(ed, [&](TIconSelect* d) {
        // The first opening selects Default, which rebuilds the picture from the command line.
        QCOMPARE(opaque(d->Picture().pixel(4, 4)), qRgb(255, 255, 255));
        QTest::mouseClick(d->RadioButton3, Qt::LeftButton);
        Editor::type(d->BMPField, pic());
        d->Ok->setFocus(); // leaving the field previews the bitmap
        QCOMPARE(d->Picture().size(), QSize(64, 48));
        QTest::mouseClick(d->Ok, Qt::LeftButton);
    }));
    QCOMPARE(ed->Image1->picture().size(), QSize(64, 48));
    QCOMPARE(shown(ed), qRgb(0, 0, 255));
    // The record is checked before Save: Ok alone carries the choice from the dialog into the item
    // being edited.
    QCOMPARE(FromAnsi(ed->editedItem().IconFile.text()), pic());
    QCOMPARE(int(ed->editedItem().IconIndex), 0);
    Editor::click(ed->SaveProgram);
    const QByteArray item = readAll(store->path("TOOLS.GRP/ITEM.ITM/ORVALIN.ITM"));
    // The picture source follows the eight bytes of the date, so its counted string starts at
    // offset 8 of the item file.
    QCOMPARE(counted(item, 8), pic().toUtf8());
    QCOMPARE(QImage(store->path("TOOLS.GRP/ITEM.ITM/ORVALIN.BMP")).size(), QSize(64, 48));
}

void TestChangeIcon::okTakesProgramChoice() {
    Editor ed(*store);
    addItem(ed);
    QVERIFY(changeIcon(ed, [&](TIconSelect* d) {
        QTest::mouseClick(d->RadioButton2, Qt::LeftButton);
        Editor::type(d->EXEField, prog());
        d->Ok->setFocus();
        QTest::mouseClick(d->Ok, Qt::LeftButton);
    }));
    // The red icon comes from number 0, the number the new item's record opened the dialog with.
    QCOMPARE(shown(ed), qRgb(255, 0, 0));
    QCOMPARE(FromAnsi(ed->editedItem().IconFile.text()), prog());
    QCOMPARE(int(ed->editedItem().IconIndex), 0);
}

void TestChangeIcon::cancelKeepsItem() {
    Editor ed(*store);
    addItem(ed);
    // A marker put straight into the record. Ok with the default source would store 0, so a
    // surviving 5 proves that the record was not written.
    ed->editedItem().IconIndex = 5;
    QVERIFY(changeIcon(ed, [&](TIconSelect* d) {
        QTest::mouseClick(d->RadioButton3, Qt::LeftButton);
        Editor::type(d->BMPField, pic());
        d->Ok->setFocus();
        QTest::mouseClick(d->Cancel, Qt::LeftButton);
    }));
    QCOMPARE(shown(ed), qRgb(255, 255, 0));
    QCOMPARE(int(ed->editedItem().IconFile.length), 0);
    QCOMPARE(int(ed->editedItem().IconIndex), 5);
    // Closed by its window menu: cancelled as well.
    QVERIFY(changeIcon(ed, [&](TIconSelect* d) { d->close(); }));
    QCOMPARE(shown(ed), qRgb(255, 255, 0));
    QCOMPARE(int(ed->editedItem().IconFile.length), 0);
}

void TestChangeIcon::laterChoiceChangesDialogOnly() {
    Editor ed(*store);
    addItem(ed);
    QVERIFY(changeIcon(ed, [&](TIconSelect* d) {
        QTest::mouseClick(d->RadioButton3, Qt::LeftButton);
        Editor::type(d->BMPField, pic());
        d->Ok->setFocus();
        QTest::mouseClick(d->Ok, Qt::LeftButton);
    }));
    QVERIFY(changeIcon(ed, [&](TIconSelect* d) {
        QTest::mouseClick(d->Default, Qt::LeftButton);
        QCOMPARE(d->Picture().size(), QSize(32, 32));
        // Checked while the dialog is still open: its preview has gone back to 32 by 32, but the
        // item's picture must wait for Ok.
        QCOMPARE(ed->Image1->picture().size(), QSize(64, 48));
        QTest::mouseClick(d->Cancel, Qt::LeftButton);
    }));
    QCOMPARE(ed->Image1->picture().size(), QSize(64, 48));
    QCOMPARE(shown(ed), qRgb(0, 0, 255));
}

void TestChangeIcon::typedCommandAfterChoiceKeepsSource() {
    Editor ed(*store);
    addItem(ed);
    QVERIFY(changeIcon(ed, [&](TIconSelect* d) {
        QTest::mouseClick(d->RadioButton3, Qt::LeftButton);
        Editor::type(d->BMPField, pic());
        d->Ok->setFocus();
        QTest::mouseClick(d->Ok, Qt::LeftButton);
    }));
    // The program's own icon replaces the picture; the record keeps the dialog's choice.
    Editor::type(ed->Command, prog());
    // Moving the focus away from Command is what makes the window fetch the program's icon; typing
    // alone does not end the edit.
    ed->WorkDir->setFocus();
    QCOMPARE(ed->Image1->picture().size(), QSize(32, 32));
    QCOMPARE(shown(ed), qRgb(255, 0, 0));
    QCOMPARE(FromAnsi(ed->editedItem().IconFile.text()), pic());
    Editor::click(ed->SaveProgram);
    // The two files now differ on purpose: the glyph is saved from the picture shown, the red
    // icon, while the item file keeps PIC.BMP as its source.
    const QImage glyph(store->path("TOOLS.GRP/ITEM.ITM/ORVALIN.BMP"));
    QCOMPARE(glyph.size(), QSize(32, 32));
    QCOMPARE(opaque(glyph.pixel(4, 4)), qRgb(255, 0, 0));
    QCOMPARE(counted(readAll(store->path("TOOLS.GRP/ITEM.ITM/ORVALIN.ITM")), 8), pic().toUtf8());
}

void TestChangeIcon::storedSourcePresetsDialog() {
    // The whole path is stored in lower case, directories included, to show that the program
    // source is recognised by its ending in either case and that the text survives unaltered.
    store->item(QStringLiteral("TOOLS"), QStringLiteral("ITEM"),
                {.iconFile = prog().toLower().toStdString(), .iconIndex = 2});
    QVERIFY(
        solidImage(32, 32, Qt::green).save(store->path("TOOLS.GRP/ITEM.ITM/ORVALIN.BMP"), "BMP"));
    Editor ed(*store);
    Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
    Editor::doubleClick(ed->ProgramList, QStringLiteral("ITEM"));
    QVERIFY(changeIcon(ed, [&](TIconSelect* d) {
        QVERIFY(d->RadioButton2->isChecked());
        QCOMPARE(d->EXEField->text(), prog().toLower());
        QCOMPARE(d->SpinEdit1->value(), 2);
        QVERIFY(d->BMPField->text().isEmpty());
        QVERIFY(!d->BMPField->isEnabled());
        QTest::mouseClick(d->Ok, Qt::LeftButton);
    }));
    QCOMPARE(FromAnsi(ed->editedItem().IconFile.text()), prog().toLower());
    QCOMPARE(int(ed->editedItem().IconIndex), 2);
}

void TestChangeIcon::missingPreviewStopsOpening() {
    Editor ed(*store);
    addItem(ed);
    // Removed after addItem, because adding an item loads the same bitmap and would fail first.
    QFile::remove(store->path("ORVADEX.BMP"));
    // Selecting Default for the item's empty source fails on the blank picture: the opening
    // stops there, reported once, and the dialog does not show.
    bool opened = false;
    // The return value is dropped here: no dialog shows, `act` does not run, and false is the
    // expected answer.
    changeIcon(ed, [&](TIconSelect* d) {
        opened = true;
        QTest::mouseClick(d->Cancel, Qt::LeftButton);
    });
    QVERIFY(!opened);
    QCOMPARE(ed.dialogs.errors(),
             QStringList{"Cannot open file " + store->path("ORVADEX.BMP") + "."});
    QCOMPARE(shown(ed), QColor(Qt::yellow).rgb());
    QVERIFY(ed->editedItem().IconFile.text().empty());
}

QTEST_MAIN(TestChangeIcon)
#include "test_iconselect_form.moc"

// The "Select Icon" dialog driven through its real controls: how a stored choice opens,
// what each source previews, and that only Ok hands a choice back.
#include "editor/iconselect.h"
#include "editor/pictures.h"
#include "tests/common/fakedialogs.h"
#include "tests/editor/test_pictures_icons.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace orvadex;
using orva::test::FakeDialogs;
using orva::test::solidImage;

namespace {

// The format is forced to "BMP", whatever the file name's suffix. A failed QVERIFY in here only
// returns from this helper: the failure is recorded, but the calling test runs on to its next
// line.
void writeBmp(const QString& path, const QImage& img) {
    QVERIFY(img.save(path, "BMP"));
}

// The text goes in as the UTF-8 bytes that toStdString gives. str(QString()) therefore yields the
// empty name, the stored form of the "Default" choice.
orva::store::Str255 str(const QString& s) {
    orva::store::Str255 out;
    out.assign(s.toStdString());
    return out;
}

// Forces alpha to opaque so that a pixel equals a qRgb() value, which carries alpha 0xFF. Without
// the mask, a picture kept in a format with clear or unused alpha would fail the comparison
// although its colour is right.
QRgb pixelAt(const QImage& img, int x, int y) {
    return img.pixel(x, y) | 0xFF000000u;
}

} // namespace

// QtTest runs the private slots one by one, calling init() and cleanup() around each data row, so
// a row starts with a new temporary directory and a new dialog. A slot named X_data fills the
// table for X and runs before init(), so it must not touch dir or dialog.
class TestIconSelect : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void storedChoiceOpens_data();
    void storedChoiceOpens();
    void iconNumberClamped_data();
    void iconNumberClamped();
    void okWithoutChangesKeepsChoice_data();
    void okWithoutChangesKeepsChoice();
    void sameSourceKeepsCopiedPicture();
    void okWithEmptyFields_data();
    void okWithEmptyFields();
    void defaultFindsBareProgramInCurrentDirectory();
    void bareProgramNames_data();
    void bareProgramNames();
    void cancelKeepsItemAndDialogState();
    void cancelledFileDialogsChangeNothing();
    void browseSetsFieldAndPicture();
    void bitmapToDefaultAndBackRereads();
    void leavingFieldRebuildsPreview();
    void spinBoxTypingOnlyBeeps();
    void escapeDoesNothing();
    void missingPreviewBitmapReported();

private:
    // Gives an absolute path in the test's own directory. It needs the dir that init() makes, so
    // the _data slots can't call it.
    QString path(const QString& name) const { return dir->filePath(name); }
    // Members are destroyed in reverse order, so the declaration order matters: dialog is built
    // from *menu and *dialogs and has to go before them, and the directory goes last.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<FakeDialogs> dialogs;
    std::unique_ptr<orva::store::Menu> menu;
    std::unique_ptr<TIconSelect> dialog;
    QString oldCwd;
    QByteArray oldPath;
    // The picture of the item being edited. Prepare() receives it, and its green marks a preview
    // that was copied from the item and not built from a file.
    std::unique_ptr<ImageControl> itemPicture;
};

// Each source gets its own look, so one pixel or the size tells where a preview came from: white
// is the blank ORVADEX.BMP, red the icon in PROG.EXE, blue at 64x48 PIC.BMP, green the item's own
// picture. A new source in a test needs a colour not used here.
void TestIconSelect::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // The current directory and PATH belong to the whole process, so they are saved here and put
    // back in cleanup(). Otherwise one test's settings would leak into the next.
    oldCwd = QDir::currentPath();
    oldPath = qgetenv("PATH");
    // Bare names such as "PROG.EXE" in the tests below resolve only because the current directory
    // is the one holding the files.
    QDir::setCurrent(dir->path());
    writeBmp(path("ORVADEX.BMP"), solidImage(32, 32, Qt::white));
    QFile prog(path("PROG.EXE"));
    QVERIFY(prog.open(QIODevice::WriteOnly));
    prog.write(orvadex::test::iconFile(qRgb(255, 0, 0)));
    // Closing flushes the buffered bytes, so the dialog reads a complete file from disk.
    prog.close();
    writeBmp(path("PIC.BMP"), solidImage(64, 48, Qt::blue));
    QFile text(path("NOTES.TXT"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a picture\n");
    text.close();
    dialogs = std::make_unique<FakeDialogs>();
    // The directory string ends in a slash because file names are joined straight to it:
    // missingPreviewBitmapReported() expects the name to come out as the directory, "/" and
    // ORVADEX.BMP.
    menu = std::make_unique<orva::store::Menu>(dir->path().toStdString() + "/",
                                               orva::files::PosixFileSystem());
    dialog = std::make_unique<TIconSelect>(*menu, orva::files::PosixFileSystem(), *dialogs);
    itemPicture = std::make_unique<ImageControl>();
    itemPicture->setPicture(solidImage(32, 32, Qt::green));
}

void TestIconSelect::cleanup() {
    // The dialog goes first, while the menu and the fake dialogs it was built from still exist;
    // the next init() replaces both. Leaving the temporary directory here also matters, as that
    // init() deletes it when it assigns a new one to dir.
    dialog.reset();
    QDir::setCurrent(oldCwd);
    qputenv("PATH", oldPath);
}

// "@" stands for the temporary directory, which does not exist yet when the table is filled. The
// test puts the real path in once init() has run.
void TestIconSelect::storedChoiceOpens_data() {
    QTest::addColumn<QString>("iconFile");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("exeField");
    QTest::addColumn<QString>("bmpField");
    QTest::addColumn<QString>("error");
    // PROG.EXE is an icon file: it has icon number 0 only, so number 2 previews blank.
    QTest::newRow("full .EXE path, index 2") << "@/PROG.EXE" << 2 << "exe"
                                             << "@/PROG.EXE"
                                             << ""
                                             << "";
    // The file on disk is PROG.EXE, yet the row expects the executable source and the red icon. So
    // both the suffix test and the file lookup have to ignore case.
    QTest::newRow("same path in lower case") << "@/prog.exe" << 0 << "exe"
                                             << "@/prog.exe"
                                             << ""
                                             << "";
    QTest::newRow("empty: default") << "" << 0 << "default"
                                    << ""
                                    << ""
                                    << "";
    QTest::newRow("a bitmap") << "@/PIC.BMP" << 0 << "bmp"
                              << ""
                              << "@/PIC.BMP"
                              << "";
    // A name that doesn't end in .EXE opens as a bitmap, whatever the file holds. The error comes
    // from reading it, and the field keeps the name.
    QTest::newRow("not .EXE, not a bitmap") << "@/NOTES.TXT" << 0 << "bmp"
                                            << ""
                                            << "@/NOTES.TXT"
                                            << "Bitmap image is not valid.";
}

void TestIconSelect::storedChoiceOpens() {
    QFETCH(QString, iconFile);
    QFETCH(int, index);
    QFETCH(QString, source);
    QFETCH(QString, exeField);
    QFETCH(QString, bmpField);
    QFETCH(QString, error);
    // Takes its argument by value because QString::replace changes the string in place.
    auto at = [this](QString s) { return s.replace(QLatin1String("@"), dir->path()); };
    dialog->Prepare(*itemPicture, QString(), QString(), str(at(iconFile)), std::int16_t(index));
    dialog->show();
    QCOMPARE(dialog->Default->isChecked(), source == "default");
    QCOMPARE(dialog->RadioButton2->isChecked(), source == "exe");
    QCOMPARE(dialog->RadioButton3->isChecked(), source == "bmp");
    QCOMPARE(dialog->EXEField->text(), at(exeField));
    QCOMPARE(dialog->BMPField->text(), at(bmpField));
    QCOMPARE(dialog->SpinEdit1->value(), index);
    // Only the controls of the chosen source are enabled. With Default both flags are false, so
    // all five have to be disabled.
    const bool exe = source == "exe", bmp = source == "bmp";
    QCOMPARE(dialog->EXEField->isEnabled(), exe);
    QCOMPARE(dialog->ExeBrowse->isEnabled(), exe);
    QCOMPARE(dialog->SpinEdit1->isEnabled(), exe);
    QCOMPARE(dialog->BMPField->isEnabled(), bmp);
    QCOMPARE(dialog->BMPBrowse->isEnabled(), bmp);
    QCOMPARE(dialogs->errors(), error.isEmpty() ? QStringList() : QStringList{error});
    // The default row has no branch of its own, so its picture goes unchecked here;
    // defaultFindsBareProgramInCurrentDirectory() covers that.
    if (!error.isEmpty()) // the failed preview leaves the copied item picture
        QCOMPARE(pixelAt(dialog->Picture(), 5, 5), qRgb(0, 255, 0));
    else if (exe)
        QCOMPARE(pixelAt(dialog->Picture(), 5, 5),
                 index == 0 ? qRgb(255, 0, 0) : qRgb(255, 255, 255));
    else if (bmp)
        QCOMPARE(dialog->Picture().size(), QSize(64, 48));
}

void TestIconSelect::iconNumberClamped_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("shown");
    QTest::newRow("150 shows 99") << 150 << 99;
    QTest::newRow("-3 shows 0") << -3 << 0;
    QTest::newRow("99 stays") << 99 << 99;
}

// The clamp to 0..99 happens on opening, and Ok then stores what is shown. An item stored with 150
// thus becomes 99 by a plain Ok, with no edit made.
void TestIconSelect::iconNumberClamped() {
    QFETCH(int, stored);
    QFETCH(int, shown);
    dialog->Prepare(*itemPicture, QString(), QString(), str(path("PROG.EXE")),
                    std::int16_t(stored));
    dialog->show();
    QCOMPARE(dialog->SpinEdit1->value(), shown);
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    // result() is 1 after Ok and 2 after Cancel, as cancelKeepsItemAndDialogState() checks.
    QCOMPARE(dialog->result(), 1);
    orva::store::ItemRecord rec;
    ImageControl picture;
    dialog->TakeResult(picture, rec);
    QCOMPARE(int(rec.IconIndex), shown);
}

// Only the executable source stores an icon number. For Default and for a bitmap a leftover number
// is dropped: 7 and 4 both come back as 0, while 2 with PROG.EXE stays 2.
void TestIconSelect::okWithoutChangesKeepsChoice_data() {
    QTest::addColumn<QString>("iconFile");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("expectedIndex");
    QTest::newRow("default") << "" << 0 << 0;
    QTest::newRow("default with a stray number") << "" << 7 << 0;
    QTest::newRow("executable, number 2") << "PROG.EXE" << 2 << 2;
    QTest::newRow("bitmap") << "PIC.BMP" << 0 << 0;
    QTest::newRow("bitmap with a stray number") << "PIC.BMP" << 4 << 0;
}

void TestIconSelect::okWithoutChangesKeepsChoice() {
    QFETCH(QString, iconFile);
    QFETCH(int, index);
    QFETCH(int, expectedIndex);
    dialog->Prepare(*itemPicture, QStringLiteral("PROG.EXE"), QString(), str(iconFile),
                    std::int16_t(index));
    dialog->show();
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    QCOMPARE(dialog->result(), 1);
    orva::store::ItemRecord rec;
    // Filled beforehand so that the default rows prove something: TakeResult() has to overwrite
    // the name with an empty one, not just leave the field alone.
    rec.IconFile.assign("something else");
    ImageControl picture;
    dialog->TakeResult(picture, rec);
    QCOMPARE(QString::fromStdString(std::string(rec.IconFile.text())), iconFile);
    QCOMPARE(int(rec.IconIndex), expectedIndex);
}

// Prepare() rebuilds the preview when the source changes, not when only the file name does.
// OTHER.EXE does not exist, so yellow can only be the copied item picture.
void TestIconSelect::sameSourceKeepsCopiedPicture() {
    dialog->Prepare(*itemPicture, QString(), QString(), str(path("PROG.EXE")), 0);
    dialog->show();
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    // The next item uses the same source: nothing is rebuilt, the copied picture shows.
    ImageControl next;
    next.setPicture(solidImage(32, 32, Qt::yellow));
    dialog->Prepare(next, QString(), QString(), str(path("OTHER.EXE")), 0);
    dialog->show();
    QVERIFY(dialog->RadioButton2->isChecked());
    QCOMPARE(pixelAt(dialog->Picture(), 5, 5), qRgb(255, 255, 0));
    // and the copy is independent of the item's picture
    next.setPicture(solidImage(32, 32, Qt::black));
    QCOMPARE(pixelAt(dialog->Picture(), 5, 5), qRgb(255, 255, 0));
}

void TestIconSelect::okWithEmptyFields_data() {
    QTest::addColumn<bool>("exeSource");
    QTest::addColumn<int>("expectedIndex");
    QTest::newRow("executable with empty field keeps the number") << true << 5;
    QTest::newRow("bitmap with empty field stores 0") << false << 0;
}

// The item opens as Default with number 5, and the number survives the switch of source. Ok then
// stores 5 for an executable even with no file named, but 0 for a bitmap.
void TestIconSelect::okWithEmptyFields() {
    QFETCH(bool, exeSource);
    QFETCH(int, expectedIndex);
    dialog->Prepare(*itemPicture, QString(), QString(), str(QString()), 5);
    dialog->show();
    QTest::mouseClick(exeSource ? dialog->RadioButton2 : dialog->RadioButton3, Qt::LeftButton);
    if (exeSource) QCOMPARE(dialog->SpinEdit1->value(), 5);
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    orva::store::ItemRecord rec;
    ImageControl picture;
    dialog->TakeResult(picture, rec);
    QCOMPARE(int(rec.IconFile.length), 0);
    QCOMPARE(int(rec.IconIndex), expectedIndex);
    // White and not the item's green: the click on another source rebuilt the preview, and an
    // empty field gives the blank bitmap.
    QCOMPARE(pixelAt(picture.picture(), 5, 5), qRgb(255, 255, 255)); // the blank preview bitmap
}

// The program is the first word of the command line; " /X" must not become part of the name that
// is looked up.
void TestIconSelect::defaultFindsBareProgramInCurrentDirectory() {
    dialog->Prepare(*itemPicture, QStringLiteral("PROG.EXE /X"), QString(), str(QString()), 0);
    dialog->show();
    QVERIFY(dialog->Default->isChecked());
    QCOMPARE(pixelAt(dialog->Picture(), 5, 5), qRgb(255, 0, 0));
    // Elsewhere the same bare name finds nothing: the picture is blank.
    QTemporaryDir elsewhere;
    QDir::setCurrent(elsewhere.path());
    dialog->hide();
    // Opens with a bitmap on purpose. Default was the source before, and preparing the same source
    // again would keep the copied picture. Going from bitmap to Default forces the new lookup this
    // test is about.
    dialog->Prepare(*itemPicture, QStringLiteral("PROG.EXE /X"), QString(), str(path("PIC.BMP")),
                    0);
    dialog->show();
    QTest::mouseClick(dialog->Default, Qt::LeftButton);
    QCOMPARE(pixelAt(dialog->Picture(), 5, 5), qRgb(255, 255, 255));
}

// The modes are octal, and the bit that decides is write for others, 0002: 0755 lacks it, so the
// directory is searched; 0777 and 01777 have it, so the search moves on to PATH. The sticky bit in
// 01777 makes no difference.
void TestIconSelect::bareProgramNames_data() {
    QTest::addColumn<bool>("fromExecutable"); // false: Default, from the command line
    QTest::addColumn<QString>("name");        // the command line, or what EXEField is given
    QTest::addColumn<int>("workDirMode");     // the working directory's mode; 0 = none
    QTest::addColumn<QString>("picture");     // "xterm", "work", "path" or "preview"
    QTest::newRow("Default: xterm") << false << "xterm -ls" << 0 << "xterm";
    QTest::newRow("From a Executable: xterm") << true << "xterm" << 0 << "xterm";
    QTest::newRow("Default: in the working directory") << false << "tool" << 0755 << "work";
    QTest::newRow("From a Executable: in the working directory")
        << true << "tool" << 0755 << "work";
    QTest::newRow("Default: world-writable working directory passed over")
        << false << "tool" << 0777 << "path";
    QTest::newRow("From a Executable: world-writable working directory passed over")
        << true << "tool" << 01777 << "path";
    QTest::newRow("Default: no working directory") << false << "tool" << 0 << "path";
    QTest::newRow("Default: found nowhere") << false << "no-such-orva-tool" << 0755 << "preview";
    QTest::newRow("From a Executable: found nowhere")
        << true << "no-such-orva-tool" << 0 << "preview";
    QTest::newRow("a name with a directory is not searched")
        << true << "sub/tool" << 0755 << "preview";
}

// A program named bare, which names no file here, is looked for as its start would look for
// it: in the item's working directory (unless others can write there), then along PATH.
void TestIconSelect::bareProgramNames() {
    QFETCH(bool, fromExecutable);
    QFETCH(QString, name);
    QFETCH(int, workDirMode);
    QFETCH(QString, picture);
    const QString xterm = QStringLiteral("/usr/bin/xterm");
    // Only the xterm rows depend on an installed program, so only they are skipped without it.
    if (picture == "xterm" && !QFileInfo(xterm).isExecutable()) QSKIP("xterm is not installed");
    QTemporaryDir work, bin;
    // The helper gets the saved PATH, and cleanup() puts that value back after the row.
    QVERIFY(orvadex::test::writeBarePrograms(work, bin, workDirMode, oldPath));
    // Mode 0 means the item names no working directory. The directory itself still exists, but
    // nothing points the dialog to it, so "tool" has to come from PATH.
    const QString workDir = workDirMode ? work.path() : QString();

    dialog->Prepare(*itemPicture, fromExecutable ? QString() : name, workDir, str(QString()), 0);
    dialog->show();
    dialog->activateWindow();
    // Qt moves keyboard focus only within the active window. Without this wait the focus check and
    // the preview built on leaving the field could fail by timing.
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    QVERIFY(dialog->Default->isChecked());
    if (fromExecutable) {
        QTest::mouseClick(dialog->RadioButton2, Qt::LeftButton);
        // Choosing the source puts the cursor in its field, so the name can be typed without
        // another click.
        QCOMPARE(QApplication::focusWidget(), dialog->EXEField);
        QTest::keyClicks(dialog->EXEField, name);
        // Typing alone is not enough for the check below: leaving the field is what builds the
        // preview from the typed name.
        dialog->Ok->setFocus();
    }
    QVERIFY(dialogs->errors().isEmpty());
    if (picture == "xterm") {
        // The very picture that xterm named with its path gives, which is not the blank one.
        ImageControl expected;
        // Hides the member of the same name. It is built from the same directory, so it yields the
        // same blank bitmap as the dialog's menu.
        const orva::store::Menu menu(dir->path().toStdString() + "/",
                                     orva::files::PosixFileSystem());
        IconPictureOfFile(expected, menu, orva::files::PosixFileSystem(), xterm.toStdString(), 0);
        ImageControl blank;
        LoadPreviewBitmap(blank, menu);
        // Guards the comparison below: if xterm's icon could not be read, both pictures might be
        // blank and would match without proving that the search worked.
        QVERIFY(expected.picture() != blank.picture());
        QCOMPARE(dialog->Picture(), expected.picture());
    } else {
        // Magenta marks the program in the working directory, cyan the one along PATH, and white
        // the blank bitmap shown when nothing is found.
        const QRgb colour = picture == "work"   ? qRgb(255, 0, 255)
                            : picture == "path" ? qRgb(0, 255, 255)
                                                : qRgb(255, 255, 255);
        QCOMPARE(pixelAt(dialog->Picture(), 5, 5), colour);
    }
    // The choice is the name as typed: where it was found counts for the picture alone.
    QTest::mouseClick(dialog->Ok, Qt::LeftButton);
    orva::store::ItemRecord rec;
    ImageControl taken;
    dialog->TakeResult(taken, rec);
    QCOMPARE(QString::fromStdString(std::string(rec.IconFile.text())),
             fromExecutable ? name : QString());
}

// Cancel closes the dialog but does not roll its controls back to what Prepare() set. That is
// harmless to the item, since a choice leaves the dialog only through TakeResult().
void TestIconSelect::cancelKeepsItemAndDialogState() {
    dialog->Prepare(*itemPicture, QString(), QString(), str(path("PROG.EXE")), 1);
    dialog->show();
    QTest::mouseClick(dialog->RadioButton3, Qt::LeftButton);
    dialog->BMPField->setText(path("PIC.BMP"));
    QTest::mouseClick(dialog->Cancel, Qt::LeftButton);
    QCOMPARE(dialog->result(), 2);
    QVERIFY(dialog->isHidden());
    // The dialog keeps its changed state for its next opening.
    QVERIFY(dialog->RadioButton3->isChecked());
    QCOMPARE(dialog->BMPField->text(), path("PIC.BMP"));
}

// With nothing queued in fileAnswers, the fake file dialog answers as if cancelled, but still
// records what it was asked.
void TestIconSelect::cancelledFileDialogsChangeNothing() {
    dialog->Prepare(*itemPicture, QString(), QString(), str(path("PROG.EXE")), 3);
    dialog->show();
    QImage before = dialog->Picture();
    QTest::mouseClick(dialog->ExeBrowse, Qt::LeftButton);
    QCOMPARE(dialogs->fileRequests.size(), 1);
    QCOMPARE(dialogs->fileRequests[0].title, QStringLiteral("Select Executable"));
    QCOMPARE(dialogs->fileRequests[0].dir, dir->path() + "/");
    QCOMPARE(dialog->EXEField->text(), path("PROG.EXE"));
    QCOMPARE(dialog->SpinEdit1->value(), 3);
    QCOMPARE(dialog->Picture(), before);
    QTest::mouseClick(dialog->RadioButton3, Qt::LeftButton);
    // Taken again because the switch to the bitmap source has itself rebuilt the preview; the
    // first copy would no longer match.
    before = dialog->Picture();
    QTest::mouseClick(dialog->BMPBrowse, Qt::LeftButton);
    QCOMPARE(dialogs->fileRequests[1].title, QStringLiteral("Select Bitmap Image"));
    QCOMPARE(dialogs->fileRequests[1].dir,
             QDir::currentPath()); // empty field: the current directory
    QCOMPARE(dialog->BMPField->text(), QString());
    QCOMPARE(dialog->Picture(), before);
}

// Three answers, three outcomes: a readable bitmap is shown, a missing one reports an error but
// keeps its name in the field, and a name that can't be stored changes neither field nor picture.
void TestIconSelect::browseSetsFieldAndPicture() {
    dialog->Prepare(*itemPicture, QString(), QString(), str(path("PIC.BMP")), 0);
    dialog->show();
    dialogs->fileAnswers << path("PIC.BMP");
    QTest::mouseClick(dialog->BMPBrowse, Qt::LeftButton);
    QCOMPARE(dialog->Picture().size(), QSize(64, 48));
    QCOMPARE(dialogs->fileRequests.last().defaultSuffix, QStringLiteral("BMP"));
    QCOMPARE(dialogs->fileRequests.last().filter, QStringLiteral("Bitmaps (*.BMP *.bmp)"));
    // A chosen bitmap that does not exist: the open error, the field keeps the name.
    dialogs->fileAnswers << path("GONE.BMP");
    QTest::mouseClick(dialog->BMPBrowse, Qt::LeftButton);
    QCOMPARE(dialog->BMPField->text(), path("GONE.BMP"));
    QCOMPARE(dialogs->errors(), QStringList{"Cannot open file " + path("GONE.BMP") + "."});
    // A failed load leaves the last good picture in place, here PIC.BMP's 64x48.
    QCOMPARE(dialog->Picture().size(), QSize(64, 48));
    QCOMPARE(dialogs->fileRequests.last().selectedFile, path("PIC.BMP")); // offered again
    // A name the store cannot hold is refused and changes nothing.
    dialogs->fileAnswers << path(QStringLiteral("\u0416.BMP"));
    QTest::mouseClick(dialog->BMPBrowse, Qt::LeftButton);
    QCOMPARE(dialogs->errors().last(), QStringLiteral("Invalid filename."));
    QCOMPARE(dialog->BMPField->text(), path("GONE.BMP"));
    QCOMPARE(dialog->Picture().size(), QSize(64, 48));
}

// The file is repainted while Default is chosen. Magenta on return shows that the bitmap is read
// again from disk and not kept from before, and the field still holds its name in between.
void TestIconSelect::bitmapToDefaultAndBackRereads() {
    dialog->Prepare(*itemPicture, QString(), QString(), str(path("PIC.BMP")), 0);
    dialog->show();
    QCOMPARE(pixelAt(dialog->Picture(), 1, 1), qRgb(0, 0, 255));
    QTest::mouseClick(dialog->Default, Qt::LeftButton);
    QCOMPARE(dialog->BMPField->text(), path("PIC.BMP"));
    writeBmp(path("PIC.BMP"), solidImage(64, 48, Qt::magenta));
    QTest::mouseClick(dialog->RadioButton3, Qt::LeftButton);
    QCOMPARE(pixelAt(dialog->Picture(), 1, 1), qRgb(255, 0, 255));
}

void TestIconSelect::leavingFieldRebuildsPreview() {
    // Leaving a file field rebuilds the preview from the file each time, typed in or not.
    dialog->Prepare(*itemPicture, QString(), QString(), str(path("PIC.BMP")), 0);
    dialog->show();
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    dialog->BMPField->setFocus();
    QCOMPARE(pixelAt(dialog->Picture(), 1, 1), qRgb(0, 0, 255));
    writeBmp(path("PIC.BMP"), solidImage(64, 48, Qt::magenta));
    dialog->Ok->setFocus();
    QCOMPARE(pixelAt(dialog->Picture(), 1, 1), qRgb(255, 0, 255));
    // A file that is not a bitmap is reported at every leaving of the field.
    QFile::remove(path("PIC.BMP"));
    QVERIFY(QFile::copy(path("NOTES.TXT"), path("PIC.BMP")));
    // Two rounds with an unchanged field: the error count goes 1, then 2, so the second leaving
    // read the file again instead of remembering the first failure.
    for (int leave = 1; leave <= 2; ++leave) {
        dialog->BMPField->setFocus();
        dialog->Ok->setFocus();
        QCOMPARE(dialogs->errors().size(), leave);
    }
    QCOMPARE(dialogs->errors().last(), QStringLiteral("Bitmap image is not valid."));
    // Still the magenta of the last good read; the two failures did not blank the preview.
    QCOMPARE(pixelAt(dialog->Picture(), 1, 1), qRgb(255, 0, 255));
}

// The number changes by arrow keys only. From 4, typing "7" leaves 4 and beeps once, Up gives 5,
// and two Downs give 3.
void TestIconSelect::spinBoxTypingOnlyBeeps() {
    dialog->Prepare(*itemPicture, QString(), QString(), str(path("PROG.EXE")), 4);
    dialog->show();
    dialog->activateWindow();
    dialog->SpinEdit1->setFocus();
    QTest::keyClicks(dialog->SpinEdit1, "7");
    QCOMPARE(dialog->SpinEdit1->value(), 4);
    QCOMPARE(dialogs->beeps, 1);
    QTest::keyClick(dialog->SpinEdit1, Qt::Key_Up);
    QCOMPARE(dialog->SpinEdit1->value(), 5);
    QTest::keyClick(dialog->SpinEdit1, Qt::Key_Down);
    QTest::keyClick(dialog->SpinEdit1, Qt::Key_Down);
    QCOMPARE(dialog->SpinEdit1->value(), 3);
    // Only steps of one: the page keys do nothing.
    QTest::keyClick(dialog->SpinEdit1, Qt::Key_PageUp);
    QTest::keyClick(dialog->SpinEdit1, Qt::Key_PageDown);
    QTest::keyClick(dialog->SpinEdit1, Qt::Key_PageUp);
    QCOMPARE(dialog->SpinEdit1->value(), 3);
    QCOMPARE(dialogs->beeps, 1);
}

// A plain QDialog closes on Escape, so this holds only as long as the dialog handles the key
// itself.
void TestIconSelect::escapeDoesNothing() {
    dialog->Prepare(*itemPicture, QString(), QString(), str(QString()), 0);
    dialog->show();
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    QVERIFY(dialog->isVisible());
}

void TestIconSelect::missingPreviewBitmapReported() {
    // Must happen before Prepare(): an item with no icon file and no command line falls back to
    // this bitmap, which is read while the dialog is being prepared.
    QFile::remove(path("ORVADEX.BMP"));
    // The main window prepares the dialog through its error box, as every handler runs.
    orva::desktop::Guarded(*dialogs, dialog.get(), [&] {
        dialog->Prepare(*itemPicture, QString(), QString(), str(QString()), 0);
    });
    QCOMPARE(dialogs->errors(), QStringList{"Cannot open file " + dir->path() + "/ORVADEX.BMP."});
    // The dialog is new, so green can only come from itemPicture. Prepare() therefore has to copy
    // the item's picture before it tries to load the preview.
    QCOMPARE(pixelAt(dialog->Picture(), 5, 5), qRgb(0, 255, 0)); // left as it was
}

// Supplies main() with a QApplication, which the widgets need. The .moc include has to follow the
// class, since a Q_OBJECT class in a .cpp file gets its generated code that way.
QTEST_MAIN(TestIconSelect)
#include "test_iconselect.moc"

// The command line of the item being edited: which part of it names the program, when the
// item picture follows that program, how an empty working directory is filled, and Browse.
#include "editor/commandline.h"
#include "tests/editor/editorfixture.h"
#include "tests/editor/test_pictures_icons.h"

#include <QFileInfo>
#include <sys/stat.h>

using namespace orvadex;
using namespace orvadex::test;

// Drives the real editor window through typing, focus changes and Browse clicks, then reads the
// outcome from the picture's colour, the two text fields and the faked dialogs. Each test runs
// between init(), which builds a fresh store and makes it the current directory, and cleanup(),
// which undoes that. The programs in the store carry icons of one plain colour, so a single pixel
// tells which source the picture came from. Two tests call the parsing functions directly; the
// others open an Editor, and what they check mostly happens when the Command field loses the
// focus.
class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    // Qt Test pairs a test with its rows by the _data suffix, so the two slots have to be renamed
    // together.
    void programFileName_data();
    void programFileName();
    void directoryOfProgram_data();
    void directoryOfProgram();
    void leavingAfterTyping_data();
    void leavingAfterTyping();
    void bareProgramNames_data();
    void bareProgramNames();
    void enterAndLeaveWithoutTyping();
    void typingBackTheOldTextRefreshes();
    void filledWorkDirNeverChanged();
    void typedFlagFollowsFocusAndEditor();
    void browseCancelled_data();
    void browseCancelled();
    void browsePicksProgram();
    void browsedNameTheStoreCannotHold();
    void missingPreviewBitmapStopsExit();

private:
    std::unique_ptr<Store> store;
    QString oldCwd;
    QByteArray oldPath;
    QString apps() const { return store->path("apps"); }
    // Read from the store's own copy of the bitmap at the same point that shown() samples, so it
    // can only be used while that file exists.
    QRgb previewPixel() const { return opaque(QImage(store->path("ORVADEX.BMP")).pixel(4, 4)); }
    // An open new item whose picture is marked, so any change of it shows.
    void addItem(Editor& ed) const {
        Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
        Editor::click(ed->AddProgram);
        // Yellow is the colour of no program icon in these tests, so reading qRgb(255, 255, 0)
        // later means that nothing has replaced the picture.
        ed->Image1->setPicture(solidImage(32, 32, Qt::yellow));
    }
    // A stored item with a blue glyph that runs apps/PROG.EXE and has no working directory.
    void editStoredItem(Editor& ed) const {
        // The callers have already opened the Editor, so the item is added under a running window.
        // It has to be on disk before the group is selected, or the double click would have no
        // PROG entry to hit.
        store->item(QStringLiteral("TOOLS"), QStringLiteral("PROG"),
                    {.commandLine = (apps() + "/PROG.EXE").toStdString()});
        // QImage::save creates no directories, so this must follow the call that makes PROG.ITM.
        // Blue differs from the red icon of PROG.EXE, which tells the stored glyph from the
        // program's own icon.
        QVERIFY(solidImage(32, 32, Qt::blue)
                    .save(store->path("TOOLS.GRP/PROG.ITM/ORVALIN.BMP"), "BMP"));
        Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
        Editor::doubleClick(ed->ProgramList, QStringLiteral("PROG"));
    }
    static QRgb shown(Editor& ed) { return opaque(ed->Image1->picture().pixel(4, 4)); }
};

// EDIT and ED lie in the store's root, which becomes the current directory, and both are green. ED
// is there as a trap: if "ED X.TXT" were cut at its blank, the picture would turn green instead of
// showing the preview bitmap.
void TestCommandLine::init() {
    store = std::make_unique<Store>();
    store->group(QStringLiteral("TOOLS"), "Tools");
    store->mkdir(QStringLiteral("apps"));
    QVERIFY(writeIcon(store->path("apps/PROG.EXE"), qRgb(255, 0, 0)));
    QVERIFY(writeIcon(store->path("EDIT"), qRgb(0, 255, 0)));
    QVERIFY(writeIcon(store->path("ED"), qRgb(0, 255, 0)));
    writeFile(store->path("apps/NOTES.TXT"), "not a program\n");
    oldCwd = QDir::currentPath();
    oldPath = qgetenv("PATH");
    // Programs named without a directory are found in the current directory.
    QDir::setCurrent(store->dir.path());
}

// Runs after every test and every data row. The current directory is put back before the store is
// reset, because the reset deletes the directory the process would otherwise still be standing in;
// a successful Browse also moves the process into apps.
void TestCommandLine::cleanup() {
    QDir::setCurrent(oldCwd);
    qputenv("PATH", oldPath);
    store.reset();
}

// Positions in the row names count from 1. Only the first blank matters, and it ends the program
// name only from position 5 on: "EDIT X.TXT" has it at 5 and gives "EDIT", while "EDT X.TXT" has
// it at 4 and stays whole. A leading blank is at position 1, so that text stays whole too, even
// though a name follows.
void TestCommandLine::programFileName_data() {
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<QString>("program");
    QTest::newRow("first blank at 12") << "NOTEPAD.EXE README.TXT"
                                       << "NOTEPAD.EXE";
    QTest::newRow("first blank at 5") << "EDIT X.TXT"
                                      << "EDIT";
    QTest::newRow("first blank at 4") << "EDT X.TXT"
                                      << "EDT X.TXT";
    QTest::newRow("first blank at 3") << "ED X.TXT"
                                      << "ED X.TXT";
    QTest::newRow("leading blank") << " NOTEPAD.EXE"
                                   << " NOTEPAD.EXE";
    QTest::newRow("no blank") << "NOTEPAD.EXE"
                              << "NOTEPAD.EXE";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("tabs do not separate") << "NOTEPAD.EXE\tX.TXT"
                                          << "NOTEPAD.EXE\tX.TXT";
    // The quotes stay in the result: the text is cut at the blank after the closing quote, and
    // neither quote is stripped.
    QTest::newRow("quotes mean nothing") << "\"PROGRAMS/X.EXE\" A"
                                         << "\"PROGRAMS/X.EXE\"";
    QTest::newRow("two blanks") << "/usr/bin/vi  a b"
                                << "/usr/bin/vi";
}

void TestCommandLine::programFileName() {
    QFETCH(QString, commandLine);
    QFETCH(QString, program);
    QCOMPARE(ProgramFileName(commandLine), program);
}

void TestCommandLine::directoryOfProgram_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("dir");
    QTest::newRow("in a directory") << "/srv/apps/ED.EXE"
                                    << "/srv/apps";
    QTest::newRow("relative") << "apps/ED.EXE"
                              << "apps";
    QTest::newRow("no directory") << "ED.EXE"
                                  << "";
    // The root keeps its slash, since dropping it would leave the empty text that stands for no
    // directory at all.
    QTest::newRow("in the root") << "/SETUP.EXE"
                                 << "/";
}

void TestCommandLine::directoryOfProgram() {
    QFETCH(QString, file);
    QFETCH(QString, dir);
    QCOMPARE(DirectoryOfProgram(file), dir);
}

void TestCommandLine::leavingAfterTyping_data() {
    QTest::addColumn<QString>("command"); // @ = the apps directory
    // Zero cannot be mistaken for a colour, because qRgb() sets the alpha byte to 255 and so even
    // black is not 0.
    QTest::addColumn<QRgb>("picture");    // 0 = the preview bitmap
    QTest::addColumn<QString>("workDir");
    QTest::newRow("program with parameters") << "@/PROG.EXE README.TXT" << qRgb(255, 0, 0) << "@";
    QTest::newRow("EDIT X.TXT: EDIT here") << "EDIT X.TXT" << qRgb(0, 255, 0) << "";
    QTest::newRow("ED X.TXT: the whole text") << "ED X.TXT" << QRgb(0) << "";
    // Together with the next row this shows that the fill asks for an existing file, not for one
    // with an icon: NOTES.TXT gives the preview bitmap but still fills in apps, while GONE.EXE
    // fills in nothing.
    QTest::newRow("a text file") << "@/NOTES.TXT" << QRgb(0) << "@";
    QTest::newRow("no such file") << "@/GONE.EXE" << QRgb(0) << "";
    QTest::newRow("emptied") << "" << QRgb(0) << "";
}

void TestCommandLine::leavingAfterTyping() {
    QFETCH(QString, command);
    QFETCH(QRgb, picture);
    QFETCH(QString, workDir);
    Editor ed(*store);
    addItem(ed);
    // Something typed first, so that an empty text is a typed one too.
    Editor::type(ed->Command, QStringLiteral("X"));
    Editor::type(ed->Command, QString(command).replace(QLatin1Char('@'), apps()));
    // Nothing happens while typing.
    QCOMPARE(shown(ed), qRgb(255, 255, 0));
    QCOMPARE(ed->WorkDir->text(), QString());
    // Moving the focus is what triggers the refresh and the fill. Focus events need an active
    // window, which the Editor constructor waits for.
    ed->WorkDir->setFocus();
    QVERIFY(ed.dialogs.shown.isEmpty());
    QCOMPARE(shown(ed), picture ? picture : previewPixel());
    QCOMPARE(ed->WorkDir->text(), QString(workDir).replace(QLatin1Char('@'), apps()));
    // The record's picture source is the dialog's business only.
    QCOMPARE(int(ed->editedItem().IconFile.length), 0);
}

void TestCommandLine::bareProgramNames_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("workDirMode"); // the working directory's mode; 0 = none typed
    QTest::addColumn<QString>("picture"); // "xterm", "work", "path" or "preview"
    QTest::newRow("xterm") << "xterm" << 0 << "xterm";
    QTest::newRow("xterm with parameters") << "xterm -e top" << 0 << "xterm";
    QTest::newRow("in the working directory") << "tool" << 0755 << "work";
    // 0777 lets others write, so the copy in PATH is expected instead; the next row adds the
    // sticky bit and expects the same.
    QTest::newRow("world-writable working directory passed over") << "tool" << 0777 << "path";
    QTest::newRow("world-writable and sticky, passed over") << "tool" << 01777 << "path";
    QTest::newRow("no working directory: PATH") << "tool" << 0 << "path";
    QTest::newRow("found nowhere") << "no-such-orva-tool" << 0755 << "preview";
    QTest::newRow("a name with a directory is not searched") << "sub/tool" << 0755 << "preview";
    // A name that names a file from the editor's current directory is that file, as ever.
    QTest::newRow("a file here comes first") << "EDIT X.TXT" << 0755 << "here";
}

// A program named bare, which names no file, gives the picture of the program its start would
// run: from the working directory typed (unless others can write there), then along PATH.
// The fields keep what was typed.
void TestCommandLine::bareProgramNames() {
    QFETCH(QString, command);
    QFETCH(int, workDirMode);
    QFETCH(QString, picture);
    const QString xterm = QStringLiteral("/usr/bin/xterm");
    // In a test with data rows QSKIP leaves out the current row only, so the rows that do without
    // xterm still run.
    if (picture == "xterm" && !QFileInfo(xterm).isExecutable()) QSKIP("xterm is not installed");
    QTemporaryDir work, bin;
    QVERIFY(writeBarePrograms(work, bin, workDirMode, oldPath, {"EDIT"}));
    const QString workDir = workDirMode ? work.path() : QString();

    Editor ed(*store);
    addItem(ed);
    // The working directory is typed before the command, because the search happens on leaving
    // Command and has to find the directory already in its field.
    Editor::type(ed->WorkDir, workDir);
    Editor::type(ed->Command, command);
    ed->ProgramDesc->setFocus();
    QVERIFY(ed.dialogs.shown.isEmpty());
    if (picture == "xterm") {
        // The very picture of xterm named with its path, which is not the blank one.
        ImageControl expected;
        IconPictureOfFile(expected, *ed.menu, ed.fs, xterm.toStdString(), 0);
        ImageControl blank;
        LoadPreviewBitmap(blank, *ed.menu);
        // Guards the comparison below: if both pictures had fallen back to the preview bitmap,
        // they would match without any icon having been found.
        QVERIFY(expected.picture() != blank.picture());
        QCOMPARE(ed->Image1->picture(), expected.picture());
    } else {
        const QRgb colour = picture == "work"   ? qRgb(255, 0, 255)
                            : picture == "path" ? qRgb(0, 255, 255)
                            : picture == "here" ? qRgb(0, 255, 0)
                                                : previewPixel();
        QCOMPARE(shown(ed), colour);
    }
    QCOMPARE(ed->Command->text(), command);
    // With mode 0 this also shows that a program found along PATH does not fill in its directory.
    QCOMPARE(ed->WorkDir->text(), workDir);
}

// Separates the two effects of leaving Command: the picture changes only if something was typed,
// while an empty working directory is filled regardless.
void TestCommandLine::enterAndLeaveWithoutTyping() {
    Editor ed(*store);
    editStoredItem(ed);
    // Edit shows the glyph, not the program's icon, and the stored (empty) working directory.
    QCOMPARE(shown(ed), qRgb(0, 0, 255));
    QCOMPARE(ed->WorkDir->text(), QString());
    ed->Command->setFocus();
    ed->WorkDir->setFocus();
    QCOMPARE(shown(ed), qRgb(0, 0, 255));
    // The fill runs on every exit.
    QCOMPARE(ed->WorkDir->text(), apps());
}

// The text ends up equal to the stored one, yet the picture goes from blue to red: the refresh
// depends on keys having been typed, not on comparing old and new text.
void TestCommandLine::typingBackTheOldTextRefreshes() {
    Editor ed(*store);
    editStoredItem(ed);
    const QString old = ed->Command->text();
    Editor::type(ed->Command, QStringLiteral("X"));
    Editor::type(ed->Command, old);
    ed->ProgramDesc->setFocus();
    QCOMPARE(shown(ed), qRgb(255, 0, 0));
}

// Any text in the working directory blocks the fill, even one that names no real place. Both ways
// of filling are tried, leaving the field and picking with Browse.
void TestCommandLine::filledWorkDirNeverChanged() {
    Editor ed(*store);
    addItem(ed);
    Editor::type(ed->WorkDir, QStringLiteral("wrong"));
    Editor::type(ed->Command, apps() + "/PROG.EXE");
    ed->ProgramDesc->setFocus();
    QCOMPARE(shown(ed), qRgb(255, 0, 0));
    QCOMPARE(ed->WorkDir->text(), QStringLiteral("wrong"));
    ed.dialogs.fileAnswers << apps() + "/PROG.EXE";
    Editor::click(ed->BrowseProgram);
    QCOMPARE(ed->WorkDir->text(), QStringLiteral("wrong"));
}

void TestCommandLine::typedFlagFollowsFocusAndEditor() {
    Editor ed(*store);
    editStoredItem(ed);
    QVERIFY(!ed->commandTyped());
    Editor::type(ed->Command, QStringLiteral("NEW.EXE"));
    QVERIFY(ed->commandTyped());
    ed->WorkDir->setFocus(); // leaving keeps it
    QVERIFY(ed->commandTyped());
    ed->Command->setFocus(); // entering clears it
    QVERIFY(!ed->commandTyped());
    // Sets the flag again, since otherwise the check after Cancel would pass with nothing to
    // clear.
    Editor::type(ed->Command, QStringLiteral("OTHER.EXE"));
    ed->WorkDir->setFocus();
    Editor::click(ed->CancelProgram); // the editor empties the field
    QVERIFY(!ed->commandTyped());
}

void TestCommandLine::browseCancelled_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("startsInCurrentDir");
    QTest::newRow("empty command line") << "" << false;
    QTest::newRow("a command line") << "ED X.TXT" << true;
}

void TestCommandLine::browseCancelled() {
    QFETCH(QString, command);
    QFETCH(bool, startsInCurrentDir);
    Editor ed(*store);
    addItem(ed);
    Editor::type(ed->Command, command);
    // Leaving the field first lets its exit handling finish, so that the picture remembered next
    // can only be changed by Browse.
    ed->WorkDir->setFocus();
    const QRgb before = shown(ed);
    Editor::click(ed->BrowseProgram);
    QCOMPARE(ed.dialogs.fileRequests.size(), 1);
    const orva::desktop::OpenFileRequest request = ed.dialogs.fileRequests[0];
    QCOMPARE(request.title, QStringLiteral("Select Program"));
    QCOMPARE(request.filter, QtFilter(QString::fromLatin1(kProgramFilter)));
    // The comparison above runs the same conversion on both sides, so this literal is what pins
    // its result, with each pattern in both cases.
    QVERIFY(request.filter.startsWith(
        QLatin1String("Programs (*.exe *.EXE *.pif *.PIF *.bat *.BAT *.com *.COM);;EXE File (")));
    QVERIFY(request.mustExist);
    QCOMPARE(request.dir, startsInCurrentDir ? QDir::currentPath() : QString());
    QCOMPARE(ed->Command->text(), command);
    QCOMPARE(shown(ed), before);
    // A cancelled Browse leaves the process where it was, unlike a successful pick.
    QCOMPARE(QDir::currentPath(), store->dir.path());
}

void TestCommandLine::browsePicksProgram() {
    Editor ed(*store);
    addItem(ed);
    // Typing sets the typed flag and gives the command parameters, so the checks below can show
    // that the pick clears both.
    Editor::type(ed->Command, QStringLiteral("OLD.EXE /P /Q"));
    ed.dialogs.fileAnswers << apps() + "/PROG.EXE";
    Editor::click(ed->BrowseProgram);
    QVERIFY(ed.dialogs.shown.isEmpty());
    // The bare picked path replaces the whole command line, parameters included.
    QCOMPARE(ed->Command->text(), apps() + "/PROG.EXE");
    QVERIFY(!ed->commandTyped());
    QCOMPARE(shown(ed), qRgb(255, 0, 0));
    QCOMPARE(ed->WorkDir->text(), apps());
    // The process is left in the picked file's directory.
    QCOMPARE(QDir::currentPath(), apps());
    QCOMPARE(int(ed->editedItem().IconFile.length), 0);
}

// A refused name has to leave everything as it was: the old command stays, the picture is kept and
// no working directory is filled in.
void TestCommandLine::browsedNameTheStoreCannotHold() {
    Editor ed(*store);
    addItem(ed);
    Editor::type(ed->Command, QStringLiteral("OLD.EXE"));
    ed->WorkDir->setFocus();
    const QRgb before = shown(ed);
    ed.dialogs.fileAnswers << apps() + QStringLiteral("/\u0416\u0443\u043a.EXE");
    Editor::click(ed->BrowseProgram);
    QCOMPARE(ed.dialogs.errors(), QStringList{QStringLiteral("Invalid filename.")});
    QCOMPARE(ed->Command->text(), QStringLiteral("OLD.EXE"));
    QCOMPARE(shown(ed), before);
    QCOMPARE(ed->WorkDir->text(), QString());
}

void TestCommandLine::missingPreviewBitmapStopsExit() {
    Editor ed(*store);
    addItem(ed);
    // Removed only once the item is open, so that the failure falls on leaving the field. The
    // program typed next is a valid one, which would otherwise give a red picture and fill in
    // apps.
    QFile::remove(store->path("ORVADEX.BMP"));
    Editor::type(ed->Command, apps() + "/PROG.EXE");
    ed->WorkDir->setFocus();
    QCOMPARE(ed.dialogs.errors(),
             QStringList{"Cannot open file " + store->path("ORVADEX.BMP") + "."});
    // The handler stopped before the icon and before the working-directory fill.
    QCOMPARE(shown(ed), qRgb(255, 255, 0));
    QCOMPARE(ed->WorkDir->text(), QString());
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestCommandLine)
#include "test_commandline.moc"

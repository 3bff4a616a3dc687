// Program items through the real editor window: the three states of the program box, what a
// save writes (the item record byte by byte and the glyph beside it), loading odd item files,
// the delete question, and each failure stopping its handler where it happened.
#include "platform/icons/qt/bitmaps.h"
#include "store/save/journal.h"
#include "tests/common/faultfs.h"
#include "tests/common/storeglyph.h"
#include "tests/editor/editorfixture.h"
#include "tests/editor/test_pictures_icons.h"

#include <QDirIterator>
#include <QtEndian>
#include <cstring>
#include <sys/stat.h>

using namespace orvadex;
using namespace orvadex::test;
using orva::test::solidImage;

namespace {

// Reads the eight bytes in the host's own order, and gives 0 for a file too short to hold a date.
// memcpy is used because the bytes need not be aligned for a double.
double storedDate(const QByteArray& item) {
    double d = 0;
    if (item.size() >= 8) std::memcpy(&d, item.constData(), 8);
    return d;
}

// Does not check the length: the record has to hold at least offset + 2 bytes.
qint16 storedInt16(const QByteArray& item, int offset) {
    return qFromLittleEndian<qint16>(item.constData() + offset);
}

// An item record with the given texts; the unused bytes of every string hold garbage, as an
// older editor's buffer would leave them.
QByteArray itemRecord(const QByteArray& desc, const QByteArray& command, const QByteArray& dir,
                      qint16 minimized = 0, double date = 728294, const QByteArray& iconFile = {},
                      qint16 iconIndex = 0) {
    // The layout is the date at 0, the icon file at 8, its number at 264, the description at 266,
    // the command at 522, the directory at 778, the minimized flag at 1034, two more strings at
    // 1036 and 1292, and one byte at 1548. Each string takes 256 bytes, a length byte and room for
    // 255 characters, so the last one ends at 1292 + 256 = 1548 and the total is 1549.
    QByteArray rec(1549, 'x');
    std::memcpy(rec.data(), &date, 8);
    // Writes the length byte and exactly as many characters, leaving the rest of the string as
    // 'x'. Replacing equal lengths keeps the record at 1549 bytes; the text must not exceed 255,
    // since its size goes into one byte.
    auto put = [&](int offset, const QByteArray& text) {
        rec[offset] = char(text.size());
        rec.replace(offset + 1, text.size(), text);
    };
    put(8, iconFile);
    qToLittleEndian(iconIndex, rec.data() + 264);
    put(266, desc);
    put(522, command);
    put(778, dir);
    qToLittleEndian(minimized, rec.data() + 1034);
    // These two strings and the last byte are filled with rubbish so that a rewritten item shows
    // whether Save resets them.
    put(1036, "junk");
    put(1292, "more junk");
    rec[1548] = 'q';
    return rec;
}

// Lists hidden files too, so a leftover with a leading dot would be seen. The result is sorted
// because the iterator promises no order, and a directory that does not exist gives an empty list.
QStringList filesUnder(const QString& dir) {
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace

class TestItems : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void addWithoutGroupDoesNothing();
    void addOpensEmptyItem();
    void newItemWritten();
    void savingOverExistingItem_data();
    void savingOverExistingItem();
    void editedItemRewritten();
    void emptyIdWritesNothing();
    void missingGroupDirectoryNotMadeAgain();
    void runMinimizedRoundTrip_data();
    void runMinimizedRoundTrip();
    void shortItemFileOpens();
    void dateStampFromTheClock();
    void itemDirectoryWithoutItemFile();
    void cancelLeavesStoreAndRecord();
    void deleteRemovesItemDirectory();
    void deleteEntryWhoseDirectoryIsGone();
    void deleteCancelledChangesNothing();
    void saveFailures_data();
    void saveFailures();
    void failedSaveKeepsTheTypedItem_data();
    void failedSaveKeepsTheTypedItem();
    void damagedGlyphOnEdit_data();
    void damagedGlyphOnEdit();
    void unreadableItemFileOnEdit();
    void missingPreviewBitmapOnAdd();

private:
    std::unique_ptr<Store> store;
    QString itemDir(const char* id) const {
        return store->path(QStringLiteral("TOOLS.GRP/") + id + ".ITM");
    }
    void storedItem(const char* id, const QByteArray& record, QColor glyph = Qt::red) const {
        store->mkdir(QStringLiteral("TOOLS.GRP/") + id + ".ITM");
        writeFile(itemDir(id) + "/ORVALIN.ITM", record);
        QVERIFY(solidImage(32, 32, glyph).save(itemDir(id) + "/ORVALIN.BMP", "BMP"));
    }
    static void openGroup(Editor& ed) { Editor::select(ed->GroupList, QStringLiteral("TOOLS")); }
    static void expectIdle(Editor& ed) {
        QVERIFY(!ed->ProgramID->isEnabled());
        QVERIFY(!ed->SaveProgram->isEnabled());
        QVERIFY(ed->ProgramList->isEnabled());
        QVERIFY(ed->AddProgram->isEnabled());
        QVERIFY(ed->GroupList->isEnabled());
    }
    // The item panel open, as after Add (the ID editable) or Edit (fixed).
    static void expectOpen(Editor& ed, bool idEditable) {
        QCOMPARE(ed->ProgramID->isEnabled(), idEditable);
        for (QWidget* w :
             {static_cast<QWidget*>(ed->ProgramDesc), static_cast<QWidget*>(ed->Command),
              static_cast<QWidget*>(ed->WorkDir), static_cast<QWidget*>(ed->RunMinimized),
              static_cast<QWidget*>(ed->SaveProgram), static_cast<QWidget*>(ed->CancelProgram)})
            QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(!ed->ProgramList->isEnabled());
        QVERIFY(!ed->AddProgram->isEnabled());
        QVERIFY(!ed->GroupList->isEnabled());
        QVERIFY(!ed->GroupID->isEnabled());
        QVERIFY(ed->GroupBox2->isAncestorOf(QApplication::focusWidget()));
    }
};

void TestItems::init() {
    store = std::make_unique<Store>();
    store->group(QStringLiteral("TOOLS"), "Tools");
}

void TestItems::addWithoutGroupDoesNothing() {
    Editor ed(*store);
    Editor::click(ed->AddProgram);
    expectIdle(ed);
    QVERIFY(!ed->Command->isEnabled());
    // Adding without a group is ignored silently: there is no message and no question.
    QVERIFY(ed.dialogs.shown.isEmpty());
}

void TestItems::addOpensEmptyItem() {
    // Every field is given a value, the minimized flag and icon number included, so that anything
    // carried over into the new item would show.
    storedItem("NOTE", itemRecord("Notepad", "NOTEPAD.EXE", "C:\\", 1, 728294, "X.BMP", 7));
    Editor ed(*store);
    openGroup(ed);
    Editor::doubleClick(ed->ProgramList, QStringLiteral("NOTE"));
    QCOMPARE(ed->ProgramDesc->text(), QStringLiteral("Notepad"));
    // Cancel empties the controls but leaves the loaded record in memory, which is why "Notepad"
    // can still be found in it at the end.
    Editor::click(ed->CancelProgram);
    Editor::click(ed->AddProgram);
    // Adding: program fields on and empty, the lists and the group panel off.
    QVERIFY(ed->ProgramID->isEnabled());
    QVERIFY(ed->ProgramID->hasFocus());
    for (QLineEdit* e : {ed->ProgramID, ed->ProgramDesc, ed->Command, ed->WorkDir})
        QCOMPARE(e->text(), QString());
    QVERIFY(!ed->RunMinimized->isChecked());
    QVERIFY(!ed->ProgramList->isEnabled());
    QVERIFY(!ed->GroupList->isEnabled());
    QVERIFY(!ed->GroupID->isEnabled());
    QCOMPARE(ed->Image1->picture().size(), QSize(32, 32));
    // Only the picture's source is reset in the record; the rest waits for Save.
    QCOMPARE(int(ed->editedItem().IconFile.length), 0);
    QCOMPARE(int(ed->editedItem().IconIndex), 0);
    QCOMPARE(ed->editedItem().Description.text(), std::string_view("Notepad"));
}

void TestItems::newItemWritten() {
    Editor ed(*store);
    openGroup(ed);
    Editor::click(ed->AddProgram);
    // Typed in mixed case on purpose: the directory and the list entry below have to keep "Note"
    // as written.
    Editor::type(ed->ProgramID, QStringLiteral("Note"));
    Editor::type(ed->ProgramDesc, QStringLiteral("Notepad"));
    Editor::type(ed->Command, QStringLiteral("NOTEPAD.EXE"));
    Editor::type(ed->WorkDir, QStringLiteral("/tmp"));
    Editor::click(ed->SaveProgram);
    QVERIFY2(ed.dialogs.shown.isEmpty(), qPrintable(ed.dialogs.errors().join('\n')));

    const QByteArray item = readAll(store->path("TOOLS.GRP/Note.ITM/ORVALIN.ITM"));
    QCOMPARE(item.size(), 1549);
    // A new record's date is today's, as a whole day number: 1 January 1995 by the clock.
    QCOMPARE(storedDate(item), 728294.0);
    // Pins the byte order, which storedDate cannot see because it reads in the host's order.
    // 728294 is 2^19 times about 1.389, which as a double is 0x412639CC00000000, and stored low
    // byte first that is 00000000 CC392641.
    QCOMPARE(item.left(8), QByteArray::fromHex("00000000CC392641"));
    QCOMPARE(int(item[8]), 0);
    QCOMPARE(storedInt16(item, 264), qint16(0));
    QCOMPARE(counted(item, 266), QByteArray("Notepad"));
    QCOMPARE(counted(item, 522), QByteArray("NOTEPAD.EXE"));
    QCOMPARE(counted(item, 778), QByteArray("/tmp"));
    QCOMPARE(storedInt16(item, 1034), qint16(0));
    QCOMPARE(int(item[1036]), 0);
    QCOMPARE(int(item[1292]), 0);
    // The last byte is a space in each saved record, whether the item is new or was loaded with
    // something else there.
    QCOMPARE(int(item[1548]), 0x20);

    // The glyph: a Windows bitmap with a 40-byte information header, the picture as shown.
    const QByteArray glyph = readAll(store->path("TOOLS.GRP/Note.ITM/ORVALIN.BMP"));
    QVERIFY(glyph.startsWith("BM"));
    // The bitmap's file header takes 14 bytes, so the size of the information header is the
    // four-byte number at offset 14.
    QCOMPARE(qFromLittleEndian<quint32>(glyph.constData() + 14), 40u);
    QImage written;
    QVERIFY(written.loadFromData(glyph, "BMP"));
    QCOMPARE(written.size(), QSize(32, 32));
    QImage preview(store->path("ORVADEX.BMP"));
    // Both sides are brought to one pixel format first, since QImage would otherwise count images
    // of different formats as unequal.
    QCOMPARE(written.convertToFormat(QImage::Format_RGB32),
             preview.convertToFormat(QImage::Format_RGB32));
    // Nothing but the two files: no temporary file is left behind.
    QCOMPARE(filesUnder(store->path("TOOLS.GRP/Note.ITM")),
             (QStringList{"ORVALIN.BMP", "ORVALIN.ITM"}));

    QCOMPARE(Editor::entries(ed->ProgramList), QStringList{"Note"});
    expectIdle(ed);
    for (QLineEdit* e : {ed->ProgramID, ed->ProgramDesc, ed->Command, ed->WorkDir})
        QCOMPARE(e->text(), QString());
}

void TestItems::savingOverExistingItem_data() {
    QTest::addColumn<QString>("typedId");
    QTest::newRow("same ID") << "CALC";
    // The directory is CALC.ITM. On a case-sensitive file system "calc" would make a second
    // directory unless the existing item is found regardless of case.
    QTest::newRow("same ID in another case") << "calc";
}

void TestItems::savingOverExistingItem() {
    QFETCH(QString, typedId);
    // The blue glyph differs from the preview bitmap, so the comparison below can tell a replaced
    // glyph from one left behind.
    storedItem("CALC", itemRecord("Old calculator", "CALC.EXE", "", 0), Qt::blue);
    Editor ed(*store);
    openGroup(ed);
    Editor::click(ed->AddProgram);
    Editor::type(ed->ProgramID, typedId);
    Editor::type(ed->ProgramDesc, QStringLiteral("New calculator"));
    Editor::click(ed->SaveProgram);
    QVERIFY(ed.dialogs.shown.isEmpty());
    // No question, the one entry stays, and the old item's files are replaced.
    QCOMPARE(Editor::entries(ed->ProgramList), QStringList{"CALC"});
    const QByteArray item = readAll(itemDir("CALC") + "/ORVALIN.ITM");
    QCOMPARE(item.size(), 1549);
    QCOMPARE(counted(item, 266), QByteArray("New calculator"));
    QImage glyph(itemDir("CALC") + "/ORVALIN.BMP");
    QCOMPARE(glyph.pixel(3, 3) | 0xFF000000u,
             QImage(store->path("ORVADEX.BMP")).pixel(3, 3) | 0xFF000000u);
    // Exactly one item directory, under its old name: the typed "calc" neither adds a directory
    // nor renames the one that is there.
    QCOMPARE(QDir(store->path("TOOLS.GRP")).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{"CALC.ITM"});
}

void TestItems::editedItemRewritten() {
    storedItem("NOTE", itemRecord("Notepad", "NOTEPAD.EXE README.TXT", "/srv/apps", 1, 728294,
                                  "/srv/apps/ICONS.EXE", 3));
    Editor ed(*store);
    openGroup(ed);
    Editor::select(ed->ProgramList, QStringLiteral("NOTE"));
    // Goes through the list selection and the Edit button, where other tests double-click the
    // entry; both ways open the item.
    Editor::click(ed->EditProgram);
    // Editing: the ID shown and fixed, the stored fields and glyph shown.
    QVERIFY(!ed->ProgramID->isEnabled());
    QCOMPARE(ed->ProgramID->text(), QStringLiteral("NOTE"));
    QVERIFY(ed->ProgramDesc->hasFocus());
    QCOMPARE(ed->ProgramDesc->text(), QStringLiteral("Notepad"));
    QCOMPARE(ed->Command->text(), QStringLiteral("NOTEPAD.EXE README.TXT"));
    QCOMPARE(ed->WorkDir->text(), QStringLiteral("/srv/apps"));
    QVERIFY(ed->RunMinimized->isChecked());
    QCOMPARE(ed->Image1->picture().pixel(4, 4) | 0xFF000000u, qRgb(255, 0, 0));
    QVERIFY(!ed->ProgramList->isEnabled());

    // One field is changed, so every other value in the saved file has to have travelled from the
    // old file through the record or the controls.
    Editor::type(ed->ProgramDesc, QStringLiteral("Editor"));
    Editor::click(ed->SaveProgram);
    QVERIFY(ed.dialogs.shown.isEmpty());
    const QByteArray item = readAll(itemDir("NOTE") + "/ORVALIN.ITM");
    QCOMPARE(item.size(), 1549);
    // The record's date and picture source stay; the fields are taken from the controls.
    QCOMPARE(storedDate(item), 728294.0);
    QCOMPARE(counted(item, 8), QByteArray("/srv/apps/ICONS.EXE"));
    QCOMPARE(storedInt16(item, 264), qint16(3));
    QCOMPARE(counted(item, 266), QByteArray("Editor"));
    QCOMPARE(counted(item, 522), QByteArray("NOTEPAD.EXE README.TXT"));
    QCOMPARE(storedInt16(item, 1034), qint16(1));
    // The rubbish strings are reset to empty: their length bytes are 0 although the loaded file
    // held "junk" and "more junk".
    QCOMPARE(int(item[1036]), 0);
    QCOMPARE(int(item[1292]), 0);
    QCOMPARE(int(item[1548]), 0x20);
    // The glyph is rewritten from the picture that was shown.
    QCOMPARE(QImage(itemDir("NOTE") + "/ORVALIN.BMP").pixel(4, 4) | 0xFF000000u, qRgb(255, 0, 0));
    QCOMPARE(Editor::entries(ed->ProgramList), QStringList{"NOTE"});
    expectIdle(ed);
}

// Save with an empty ID ends the edit without an error. The fields are cleared and the window
// returns to listing, but no directory or file is made.
void TestItems::emptyIdWritesNothing() {
    Editor ed(*store);
    openGroup(ed);
    Editor::click(ed->AddProgram);
    Editor::type(ed->ProgramDesc, QStringLiteral("No name"));
    Editor::type(ed->Command, QStringLiteral("X.EXE"));
    Editor::click(ed->SaveProgram);
    QVERIFY(ed.dialogs.shown.isEmpty());
    // The group's own file is the sole entry, so not even an empty item was written.
    QCOMPARE(filesUnder(store->path("TOOLS.GRP")), QStringList{"ORVALIN.GRP"});
    QVERIFY(ed->ProgramList->count() == 0);
    expectIdle(ed);
    QCOMPARE(ed->ProgramDesc->text(), QString());
    QCOMPARE(ed->Command->text(), QString());
    // The record keeps what Save copied into it.
    QCOMPARE(ed->editedItem().Description.text(), std::string_view("No name"));
}

void TestItems::missingGroupDirectoryNotMadeAgain() {
    // Deleted (by another editor) since it was listed: made again without its group file, no
    // launcher would ever show the item. The box says which group file is missing.
    Editor ed(*store);
    openGroup(ed);
    QVERIFY(QDir(store->path("TOOLS.GRP")).removeRecursively());
    Editor::click(ed->AddProgram);
    Editor::type(ed->ProgramID, QStringLiteral("NOTE"));
    Editor::click(ed->SaveProgram);
    QCOMPARE(ed.dialogs.errors(),
             QStringList{"Cannot open file " + store->path("TOOLS.GRP/ORVALIN.GRP") + "."});
    QVERIFY(!QFileInfo::exists(store->path("TOOLS.GRP")));
    QCOMPARE(QDir(store->path("")).entryList(QDir::Hidden | QDir::Files).filter(".ORVADEX"),
             QStringList());
    QCOMPARE(Editor::entries(ed->ProgramList), QStringList());
}

// Only the exact value 1 counts as checked, and Save writes back nothing but 1 or 0. The row 257
// is 0x0101, whose low byte is 1, so it shows that the full 16-bit value is compared and not just
// one byte.
void TestItems::runMinimizedRoundTrip_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("written");
    QTest::newRow("1") << 1 << true << 1;
    QTest::newRow("0") << 0 << false << 0;
    QTest::newRow("2") << 2 << false << 0;
    QTest::newRow("-1") << -1 << false << 0;
    QTest::newRow("257") << 257 << false << 0;
}

void TestItems::runMinimizedRoundTrip() {
    QFETCH(int, stored);
    QFETCH(bool, checked);
    QFETCH(int, written);
    storedItem("NOTE", itemRecord("Notepad", "NOTEPAD.EXE", "", qint16(stored)));
    Editor ed(*store);
    openGroup(ed);
    Editor::doubleClick(ed->ProgramList, QStringLiteral("NOTE"));
    QCOMPARE(ed->RunMinimized->isChecked(), checked);
    // Saved without touching the box, so an odd value such as 2 is turned into 0 just by opening
    // and saving the item.
    Editor::click(ed->SaveProgram);
    QCOMPARE(storedInt16(readAll(itemDir("NOTE") + "/ORVALIN.ITM"), 1034), qint16(written));
}

void TestItems::shortItemFileOpens() {
    // 300 bytes: the date, the picture source and the description, cut inside the latter.
    storedItem("NOTE", itemRecord("Notepad for all", "NOTEPAD.EXE", "/srv").left(270));
    // The file ends after offset 269. The length byte at 266 says 15, but only the three
    // characters at 267 to 269 are present, so the description reads "Not" and the later fields
    // read as zero.
    Editor ed(*store);
    openGroup(ed);
    Editor::doubleClick(ed->ProgramList, QStringLiteral("NOTE"));
    QVERIFY2(ed.dialogs.shown.isEmpty(), qPrintable(ed.dialogs.errors().join('\n')));
    // Only the characters the file holds; what it lacks reads as zero.
    QCOMPARE(ed->ProgramDesc->text(), QStringLiteral("Not"));
    QCOMPARE(ed->Command->text(), QString());
    QCOMPARE(ed->WorkDir->text(), QString());
    Editor::click(ed->SaveProgram);
    const QByteArray item = readAll(itemDir("NOTE") + "/ORVALIN.ITM");
    // Saving brings the short file up to the full record size, with the missing fields written as
    // empty.
    QCOMPARE(item.size(), 1549);
    QCOMPARE(storedDate(item), 728294.0);
    QCOMPARE(counted(item, 266), QByteArray("Not"));
    QCOMPARE(int(item[522]), 0);
    QCOMPARE(int(item[1548]), 0x20);
}

void TestItems::dateStampFromTheClock() {
    storedItem("OLD", itemRecord("Old", "OLD.EXE", "", 0, 700000));
    Editor ed(*store);
    openGroup(ed);
    // Saved just after midnight: the new day, whatever the system's clock says.
    ed.clock.day = 738000;
    Editor::click(ed->AddProgram);
    Editor::type(ed->ProgramID, QStringLiteral("NEW"));
    Editor::click(ed->SaveProgram);
    QCOMPARE(storedDate(readAll(itemDir("NEW") + "/ORVALIN.ITM")), 738000.0);
    // A stored date stays.
    Editor::doubleClick(ed->ProgramList, QStringLiteral("OLD"));
    // Saved with no change made: the item keeps 700000 although the clock now says 738000, so only
    // records without a date take one from the clock.
    Editor::click(ed->SaveProgram);
    QCOMPARE(storedDate(readAll(itemDir("OLD") + "/ORVALIN.ITM")), 700000.0);
    QVERIFY(ed.dialogs.shown.isEmpty());
}

void TestItems::itemDirectoryWithoutItemFile() {
    store->mkdir(QStringLiteral("TOOLS.GRP/EMPTY.ITM"));
    Editor ed(*store);
    openGroup(ed);
    // An item is listed because its directory exists; the item file is not looked for until the
    // entry is opened.
    QCOMPARE(Editor::entries(ed->ProgramList), QStringList{"EMPTY"});
    Editor::doubleClick(ed->ProgramList, QStringLiteral("EMPTY"));
    QVERIFY(ed.dialogs.shown.isEmpty());
    QCOMPARE(ed->ProgramID->text(), QStringLiteral("EMPTY"));
    QVERIFY(!ed->ProgramID->isEnabled());
    QVERIFY(ed->ProgramDesc->hasFocus());
    Editor::type(ed->ProgramDesc, QStringLiteral("Filled in"));
    Editor::click(ed->SaveProgram);
    // A complete item file built from the fields and the record.
    const QByteArray item = readAll(itemDir("EMPTY") + "/ORVALIN.ITM");
    QCOMPARE(item.size(), 1549);
    QCOMPARE(counted(item, 266), QByteArray("Filled in"));
    // There was no file to take a date from, so the item is dated by the clock like a new one.
    QCOMPARE(storedDate(item), ed.clock.day);
    QVERIFY(QFile::exists(itemDir("EMPTY") + "/ORVALIN.BMP"));
    QCOMPARE(Editor::entries(ed->ProgramList), QStringList{"EMPTY"});
}

void TestItems::cancelLeavesStoreAndRecord() {
    const QByteArray record = itemRecord("Notepad", "NOTEPAD.EXE", "/srv");
    storedItem("NOTE", record);
    Editor ed(*store);
    openGroup(ed);
    Editor::doubleClick(ed->ProgramList, QStringLiteral("NOTE"));
    Editor::type(ed->ProgramDesc, QStringLiteral("Changed"));
    Editor::click(ed->CancelProgram);
    // Compares the whole file, rubbish bytes included, so even a rewrite with equal field values
    // would be noticed.
    QCOMPARE(readAll(itemDir("NOTE") + "/ORVALIN.ITM"), record);
    expectIdle(ed);
    QCOMPARE(ed->ProgramDesc->text(), QString());
    // The typed "Changed" lived in the control alone; the record receives the controls' values at
    // Save, which did not happen.
    QCOMPARE(ed->editedItem().Description.text(), std::string_view("Notepad"));
    QCOMPARE(ed->Image1->picture().pixel(4, 4) | 0xFF000000u,
             QImage(store->path("ORVADEX.BMP")).pixel(4, 4) | 0xFF000000u);
}

void TestItems::deleteRemovesItemDirectory() {
    storedItem("NOTE", itemRecord("Notepad", "NOTEPAD.EXE", ""));
    storedItem("CALC", itemRecord("Calculator", "CALC.EXE", ""));
    Editor ed(*store);
    openGroup(ed);
    Editor::select(ed->ProgramList, QStringLiteral("NOTE"));
    // No answer is queued in confirmAnswers, and the fake then answers the question with yes.
    Editor::click(ed->DeleteProgram);
    QCOMPARE(ed.dialogs.shown.size(), 1);
    // Kept as a copy, so the checks below do not depend on the list of boxes staying as it is.
    const orva::test::ShownBox box = ed.dialogs.shown[0];
    QCOMPARE(box.kind, QStringLiteral("confirm"));
    QCOMPARE(box.caption, QStringLiteral("Orvadex"));
    QCOMPARE(box.text, QStringLiteral("Do you really want to delete this program ?"));
    QVERIFY(box.okIsDefault);
    QVERIFY(!QFileInfo::exists(itemDir("NOTE")));
    QVERIFY(QFileInfo::exists(itemDir("CALC")));
    QCOMPARE(Editor::entries(ed->ProgramList), QStringList{"CALC"});
}

void TestItems::deleteEntryWhoseDirectoryIsGone() {
    storedItem("NOTE", itemRecord("Notepad", "NOTEPAD.EXE", ""));
    Editor ed(*store);
    openGroup(ed);
    // The directory goes after the list was filled, so the entry now points at nothing. Deleting
    // it counts as done: no error is shown and the entry leaves the list.
    QVERIFY(QDir(itemDir("NOTE")).removeRecursively());
    Editor::select(ed->ProgramList, QStringLiteral("NOTE"));
    Editor::click(ed->DeleteProgram);
    QCOMPARE(ed.dialogs.errors(), QStringList());
    QCOMPARE(ed->ProgramList->count(), 0);
}

void TestItems::deleteCancelledChangesNothing() {
    storedItem("NOTE", itemRecord("Notepad", "NOTEPAD.EXE", ""));
    Editor ed(*store);
    openGroup(ed);
    // Nothing selected: no question at all.
    Editor::click(ed->DeleteProgram);
    QVERIFY(ed.dialogs.shown.isEmpty());
    Editor::select(ed->ProgramList, QStringLiteral("NOTE"));
    // Queued for the next question; without it the fake would agree and the item would be deleted.
    ed.dialogs.confirmAnswers << false;
    Editor::click(ed->DeleteProgram);
    QCOMPARE(ed.dialogs.shown.size(), 1);
    // Both files are still there, so the question is answered before anything is removed.
    QCOMPARE(filesUnder(itemDir("NOTE")), (QStringList{"ORVALIN.BMP", "ORVALIN.ITM"}));
    QCOMPARE(Editor::entries(ed->ProgramList), QStringList{"NOTE"});
}

// Each row blocks a save at one step and states what has to survive. A save creates the item
// directory, then writes the glyph, then the item file, so a failure at the item file has to undo
// the glyph while one at the glyph must leave the old item file whole.
void TestItems::saveFailures_data() {
    QTest::addColumn<QString>("blocker"); // what stands in the way, relative to TOOLS.GRP
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("error");    // @ = the item directory
    QTest::addColumn<bool>("itemFileOld"); // the old item file is still there, whole
    QTest::addColumn<QString>("glyph");    // the old glyph: "old" (a bitmap, there after the
                                           // save whole), "none", "unreadable", "huge", ""
    // A plain file where the item directory belongs.
    QTest::newRow("item directory") << "NEW.ITM"
                                    << "NEW"
                                    << "File access denied." << false << "";
    // A directory where a file belongs: refused even to root.
    QTest::newRow("item file") << "OLD.ITM/ORVALIN.ITM/x"
                               << "OLD"
                               << "Cannot create file @/ORVALIN.ITM." << false << "old";
    // The new glyph, written first, is gone again.
    QTest::newRow("item file, no glyph before")
        << "OLD.ITM/ORVALIN.ITM/x"
        << "OLD"
        << "Cannot create file @/ORVALIN.ITM." << false << "none";
    // An old glyph that could not be read back (its read fails; it is too large to be one) is
    // put back all the same.
    QTest::newRow("item file, old glyph unreadable")
        << "OLD.ITM/ORVALIN.ITM/x"
        << "OLD"
        << "Cannot create file @/ORVALIN.ITM." << false << "unreadable";
    QTest::newRow("item file, old glyph too large to read")
        << "OLD.ITM/ORVALIN.ITM/x"
        << "OLD"
        << "Cannot create file @/ORVALIN.ITM." << false << "huge";
    // A directory takes the glyph's name. The glyph is written before the item file, so the save
    // stops early and the old item file is expected back unchanged.
    QTest::newRow("item glyph") << "OLD.ITM/ORVALIN.BMP/x"
                                << "OLD"
                                << "Cannot create file @/ORVALIN.BMP." << true << "";
    // A pipe where the glyph belongs: refused at once, never waited on.
    QTest::newRow("item glyph a pipe") << "OLD.ITM/ORVALIN.BMP"
                                       << "OLD"
                                       << "Cannot create file @/ORVALIN.BMP." << true << "";
    // Joined to the group's path, this ID would lead out of the group to X.ITM in the store
    // itself, so it is refused before anything is made.
    QTest::newRow("ID naming another place") << ""
                                             << "../X"
                                             << "Invalid filename." << false << "";
    // Listed again it would be "v1", another item.
    QTest::newRow("ID with a dot") << ""
                                   << "v1.2"
                                   << "Invalid filename." << false << "";
}

void TestItems::saveFailures() {
    QFETCH(QString, blocker);
    QFETCH(QString, id);
    QFETCH(QString, error);
    QFETCH(bool, itemFileOld);
    QFETCH(QString, glyph);
    const QByteArray old = itemRecord("Old", "OLD.EXE", "");
    const QString oldGlyphPath = itemDir("OLD") + "/ORVALIN.BMP";
    QByteArray oldGlyph;
    struct stat glyphBefore {};
    if (blocker.startsWith(QLatin1String("OLD.ITM"))) {
        store->mkdir(QStringLiteral("TOOLS.GRP/OLD.ITM"));
        if (!blocker.contains(QLatin1String("ORVALIN.ITM")))
            writeFile(itemDir("OLD") + "/ORVALIN.ITM", old);
        if (glyph == "old") {
            QVERIFY(solidImage(32, 32, Qt::red).save(oldGlyphPath, "BMP"));
            oldGlyph = readAll(oldGlyphPath);
        }
        // Opens, then its first read fails: the process's own memory file at address 0.
        if (glyph == "unreadable")
            QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), oldGlyphPath));
        if (glyph == "huge") {
            // Sparse: large to every reader, no room taken on the disk.
            QFile f(oldGlyphPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("BM");
            QVERIFY(f.resize(qint64(65) << 20));
        }
        ::lstat(QFile::encodeName(oldGlyphPath).constData(), &glyphBefore);
        if (blocker.endsWith(QLatin1String(".BMP")))
            QCOMPARE(
                ::mkfifo(
                    store->path(QStringLiteral("TOOLS.GRP/") + blocker).toLocal8Bit().constData(),
                    0666),
                0);
        else
            store->mkdir(QStringLiteral("TOOLS.GRP/") + blocker);
    } else if (!blocker.isEmpty()) {
        writeFile(store->path(QStringLiteral("TOOLS.GRP/") + blocker), "in the way");
    }
    Editor ed(*store);
    openGroup(ed);
    const QStringList listed = Editor::entries(ed->ProgramList);
    Editor::click(ed->AddProgram);
    Editor::type(ed->ProgramID, id);
    Editor::type(ed->ProgramDesc, QStringLiteral("Unsaved"));
    Editor::type(ed->Command, QStringLiteral("NEW.EXE"));
    Editor::click(ed->SaveProgram);

    const QString dir = store->path(QStringLiteral("TOOLS.GRP/") + id + ".ITM");
    QCOMPARE(ed.dialogs.errors(), QStringList{QString(error).replace(QLatin1Char('@'), dir)});
    QCOMPARE(ed.dialogs.shown[0].caption, orva::desktop::ApplicationTitle());
    // The list is as it was and the item stays open with what was typed, its ID editable.
    QCOMPARE(Editor::entries(ed->ProgramList), listed);
    QCOMPARE(ed->ProgramID->text(), id);
    QCOMPARE(ed->ProgramDesc->text(), QStringLiteral("Unsaved"));
    QCOMPARE(ed->Command->text(), QStringLiteral("NEW.EXE"));
    expectOpen(ed, true);
    QCOMPARE(QApplication::focusWidget(), ed->ProgramID);
    if (itemFileOld) QCOMPARE(readAll(dir + "/ORVALIN.ITM"), old);
    if (glyph == "old") QCOMPARE(readAll(oldGlyphPath), oldGlyph);
    if (glyph == "none") QVERIFY(!QFileInfo::exists(oldGlyphPath));
    if (glyph == "unreadable")
        QCOMPARE(QFileInfo(oldGlyphPath).symLinkTarget(), QStringLiteral("/proc/self/mem"));
    if (glyph == "huge" || glyph == "unreadable") {
        // The very file that was there, back in its place.
        struct stat after {};
        QCOMPARE(::lstat(QFile::encodeName(oldGlyphPath).constData(), &after), 0);
        QCOMPARE(after.st_ino, glyphBefore.st_ino);
        QCOMPARE(after.st_size, glyphBefore.st_size);
    }
    QVERIFY(!QFileInfo::exists(store->path("X.ITM")));
    if (error == "Invalid filename.") QCOMPARE(filesUnder(dir), QStringList());
    // No temporary file is left anywhere.
    for (const QString& f : filesUnder(store->path("TOOLS.GRP")))
        QVERIFY2(!f.contains(QLatin1String(".tmp")), qPrintable(f));
}

void TestItems::failedSaveKeepsTheTypedItem_data() {
    QTest::addColumn<QString>("open");  // "add" (the ID typed) or "edit" OLD
    QTest::addColumn<QString>("id");    // typed after Add
    QTest::addColumn<QString>("fault"); // "busy": another editor holds the item's lock; else
                                        // the call that fails: "mkdir" (EACCES), "sync" (EIO,
                                        // the item directory's after the item file is in place)
    QTest::addColumn<QString>("error"); // @ = the item directory
    QTest::addColumn<bool>("placed");   // the item is in place all the same
    QTest::newRow("new item, its directory refused") << "add"
                                                     << "NEW"
                                                     << "mkdir"
                                                     << "File access denied." << false;
    QTest::newRow("new ID of an item another editor saves")
        << "add"
        << "OLD"
        << "busy"
        << "Another Orvadex is saving the program OLD." << false;
    QTest::newRow("edited item another editor saves")
        << "edit"
        << "OLD"
        << "busy"
        << "Another Orvadex is saving the program OLD." << false;
    QTest::newRow("new item in place, its directory's sync failed")
        << "add"
        << "NEW"
        << "sync"
        << "Cannot create file @/ORVALIN.ITM." << true;
    QTest::newRow("edited item in place, its directory's sync failed")
        << "edit"
        << "OLD"
        << "sync"
        << "Cannot create file @/ORVALIN.ITM." << true;
}

// A save that fails leaves the item open with every field and the picture as typed, the ID
// editable only where no item of that ID is in place yet; the next Save, the fault gone, stores
// what was typed.
void TestItems::failedSaveKeepsTheTypedItem() {
    QFETCH(QString, open);
    QFETCH(QString, id);
    QFETCH(QString, fault);
    QFETCH(QString, error);
    QFETCH(bool, placed);
    storedItem("OLD", itemRecord("Old", "OLD.EXE", "/old"), Qt::blue);
    const QString program = store->path("PROG.EXE");
    QVERIFY(writeIcon(program, qRgb(255, 0, 0), 16));
    // As root no permission bit refuses a call: the editor's file system fails it instead.
    orva::test::FaultFs fs;
    Editor ed(*store, true, fs);
    openGroup(ed);
    if (open == "add") {
        Editor::click(ed->AddProgram);
        Editor::type(ed->ProgramID, id);
    } else {
        Editor::doubleClick(ed->ProgramList, id);
    }
    const bool idEditable = open == "add";
    Editor::type(ed->ProgramDesc, QStringLiteral("Typed"));
    Editor::type(ed->Command, program + QStringLiteral(" /x"));
    Editor::type(ed->WorkDir, QStringLiteral("/typed"));
    QTest::keyClick(ed->WorkDir, Qt::Key_R, Qt::AltModifier);
    QTRY_VERIFY(ed->RunMinimized->isChecked());
    const QImage picture = ed->Image1->picture();
    QCOMPARE(opaque(picture.pixel(0, 0)), qRgb(255, 0, 0));
    const QString dir = itemDir(id.toLatin1().constData());
    // The item's lock: the intent of its save at the store root.
    const QString lock = store->path(".ORVADEX-SAVE.TOOLS~2EGRP." + id + "~2EITM");
    if (fault == "busy") {
        // Held by an editor that runs: this very process, as the other one.
        namespace save = orva::store::save;
        const save::Saver& self = save::Saver::Self(orva::files::PosixFileSystem());
        writeFile(lock, "ORVADEX SAVE 2\n" + QByteArray::fromStdString(self.host) + ' ' +
                            QByteArray::number(qlonglong(self.pid)) + ' ' +
                            QByteArray::number(self.started) + ' ' +
                            QByteArray::number(qlonglong(save::NowSeconds())) + " 1\n");
    } else if (fault == "mkdir") {
        fs.Fail(orva::files::FsOp::MkDir, "/" + id.toStdString() + ".ITM", EACCES);
    } else {
        // The item directory's sync once the glyph and the item file took their places.
        fs.Fail(orva::files::FsOp::Sync, "/" + id.toStdString() + ".ITM/", EIO);
    }
    const QStringList listedBefore = Editor::entries(ed->ProgramList);
    Editor::click(ed->SaveProgram);
    QCOMPARE(ed.dialogs.errors(), QStringList{QString(error).replace(QLatin1Char('@'), dir)});

    QCOMPARE(ed->ProgramID->text(), id);
    QCOMPARE(ed->ProgramDesc->text(), QStringLiteral("Typed"));
    QCOMPARE(ed->Command->text(), program + QStringLiteral(" /x"));
    QCOMPARE(ed->WorkDir->text(), QStringLiteral("/typed"));
    QVERIFY(ed->RunMinimized->isChecked());
    QCOMPARE(ed->Image1->picture(), picture);
    expectOpen(ed, idEditable && !placed);
    QCOMPARE(QApplication::focusWidget(), idEditable && !placed ? ed->ProgramID : ed->ProgramDesc);
    QStringList listed = listedBefore;
    if (placed && !listed.contains(id)) listed << id;
    listed.sort();
    QCOMPARE(Editor::entries(ed->ProgramList), listed);

    // The fault gone, Save again stores what was typed, once.
    fs.ClearFaults();
    QFile::remove(lock);
    Editor::click(ed->SaveProgram);
    QCOMPARE(ed.dialogs.errors().size(), 1);
    const QByteArray item = readAll(dir + "/ORVALIN.ITM");
    QCOMPARE(counted(item, 266), QByteArray("Typed"));
    QCOMPARE(counted(item, 522), (program + QStringLiteral(" /x")).toLocal8Bit());
    QCOMPARE(counted(item, 778), QByteArray("/typed"));
    QCOMPARE(storedInt16(item, 1034), qint16(1));
    QCOMPARE(QImage(dir + "/ORVALIN.BMP").convertToFormat(QImage::Format_RGB32),
             picture.convertToFormat(QImage::Format_RGB32));
    if (!listed.contains(id)) listed << id;
    listed.sort();
    QCOMPARE(Editor::entries(ed->ProgramList), listed);
    expectIdle(ed);
    QCOMPARE(QApplication::focusWidget(), ed->ProgramList);
}

// A missing glyph and a directory in its place are both reported as a file that cannot be opened,
// while a file that opens with the wrong content is reported as an invalid bitmap.
void TestItems::damagedGlyphOnEdit_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error"); // @ = the item directory
    QTest::newRow("glyph missing") << "missing"
                                   << "Cannot open file @/ORVALIN.BMP.";
    QTest::newRow("glyph not a bitmap") << "garbage"
                                        << "Bitmap image is not valid.";
    QTest::newRow("glyph a directory") << "directory"
                                       << "Cannot open file @/ORVALIN.BMP.";
}

void TestItems::damagedGlyphOnEdit() {
    QFETCH(QString, fault);
    QFETCH(QString, error);
    const QByteArray record = itemRecord("Notepad", "NOTEPAD.EXE", "/srv", 1);
    storedItem("NOTE", record);
    const QString glyph = itemDir("NOTE") + "/ORVALIN.BMP";
    QFile::remove(glyph);
    if (fault == "garbage") writeFile(glyph, "BM no picture");
    if (fault == "directory") QVERIFY(QDir().mkdir(glyph));
    storedItem("CALC", itemRecord("Calculator", "CALC.EXE", "/opt", 0), Qt::blue);
    Editor ed(*store);
    openGroup(ed);
    // The item opened before: its fields and picture must not reach this one.
    Editor::doubleClick(ed->ProgramList, QStringLiteral("CALC"));
    Editor::click(ed->CancelProgram);
    QVERIFY(ed.dialogs.shown.isEmpty());
    ed->Command->setText(QStringLiteral("previous command"));
    ed->WorkDir->setText(QStringLiteral("previous dir"));
    Editor::select(ed->ProgramList, QStringLiteral("NOTE"));
    Editor::click(ed->EditProgram);
    QCOMPARE(ed.dialogs.errors(), QStringList{QString(error).replace('@', itemDir("NOTE"))});
    // Every field from the item file, the preview bitmap as its picture: still editing, so
    // the item can be mended and saved.
    QCOMPARE(ed->ProgramDesc->text(), QStringLiteral("Notepad"));
    QCOMPARE(ed->Command->text(), QStringLiteral("NOTEPAD.EXE"));
    QCOMPARE(ed->WorkDir->text(), QStringLiteral("/srv"));
    QVERIFY(ed->RunMinimized->isChecked());
    QCOMPARE(ed->Image1->picture(),
             orva::icons::LoadBitmap(orva::files::PosixFileSystem(),
                                     store->path("ORVADEX.BMP").toStdString()));
    QVERIFY(ed->SaveProgram->isEnabled());
    QVERIFY(!ed->ProgramID->isEnabled());
    QVERIFY(!ed->ProgramList->isEnabled());
    QVERIFY(ed->ProgramDesc->hasFocus());
    if (fault == "directory") return; // a directory in its place cannot be saved over
    Editor::click(ed->SaveProgram);
    QCOMPARE(ed.dialogs.errors().size(), 1);
    const QByteArray saved = readAll(itemDir("NOTE") + "/ORVALIN.ITM");
    QCOMPARE(counted(saved, 522), QByteArray("NOTEPAD.EXE"));
    QCOMPARE(counted(saved, 778), QByteArray("/srv"));
    QCOMPARE(storedInt16(saved, 1034), qint16(1));
    QCOMPARE(QImage(glyph).convertToFormat(QImage::Format_RGB32),
             orva::icons::LoadBitmap(orva::files::PosixFileSystem(),
                                     store->path("ORVADEX.BMP").toStdString())
                 .convertToFormat(QImage::Format_RGB32));
}

void TestItems::unreadableItemFileOnEdit() {
    storedItem("NOTE", itemRecord("Notepad", "NOTEPAD.EXE", "/srv"));
    storedItem("CALC", itemRecord("Calculator", "CALC.EXE", "/opt", 1), Qt::blue);
    // Opens, then its first read fails with EIO: the process's own memory file at address 0.
    const QString file = itemDir("NOTE") + "/ORVALIN.ITM";
    QFile::remove(file);
    QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), file));
    const QByteArray glyphBefore = readAll(itemDir("NOTE") + "/ORVALIN.BMP");
    Editor ed(*store);
    openGroup(ed);
    Editor::doubleClick(ed->ProgramList, QStringLiteral("CALC"));
    Editor::click(ed->CancelProgram);
    Editor::select(ed->ProgramList, QStringLiteral("NOTE"));
    Editor::click(ed->EditProgram);
    QCOMPARE(ed.dialogs.errors(), QStringList{"Cannot open file " + file + "."});
    // Back in listing mode with empty fields: nothing read, nothing to save.
    expectIdle(ed);
    QCOMPARE(QApplication::focusWidget(), ed->ProgramList);
    QCOMPARE(ed->ProgramID->text(), QString());
    QCOMPARE(ed->ProgramDesc->text(), QString());
    QCOMPARE(ed->Command->text(), QString());
    QCOMPARE(ed->WorkDir->text(), QString());
    QVERIFY(!ed->RunMinimized->isChecked());
    QCOMPARE(QFileInfo(file).symLinkTarget(), QStringLiteral("/proc/self/mem"));
    QCOMPARE(readAll(itemDir("NOTE") + "/ORVALIN.BMP"), glyphBefore);
}

void TestItems::missingPreviewBitmapOnAdd() {
    // Removed before the window is built. The single error expected below shows that starting up
    // and opening the group report nothing about the bitmap, and adding does.
    QFile::remove(store->path("ORVADEX.BMP"));
    Editor ed(*store);
    openGroup(ed);
    Editor::click(ed->AddProgram);
    QCOMPARE(ed.dialogs.errors(),
             QStringList{"Cannot open file " + store->path("ORVADEX.BMP") + "."});
    // Stopped at the picture: the fields are open, the lists still enabled, the focus unmoved.
    QVERIFY(ed->ProgramID->isEnabled());
    QVERIFY(ed->ProgramList->isEnabled());
    QVERIFY(!ed->ProgramID->hasFocus());
    QCOMPARE(ed->Image1->picture().size(), QSize(32, 32));
}

QTEST_MAIN(TestItems)
#include "test_items.moc"

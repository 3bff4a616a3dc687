// The item picture: the preview bitmap as the ground of every icon picture, read afresh each
// time; the icon drawn unscaled with its transparency; a bitmap kept at its own size and only
// shown squeezed into 32 x 32; and the glyph written at the picture's size.
#include "tests/editor/editorfixture.h"
#include "tests/editor/test_pictures_icons.h"

using namespace orvadex;
using namespace orvadex::test;

class TestPictures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void bitmapKeptAtItsOwnSize();
    void previewBitmapSizes_data();
    void previewBitmapSizes();
    void iconDrawnWithItsTransparency();
    void previewReadAfreshAtEveryRebuild();
    void filesWithoutIconGiveTheBlankPicture_data();
    void filesWithoutIconGiveTheBlankPicture();
    void copiesAreIndependent();
    void blankPictureOfANamedStore_data();
    void blankPictureOfANamedStore();

private:
    std::unique_ptr<Store> store;
    void setPreview(const QImage& image) const {
        QVERIFY(image.save(store->path("ORVADEX.BMP"), "BMP"));
    }
    // Opens a new item and gives it the first icon of `program` by typing its name.
    static void typeProgram(Editor& ed, const QString& program) {
        Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
        Editor::click(ed->AddProgram);
        Editor::type(ed->ProgramID, QStringLiteral("ITEM"));
        Editor::type(ed->Command, program);
        ed->WorkDir->setFocus();
    }
    QImage savedGlyph(Editor& ed) const {
        Editor::click(ed->SaveProgram);
        return QImage(store->path("TOOLS.GRP/ITEM.ITM/ORVALIN.BMP"));
    }
};

void TestPictures::init() {
    store = std::make_unique<Store>();
    store->group(QStringLiteral("TOOLS"), "Tools");
    QVERIFY(writeIcon(store->path("PROG.EXE"), qRgb(255, 0, 0)));
}

void TestPictures::bitmapKeptAtItsOwnSize() {
    // 64 x 48: the left half blue, the right half red.
    QImage wide(64, 48, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    for (int y = 0; y < 48; ++y)
        for (int x = 32; x < 64; ++x)
            wide.setPixel(x, y, qRgb(255, 0, 0));
    store->item(QStringLiteral("TOOLS"), QStringLiteral("ITEM"), {});
    QVERIFY(wide.save(store->path("TOOLS.GRP/ITEM.ITM/ORVALIN.BMP"), "BMP"));

    Editor ed(*store);
    Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
    Editor::doubleClick(ed->ProgramList, QStringLiteral("ITEM"));
    QCOMPARE(ed->Image1->picture().size(), QSize(64, 48));
    // Shown squeezed into the 32 x 32 control: both halves are there.
    const QImage onScreen = ed->Image1->grab().toImage();
    QCOMPARE(onScreen.size(), QSize(32, 32));
    QCOMPARE(opaque(onScreen.pixel(4, 16)), qRgb(0, 0, 255));
    QCOMPARE(opaque(onScreen.pixel(28, 16)), qRgb(255, 0, 0));
    const QImage glyph = savedGlyph(ed);
    QCOMPARE(glyph.size(), QSize(64, 48));
    QCOMPARE(glyph.convertToFormat(QImage::Format_RGB32), wide);
}

void TestPictures::previewBitmapSizes_data() {
    QTest::addColumn<int>("side");
    QTest::newRow("48 x 48") << 48;
    QTest::newRow("16 x 16") << 16;
    QTest::newRow("32 x 32") << 32;
}

void TestPictures::previewBitmapSizes() {
    QFETCH(int, side);
    setPreview(solidImage(side, side, Qt::green));
    Editor ed(*store);
    typeProgram(ed, store->path("PROG.EXE"));
    QVERIFY(ed.dialogs.shown.isEmpty());
    const QImage picture = ed->Image1->picture();
    // The preview bitmap's size; the icon's top-left 32 x 32 at most; the rest as it was.
    QCOMPARE(picture.size(), QSize(side, side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            QCOMPARE(opaque(picture.pixel(x, y)),
                     x < 32 && y < 32 ? qRgb(255, 0, 0) : qRgb(0, 255, 0));
    QCOMPARE(savedGlyph(ed).convertToFormat(QImage::Format_RGB32),
             picture.convertToFormat(QImage::Format_RGB32));
}

void TestPictures::iconDrawnWithItsTransparency() {
    setPreview(solidImage(32, 32, Qt::white));
    QVERIFY(writeIcon(store->path("HALF.EXE"), qRgb(255, 0, 0), 12));
    Editor ed(*store);
    typeProgram(ed, store->path("HALF.EXE"));
    const QImage picture = ed->Image1->picture();
    QCOMPARE(opaque(picture.pixel(11, 20)), qRgb(255, 0, 0));
    QCOMPARE(opaque(picture.pixel(12, 20)), qRgb(255, 255, 255));
    QCOMPARE(opaque(picture.pixel(31, 0)), qRgb(255, 255, 255));
}

void TestPictures::previewReadAfreshAtEveryRebuild() {
    Editor ed(*store);
    setPreview(solidImage(32, 32, Qt::magenta));
    Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
    Editor::click(ed->AddProgram);
    QCOMPARE(opaque(ed->Image1->picture().pixel(3, 3)), qRgb(255, 0, 255));
    setPreview(solidImage(32, 32, Qt::cyan));
    Editor::type(ed->Command, QStringLiteral("NO SUCH PROGRAM"));
    ed->WorkDir->setFocus();
    QCOMPARE(opaque(ed->Image1->picture().pixel(3, 3)), qRgb(0, 255, 255));
    setPreview(solidImage(32, 32, Qt::yellow));
    Editor::click(ed->CancelProgram);
    QCOMPARE(opaque(ed->Image1->picture().pixel(3, 3)), qRgb(255, 255, 0));
}

void TestPictures::filesWithoutIconGiveTheBlankPicture_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("batch file") << QByteArray("@echo off\r\nedit %1\r\n");
    // A DOS program: its header names no newer header inside the file.
    QByteArray dos(512, '\0');
    dos[0] = 'M';
    dos[1] = 'Z';
    QTest::newRow("DOS program") << dos;
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("icon file cut short") << iconFile(qRgb(255, 0, 0)).left(100);
}

void TestPictures::filesWithoutIconGiveTheBlankPicture() {
    QFETCH(QByteArray, content);
    writeFile(store->path("TOOL.BAT"), content);
    Editor ed(*store);
    typeProgram(ed, store->path("TOOL.BAT"));
    QVERIFY(ed.dialogs.shown.isEmpty());
    QCOMPARE(ed->Image1->picture().convertToFormat(QImage::Format_RGB32),
             QImage(store->path("ORVADEX.BMP")).convertToFormat(QImage::Format_RGB32));
}

void TestPictures::copiesAreIndependent() {
    ImageControl source, target;
    source.setPicture(solidImage(40, 30, Qt::red));
    CopyPicture(source, target);
    QCOMPARE(target.picture().size(), QSize(40, 30));
    // A picture drawn on afterwards (an icon picture) leaves the copy as it was.
    QVERIFY(writeIcon(store->path("GREEN.EXE"), qRgb(0, 255, 0)));
    const orva::store::Menu menu(store->root.toStdString(), orva::files::PosixFileSystem());
    IconPictureOfFile(source, menu, orva::files::PosixFileSystem(),
                      store->path("GREEN.EXE").toStdString(), 0);
    QCOMPARE(opaque(source.picture().pixel(3, 3)), qRgb(0, 255, 0));
    QCOMPARE(opaque(target.picture().pixel(3, 3)), qRgb(255, 0, 0));
    QCOMPARE(target.picture().size(), QSize(40, 30));
    LoadPreviewBitmap(target, menu);
    QCOMPARE(opaque(source.picture().pixel(3, 3)), qRgb(0, 255, 0));
}

void TestPictures::blankPictureOfANamedStore_data() {
    QTest::addColumn<bool>("inStore");
    QTest::addColumn<bool>("besideProgram");
    QTest::addColumn<QRgb>("expected"); // 0: the error box naming the store's
    QTest::newRow("the store's first") << true << true << qRgb(255, 0, 255);
    QTest::newRow("the store has none: the program's") << false << true << qRgb(0, 255, 255);
    QTest::newRow("the store's alone") << true << false << qRgb(255, 0, 255);
    QTest::newRow("neither: the store's is missing") << false << false << QRgb(0);
}

// A store named by --store or the setting may lack ORVADEX.BMP, which the install lays beside
// the programs: a new item's picture and an icon picture are built on that one then.
void TestPictures::blankPictureOfANamedStore() {
    QFETCH(bool, inStore);
    QFETCH(bool, besideProgram);
    QFETCH(QRgb, expected);
    QTemporaryDir own;
    if (inStore)
        setPreview(solidImage(32, 32, Qt::magenta));
    else
        QVERIFY(QFile::remove(store->path("ORVADEX.BMP")));
    if (besideProgram)
        QVERIFY(solidImage(32, 32, Qt::cyan).save(own.path() + "/ORVADEX.BMP", "BMP"));
    writeFile(store->path("TOOL.BAT"), "@echo off\r\n");
    Editor ed(*store);
    ed->SetProgramDirectory(own.path().toStdString() + "/");
    Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
    Editor::click(ed->AddProgram);
    if (!expected) {
        QCOMPARE(ed.dialogs.errors(),
                 QStringList{"Cannot open file " + store->path("ORVADEX.BMP") + "."});
        return;
    }
    QVERIFY(ed.dialogs.shown.isEmpty());
    QCOMPARE(opaque(ed->Image1->picture().pixel(3, 3)), expected);
    // An icon picture: a file without an icon gives the blank picture, from the same place.
    ed->Image1->setPicture(solidImage(32, 32, Qt::black));
    Editor::type(ed->Command, store->path("TOOL.BAT"));
    ed->WorkDir->setFocus();
    QVERIFY(ed.dialogs.shown.isEmpty());
    QCOMPARE(opaque(ed->Image1->picture().pixel(3, 3)), expected);
}

QTEST_MAIN(TestPictures)
#include "test_pictures.moc"

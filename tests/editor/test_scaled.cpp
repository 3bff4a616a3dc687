// The pictures at the screen's scale: ctest runs this once as it is and once at twice the scale
// (QT_SCALE_FACTOR=2), where the 32 x 32 controls take 64 x 64 pixels of the screen. The item
// picture and the Select Icon dialog's picture fill their controls there, whatever the picture
// came from: a Windows program's icon, the scalable icon of a Linux program's desktop entry
// (rendered by Qt for the screen), or a bitmap.
#include "editor/iconselect.h"
#include "tests/editor/editorfixture.h"
#include "tests/editor/test_pictures_icons.h"

#include <QRadioButton>

using namespace orvadex;
using namespace orvadex::test;

namespace {

constexpr QRgb kWindows = 0xFFFF0000; // PROG.EXE's icon
constexpr QRgb kLinux = 0xFFFF8000;   // the desktop entry's scalable icon
constexpr QRgb kBitmap = 0xFF0000FF;  // a bitmap file and a stored glyph

// A Linux program with a desktop entry whose icon has only a scalable source, as many programs
// ship theirs, in an XDG data directory made before Qt starts (Qt collects its icon paths then).
bool writeLinuxProgram(const QString& root) {
    using orva::test::writeFileMakingDirs;
    const QString theme = root + QStringLiteral("/data/icons/hicolor");
    return orva::test::writeProgram(root + QStringLiteral("/bin/scaled-tool"),
                                    "#!/bin/sh\nexit 0\n") &&
           writeFileMakingDirs(theme + QStringLiteral("/index.theme"),
                               "[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n"
                               "[scalable/apps]\nSize=48\nMinSize=8\nMaxSize=512\n"
                               "Type=Scalable\n") &&
           writeFileMakingDirs(theme + QStringLiteral("/scalable/apps/orva-scaled.svg"),
                               "<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48' "
                               "viewBox='0 0 48 48'><rect width='48' height='48' "
                               "fill='#ff8000'/></svg>\n") &&
           writeFileMakingDirs(root + QStringLiteral("/data/applications/scaled.desktop"),
                               "[Desktop Entry]\nType=Application\nName=Scaled\nExec=" +
                                   root.toUtf8() + "/bin/scaled-tool\nIcon=orva-scaled\n");
}

// The control's pixels on the screen that show something else than `colour`.
int pixelsNotOf(QWidget* control, QRgb colour, QString& why) {
    const QPixmap shown = control->grab();
    const QSize expected = control->size() * control->devicePixelRatioF();
    if (shown.size() != expected) {
        why = QStringLiteral("grabbed %1 x %2, the control covers %3 x %4")
                  .arg(shown.width())
                  .arg(shown.height())
                  .arg(expected.width())
                  .arg(expected.height());
        return -1;
    }
    const QImage image = shown.toImage();
    int other = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (opaque(image.pixel(x, y)) != colour) ++other;
    why = QStringLiteral("%1 of %2 x %3 pixels not %4")
              .arg(other)
              .arg(image.width())
              .arg(image.height())
              .arg(colour, 8, 16);
    return other;
}

} // namespace

class TestScaled : public QObject {
    Q_OBJECT
public:
    TestScaled(QString root, bool ready) : root_(std::move(root)), ready_(ready) {}

private Q_SLOTS:
    void initTestCase();
    void init();
    void pictureFillsItsControl_data();
    void pictureFillsItsControl();

private:
    QString source(const QString& kind) const {
        if (kind == "windows") return store->path("PROG.EXE");
        if (kind == "linux") return root_ + QStringLiteral("/bin/scaled-tool");
        return store->path("PIC.BMP");
    }
    QString root_;
    bool ready_;
    std::unique_ptr<Store> store;
};

void TestScaled::initTestCase() {
    QVERIFY(ready_);
    qInfo("device pixel ratio %g", qApp->devicePixelRatio());
}

void TestScaled::init() {
    store = std::make_unique<Store>();
    store->group(QStringLiteral("TOOLS"), "Tools");
    QVERIFY(writeIcon(store->path("PROG.EXE"), kWindows));
    QVERIFY(solidImage(32, 32, QColor::fromRgb(kBitmap)).save(store->path("PIC.BMP"), "BMP"));
}

void TestScaled::pictureFillsItsControl_data() {
    QTest::addColumn<QString>("form"); // the main window's item picture, or Select Icon's
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRgb>("colour");
    for (const char* form : {"item", "select icon"}) {
        QTest::addRow("%s, a Windows program's icon", form) << form << "windows" << kWindows;
        QTest::addRow("%s, a Linux program's scalable icon", form) << form << "linux" << kLinux;
        QTest::addRow("%s, a bitmap", form) << form << "bitmap" << kBitmap;
    }
}

void TestScaled::pictureFillsItsControl() {
    QFETCH(QString, form);
    QFETCH(QString, kind);
    QFETCH(QRgb, colour);
    const QString file = source(kind);
    QString why;
    if (form == "item") {
        if (kind == "bitmap") {
            // A stored item whose glyph is the bitmap.
            store->item(QStringLiteral("TOOLS"), QStringLiteral("ITEM"), {});
            QVERIFY(QFile::copy(file, store->path("TOOLS.GRP/ITEM.ITM/ORVALIN.BMP")));
        }
        Editor ed(*store);
        Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
        if (kind == "bitmap") {
            Editor::doubleClick(ed->ProgramList, QStringLiteral("ITEM"));
        } else {
            Editor::click(ed->AddProgram);
            Editor::type(ed->Command, file);
            ed->WorkDir->setFocus();
        }
        QVERIFY2(ed.dialogs.shown.isEmpty(), qPrintable(ed.dialogs.errors().join('\n')));
        QVERIFY2(pixelsNotOf(ed->Image1, colour, why) == 0, qPrintable(why));
        return;
    }
    orva::test::FakeDialogs dialogs;
    const orva::store::Menu menu(store->root.toStdString(), orva::files::PosixFileSystem());
    TIconSelect dialog(menu, orva::files::PosixFileSystem(), dialogs);
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QRadioButton* button = kind == "bitmap" ? dialog.RadioButton3 : dialog.RadioButton2;
    QLineEdit* field = kind == "bitmap" ? dialog.BMPField : dialog.EXEField;
    Editor::click(button);
    Editor::type(field, file);
    // Leaving the field draws its picture.
    dialog.Ok->setFocus();
    QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.errors().join('\n')));
    QVERIFY2(pixelsNotOf(dialog.Image1, colour, why) == 0, qPrintable(why));
}

int main(int argc, char** argv) {
    QTemporaryDir root;
    if (!root.isValid()) return 1;
    qputenv("XDG_DATA_HOME", (root.path() + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_DATA_DIRS", (root.path() + QStringLiteral("/data")).toUtf8());
    const bool ready = writeLinuxProgram(root.path());
    QApplication app(argc, argv);
    TestScaled test(root.path(), ready);
    return QTest::qExec(&test, argc, argv);
}

#include "test_scaled.moc"

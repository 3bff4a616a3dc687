// Icons of Linux programs: the icon of the desktop entry that starts the program, from an
// icon theme, found in a temporary XDG data directory made by the test.
#include "platform/icons/qt/icons.h"
#include "tests/common/testfiles.h"
#include "tests/common/xsession.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

using namespace orva::icons;

namespace {

// Encodes a square filled with one colour. Scaling a uniform picture leaves it uniform, so icon()
// can compare exact pixel values even when the source is 16 or 64 pixels wide.
QByteArray Png(QRgb colour, int size = 32) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The programs, the icon theme and the desktop entries, made before Qt starts, so that the
// theme directory exists when Qt collects its search paths.
static bool SetUp(const QString& root_) {
    const auto Script = [&](const QString& name) { return root_ + QStringLiteral("/bin/") + name; };
    // The body goes straight behind the three common lines, so it continues the [Desktop Entry]
    // group and needs no header of its own. The dir argument is "data" for the system's entries
    // and "home" for the user's.
    const auto Entry = [&](const QString& dir, const QString& file, const QByteArray& body) {
        return orva::test::writeFileMakingDirs(
            root_ + u'/' + dir + QStringLiteral("/applications/") + file,
            "[Desktop Entry]\nType=Application\nName=Test\n" + body);
    };
    // Each step runs only if all before it succeeded. QtTest is not running yet, so a failure
    // can't be reported here; the result travels through main() into ready_, and initTestCase()
    // checks it.
    bool ok = true;
    const QByteArray script = "#!/bin/sh\nexit 0\n";
    for (const char* name :
         {"abs-tool", "path-tool", "env-tool", "file-icon-tool", "no-entry-tool", "no-icon-tool",
          "hidden-tool", "sub-tool", "target-tool", "svg-tool", "xpm-tool", "sizes-tool"})
        ok = ok && (orva::test::writeProgram(Script(QLatin1String(name)), script));
    // The first argument is the target, the second the link to create. link.desktop names
    // link-tool while the test asks for target-tool, so the two match only if the link is
    // resolved.
    ok = ok &&
         (QFile::link(Script(QStringLiteral("target-tool")), Script(QStringLiteral("link-tool"))));

    // hicolor is the theme that icon lookup falls back to when the current theme lacks an icon, so
    // these icons can be found whatever theme is set. A directory counts only if index.theme lists
    // it, so a new size needs an entry there too.
    const QString theme = root_ + QStringLiteral("/data/icons/hicolor");
    ok = ok && (orva::test::writeFileMakingDirs(
                   theme + QStringLiteral("/index.theme"),
                   "[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps,16x16/apps,64x64/apps,"
                   "scalable/apps\n\n"
                   "[32x32/apps]\nSize=32\nType=Fixed\n\n[16x16/apps]\nSize=16\nType=Fixed\n\n"
                   "[64x64/apps]\nSize=64\nType=Fixed\n\n"
                   "[scalable/apps]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n"));
    // Only a scalable source, as many programs ship (Debian's xterm among them).
    ok = ok && (orva::test::writeFileMakingDirs(
                   theme + QStringLiteral("/scalable/apps/orva-svg.svg"),
                   "<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48' "
                   "viewBox='0 0 48 48'><rect width='48' height='48' fill='#ff8000'/>"
                   "</svg>\n"));
    // A small and a large bitmap: the large one is drawn.
    ok = ok && (orva::test::writeFileMakingDirs(
                   theme + QStringLiteral("/16x16/apps/orva-sizes.png"), Png(0xFF0000FF, 16)));
    // The two sizes differ in colour, blue at 16 and yellow at 64, so the resulting pixel tells
    // which file was used.
    ok = ok && (orva::test::writeFileMakingDirs(
                   theme + QStringLiteral("/64x64/apps/orva-sizes.png"), Png(0xFFFFFF00, 64)));
    // An XPM in pixmaps/, outside any theme.
    ok = ok && (orva::test::writeFileMakingDirs(
                   root_ + QStringLiteral("/data/pixmaps/orva-xpm.xpm"),
                   "/* XPM */\nstatic char *x[] = {\n\"2 2 1 1\",\n\"a c #008080\",\n"
                   "\"aa\",\n\"aa\"};\n"));
    ok = ok && (orva::test::writeFileMakingDirs(theme + QStringLiteral("/32x32/apps/orva-red.png"),
                                                Png(0xFFFF0000)));
    ok = ok && (orva::test::writeFileMakingDirs(
                   theme + QStringLiteral("/32x32/apps/orva-green.png"), Png(0xFF00FF00)));
    // This icon exists at 16x16 only, so the 32x32 result that icon() demands has to come from
    // scaling it up.
    ok = ok && (orva::test::writeFileMakingDirs(
                   theme + QStringLiteral("/16x16/apps/orva-small.png"), Png(0xFF0000FF, 16)));
    // Lies outside both the theme and pixmaps/, so it can be reached only by the absolute path in
    // file.desktop.
    ok = ok && (orva::test::writeFileMakingDirs(root_ + QStringLiteral("/pictures/plain.png"),
                                                Png(0xFF808080)));

    ok =
        ok && Entry(QStringLiteral("data"), QStringLiteral("abs.desktop"),
                    "Exec=" + Script(QStringLiteral("abs-tool")).toUtf8() + " %U\nIcon=orva-red\n");
    ok = ok && Entry(QStringLiteral("data"), QStringLiteral("path.desktop"),
                     "Exec=path-tool --new\nIcon=orva-green\n");
    // The program is the third word here: env and the assignment come before it, and its path is
    // in quotes with a field code behind.
    ok = ok && Entry(QStringLiteral("data"), QStringLiteral("env.desktop"),
                     "Exec=env LANG=C \"" + Script(QStringLiteral("env-tool")).toUtf8() +
                         "\" %F\nIcon=orva-small\n");
    ok = ok && Entry(QStringLiteral("data"), QStringLiteral("file.desktop"),
                     "Exec=file-icon-tool\nIcon=" + root_.toUtf8() + "/pictures/plain.png\n");
    // No file called orva-missing is created, so the entry matches its program but leads to no
    // picture.
    ok = ok && Entry(QStringLiteral("data"), QStringLiteral("noicon.desktop"),
                     "Exec=no-icon-tool\nIcon=orva-missing\n");
    // The same desktop-file ID in the user's directory hides the system's entry.
    ok = ok && Entry(QStringLiteral("data"), QStringLiteral("hidden.desktop"),
                     "Exec=hidden-tool\nIcon=orva-red\n");
    ok = ok && Entry(QStringLiteral("home"), QStringLiteral("hidden.desktop"),
                     "Exec=hidden-tool\nHidden=true\n");
    ok = ok && Entry(QStringLiteral("data"), QStringLiteral("vendor/sub.desktop"),
                     "Exec=sub-tool\nIcon=orva-green\n");
    ok = ok && Entry(QStringLiteral("data"), QStringLiteral("link.desktop"),
                     "Exec=" + Script(QStringLiteral("link-tool")).toUtf8() + "\nIcon=orva-red\n");
    ok = ok && Entry(QStringLiteral("data"), QStringLiteral("svg.desktop"),
                     "Exec=svg-tool\nIcon=orva-svg\n");
    // The icon name carries its file extension, unlike the names of the theme icons above.
    ok = ok && Entry(QStringLiteral("data"), QStringLiteral("xpm.desktop"),
                     "Exec=xpm-tool\nIcon=orva-xpm.xpm\n");
    ok = ok && Entry(QStringLiteral("data"), QStringLiteral("sizes.desktop"),
                     "Exec=sizes-tool\nIcon=orva-sizes\n");
    // Not an application: never a program's entry.
    ok = ok && Entry(QStringLiteral("data"), QStringLiteral("a-link.desktop"),
                     "Type=Link\nExec=no-entry-tool\nIcon=orva-red\n");
    return ok;
}

// Holds no fixtures of its own: main() makes them and passes in their root and the outcome. x11_
// and noXvfb_ are never both true, since main() passes x11 only when the display came up.
class TestDesktopIcons : public QObject {
    Q_OBJECT
public:
    TestDesktopIcons(const QString& root, bool ready, bool x11, bool noXvfb)
        : root_(root), ready_(ready), x11_(x11), noXvfb_(noXvfb) {}

private Q_SLOTS:
    void initTestCase();
    void icon_data();
    void icon();

private:
    // Must build the same paths as the lambda of this name in SetUp(), or the rows would ask for
    // programs that were never written.
    QString Script(const QString& name) { return root_ + QStringLiteral("/bin/") + name; }
    QString root_;
    bool ready_, x11_, noXvfb_;
};

void TestDesktopIcons::initTestCase() {
    // A skip in initTestCase() makes QtTest skip the remaining test functions too, so a missing
    // Xvfb does not count as a failure.
    if (noXvfb_) QSKIP("Xvfb not installed");
    QVERIFY(ready_);
    // On a real display the desktop's theme is set and the lookup goes through it.
    if (x11_) {
        QVERIFY(!QIcon::themeName().isEmpty());
        QVERIFY(!QIcon::fromTheme(QStringLiteral("orva-red")).isNull());
    }
}

void TestDesktopIcons::icon_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("number");
    // The expected colours are all opaque, with 0xFF in the top byte, so 0 can't collide with one
    // of them and is free to mean that no icon may be found.
    QTest::addColumn<QRgb>("expected"); // 0: nothing

    QTest::newRow("Exec names the script by its absolute path")
        << Script(QStringLiteral("abs-tool")) << 0 << QRgb(0xFFFF0000);
    QTest::newRow("Exec names it bare, found on PATH")
        << Script(QStringLiteral("path-tool")) << 0 << QRgb(0xFF00FF00);
    QTest::newRow("Exec after env and an assignment, quoted")
        << Script(QStringLiteral("env-tool")) << 0 << QRgb(0xFF0000FF);
    QTest::newRow("Icon is an absolute file")
        << Script(QStringLiteral("file-icon-tool")) << 0 << QRgb(0xFF808080);
    QTest::newRow("entry in a subdirectory of applications")
        << Script(QStringLiteral("sub-tool")) << 0 << QRgb(0xFF00FF00);
    QTest::newRow("Exec names a link to the program")
        << Script(QStringLiteral("target-tool")) << 0 << QRgb(0xFFFF0000);
    QTest::newRow("only a scalable SVG icon")
        << Script(QStringLiteral("svg-tool")) << 0 << QRgb(0xFFFF8000);
    QTest::newRow("an XPM in pixmaps")
        << Script(QStringLiteral("xpm-tool")) << 0 << QRgb(0xFF008080);
    QTest::newRow("the largest of the bitmaps")
        << Script(QStringLiteral("sizes-tool")) << 0 << QRgb(0xFFFFFF00);
    QTest::newRow("program without an entry")
        << Script(QStringLiteral("no-entry-tool")) << 0 << QRgb(0);
    QTest::newRow("entry whose icon is in no theme")
        << Script(QStringLiteral("no-icon-tool")) << 0 << QRgb(0);
    QTest::newRow("entry hidden by the user's own")
        << Script(QStringLiteral("hidden-tool")) << 0 << QRgb(0);
    // The same program gives red for number 0, so this row shows that the number is respected and
    // not ignored for desktop entries.
    QTest::newRow("number 1 of a program with an entry")
        << Script(QStringLiteral("abs-tool")) << 1 << QRgb(0);
}

void TestDesktopIcons::icon() {
    QFETCH(QString, program);
    QFETCH(int, number);
    QFETCH(QRgb, expected);
    const auto image = ExtractIcon(orva::files::PosixFileSystem(), program.toStdString(), number);
    if (expected == 0) {
        QVERIFY(!image);
        return;
    }
    QVERIFY(image);
    QCOMPARE(image->size(), QSize(32, 32));
    // Opposite corners must both have the full colour, so a picture that is merely placed in a
    // corner of the 32x32 square, not scaled to fill it, fails.
    QCOMPARE(image->pixel(0, 0), expected);
    QCOMPARE(image->pixel(31, 31), expected);
}

int main(int argc, char** argv) {
    // A copy of the argument pointers, so that --xvfb can be taken out before QtTest parses the
    // rest; it would reject an option it doesn't know.
    std::vector<char*> args(argv, argv + argc);
    // The string_view makes the search compare text; two char pointers would be compared by
    // address.
    const auto flag = std::find(args.begin(), args.end(), std::string_view("--xvfb"));
    const bool x11 = flag != args.end();
    if (x11) args.erase(flag);
    QTemporaryDir root;
    if (!root.isValid()) return 1;
    // The environment has to be complete before QApplication exists. XDG_DATA_DIRS is replaced,
    // which keeps the machine's own system entries out of the lookup, while PATH is only extended
    // at the front, so installed tools can still be found.
    qputenv("XDG_DATA_HOME", (root.path() + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_DATA_DIRS", (root.path() + QStringLiteral("/data")).toUtf8());
    qputenv("PATH",
            (root.path() + QStringLiteral("/bin:") + qEnvironmentVariable("PATH")).toUtf8());
    const bool ready = SetUp(root.path());
    // With --xvfb the same cases run on a real X display (an Xvfb of our own), where Qt takes
    // the desktop's icon theme; without Xvfb they skip.
    std::unique_ptr<orva::test::XSession> x;
    if (x11) {
        x = std::make_unique<orva::test::XSession>(orva::test::WindowManager::None, QSize(640, 480),
                                                   false);
        // An empty display name means the server did not come up. Dropping the session makes x
        // null, which noXvfb turns into a skip.
        if (x->display.isEmpty()) x.reset();
    }
    const bool noXvfb = x11 && !x;
    if (x) {
        qputenv("DISPLAY", x->display.toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    // QApplication needs a platform that works without a display, even if the tests will only be
    // skipped.
    if (noXvfb) qputenv("QT_QPA_PLATFORM", "offscreen");
    int result = 0;
    {
        // QApplication keeps a reference to count and may remove arguments it handles, so both
        // live as long as it does and qExec() gets what is left. The block ends the application
        // before x goes away, so Qt closes its connection while the X server still runs.
        int count = int(args.size());
        QApplication app(count, args.data());
        TestDesktopIcons test(root.path(), ready, x11 && !noXvfb, noXvfb);
        result = QTest::qExec(&test, count, args.data());
    }
    return result;
}

#include "test_desktopicons.moc"

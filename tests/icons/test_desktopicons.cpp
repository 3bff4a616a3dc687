// Icons of Linux programs: the icon of the desktop entry that starts the program, from an
// icon theme, found in a temporary XDG data directory made by the test.
#include "icons.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orva;

namespace {

bool WriteFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return !executable || f.setPermissions(f.permissions() | QFileDevice::ExeOwner |
                                           QFileDevice::ExeGroup | QFileDevice::ExeOther);
}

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

class TestDesktopIcons : public QObject {
    Q_OBJECT
public:
    explicit TestDesktopIcons(const QString& root) : root_(root) {}

private Q_SLOTS:
    void initTestCase();
    void icon_data();
    void icon();

private:
    QString Script(const QString& name) { return root_ + QStringLiteral("/bin/") + name; }
    void Entry(const QString& dir, const QString& file, const QByteArray& body) {
        QVERIFY(WriteFile(root_ + u'/' + dir + QStringLiteral("/applications/") + file,
                          "[Desktop Entry]\nType=Application\nName=Test\n" + body));
    }
    QString root_;
};

void TestDesktopIcons::initTestCase() {
    const QByteArray script = "#!/bin/sh\nexit 0\n";
    for (const char* name : {"abs-tool", "path-tool", "env-tool", "file-icon-tool", "no-entry-tool",
                             "no-icon-tool", "hidden-tool", "sub-tool", "target-tool"})
        QVERIFY(WriteFile(Script(QLatin1String(name)), script, true));
    QVERIFY(QFile::link(Script(QStringLiteral("target-tool")), Script(QStringLiteral("link-tool"))));

    const QString theme = root_ + QStringLiteral("/data/icons/hicolor");
    QVERIFY(WriteFile(theme + QStringLiteral("/index.theme"),
                      "[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps,16x16/apps\n\n"
                      "[32x32/apps]\nSize=32\nType=Fixed\n\n[16x16/apps]\nSize=16\nType=Fixed\n"));
    QVERIFY(WriteFile(theme + QStringLiteral("/32x32/apps/orva-red.png"), Png(0xFFFF0000)));
    QVERIFY(WriteFile(theme + QStringLiteral("/32x32/apps/orva-green.png"), Png(0xFF00FF00)));
    QVERIFY(WriteFile(theme + QStringLiteral("/16x16/apps/orva-small.png"), Png(0xFF0000FF, 16)));
    QVERIFY(WriteFile(root_ + QStringLiteral("/pictures/plain.png"), Png(0xFF808080)));

    Entry(QStringLiteral("data"), QStringLiteral("abs.desktop"),
          "Exec=" + Script(QStringLiteral("abs-tool")).toUtf8() + " %U\nIcon=orva-red\n");
    Entry(QStringLiteral("data"), QStringLiteral("path.desktop"), "Exec=path-tool --new\nIcon=orva-green\n");
    Entry(QStringLiteral("data"), QStringLiteral("env.desktop"),
          "Exec=env LANG=C \"" + Script(QStringLiteral("env-tool")).toUtf8() + "\" %F\nIcon=orva-small\n");
    Entry(QStringLiteral("data"), QStringLiteral("file.desktop"),
          "Exec=file-icon-tool\nIcon=" + root_.toUtf8() + "/pictures/plain.png\n");
    Entry(QStringLiteral("data"), QStringLiteral("noicon.desktop"), "Exec=no-icon-tool\nIcon=orva-missing\n");
    // The same desktop-file ID in the user's directory hides the system's entry.
    Entry(QStringLiteral("data"), QStringLiteral("hidden.desktop"), "Exec=hidden-tool\nIcon=orva-red\n");
    Entry(QStringLiteral("home"), QStringLiteral("hidden.desktop"), "Exec=hidden-tool\nHidden=true\n");
    Entry(QStringLiteral("data"), QStringLiteral("vendor/sub.desktop"), "Exec=sub-tool\nIcon=orva-green\n");
    Entry(QStringLiteral("data"), QStringLiteral("link.desktop"),
          "Exec=" + Script(QStringLiteral("link-tool")).toUtf8() + "\nIcon=orva-red\n");
    // Not an application: never a program's entry.
    Entry(QStringLiteral("data"), QStringLiteral("a-link.desktop"),
          "Type=Link\nExec=no-entry-tool\nIcon=orva-red\n");
}

void TestDesktopIcons::icon_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("number");
    QTest::addColumn<QRgb>("expected"); // 0: nothing

    QTest::newRow("Exec names the script by its absolute path") << Script(QStringLiteral("abs-tool")) << 0 << QRgb(0xFFFF0000);
    QTest::newRow("Exec names it bare, found on PATH") << Script(QStringLiteral("path-tool")) << 0 << QRgb(0xFF00FF00);
    QTest::newRow("Exec after env and an assignment, quoted") << Script(QStringLiteral("env-tool")) << 0 << QRgb(0xFF0000FF);
    QTest::newRow("Icon is an absolute file") << Script(QStringLiteral("file-icon-tool")) << 0 << QRgb(0xFF808080);
    QTest::newRow("entry in a subdirectory of applications") << Script(QStringLiteral("sub-tool")) << 0 << QRgb(0xFF00FF00);
    QTest::newRow("Exec names a link to the program") << Script(QStringLiteral("target-tool")) << 0 << QRgb(0xFFFF0000);
    QTest::newRow("program without an entry") << Script(QStringLiteral("no-entry-tool")) << 0 << QRgb(0);
    QTest::newRow("entry whose icon is in no theme") << Script(QStringLiteral("no-icon-tool")) << 0 << QRgb(0);
    QTest::newRow("entry hidden by the user's own") << Script(QStringLiteral("hidden-tool")) << 0 << QRgb(0);
    QTest::newRow("number 1 of a program with an entry") << Script(QStringLiteral("abs-tool")) << 1 << QRgb(0);
}

void TestDesktopIcons::icon() {
    QFETCH(QString, program);
    QFETCH(int, number);
    QFETCH(QRgb, expected);
    const auto image = ExtractIcon(program.toStdString(), number);
    if (expected == 0) {
        QVERIFY(!image);
        return;
    }
    QVERIFY(image);
    QCOMPARE(image->size(), QSize(32, 32));
    QCOMPARE(image->pixel(0, 0), expected);
    QCOMPARE(image->pixel(31, 31), expected);
}

int main(int argc, char** argv) {
    // The environment is set before Qt reads it: the icon theme's search paths are taken
    // from XDG_DATA_DIRS once.
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    qputenv("XDG_DATA_HOME", (root.path() + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_DATA_DIRS", (root.path() + QStringLiteral("/data")).toUtf8());
    qputenv("PATH", (root.path() + QStringLiteral("/bin:") + qEnvironmentVariable("PATH")).toUtf8());
    QApplication app(argc, argv);
    TestDesktopIcons test(root.path());
    return QTest::qExec(&test, argc, argv);
}

#include "test_desktopicons.moc"

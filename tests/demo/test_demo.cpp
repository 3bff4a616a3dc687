// orva-demo, the run command's menu maker: it writes a menu the launcher reads, of the programs
// it finds (one of each kind), and never writes over a menu that is there already.
#include "tests/launcher/launcherfixture.h"

#include "platform/files/dosfs.h"
#include "platform/icons/qt/icons.h"

#include <QProcess>
#include <QTest>

using namespace orvalin;
using namespace orvalin::test;

namespace {

// Reads the store's bytes as Latin-1 by explicit length, so each byte becomes one character and no
// terminator is needed.
QString text(const orva::store::Str255& s) {
    return QString::fromLatin1(s.text().data(), qsizetype(s.text().size()));
}

// Runs the demo to its end with root as its only argument, and returns its exit code, or -1 when
// it could not start, hung or crashed. PATH is replaced by path, not extended, so programs
// installed on the machine stay out of the search.
int runDemo(const std::string& root, const QString& path, QString* out = nullptr,
            const QStringList& extraEnv = {}) {
    QTemporaryDir cwd; // the program search looks here first: nothing to find
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), path);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Splits at the first '=' only: "A=b=c" sets A to "b=c", so a value may itself contain '='.
    for (const QString& kv : extraEnv)
        env.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd.path());
    p.start(QStringLiteral(ORVA_DEMO), {QString::fromStdString(root)});
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
        return -1;
    }
    // Reached only after the process has ended, so the output is complete; after a timeout *out
    // keeps what the caller had in it.
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
    // After a crash exitCode() means nothing, so a crash is folded into -1 and cannot pass for
    // success.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

// Qt Test runs the slots in declaration order within one process, so an environment variable
// changed by one test is seen by those after it unless it is put back.
class TestDemo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { orva::desktop::SetApplicationTitle(QStringLiteral("Orvalin")); }
    void menuOfTheProgramsFound();
    void editorOfferedWhenBeside();
    void existingMenuLeftAlone();
    void picturesAreTheProgramsIcons();
    void realProgramsIcon();
};

namespace {

// The glyph of the item whose command line is `line`, searched in every group of the store.
QImage glyphOf(const std::string& root, const QString& line) {
    // The first match in group order wins. RGB32 gives the pictures one format, so comparing them
    // compares colours and not storage.
    orva::files::FileSystem& fs = orva::files::PosixFileSystem();
    const orva::store::Menu menu(root, fs);
    const std::vector<std::string> groups =
        *orva::store::SubdirectoryList(fs, orva::store::GroupPattern(root));
    for (const std::string& g : groups)
        for (const std::string& i : menu.ReadItems(g).ids) {
            const orva::store::ItemRecord rec = *menu.ReadItem(g, i);
            if (text(rec.CommandLine) == line)
                return orva::icons::LoadBitmapBytes(QByteArray::fromStdString(menu.ReadGlyph(g, i)))
                    .convertToFormat(QImage::Format_RGB32);
        }
    // A null image has size 0x0, so a missing item fails the callers' size or isNull check.
    return {};
}

// Needs ORVA_BIN_DIR in the test's environment; without it the path becomes "/ORVADEX.BMP".
std::string previewBitmap() {
    return qEnvironmentVariable("ORVA_BIN_DIR").toStdString() + "/ORVADEX.BMP";
}

} // namespace

// The programs' own icons, made as the editor makes an item's picture: the icon of the
// program's desktop entry on the store's blank ORVADEX.BMP. A program without an icon still
// gets a lettered tile, never the blank picture.
void TestDemo::picturesAreTheProgramsIcons() {
    QTemporaryDir bin, data;
    makePrograms(bin.path(), {"xterm", "xclock"});
    const QString theme = data.path() + QStringLiteral("/icons/hicolor/scalable/apps/");
    QVERIFY(QDir().mkpath(theme) && QDir().mkpath(data.path() + "/applications"));
    // The square covers x and y from 4 up to 24 on a 32x32 canvas: pixel (10, 10) lies inside it
    // and (30, 30) outside, which the pixel checks below rely on.
    writeFile((theme + "orva-term.svg").toStdString(),
              "<svg xmlns='http://www.w3.org/2000/svg' width='32' height='32'>"
              "<rect x='4' y='4' width='20' height='20' fill='#2060c0'/></svg>");
    // Exec ties this entry to xterm and Icon to the SVG above. xclock gets no entry, so it stands
    // for the program without an icon.
    writeFile((data.path() + "/applications/orva-term.desktop").toStdString(),
              "[Desktop Entry]\nType=Application\nName=Term\nExec=xterm\nIcon=orva-term\n");
    Launcher l;
    QVERIFY(QFile::copy(QString::fromStdString(previewBitmap()),
                        QString::fromStdString(l.root) + "ORVADEX.BMP"));
    // XDG_DATA_HOME names a directory that is never created, so the user's own entries and icons
    // cannot change the result.
    const QStringList env{"XDG_DATA_DIRS=" + data.path(), "XDG_DATA_HOME=" + data.path() + "/none"};
    QCOMPARE(runDemo(l.root, bin.path(), nullptr, env), 0);

    const QImage blank = orva::icons::LoadBitmap(orva::files::PosixFileSystem(), previewBitmap())
                             .convertToFormat(QImage::Format_RGB32);
    const QImage term = glyphOf(l.root, QStringLiteral("xterm"));
    QCOMPARE(term.size(), QSize(32, 32));
    QVERIFY(term != blank);
    // Exactly the editor's picture of that program.
    qputenv("XDG_DATA_DIRS", data.path().toLocal8Bit());
    // PictureWithIcon runs in this process, so it needs the same search directories that the demo
    // was given in its own environment.
    qputenv("XDG_DATA_HOME", (data.path() + "/none").toLocal8Bit());
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit()); // the entry's Exec names the program bare
    const QImage editors =
        orva::icons::PictureWithIcon(
            orva::files::PosixFileSystem(),
            orva::icons::LoadBitmap(orva::files::PosixFileSystem(), previewBitmap()),
            bin.path().toStdString() + "/xterm", 0)
            .convertToFormat(QImage::Format_RGB32);
    // Undone before the next checks, because a failing QVERIFY or QCOMPARE returns from the
    // function at once and would leave realProgramsIcon with these settings.
    qunsetenv("XDG_DATA_DIRS");
    qunsetenv("XDG_DATA_HOME");
    qputenv("PATH", path);
    QVERIFY2(editors != blank, "no icon in the test process");
    QCOMPARE(term, editors);
    QCOMPARE(term.pixel(10, 10), qRgb(0x20, 0x60, 0xc0));
    // Outside the icon's square the store's blank picture must show through unchanged.
    QCOMPARE(term.pixel(30, 30), blank.pixel(30, 30));
    const QImage clock = glyphOf(l.root, QStringLiteral("xclock"));
    QCOMPARE(clock.size(), QSize(32, 32));
    QVERIFY(clock != blank);
}

// On this machine: Debian's xterm names an icon of its own (mini.xterm, SVG and XPM); the demo
// draws it.
void TestDemo::realProgramsIcon() {
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/xterm")) ||
        !QFileInfo::exists(QStringLiteral("/usr/share/applications/debian-xterm.desktop")))
        QSKIP("Debian's xterm is not installed");
    QTemporaryDir bin;
    // A directory holding just this link, used as PATH, limits the demo to xterm, while the
    // desktop entry and icon still come from the system's data directories.
    QVERIFY(QFile::link(QStringLiteral("/usr/bin/xterm"), bin.path() + "/xterm"));
    Launcher l;
    QVERIFY(QFile::copy(QString::fromStdString(previewBitmap()),
                        QString::fromStdString(l.root) + "ORVADEX.BMP"));
    QCOMPARE(runDemo(l.root, bin.path()), 0);
    const QImage blank = orva::icons::LoadBitmap(orva::files::PosixFileSystem(), previewBitmap())
                             .convertToFormat(QImage::Format_RGB32);
    const QImage term = glyphOf(l.root, QStringLiteral("xterm"));
    QVERIFY(!term.isNull());
    QVERIFY(term != blank);
    const QImage editors =
        orva::icons::PictureWithIcon(
            orva::files::PosixFileSystem(),
            orva::icons::LoadBitmap(orva::files::PosixFileSystem(), previewBitmap()),
            (bin.path() + "/xterm").toStdString(), 0)
            .convertToFormat(QImage::Format_RGB32);
    QCOMPARE(term, editors);
}

void TestDemo::menuOfTheProgramsFound() {
    QTemporaryDir bin;
    // Two terminals: only the first becomes an item. No browser: no Internet group.
    makePrograms(bin.path(), {"xterm", "konsole", "xclock", "gedit"});
    Launcher l;
    QCOMPARE(runDemo(l.root, bin.path()), 0);

    l.open();
    QVERIFY(l.dialogs.shown.isEmpty());
    QCOMPARE(l.tabCaptions(), (QStringList{"Editors", "Tools"}));
    QCOMPARE(text(l.form->MenuTitle()), QStringLiteral("Orvalin demo menu"));
    QCOMPARE(l.form->ButtonCount(), 1);
    QCOMPARE(text(l.form->Slot(1).CommandLine), QStringLiteral("gedit"));

    // Slots show the current tab's items and count from 1, so the Tools items can be read only
    // after this switch.
    l.form->TabSet1->setCurrentIndex(1);
    QCOMPARE(l.form->ButtonCount(), 2);
    QStringList lines;
    for (int n = 1; n <= 2; ++n) {
        lines << text(l.form->Slot(n).CommandLine);
        QCOMPARE(text(l.form->Slot(n).WorkingDir), QDir::homePath());
        QCOMPARE(l.form->Slot(n).RunMinimized, std::int16_t(0));
        QVERIFY(!l.form->Slot(n).Glyph.isNull());
    }
    // Sorted so that the check does not depend on the order of the items in the group.
    lines.sort();
    QCOMPARE(lines, (QStringList{"xclock", "xterm"}));
    // The ground of the picture is what the button leaves transparent, and only the ground.
    const QImage& g = l.form->Slot(1).Glyph;
    QCOMPARE(g.size(), QSize(32, 32));
    // The mask drops the top byte, leaving red, green and blue. Two opposite corners must share
    // the ground colour, and the centre must differ from it.
    QCOMPARE(g.pixel(0, 31) & 0xFFFFFFu, g.pixel(31, 0) & 0xFFFFFFu);
    QVERIFY((g.pixel(16, 16) & 0xFFFFFFu) != (g.pixel(0, 31) & 0xFFFFFFu));
}

void TestDemo::editorOfferedWhenBeside() {
    QTemporaryDir bin;
    Launcher l;
    // The bin directory stays empty, so this file in the store's root is the only program to
    // offer, and its item carries the full path.
    writeFile(l.root + "orvadex", "#!/bin/sh\n");
    QCOMPARE(runDemo(l.root, bin.path()), 0);
    l.open();
    QCOMPARE(l.tabCaptions(), QStringList{"Menu"});
    QCOMPARE(l.form->ButtonCount(), 1);
    QCOMPARE(text(l.form->Slot(1).CommandLine), QString::fromStdString(l.root + "orvadex"));
}

void TestDemo::existingMenuLeftAlone() {
    QTemporaryDir bin;
    makePrograms(bin.path(), {"xterm"});
    Launcher l;
    std::string g = makeGroup(l.root, "MINE", "Mine");
    makeItem(g, "ONE", {"one", "true", "", 0});
    QString out;
    // Finding a menu is not an error: the exit code is 0 here too, so the message and the absent
    // files below are what show that nothing was written.
    QCOMPARE(runDemo(l.root, bin.path(), &out), 0);
    QVERIFY2(out.contains(QLatin1String("already holds a menu")), qPrintable(out));
    QVERIFY(!orva::files::DirectoryExists(orva::files::PosixFileSystem(),
                                          orva::store::GroupDir(l.root, "TOOLS")));
    QVERIFY(
        !orva::files::FileExists(orva::files::PosixFileSystem(), orva::store::TitleFile(l.root)));
}

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// here, after the definition.
QTEST_MAIN(TestDemo)
#include "test_demo.moc"

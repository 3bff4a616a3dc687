// Which directory is the store: --store made absolute by text alone, the workstation's setting
// for the programs of a local installation only, and never a look at the store while choosing.
// The files that come with the programs (the blank picture, the README) from the store, else
// from beside the program.
#include "store/location.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using namespace orva::store;

namespace {

// "-" in a column of texts stands for "none" (no option, a missing file).
std::optional<std::string> Given(const QString& text) {
    // Only a lone dash means absence. An empty text comes back as a present but empty value, so a
    // table can tell an empty file from a missing one.
    if (text == QLatin1String("-")) return std::nullopt;
    return text.toStdString();
}

} // namespace

// Each test slot is paired with a slot of the same name ending in _data. Qt Test calls that one
// first to fill a table, then runs the test once per row, with QFETCH reading the columns by name
// and type.
class TestLocation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void absoluteDirectory_data();
    void absoluteDirectory();
    void firstSettingLine_data();
    void firstSettingLine();
    void chooseStore_data();
    void chooseStore();
    void shippedFile_data();
    void shippedFile();
};

// Every expected value ends in exactly one '/', whether or not the path had one, so callers can
// append a file name directly.
void TestLocation::absoluteDirectory_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("currentDir");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* name, const char* path, const char* cwd, const char* out) {
        QTest::newRow(name) << QString::fromUtf8(path) << QString::fromUtf8(cwd)
                            << QString::fromUtf8(out);
    };
    row("absolute, as it is", "/mnt/orva", "/home/u", "/mnt/orva/");
    row("absolute with its '/'", "/mnt/orva/", "/home/u", "/mnt/orva/");
    row("relative, from the current directory", "orva", "/home/u", "/home/u/orva/");
    row("dot", ".", "/home/u", "/home/u/");
    row("dots and doubled slashes go", "./a//./b/", "/home/u", "/home/u/a/b/");
    // The leading ".." removes "u" from /home/u, and "share" is then appended to /home.
    row("a leading .. takes a component of the current directory", "../share", "/home/u",
        "/home/share/");
    row("two leading ..", "../../srv/orva", "/home/u", "/srv/orva/");
    // The first ".." uses up "home"; the other two find nothing left to remove and are dropped.
    row(".. past the root stays at the root", "../../../x", "/home", "/x/");
    // What stands before a later ".." may be a symbolic link: the kernel resolves it.
    row("a .. after a component of the path stays", "link/../orva", "/home/u",
        "/home/u/link/../orva/");
    row("a .. in an absolute path stays", "/mnt/x/../orva", "/home/u", "/mnt/x/../orva/");
    // The root already ends in its '/', so a second one must not be added.
    row("the root", "/", "/home/u", "/");
    // The blank at the end belongs to the name and stays in front of the added slash.
    row("blanks and non-ASCII kept", "net share/Menü ", "/home/u", "/home/u/net share/Menü /");
}

// The current directory is passed in as text, so the result does not depend on where the test is
// started, and /home/u need not exist.
void TestLocation::absoluteDirectory() {
    QFETCH(QString, path);
    QFETCH(QString, currentDir);
    QFETCH(QString, expected);
    QCOMPARE(
        QString::fromStdString(AbsoluteDirectory(path.toStdString(), currentDir.toStdString())),
        expected);
}

// An empty expected value means that the text holds no setting.
void TestLocation::firstSettingLine_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* name, const char* text, const char* line) {
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(line);
    };
    row("one line", "/mnt/orva\n", "/mnt/orva");
    row("without its line end", "/mnt/orva", "/mnt/orva");
    // A line of blanks alone is skipped like an empty one, and whatever follows the first setting
    // line is ignored.
    row("comments and blank lines first", "# the share\n\n  \n/mnt/orva\n/other\n", "/mnt/orva");
    // Only the ends are trimmed: the blank inside "net share" is part of the path.
    row("blanks and CR at its ends go", " \t/mnt/net share \r\n", "/mnt/net share");
    row("only comments", "# /mnt/orva\n#\n", "");
    row("empty", "", "");
}

void TestLocation::firstSettingLine() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(FirstSettingLine(text.toStdString())), expected);
}

void TestLocation::chooseStore_data() {
    QTest::addColumn<QString>("option");  // --store's value; "-": none
    QTest::addColumn<QString>("setting"); // /etc/orva/store's text; "-": missing
    QTest::addColumn<QString>("marker");  // the text beside the program; "-": missing
    QTest::addColumn<bool>("sameDir");    // what the look at two differing paths answers
    QTest::addColumn<QString>("root");    // "": the program ends
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("asked"); // every path read or compared, in order

    const QString setting = QString::fromLatin1(kStoreSetting);
    // This must be the same path that chooseStore() builds from its program directory, or the
    // marker column would never be served.
    const QString marker = QStringLiteral("/opt/orva/") + kInstallMarker;
    const auto row = [](const char* name, const char* option, const char* settingText,
                        const char* markerText, bool sameDir, const char* root, const char* message,
                        const QStringList& asked) {
        QTest::newRow(name) << QString::fromUtf8(option) << QString::fromUtf8(settingText)
                            << QString::fromUtf8(markerText) << sameDir << QString::fromUtf8(root)
                            << QString::fromUtf8(message) << asked;
    };
    // Without a setting the marker makes no difference, so it is not even read.
    row("nothing given: the program's directory", "-", "-", "-", false, "/opt/orva/", "",
        {setting});
    // Both files would allow another store here; the empty list shows that the option settles the
    // choice before either is read.
    row("--store absolute, nothing read", "/mnt/orva", "/mnt/other\n", "/opt/orva\n", false,
        "/mnt/orva/", "", {});
    row("--store relative, from the current directory", "menus/orva", "-", "-", false,
        "/home/u/menus/orva/", "", {});
    row("--store overrides the setting", "/srv/test", "/mnt/orva\n", "/opt/orva\n", false,
        "/srv/test/", "", {});
    // The marker's first line becomes "/opt/orva/", which equals the program's directory as text,
    // so the directories are not compared through the file system.
    row("setting, programs of the installation: its store", "-", "# the share\n/mnt/orva\n",
        "/opt/orva\n# a comment\n", false, "/mnt/orva/", "", {setting, marker});
    row("setting with blanks in its path", "-", "/mnt/net share/orva\n", "/opt/orva\n", false,
        "/mnt/net share/orva/", "", {setting, marker});
    row("setting, no marker beside the program (a share's or a build's copy)", "-", "/mnt/orva\n",
        "-", false, "/opt/orva/", "", {setting, marker});
    // The texts differ, so sameDirectory is asked, with the marker's directory first. Its answer
    // "no" makes the setting not apply.
    row("setting, a marker of another directory (the install exported as a share)", "-",
        "/mnt/orva\n", "/srv/orva\n", false, "/opt/orva/", "",
        {setting, marker, "/srv/orva/", "/opt/orva/"});
    // The same question as in the row before, but answered "yes": the programs count as the
    // installation's and the setting is used.
    row("setting, a marker naming this directory by another path (a link)", "-", "/mnt/orva\n",
        "/var/opt/orva\n", true, "/mnt/orva/", "",
        {setting, marker, "/var/opt/orva/", "/opt/orva/"});
    // A setting file that names nothing acts like a missing one: the marker is left unread
    // although it would match.
    row("setting with comments only: the program's directory", "-", "# /mnt/orva\n", "/opt/orva\n",
        false, "/opt/orva/", "", {setting});
    // The marker is read before anything is said, because the message is meant only for programs
    // of the installation.
    row("setting relative: said, and the program's directory", "-", "mnt/orva\n", "/opt/orva\n",
        false, "/opt/orva/",
        "/etc/orva/store: the store it names is not an absolute path, so the menu is read from the "
        "program's own directory: mnt/orva",
        {setting, marker});
    row("setting relative, not the installation's programs: nothing said", "-", "mnt/orva\n", "-",
        false, "/opt/orva/", "", {setting, marker});
    // sameDir is true on purpose: if the relative marker were compared at all, the setting would
    // win and two more paths would show up in the list.
    row("a marker that names no absolute directory counts as none", "-", "/mnt/orva\n",
        "opt/orva\n", true, "/opt/orva/", "", {setting, marker});
}

// The choice reads the setting and the marker beside the program (local files where the
// setting can apply), and never a path of the store it names: a dead share would hold it.
void TestLocation::chooseStore() {
    QFETCH(QString, option);
    QFETCH(QString, setting);
    QFETCH(QString, marker);
    QFETCH(bool, sameDir);
    QFETCH(QString, root);
    QFETCH(QString, message);
    QFETCH(QStringList, asked);
    // Both callbacks below append here, so the list holds reads and comparisons in the order they
    // were made.
    QStringList seen;
    StoreFacts facts;
    facts.storeOption = Given(option);
    facts.currentDir = "/home/u";
    facts.programDir = "/opt/orva/";
    // A path other than the two known ones is recorded and answered as missing, so an unexpected
    // read shows up in the final comparison.
    facts.readFile = [&](const std::string& path) -> std::optional<std::string> {
        seen << QString::fromStdString(path);
        if (path == kStoreSetting) return Given(setting);
        if (path == std::string("/opt/orva/") + kInstallMarker) return Given(marker);
        return std::nullopt;
    };
    facts.sameDirectory = [&](const std::string& a, const std::string& b) {
        seen << QString::fromStdString(a) << QString::fromStdString(b);
        return sameDir;
    };
    const StoreChoice choice = ChooseStore(facts);
    QCOMPARE(QString::fromStdString(choice.root), root);
    // An expected message is matched by its beginning only, leaving its ending free. Every text
    // starts with the empty one, so "no message" needs its own check.
    QVERIFY2(message.isEmpty() ? choice.message.empty()
                               : QString::fromStdString(choice.message).startsWith(message),
             choice.message.c_str());
    QCOMPARE(seen, asked);
}

// The paths are relative to a temporary directory made anew for each row. An entry such as
// "store/x" is there only to make its directory exist without a README.
void TestLocation::shippedFile_data() {
    QTest::addColumn<QStringList>("files"); // made under the test's directory
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("ownDir");
    QTest::addColumn<QString>("expected");
    const auto row = [](const char* name, const QStringList& files, const char* root,
                        const char* ownDir, const char* expected) {
        QTest::newRow(name) << files << QString::fromUtf8(root) << QString::fromUtf8(ownDir)
                            << QString::fromUtf8(expected);
    };
    row("the store holds it", {"store/README.md", "own/README.md"}, "store/", "own/",
        "store/README.md");
    row("the store lacks it: the program's", {"own/README.md"}, "store/", "own/", "own/README.md");
    row("neither has it: the store's, whose read reports it", {"store/x"}, "store/", "own/",
        "store/README.md");
    // Nothing is created under "gone/", so a missing directory counts as a missing file and the
    // program's copy is taken.
    row("the store's directory is missing", {"own/README.md"}, "gone/", "own/", "own/README.md");
    row("the store is the program's directory", {"own/x"}, "own/", "own/", "own/README.md");
    // A README does exist in own/, but with no program directory given it must not be found.
    row("no program directory given", {"own/README.md"}, "store/", "", "store/README.md");
    // A look-up that fails otherwise than by absence (here a loop of links) is not taken for
    // a store without the file: its read says what is wrong.
    row("a failing look-up keeps the store's", {"own/README.md", "store/@loop"}, "store/", "own/",
        "store/README.md");
}

void TestLocation::shippedFile() {
    QFETCH(QStringList, files);
    QFETCH(QString, root);
    QFETCH(QString, ownDir);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString at = dir.path() + "/";
    for (const QString& file : files) {
        QVERIFY(QDir().mkpath(QFileInfo(at + file).path()));
        // This entry is not a file to create: it stands for two links that point at each other.
        // Their targets are relative, so they resolve within the links' own directory.
        if (file.endsWith(QLatin1String("@loop"))) {
            // README.md -> loop -> README.md
            const QString d = QFileInfo(at + file).path();
            QVERIFY(::symlink("loop", qPrintable(d + "/README.md")) == 0);
            QVERIFY(::symlink("README.md", qPrintable(d + "/loop")) == 0);
            continue;
        }
        // Opening for writing creates the file, and it stays empty: only the chosen path is
        // checked, never the content.
        QFile f(at + file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // An empty ownDir has to stay empty. Prefixed like the others it would become the temporary
    // directory itself, and the row without a program directory would test something else.
    const std::string own = ownDir.isEmpty() ? std::string() : (at + ownDir).toStdString();
    QCOMPARE(QString::fromStdString(ShippedFile(orva::files::PosixFileSystem(),
                                                (at + root).toStdString(), own, "README.md")),
             at + expected);
}

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc output
// is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLocation)
#include "test_location.moc"

// `orvadex --check` through the real program, without a display: one store per finding (and
// the clean store, with none), each checked for its lines in order, its summary, its exit
// status, and for the store's names and bytes being the same afterwards, the title file
// missing too. Then its arguments, and the tab-separated form.
#include "store/save/journal.h"
#include "tests/check/checkfixture.h"

#include <QRegularExpression>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

using namespace orva::test;
namespace store = orva::store;

namespace {

// Where a case builds: the store root (ending in '/'), a directory beside the store for
// working directories and programs of its own, and the directory the check runs in.
struct Place {
    std::string root;
    QString aside;
    QString cwd;
    // Takes the bare ID, "TOOLS" and not "TOOLS.GRP"; the cases that make a bare directory by hand
    // write the suffix themselves.
    std::string group(const char* id) const { return store::GroupDir(root, id); }
    std::string item(const char* group, const char* id) const {
        return store::ItemDir(store::GroupDir(root, group), id);
    }
};

using Setup = std::function<void(const Place&)>;

// An ID with a number, such as G7.
std::string numbered(const char* prefix, int n) {
    // The number is not padded, so A10 sorts before A2. That does no harm where a case needs just
    // the count of names before TERM or TOOLS; where the order among them matters, twoDigits is
    // used.
    return std::string(prefix).append(std::to_string(n));
}

// The item TOOLS/TERM written anew with these fields, its glyph kept.
void rewriteTerm(const Place& at, const Item& item) {
    // Fields the caller leaves out are written with Item's defaults, not kept from the old file:
    // giving the description alone is how a case gets an empty command line.
    writeItemFile(store::ItemFile(at.item("TOOLS", "TERM")), item);
}

// Removes a tree by its bytes when it goes: Qt cannot remove a name that is not UTF-8.
struct RemoveTree {
    std::string dir;
    explicit RemoveTree(std::string d) : dir(std::move(d)) {}
    // A copy would remove the tree when it went, while the original still counted on it.
    RemoveTree(const RemoveTree&) = delete;
    RemoveTree& operator=(const RemoveTree&) = delete;
    ~RemoveTree() {
        // The overload with an error code reports a failed removal there instead of throwing it
        // out of a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

void removeAll(const std::string& path) {
    QDir(QString::fromStdString(path)).removeRecursively();
}

// A QVERIFY that fails in a helper returns from that helper alone, and the setup calling it runs
// on. The test function has to ask afterwards whether anything failed, as findings() does.
void cutFile(const std::string& path, qint64 size) {
    QFile f(QString::fromStdString(path));
    QVERIFY(f.resize(size));
}

const QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
// Built from kOwnerOnly by adding bits, so a case that swaps one for the other changes just what
// group and others may do.
const QFile::Permissions kEveryone = kOwnerOnly | QFile::ReadGroup | QFile::WriteGroup |
                                     QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                                     QFile::ExeOther;
// A file no one may execute, root neither: root passes over read and write bits, but not a
// file without any execute bit.
const QFile::Permissions kNoExecute = QFile::ReadOwner | QFile::WriteOwner;

// A program in a directory of the given permissions beside the store, the program only its
// owner can write (or of the permissions given).
void programInWorkDir(const Place& at, QFile::Permissions dirPermissions,
                      QFile::Permissions programPermissions = kOwnerOnly) {
    const QString work = at.aside + QStringLiteral("/work");
    QVERIFY(QDir().mkpath(work));
    QVERIFY(writeScript(work + QStringLiteral("/tool"), "exit 0"));
    // Set explicitly, since the mode a new file gets is narrowed by the umask of whoever runs the
    // tests, while a chmod is not. The cases about writing by others need those bits really there.
    QVERIFY(QFile::setPermissions(work + QStringLiteral("/tool"), programPermissions));
    // The directory's mode comes last, when everything inside has been made, so a mode passed here
    // cannot hinder making the program.
    QVERIFY(QFile::setPermissions(work, dirPermissions));
}

// TOOLS/TERM starting the program tool from the work directory beside the store.
void termInWorkDir(const Place& at) {
    // The command is a bare name, so the program is found through the working directory, not
    // through a path in the command line. Call programInWorkDir first, or the directory named here
    // does not exist.
    rewriteTerm(at, {.description = "Terminal",
                     .commandLine = "tool",
                     .workingDir = (at.aside + "/work").toStdString()});
}

// Items A01 to An in TOOLS, before TERM in the editor's order; A01's picture as given ("" for
// none).
std::string twoDigits(int n) {
    // Padded so that the order of the names is that of the numbers: 2 gives A02, which sorts
    // before A10. The expected lines of the picture cases list the items in that order.
    return QString::asprintf("A%02d", n).toStdString();
}
// An intent of a save of TOOLS/TERM at the store root, holding text.
void writeIntent(const Place& at, const std::string& text) {
    // The item is told by the file's name: its directories TOOLS.GRP and TERM.ITM, each inner dot
    // written ~2E, the hex code of a dot. The text inside can therefore be cut or nonsense and the
    // finding still names TOOLS/TERM.
    QVERIFY(writeFile(at.root + ".ORVADEX-SAVE.TOOLS~2EGRP.TERM~2EITM",
                      QByteArray::fromStdString(text)));
}

// n must be at least 1, because A01's picture is removed or replaced below. With TERM the group
// then holds n + 1 items, so n = 10 makes TERM the eleventh.
void itemsBeforeTerm(const Place& at, int n, const QByteArray& firstPicture) {
    for (int i = 1; i <= n; ++i)
        makeItem(at.group("TOOLS"), twoDigits(i), {.description = "A", .commandLine = "true"});
    // makeItem gives each item a picture that passes, so A01 is the one item whose picture can
    // stop the page.
    const std::string glyph = store::ItemGlyph(at.item("TOOLS", "A01"));
    if (firstPicture.isEmpty())
        QVERIFY(QFile::remove(QString::fromStdString(glyph)));
    else
        QVERIFY(writeFile(glyph, firstPicture));
}

} // namespace

// Lets a test data column hold a Setup. The macro specializes a template of Qt's, so it has to
// stand at global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Setup)

class TestCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a slot with its data by name: findings_data() fills the table, then findings()
    // runs once for each row. Renaming one without the other leaves the test without its rows.
    void findings_data();
    void findings();
    void arguments_data();
    void arguments();
    void tabSeparated();
    void tabSeparatedRoundTrip_data();
    void tabSeparatedRoundTrip();
    void textInTheLocale_data();
    void textInTheLocale();
};

void TestCheck::findings_data() {
    // The values of a row are streamed in the order of these columns and with their exact types; a
    // new column needs a value in every row below.
    QTest::addColumn<Setup>("setup");
    // {root}: the store root, {aside}: beside the store, {cwd}: where the check runs
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("summary");
    // The exit status: 0 where the check finds nothing, 1 where it finds something, however many
    // findings there are.
    QTest::addColumn<int>("status");

    // The counts are those of writeCheckStore: APPS/EDIT and TOOLS/TERM. A case that adds or
    // removes a group or an item spells out its own summary.
    const QString clean = QStringLiteral("2 groups, 2 programs checked: 0 findings.");
    const QString one = QStringLiteral("2 groups, 2 programs checked: 1 finding.");
    QTest::newRow("clean store") << Setup([](const Place&) {}) << QStringList() << clean << 0;

    // The store.
    QTest::newRow("no title file") << Setup([](const Place& at) {
        QFile::remove(QString::fromStdString(at.root) + "ORVALIN.CFG");
    }) << QStringList{"(store): no title file (ORVALIN.CFG) [no-title]"}
                                   << one << 1;
    // With both groups gone the store gets a single finding of its own, and both counts fall to 0.
    QTest::newRow("no group the launcher shows") << Setup([](const Place& at) {
        removeAll(at.group("APPS"));
        removeAll(at.group("TOOLS"));
    }) << QStringList{"(store): no group that the launcher shows [no-shown-group]"}
                                                 << "0 groups, 0 programs checked: 1 finding." << 1;
    // A save of an item stopped half-way leaves its intent (the item's lock) at the root.
    const QString left = QStringLiteral(
        "TOOLS/TERM: a save left unfinished (.ORVADEX-SAVE.TOOLS~2EGRP.TERM~2EITM): the editor's "
        "next start finishes or undoes it [save-left]");
    // The second line holds the host, process, its start and a time in seconds, in the order the
    // case of a running save writes them. Here the host is another one and the time is 0, so
    // neither a live process nor a recent time speaks for the save.
    QTest::newRow("a save left by an editor elsewhere, long ago")
        << Setup([](const Place& at) { writeIntent(at, "ORVADEX SAVE 2\nelsewhere 4242 1 0 7\n"); })
        << QStringList{left} << one << 1;
    // Cut inside its first line, the intent names no host or process that could still be running,
    // so it is reported with the same text as the old one.
    QTest::newRow("a save whose intent was cut short")
        << Setup([](const Place& at) { writeIntent(at, "ORVADEX SA"); }) << QStringList{left} << one
        << 1;
    QTest::newRow("a save under way here is no finding") << Setup([](const Place& at) {
        // The saver named is the test program itself, which waits for the check to end and so is
        // alive for as long as the check looks. The time is the present one, too.
        const store::save::Saver& self = store::save::Saver::Self(orva::files::PosixFileSystem());
        writeIntent(at, "ORVADEX SAVE 2\n" + self.host + ' ' + std::to_string(self.pid) + ' ' +
                            std::to_string(self.started) + ' ' +
                            std::to_string(store::save::NowSeconds()) + " 7\n");
    }) << QStringList{} << clean << 0;
    QTest::newRow("only groups the launcher does not show")
        << Setup([](const Place& at) {
               // One group stays, without its group file. The finding about the store comes before
               // the one about the group, and the summary turns to the singular for one group and
               // one program: TERM is counted although its group is not shown.
               removeAll(at.group("APPS"));
               QFile::remove(QString::fromStdString(store::GroupFile(at.group("TOOLS"))));
           })
        << QStringList{"(store): no group that the launcher shows [no-shown-group]",
                       "TOOLS: no group file (ORVALIN.GRP): not shown [no-group-file]"}
        << "1 group, 1 program checked: 2 findings." << 1;
    // Windows-1252 leaves five bytes undefined: 81, 8D, 8F, 90 and 9D. The finding names the byte
    // in hex and does not repeat the title.
    QTest::newRow("undefined byte in the title")
        << Setup([](const Place& at) { writeStr255File(store::TitleFile(at.root), "Menu\x8F"); })
        << QStringList{"(store): title holds byte 8F hex, undefined in Windows-1252 "
                       "[undefined-byte]"}
        << one << 1;

    // Groups.
    QTest::newRow("group directory without its group file") << Setup([](const Place& at) {
        // The group's title is in the file removed here, so this line names the group by its ID
        // alone, where others add the title in quotes.
        QFile::remove(QString::fromStdString(store::GroupFile(at.group("TOOLS"))));
    }) << QStringList{"TOOLS: no group file (ORVALIN.GRP): not shown [no-group-file]"}
                                                            << one << 1;
    QTest::newRow("group without any *.ITM entry")
        << Setup([](const Place& at) { makeGroup(at.root, "EMPTY", "Empty"); })
        << QStringList{"EMPTY \"Empty\": no *.ITM entry: not shown [no-items]"}
        << "3 groups, 2 programs checked: 1 finding." << 1;
    // Begins at the colon, so that each case puts the group's ID and title in front.
    const QString emptyTab =
        QStringLiteral(": no item with its item file (ORVALIN.ITM): a tab without buttons "
                       "[empty-tab]");
    // X.ITM satisfies the search for an entry, so no-items is not reported; but being no
    // directory, it is not counted as a program and gets no finding of its own. The program count
    // stays at 2.
    QTest::newRow("a plain file named *.ITM is an entry (an empty tab)")
        << Setup([](const Place& at) {
               QVERIFY(writeFile(makeGroup(at.root, "LOOSE", "Loose") + "/X.ITM"));
           })
        << QStringList{"LOOSE \"Loose\"" + emptyTab} << "3 groups, 2 programs checked: 1 finding."
        << 1;
    QTest::newRow("group after the tenth shown group")
        << Setup([](const Place& at) {
               // APPS and G1 to G9 fill the ten places, which leaves TOOLS as the eleventh. The
               // nine new items and the two of the clean store make 11 programs.
               for (int g = 1; g <= 9; ++g) // between APPS and TOOLS
                   makeItem(makeGroup(at.root, numbered("G", g), "Group"), "ONE",
                            {.description = "One", .commandLine = "true"});
           })
        << QStringList{"TOOLS \"Tools\": after the tenth shown group: not shown "
                       "[past-ten-groups]"}
        << "11 groups, 11 programs checked: 1 finding." << 1;
    QTest::newRow("groups the launcher does not show are not among the ten")
        << Setup([](const Place& at) {
               // A0 sorts before APPS and has no group file. If it took a place, TOOLS would be
               // eleventh; passed over, it leaves APPS, G1 to G8 and TOOLS as exactly ten. The
               // summary still counts it: 11 groups, but 10 programs.
               QVERIFY(QDir().mkpath(QString::fromStdString(at.root) + "A0.GRP"));
               for (int g = 1; g <= 8; ++g)
                   makeItem(makeGroup(at.root, numbered("G", g), "Group"), "ONE",
                            {.description = "One", .commandLine = "true"});
           })
        << QStringList{"A0: no group file (ORVALIN.GRP): not shown [no-group-file]",
                       "A0: no *.ITM entry: not shown [no-items]"}
        << "11 groups, 10 programs checked: 2 findings." << 1;

    // Items.
    QTest::newRow("item after the tenth of its group")
        << Setup([](const Place& at) {
               // Ten names beginning with A sort before TERM and make it the eleventh. They have
               // no description, which is no finding in itself.
               for (int i = 1; i <= 10; ++i) // before TERM in the editor's order
                   makeItem(at.group("TOOLS"), numbered("A", i), {.commandLine = "true"});
           })
        << QStringList{"TOOLS/TERM \"Terminal\": after the tenth program of its group: not "
                       "shown [past-ten-programs]"}
        << "2 groups, 12 programs checked: 1 finding." << 1;
    QTest::newRow("items without an item file are not among the ten")
        << Setup([](const Place& at) {
               // A0 comes first but has no item file, so A1 to A9 and TERM are the ten shown. The
               // summary counts item directories, A0 among them: ten in TOOLS besides TERM, and
               // EDIT, 12 in all.
               QVERIFY(QDir().mkpath(QString::fromStdString(at.item("TOOLS", "A0"))));
               for (int i = 1; i <= 9; ++i)
                   makeItem(at.group("TOOLS"), numbered("A", i), {.commandLine = "true"});
           })
        << QStringList{"TOOLS/A0: no item file (ORVALIN.ITM): not shown [no-item-file]"}
        << "2 groups, 12 programs checked: 1 finding." << 1;
    // TERM is the group's one item, so losing its file empties the tab as well. The group's
    // finding comes before its item's, and the item's line has no description, as that was in the
    // file.
    QTest::newRow("item directory without its item file (an empty tab)")
        << Setup([](const Place& at) {
               QFile::remove(QString::fromStdString(store::ItemFile(at.item("TOOLS", "TERM"))));
           })
        << QStringList{"TOOLS \"Tools\"" + emptyTab,
                       "TOOLS/TERM: no item file (ORVALIN.ITM): not shown [no-item-file]"}
        << "2 groups, 2 programs checked: 2 findings." << 1;
    QTest::newRow("an empty tab beyond the tenth group has no tab at all")
        << Setup([](const Place& at) {
               for (int g = 1; g <= 9; ++g)
                   makeItem(makeGroup(at.root, numbered("G", g), "Group"), "ONE",
                            {.description = "One", .commandLine = "true"});
               // TOOLS is both eleventh and without a showable item. The expected lines hold
               // past-ten-groups and not empty-tab, while the item is still reported on its own
               // account.
               QFile::remove(QString::fromStdString(store::ItemFile(at.item("TOOLS", "TERM"))));
           })
        << QStringList{"TOOLS \"Tools\": after the tenth shown group: not shown [past-ten-groups]",
                       "TOOLS/TERM: no item file (ORVALIN.ITM): not shown [no-item-file]"}
        << "11 groups, 11 programs checked: 2 findings." << 1;
    // The quoted description shows that it is still read from the 600 bytes left. One finding is
    // expected: what the cut took away must not bring others along.
    QTest::newRow("item file shorter than its record")
        << Setup([](const Place& at) { cutFile(store::ItemFile(at.item("TOOLS", "TERM")), 600); })
        << QStringList{"TOOLS/TERM \"Terminal\": item file shorter than its record: 600 of "
                       "1549 bytes [short-item-file]"}
        << one << 1;
    QTest::newRow("empty command line")
        << Setup([](const Place& at) { rewriteTerm(at, {.description = "Terminal"}); })
        << QStringList{"TOOLS/TERM \"Terminal\": empty command line: starts nothing "
                       "[no-command]"}
        << one << 1;
    // The finding names the program alone; the argument -x is split off first.
    QTest::newRow("program not found")
        << Setup([](const Place& at) {
               rewriteTerm(at, {.description = "Terminal", .commandLine = "orva-none -x"});
           })
        << QStringList{"TOOLS/TERM \"Terminal\": program not found: orva-none "
                       "[program-not-found]"}
        << one << 1;
    // The path is followed without regard to case down to /usr/bin/true, which the machine running
    // the tests must have.
    QTest::newRow("program named by its path, in another case") << Setup([](const Place& at) {
        rewriteTerm(at, {.description = "Terminal", .commandLine = "/USR/BIN/TRUE"});
    }) << QStringList() << clean << 0;
    // The counterpart of the cases that follow: the same program in the same place, with nobody
    // else able to write to either, gives no finding. What they report therefore comes from the
    // permissions they change.
    QTest::newRow("program in its working directory") << Setup([](const Place& at) {
        programInWorkDir(at, kOwnerOnly);
        rewriteTerm(at, {.description = "Terminal",
                         .commandLine = "tool",
                         .workingDir = (at.aside + "/work").toStdString()});
    }) << QStringList() << clean << 0;
    QTest::newRow("program in a working directory others can write is passed over")
        << Setup([](const Place& at) {
               // The directory alone is open to others and the program in it is not, so the
               // finding must name the directory.
               programInWorkDir(at, kEveryone);
               termInWorkDir(at);
           })
        << QStringList{"TOOLS/TERM \"Terminal\": passed over: others can write {aside}/work "
                       "[passed-over]"}
        << one << 1;
    QTest::newRow("program others can write in its working directory is passed over")
        << Setup([](const Place& at) {
               // The other way round: the directory is closed and the program open, so the finding
               // names the file. Being passed over is the one finding; the program is not called
               // missing as well.
               programInWorkDir(at, kOwnerOnly, kEveryone);
               termInWorkDir(at);
           })
        << QStringList{"TOOLS/TERM \"Terminal\": passed over: others can write "
                       "{aside}/work/tool [passed-over]"}
        << one << 1;
    QTest::newRow("program that cannot be executed")
        << Setup([](const Place& at) {
               // A file that exists but cannot run is told apart from one that is not found, and
               // the line gives the path where it was seen.
               programInWorkDir(at, kOwnerOnly, kNoExecute);
               termInWorkDir(at);
           })
        << QStringList{"TOOLS/TERM \"Terminal\": not executable: {aside}/work/tool "
                       "[not-executable]"}
        << one << 1;
    QTest::newRow("program named by its path that cannot be executed")
        << Setup([](const Place& at) {
               // The same file named by its full path and without a working directory must give
               // the same line as when it is looked up by its bare name.
               programInWorkDir(at, kOwnerOnly, kNoExecute);
               rewriteTerm(at, {.description = "Terminal",
                                .commandLine = (at.aside + "/work/tool").toStdString()});
           })
        << QStringList{"TOOLS/TERM \"Terminal\": not executable: {aside}/work/tool "
                       "[not-executable]"}
        << one << 1;
    // Such a program would be found or not depending on where the launcher is started, so the
    // finding gives the directory of this one run. The case relies on no program called tool being
    // on PATH.
    QTest::newRow("program found only in the current directory")
        << Setup([](const Place& at) {
               QVERIFY(writeScript(at.cwd + "/tool", "exit 0"));
               rewriteTerm(at, {.description = "Terminal", .commandLine = "tool"});
           })
        << QStringList{"TOOLS/TERM \"Terminal\": found only in the current directory: "
                       "{cwd}/tool [current-dir-only]"}
        << one << 1;
    QTest::newRow("program named from the current directory")
        << Setup([](const Place& at) {
               // A name with a slash in it is not looked for on PATH; it is taken from the current
               // directory, so it gets the same finding as a bare name found there.
               QVERIFY(QDir().mkpath(at.cwd + "/bin"));
               QVERIFY(writeScript(at.cwd + "/bin/tool", "exit 0"));
               rewriteTerm(at, {.description = "Terminal", .commandLine = "bin/tool"});
           })
        << QStringList{"TOOLS/TERM \"Terminal\": found only in the current directory: "
                       "{cwd}/bin/tool [current-dir-only]"}
        << one << 1;
    // Both items of the clean store start true. The copy in the current directory must not bring
    // the finding up, since the name is on PATH too.
    QTest::newRow("program in the current directory and on PATH")
        << Setup([](const Place& at) { QVERIFY(writeScript(at.cwd + "/true", "exit 0")); })
        << QStringList() << clean << 0;
    QTest::newRow("working directory in another case") << Setup([](const Place& at) {
        programInWorkDir(at, kOwnerOnly);
        rewriteTerm(at, {.description = "Terminal",
                         .commandLine = "tool",
                         .workingDir = (at.aside + "/WORK").toStdString()});
    }) << QStringList() << clean << 0;
    QTest::newRow("working directory missing")
        << Setup([](const Place& at) {
               // The command is one that is found, so the missing directory is the one thing left
               // to report.
               rewriteTerm(at, {.description = "Terminal",
                                .commandLine = "true",
                                .workingDir = (at.aside + "/gone").toStdString()});
           })
        << QStringList{"TOOLS/TERM \"Terminal\": working directory missing or not a "
                       "directory: {aside}/gone [bad-working-dir]"}
        << one << 1;
    QTest::newRow("working directory is a file")
        << Setup([](const Place& at) {
               // Something exists at this path, so a check that merely asked whether the name is
               // there would miss it.
               QVERIFY(writeFile(at.aside + "/file"));
               rewriteTerm(at, {.description = "Terminal",
                                .commandLine = "true",
                                .workingDir = (at.aside + "/file").toStdString()});
           })
        << QStringList{"TOOLS/TERM \"Terminal\": working directory missing or not a "
                       "directory: {aside}/file [bad-working-dir]"}
        << one << 1;
    QTest::newRow("working directory on a drive")
        << Setup([](const Place& at) {
               rewriteTerm(
                   at, {.description = "Terminal", .commandLine = "true", .workingDir = "C:\\"});
           })
        << QStringList{"TOOLS/TERM \"Terminal\": working directory not usable: C:\\\\: Invalid "
                       "drive [bad-working-dir]"}
        << one << 1;
    QTest::newRow("no picture file") << Setup([](const Place& at) {
        QFile::remove(QString::fromStdString(store::ItemGlyph(at.item("TOOLS", "TERM"))));
    }) << QStringList{"TOOLS/TERM \"Terminal\": no picture file (ORVALIN.BMP) [no-glyph]"}
                                     << one << 1;
    QTest::newRow("picture that is not a bitmap")
        << Setup([](const Place& at) {
               QVERIFY(writeFile(store::ItemGlyph(at.item("TOOLS", "TERM")), "not a picture"));
           })
        << QStringList{"TOOLS/TERM \"Terminal\": picture is not a bitmap: Bitmap image is not "
                       "valid [not-a-bitmap]"}
        << one << 1;
    // The 40 bytes left are the true beginning of a picture, so a look at its first bytes alone
    // would take the file for a bitmap.
    QTest::newRow("picture cut short")
        << Setup([](const Place& at) { cutFile(store::ItemGlyph(at.item("TOOLS", "TERM")), 40); })
        << QStringList{"TOOLS/TERM \"Terminal\": picture is not a bitmap: Bitmap image is not "
                       "valid [not-a-bitmap]"}
        << one << 1;

    // The page build stops at the first item whose picture fails.
    QTest::newRow("items after a picture that is not a bitmap are not shown")
        << Setup([](const Place& at) { itemsBeforeTerm(at, 2, "not a picture"); })
        << QStringList{"TOOLS/A01 \"A\": picture is not a bitmap: Bitmap image is not valid "
                       "[not-a-bitmap]",
                       "TOOLS/A02 \"A\": not shown: the page build stops at the picture of A01 "
                       "[after-failed-item]",
                       "TOOLS/TERM \"Terminal\": not shown: the page build stops at the picture "
                       "of A01 [after-failed-item]"}
        << "2 groups, 4 programs checked: 3 findings." << 1;
    // Eleven lines in all: A01's own, nine for A02 to A10, and TERM's.
    QStringList afterMissing{"TOOLS/A01 \"A\": no picture file (ORVALIN.BMP) [no-glyph]"};
    // The arguments after i are width 2, base 10 and a zero to fill with, so the lines read A02 to
    // A10, the names twoDigits gives.
    for (int i = 2; i <= 10; ++i)
        afterMissing << QStringLiteral("TOOLS/A%1 \"A\": not shown: the page build stops at the "
                                       "picture of A01 [after-failed-item]")
                            .arg(i, 2, 10, QLatin1Char('0'));
    // TERM is eleventh and would not show even if every picture were good, so it gets this reason
    // and not that of the failed picture.
    afterMissing << "TOOLS/TERM \"Terminal\": after the tenth program of its group: not shown "
                    "[past-ten-programs]";
    QTest::newRow("after a missing picture, up to the tenth item")
        << Setup([](const Place& at) { itemsBeforeTerm(at, 10, {}); }) << afterMissing
        << "2 groups, 12 programs checked: 11 findings." << 1;
    QTest::newRow("items without an item file do not stop the page")
        << Setup([](const Place& at) {
               // A0 has no picture either, but without an item file it is passed over before its
               // picture counts. TERM behind it is not reported.
               QVERIFY(QDir().mkpath(QString::fromStdString(at.item("TOOLS", "A0"))));
           })
        << QStringList{"TOOLS/A0: no item file (ORVALIN.ITM): not shown [no-item-file]"}
        << "2 groups, 3 programs checked: 1 finding." << 1;
    // The bad byte appears twice in the line: escaped within the quoted description, and by its
    // hex value in the text. The letter i after it is no hex digit, which ends the escape in the
    // literal.
    QTest::newRow("undefined byte in a description")
        << Setup([](const Place& at) {
               rewriteTerm(at, {.description = "Term\x81inal", .commandLine = "true"});
           })
        << QStringList{"TOOLS/TERM \"Term\\x81inal\": description holds byte 81 hex, undefined "
                       "in Windows-1252 [undefined-byte]"}
        << one << 1;
    // The byte stands among the arguments, so the program itself is still found and one finding
    // remains.
    QTest::newRow("undefined byte in a command line")
        << Setup([](const Place& at) {
               rewriteTerm(at, {.description = "Terminal", .commandLine = "true \x9D"});
           })
        << QStringList{"TOOLS/TERM \"Terminal\": command line holds byte 9D hex, undefined in "
                       "Windows-1252 [undefined-byte]"}
        << one << 1;
    // E9 and 80 are the e with an acute accent and the euro sign in Windows-1252. Being beyond
    // ASCII is not enough for a finding.
    QTest::newRow("defined bytes beyond ASCII are no finding") << Setup([](const Place& at) {
        rewriteTerm(at, {.description = "Caf\xE9 \x80", .commandLine = "true"});
    }) << QStringList() << clean << 0;
    QTest::newRow("files named in another case are found as the launcher finds them")
        << Setup([](const Place& at) {
               const QString dir = QString::fromStdString(at.item("TOOLS", "TERM"));
               QVERIFY(QFile::rename(dir + "/ORVALIN.ITM", dir + "/orvalin.itm"));
               QVERIFY(QFile::rename(dir + "/ORVALIN.BMP", dir + "/Orvalin.bmp"));
           })
        << QStringList() << clean << 0;

    // Order and names.
    const QString undefined90 = QStringLiteral(
        "TOOLS/TERM \"T\\x90\": description holds byte 90 hex, undefined in Windows-1252 "
        "[undefined-byte]");
    // By bytes beta would come after TOOLS, since small letters follow capitals; it is expected
    // first, so the order of groups disregards case. TERM has three faults, which come as picture,
    // program and text. Two lines for beta, one each for AA and zz and three for TERM make 7.
    QTest::newRow("groups in the launcher's order, items in the editor's, an item's in turn")
        << Setup([](const Place& at) {
               QVERIFY(QDir().mkpath(QString::fromStdString(at.root) + "beta.GRP"));
               QVERIFY(QDir().mkpath(QString::fromStdString(at.item("TOOLS", "zz"))));
               QVERIFY(QDir().mkpath(QString::fromStdString(at.item("TOOLS", "AA"))));
               QFile::remove(QString::fromStdString(store::ItemGlyph(at.item("TOOLS", "TERM"))));
               rewriteTerm(at, {.description = "T\x90", .commandLine = "orva-none"});
           })
        << QStringList{"beta: no group file (ORVALIN.GRP): not shown [no-group-file]",
                       "beta: no *.ITM entry: not shown [no-items]",
                       "TOOLS/AA: no item file (ORVALIN.ITM): not shown [no-item-file]",
                       "TOOLS/TERM \"T\\x90\": no picture file (ORVALIN.BMP) [no-glyph]",
                       "TOOLS/TERM \"T\\x90\": program not found: orva-none [program-not-found]",
                       undefined90,
                       "TOOLS/zz: no item file (ORVALIN.ITM): not shown [no-item-file]"}
        << "3 groups, 4 programs checked: 7 findings." << 1;
    // The letters after the tab are hex digits themselves: \x09AB reads back rightly because an
    // escape has exactly two digits.
    QTest::newRow("a name's control characters are written escaped")
        << Setup([](const Place& at) {
               QVERIFY(QDir().mkpath(QString::fromStdString(at.root) + "T\tAB.GRP"));
           })
        << QStringList{"T\\x09AB: no group file (ORVALIN.GRP): not shown [no-group-file]",
                       "T\\x09AB: no *.ITM entry: not shown [no-items]"}
        << "3 groups, 2 programs checked: 2 findings." << 1;
    // The first name really holds a backslash, x, E, 9 and then an accented e; the second is the
    // single byte E9. Undoubled, the first would begin with the very text that stands for the
    // second.
    QTest::newRow("a backslash is written doubled, unlike an escaped byte")
        << Setup([](const Place& at) {
               QVERIFY(QDir().mkpath(QString::fromStdString(at.root) + "\\xE9\xC3\xA9.GRP"));
               // No UTF-8: not through QString.
               QVERIFY(store::ForceDirectories(orva::files::PosixFileSystem(), at.root + "\xE9.GRP")
                           .ok());
           })
        << QStringList{"\\\\xE9\xC3\xA9: no group file (ORVALIN.GRP): not shown [no-group-file]",
                       "\\\\xE9\xC3\xA9: no *.ITM entry: not shown [no-items]",
                       "\\xE9: no group file (ORVALIN.GRP): not shown [no-group-file]",
                       "\\xE9: no *.ITM entry: not shown [no-items]"}
        << "4 groups, 2 programs checked: 4 findings." << 1;
}

void TestCheck::findings() {
    QFETCH(Setup, setup);
    QFETCH(QStringList, lines);
    QFETCH(QString, summary);
    QFETCH(int, status);

    // The directory the check runs in is not the store, so a finding that gives the current
    // directory cannot be confused with one about the store's own.
    QTemporaryDir storeDir, aside, cwd;
    QVERIFY(storeDir.isValid() && aside.isValid() && cwd.isValid());
    // Declared after storeDir, so it goes before it: the tree is removed by its bytes first, also
    // when a QVERIFY below returns early.
    const RemoveTree removeStore{storeDir.path().toStdString()};
    writeCheckStore(storeDir.path());
    QVERIFY(installChecker(storeDir.path()));
    // The setup works on a finished clean store, and each case states just its difference from
    // that.
    setup({storeDir.path().toStdString() + '/', aside.path(), cwd.path()});
    // A QVERIFY that fails inside the setup returns from the setup alone. Without this the check
    // would run on a half-made store and bury the real cause under a second failure.
    if (QTest::currentTestFailed()) return;
    // Taken after the setup and the copying of the program, so that any difference later is the
    // doing of the check.
    const auto before = entriesBelow(storeDir.path());

    const CheckRun r =
        runChecker(storeDir.filePath(QStringLiteral("orvadex")), {"--check"}, cwd.path());
    QVERIFY2(r.finished, qPrintable(r.err));
    // Findings belong on standard output; anything on standard error fails the case, even when the
    // exit status is right.
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    // The temporary directories have new names on each run, so the table holds placeholders that
    // are filled in here. The summary is added as the last line.
    QStringList expected;
    for (const QString& line : lines)
        expected << QString(line)
                        .replace(QLatin1String("{root}"), storeDir.path() + '/')
                        .replace(QLatin1String("{aside}"), aside.path())
                        .replace(QLatin1String("{cwd}"), cwd.path());
    expected << summary;
    // The whole list is compared, so an extra finding or a changed order fails just as a missing
    // line does.
    QCOMPARE(r.lines, expected);
    QCOMPARE(r.exitCode, status);
    // Nothing written: not even the title file a start of the editor makes when it is missing.
    QCOMPARE(entriesBelow(storeDir.path()), before);
}

void TestCheck::arguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // the first line of stdout, or a part of --help's
    QTest::addColumn<QString>("err"); // a part of stderr, or empty for none
    QTest::newRow("--check") << QStringList{"--check"} << 0
                             << "2 groups, 2 programs checked: 0 findings."
                             << "";
    // A clean store still gives the header in this form, so a script reads a table without rows,
    // not an empty output.
    QTest::newRow("--check --format=tsv")
        << QStringList{"--check", "--format=tsv"} << 0 << "group\titem\tcode\ttext"
        << "";
    QTest::newRow("--format=text is the lines") << QStringList{"--format=text", "--check"} << 0
                                                << "2 groups, 2 programs checked: 0 findings."
                                                << "";
    QTest::newRow("--format tsv, its value the next argument")
        << QStringList{"--check", "--format", "tsv"} << 0 << "group\titem\tcode\ttext"
        << "";
    QTest::newRow("--format text before --check") << QStringList{"--format", "text", "--check"} << 0
                                                  << "2 groups, 2 programs checked: 0 findings."
                                                  << "";
    // The run has no display for xcb to connect to, so the case passes only if the check answers
    // without needing the platform asked for.
    QTest::newRow("Qt options and other arguments pass")
        << QStringList{"-platform", "xcb", "--check", "file"} << 0
        << "2 groups, 2 programs checked: 0 findings."
        << "";
    QTest::newRow("--help lists it")
        << QStringList{"--help"} << 0 << "      --check    check the menu for this workstation"
        << "";
    // The expected part runs over a line break of the help text, which is why arguments() looks
    // for it in the joined lines.
    QTest::newRow("--help lists the exits")
        << QStringList{"--help"} << 0
        << "0 nothing, 1 findings, 2 a wrong\n                 argument, 3 the store cannot be "
           "listed"
        << "";
    QTest::newRow("--timeout S") << QStringList{"--check", "--timeout", "2"} << 0
                                 << "2 groups, 2 programs checked: 0 findings."
                                 << "";
    QTest::newRow("--timeout=S, a fraction of a second")
        << QStringList{"--timeout=0.5", "--check"} << 0
        << "2 groups, 2 programs checked: 0 findings."
        << "";
    QTest::newRow("--help lists --timeout")
        << QStringList{"--help"} << 0 << "      --timeout S    with --check: a read that has not"
        << "";
    QTest::newRow("--timeout without --check") << QStringList{"--timeout", "2"} << 2 << ""
                                               << "orvadex: --timeout goes with --check";
    // Besides zero and plain text, this refuses forms that a C number parser would take in whole
    // or in part: 5s, 1e3 and nan. The last value shows that there is an upper limit too.
    for (const char* wrong : {"0", "abc", "5s", "1e3", "nan", "-", "100000"})
        QTest::addRow("--timeout %s", wrong)
            << QStringList{"--check", QStringLiteral("--timeout=%1").arg(wrong)} << 2 << ""
            << QStringLiteral("orvadex: not a time in seconds: '%1': --timeout S, S above 0")
                   .arg(wrong);
    QTest::newRow("--timeout without its value") << QStringList{"--check", "--timeout"} << 2 << ""
                                                 << "orvadex: no seconds after '--timeout'";
    // A word that begins with a dash is not taken as the value, so -5 is reported as a missing
    // number of seconds, not as a wrong one.
    QTest::newRow("an option is no timeout's value")
        << QStringList{"--timeout", "-5", "--check"} << 2 << ""
        << "orvadex: no seconds after '--timeout'";
    QTest::newRow("--format without --check") << QStringList{"--format=tsv"} << 2 << ""
                                              << "orvadex: --format goes with --check";
    QTest::newRow("unknown format") << QStringList{"--check", "--format=csv"} << 2 << ""
                                    << "orvadex: unknown format '--format=csv'";
    // The message repeats the option as it was typed, here with a space and in the case before
    // with an equals sign.
    QTest::newRow("unknown format as the next argument")
        << QStringList{"--check", "--format", "csv"} << 2 << ""
        << "orvadex: unknown format '--format csv': --format=tsv or --format=text";
    QTest::newRow("format without its value") << QStringList{"--check", "--format"} << 2 << ""
                                              << "orvadex: no format after '--format'";
    // If --check were swallowed as the format, the message would be about an unknown format, or
    // about --format without --check.
    QTest::newRow("an option is no format's value") << QStringList{"--format", "--check"} << 2 << ""
                                                    << "orvadex: no format after '--format'";
    QTest::newRow("unknown option beside it") << QStringList{"--check", "--all"} << 2 << ""
                                              << "orvadex: unknown option '--all'";
    QTest::newRow("--check=yes is no option") << QStringList{"--check=yes"} << 2 << ""
                                              << "unknown option '--check=yes'";
}

void TestCheck::arguments() {
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QTemporaryDir storeDir;
    writeCheckStore(storeDir.path());
    QVERIFY(installChecker(storeDir.path()));
    const CheckRun r =
        runChecker(storeDir.filePath(QStringLiteral("orvadex")), args, storeDir.path());
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, status);
    // The help is searched for a part anywhere in its text; any other run must have exactly the
    // expected first line. value(0) gives an empty string when nothing was printed, which is what
    // the cases with status 2 expect.
    if (args.contains(QLatin1String("--help")))
        QVERIFY2(r.lines.join('\n').contains(out), qPrintable(r.lines.join('\n')));
    else
        QCOMPARE(r.lines.value(0), out);
    // Looking for an empty part would succeed on any text, so cases without an error are held to
    // complete silence instead.
    if (err.isEmpty())
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    else
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
    // A usage error offers only what --help lists.
    const CheckRun help =
        runChecker(storeDir.filePath(QStringLiteral("orvadex")), {"--help"}, storeDir.path());
    const QString listed = help.lines.join('\n');
    // Takes an option together with its value where it has one. The message for an unknown format
    // given as the next argument yields --format, --format=tsv and --format=text.
    static const QRegularExpression offered(QStringLiteral("--[a-z]+(=[a-z|]+)?"));
    for (auto it = offered.globalMatch(r.err); it.hasNext();) {
        const QString option = it.next().captured();
        // Options the user typed are skipped, as a message quotes them whether they exist or not:
        // --all is not to be looked for in the help. A bare --format is let through; its forms
        // with a value must be listed.
        if (option != "--format" && !args.contains(option))
            QVERIFY2(listed.contains(option), qPrintable(option));
    }
}

// Fields as scripts read them: a header, the four fields of each finding, a tab or backslash
// inside a field escaped; no summary.
void TestCheck::tabSeparated() {
    QTemporaryDir storeDir, cwd;
    writeCheckStore(storeDir.path());
    QVERIFY(installChecker(storeDir.path()));
    const std::string root = storeDir.path().toStdString() + '/';
    // Gives a row whose group and item are both empty: a finding about the store as a whole.
    QFile::remove(storeDir.filePath(QStringLiteral("ORVALIN.CFG")));
    // One name with both characters that need escaping: the backslash comes out doubled, the tab
    // as \x09.
    QVERIFY(QDir().mkpath(storeDir.filePath(QStringLiteral("A\\B\tC.GRP"))));
    // The quotes keep the tab inside the program's name. They and the argument x are gone from the
    // finding, and the tab is escaped in the text field as well as in names.
    writeItemFile(store::ItemFile(store::ItemDir(store::GroupDir(root, "TOOLS"), "TERM")),
                  {.description = "Terminal", .commandLine = "\"orva\tnone\" x"});
    const auto before = entriesBelow(storeDir.path());
    const CheckRun r = runChecker(storeDir.filePath(QStringLiteral("orvadex")),
                                  {"--check", "--format=tsv"}, cwd.path());
    QVERIFY(r.finished);
    // The exit status is about the findings and does not depend on the form they are written in.
    QCOMPARE(r.exitCode, 1);
    const QStringList expected{
        "group\titem\tcode\ttext",
        "\t\tno-title\tno title file (ORVALIN.CFG)",
        "A\\\\B\\x09C\t\tno-group-file\tno group file (ORVALIN.GRP): not shown",
        "A\\\\B\\x09C\t\tno-items\tno *.ITM entry: not shown",
        "TOOLS\tTERM\tprogram-not-found\tprogram not found: orva\\x09none",
    };
    QCOMPARE(r.lines, expected);
    QCOMPARE(entriesBelow(storeDir.path()), before);
}

namespace {

// A field of the tab-separated form read back as the README says: no quoting; \\ is a
// backslash, \xNN the byte NN. Anything else after a backslash is no field.
std::optional<QByteArray> unescapeField(const QByteArray& field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        // Past the end mid() gives an empty array and not an error, so a lone backslash at the end
        // matches neither this nor the x below and is refused.
        if (field.mid(i + 1, 1) == "\\") {
            out += '\\';
            // Steps over the second backslash, which would otherwise be read as the start of a new
            // escape.
            ++i;
            continue;
        }
        bool ok = false;
        const int byte = field.mid(i + 2, 2).toInt(&ok, 16);
        // The size is checked as well because a single digit converts without error: \x9 at the
        // end of a field must be refused. The result is then no value at all, which differs from
        // an empty field.
        if (field.mid(i + 1, 1) != "x" || field.mid(i + 2, 2).size() != 2 || !ok) return {};
        out += static_cast<char>(byte);
        // Three here and one from the loop pass the four characters of \x09.
        i += 3;
    }
    return out;
}

// Both ends are included. The counter is an int, since one of a single byte could never get beyond
// FF and the loop would not end.
QByteArray bytesFrom(int first, int last) {
    QByteArray out;
    for (int b = first; b <= last; ++b)
        out += static_cast<char>(b);
    return out;
}

} // namespace

// Names of every byte a file name can hold but '/' and NUL, and ones a reader could take for
// quoting or for an escape, are written as a group and as an item, checked in the
// tab-separated form, read back by the documented rules and found again byte for byte; no
// line holds a byte a terminal or a strict UTF-8 reader stumbles on, nor a double quote.
void TestCheck::tabSeparatedRoundTrip_data() {
    QTest::addColumn<QByteArray>("name");
    // A row's name must hold no dot, because an ID ends at the first one, and must sort before
    // TOOLS for the order of codes expected at the end of the test.
    QTest::newRow("every control byte") << "C" + bytesFrom(0x01, 0x1F) + "\x7F";
    // These are continuation bytes of UTF-8 without a lead byte, and the next row has lead bytes
    // without their continuation. No part of either run is valid, so each byte has to be escaped.
    QTest::newRow("bytes 80 to BF") << "H" + bytesFrom(0x80, 0xBF);
    QTest::newRow("bytes C0 to FF") << "H" + bytesFrom(0xC0, 0xFF);
    QTest::newRow("a leading double quote") << QByteArray("\"QUOTED");
    QTest::newRow("double quotes within") << QByteArray("A\"\"B\"");
    // Undoubled, the middle would read back as the byte 41, a capital A. The last backslash stands
    // at the end of the field, where a reader might join it to what follows.
    QTest::newRow("a backslash, and one before x41") << QByteArray("A\\x41\\");
    // The accented e is valid UTF-8. C2 9B is valid too, but encodes a control character that can
    // begin a terminal command, such as the colour change spelled here. E2 82 are the first two
    // bytes of a three-byte character.
    QTest::newRow("UTF-8, a C1 control, a byte cut off")
        << QByteArray("Caf\xC3\xA9 \xC2\x9B[31m \xE2\x82");
}

void TestCheck::tabSeparatedRoundTrip() {
    QFETCH(QByteArray, name);
    QTemporaryDir storeDir, cwd;
    writeCheckStore(storeDir.path());
    QVERIFY(installChecker(storeDir.path()));
    const std::string root = storeDir.path().toStdString() + '/';
    const std::string id = name.toStdString();
    const RemoveTree removeStore{root};
    orva::files::FileSystem& posix = orva::files::PosixFileSystem();
    // Made through the store's own code, which takes the path as bytes; by way of a QString, names
    // that are not UTF-8 would be changed.
    QVERIFY(store::ForceDirectories(posix, root + id + ".GRP").ok());
    QVERIFY(
        store::ForceDirectories(posix, store::ItemDir(store::GroupDir(root, "TOOLS"), id)).ok());

    const CheckRun r = runChecker(storeDir.filePath(QStringLiteral("orvadex")),
                                  {"--check", "--format=tsv"}, cwd.path());
    QVERIFY(r.finished);
    QCOMPARE(r.exitCode, 1);
    // Decoding puts a replacement character for each invalid sequence, so the bytes come back the
    // same only if they were valid.
    QVERIFY(QString::fromUtf8(r.out).toUtf8() == r.out); // valid UTF-8
    // Bytes from 80 up pass here, as the line above has judged them. Where char is signed they are
    // negative without the cast and would be taken for control characters.
    for (const char c : r.out)
        QVERIFY2((static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && c != '"') || c == '\t' ||
                     c == '\n',
                 qPrintable(QString::number(static_cast<unsigned char>(c), 16)));
    QStringList codes;
    // mid(1) leaves out the header. The empty piece after the last line break is skipped in the
    // loop.
    for (const QByteArray& line : r.out.split('\n').mid(1)) {
        if (line.isEmpty()) continue;
        const QList<QByteArray> fields = line.split('\t');
        // A tab left unescaped in a name would make a fifth field.
        QCOMPARE(fields.size(), 4);
        const std::optional<QByteArray> group = unescapeField(fields[0]),
                                        item = unescapeField(fields[1]);
        QVERIFY(group && item && unescapeField(fields[3]));
        // The name is used twice: as a group, where the item field is empty, and as an item of
        // TOOLS. Matching the unescaped bytes proves the round trip; rows about anything else are
        // ignored.
        if (*group == name && item->isEmpty()) codes << QString::fromLatin1(fields[2]);
        if (*group == "TOOLS" && *item == name) codes << QString::fromLatin1(fields[2]);
    }
    // The group lacks both its file and its items, and the item lacks its file. A name lost or
    // altered on the way would leave its code out of this list.
    QCOMPARE(codes, (QStringList{"no-group-file", "no-items", "no-item-file"}));
}

// The lines in the character set of the locale: what it holds in it, the rest as \xNN of its
// UTF-8 bytes; the tab-separated form is UTF-8 in any locale. The KOI8-R locale is made for the
// test (localedef), where the locales' sources are installed.
void TestCheck::textInTheLocale_data() {
    QTest::addColumn<QString>("locale");
    // Bytes and not text, since the KOI8-R line is not valid UTF-8.
    QTest::addColumn<QByteArray>("line"); // the group's first finding
    const QByteArray rest = ": no group file (ORVALIN.GRP): not shown [no-group-file]";
    QTest::newRow("UTF-8") << "C.UTF-8"
                           << "\xD0\x9A\xD0\xBE\xD1\x82 caf\xC3\xA9" + rest;
    // ASCII has neither the Cyrillic letters nor the accented e, so each of their UTF-8 bytes is
    // escaped: eight escapes for four characters.
    QTest::newRow("ASCII (the C locale)") << "C"
                                          << "\\xD0\\x9A\\xD0\\xBE\\xD1\\x82 caf\\xC3\\xA9" + rest;
    // KOI8-R has the three Cyrillic letters, one byte each, but no accented e. One name thus shows
    // both treatments side by side.
    QTest::newRow("KOI8-R") << "ru_RU.KOI8-R"
                            << "\xEB\xCF\xD4 caf\\xC3\\xA9" + rest;
}

void TestCheck::textInTheLocale() {
    QFETCH(QString, locale);
    QFETCH(QByteArray, line);
    QTemporaryDir storeDir, cwd, locales;
    // runChecker sets its own LC_ALL first and these variables afterwards, so this value replaces
    // C.UTF-8.
    QStringList variables{"LC_ALL=" + locale};
    if (locale == "ru_RU.KOI8-R") {
        if (!QFile::exists("/usr/share/i18n/charmaps/KOI8-R.gz") ||
            !QFile::exists("/usr/share/i18n/locales/ru_RU"))
            QSKIP("the locales' sources are not installed (Debian's locales)");
        QProcess localedef;
        // An output name with a slash makes localedef write the locale into that directory, not
        // into the system's archive, so the test needs no rights beyond its own files.
        localedef.start("localedef", {"-i", "ru_RU", "-f", "KOI8-R", locales.filePath(locale)});
        QVERIFY(localedef.waitForFinished(60000) && localedef.exitCode() == 0);
        // Tells the C library where to look for the locale just made; without it the checker could
        // not load it by name.
        variables << "LOCPATH=" + locales.path();
    }
    writeCheckStore(storeDir.path());
    QVERIFY(installChecker(storeDir.path()));
    const QString name = QString::fromUtf8("Кот café");
    QVERIFY(QDir().mkpath(storeDir.filePath(name + ".GRP")));

    const QString orvadex = storeDir.filePath(QStringLiteral("orvadex"));
    const CheckRun r = runChecker(orvadex, {"--check"}, cwd.path(), variables);
    QVERIFY(r.finished);
    // Read from the raw output, because CheckRun's lines have been decoded as UTF-8 and would have
    // lost the KOI8-R bytes. The other two groups have no findings, so this group's is the first
    // line.
    QCOMPARE(r.out.split('\n').value(0), line);
    const CheckRun tsv = runChecker(orvadex, {"--check", "--format=tsv"}, cwd.path(), variables);
    QCOMPARE(tsv.out.split('\n').value(1).split('\t').value(0), name.toUtf8());
}

// Runs on a QCoreApplication, so the test program needs no display any more than the check does.
QTEST_GUILESS_MAIN(TestCheck)
#include "test_check.moc"

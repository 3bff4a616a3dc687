// The last known menu in the user's cache: its updates, its file read back as written, every
// damaged or foreign file refused whole, and its writes stopped at each of their calls or killed
// at any moment, which leave the old menu or the new one and, after the next write, no temporary.
#include "launcher/menucache.h"
#include "tests/common/faultfs.h"
#include "tests/common/testfiles.h"
#include "tests/launcher/menucachefixtures.h"
#include "tests/store/stepfs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace files = orva::files;
namespace store = orva::store;
using orva::test::CacheFixtureMenu;
using orvalin::CachedItem;
using orvalin::CachedPage;
using orvalin::LastKnownMenu;
using orvalin::StartupTab;

using MenuTweak = void (*)(LastKnownMenu&);
// Checks the menu cache from its in-memory updates through encoding and decoding to the file on
// disk. Raw and the helpers around it build files byte by byte without the encoder;
// formatAsDocumented holds decoder and encoder to such a file, and roundTrip compares fields
// through dump. Other tests use the shorter same(), which leans on those two. Writes run on the
// real file system or through FaultFs and StepFs, which fail chosen calls or step in before one.
// Tests that write files each have a temporary directory of their own; cacheDirectory alters the
// environment and puts it back.
Q_DECLARE_METATYPE(LastKnownMenu)
Q_DECLARE_METATYPE(MenuTweak)

namespace {

// The closing '/' belongs to the store's identity: "/mnt/orva" counts as another store, with a
// cache file of its own.
const std::string kStore = "/mnt/orva/";
files::FileSystem& posix() {
    return files::PosixFileSystem();
}

std::chrono::sys_seconds at(std::int64_t s) {
    return std::chrono::sys_seconds{std::chrono::seconds{s}};
}

store::Str255 str(std::string_view text) {
    store::Str255 s;
    s.assign(text);
    return s;
}

QString hex(std::string_view bytes) {
    return QString::fromLatin1(
        QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toHex());
}

QString digest(const void* data, std::size_t size) {
    return QString::fromLatin1(
        QCryptographicHash::hash(
            QByteArrayView(static_cast<const char*>(data), static_cast<qsizetype>(size)),
            QCryptographicHash::Sha1)
            .toHex());
}

// Everything a menu holds, written out field by field (not through its encoding).
QStringList dump(const LastKnownMenu& m) {
    QStringList out;
    out << "store " + hex(m.storePath)
        << "at " + QString::number(m.readAt.time_since_epoch().count())
        << "title " + hex(m.title.text());
    for (const orvalin::CachedTab& tab : m.tabs) {
        out << "tab " + hex(tab.name) + " " + hex(tab.description.text());
        // A tab whose page was not read adds only its own line, while a page with no buttons still
        // adds its " page at" line, so the two never look alike in a dump.
        if (!tab.page) continue;
        out << " page at " + QString::number(tab.page->readAt.time_since_epoch().count());
        for (const CachedItem& item : tab.page->items)
            out << "  record " + digest(&item.record, sizeof item.record) + " glyph " +
                       (item.glyph ? QString::number(item.glyph->size()) + " " +
                                         digest(item.glyph->data(), item.glyph->size())
                                   : QStringLiteral("unread"));
    }
    return out;
}

// Two menus alike: the encoding is canonical (formatAsDocumented and roundTrip hold it so).
bool same(const LastKnownMenu& a, const LastKnownMenu& b) {
    const files::FsResult<std::string> x = orvalin::EncodeMenuCache(a);
    const files::FsResult<std::string> y = orvalin::EncodeMenuCache(b);
    return x && y && *x == *y;
}

std::optional<LastKnownMenu> decode(const QByteArray& bytes) {
    return orvalin::DecodeMenuCache(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                      static_cast<std::size_t>(bytes.size())));
}

// The format written out by hand, as the header of menucache.h has it.
struct Raw {
    QByteArray b;
    Raw& u8(int v) {
        b.append(static_cast<char>(v));
        return *this;
    }
    Raw& little(quint64 v, int n) {
        // Lowest byte first: little(1000, 4) appends E8 03 00 00, since 1000 is 3 * 256 + 232.
        for (int i = 0; i < n; ++i)
            u8(static_cast<int>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Raw& u32(quint64 v) { return little(v, 4); }
    Raw& u64(quint64 v) { return little(v, 8); }
    Raw& bytes(const QByteArray& x) {
        b.append(x);
        return *this;
    }
    Raw& counted(const QByteArray& x) { return u8(static_cast<int>(x.size())).bytes(x); }
};

// Puts the 24-byte header before a body: 8 bytes of magic, 4 of version, 4 of CRC and 8 of body
// length. The CRC covers the body alone and is right here for any version or claimed length, so a
// row that falsifies one of those is refused for that and not for its checksum.
QByteArray seal(const QByteArray& body, quint32 version = 1, std::optional<quint64> claimed = {}) {
    const auto crc = orvalin::MenuCacheCrc32(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(body.constData()),
                                      static_cast<std::size_t>(body.size())));
    Raw h;
    h.bytes("ORVAMENU")
        .u32(version)
        .u32(crc)
        .u64(claimed.value_or(static_cast<quint64>(body.size())));
    return h.b + body;
}

const QByteArray kRawRecord(1549, 'r');

// Only a flag of 1 is followed by a size and the glyph's bytes. With "BM12" that gives 1549 + 1 +
// 4 + 4 = 1558 bytes; with flag 0 the item ends after 1550.
QByteArray rawItem(const QByteArray& glyph, int glyphFlag = 1) {
    Raw r;
    r.bytes(kRawRecord).u8(glyphFlag);
    if (glyphFlag == 1) r.u32(static_cast<quint64>(glyph.size())).bytes(glyph);
    return r.b;
}

// A negative count writes the true number of items; any other value is written as given, so a row
// can claim more or fewer than follow.
QByteArray rawPage(const QList<QByteArray>& items, int count = -1) {
    Raw r;
    r.u64(1700000100).u8(count < 0 ? static_cast<int>(items.size()) : count);
    for (const QByteArray& item : items)
        r.bytes(item);
    return r.b;
}

// The page mark follows from the page: no bytes give 0, some give 1. Passing pageFlag overrides
// that without changing the bytes after it, which is how the row with a mark of 2 is made.
QByteArray rawTab(const QByteArray& name, const QByteArray& page = {}, int pageFlag = -1) {
    Raw r;
    r.counted(name).counted("Desc " + name).u8(pageFlag >= 0 ? pageFlag : page.isEmpty() ? 0 : 1);
    return r.bytes(page).b;
}

QByteArray rawBody(const QList<QByteArray>& tabs, const QByteArray& storePath = "/mnt/orva/",
                   int count = -1) {
    // The body begins with the store path behind a 4-byte length, the time, the title and the
    // number of tabs; with kStore and "Title" that is 4 + 10 + 8 + 6 + 1 = 29 bytes before the
    // first tab.
    Raw r;
    r.u32(static_cast<quint64>(storePath.size())).bytes(storePath).u64(1700000000).counted("Title");
    r.u8(count < 0 ? static_cast<int>(tabs.size()) : count);
    for (const QByteArray& tab : tabs)
        r.bytes(tab);
    return r.b;
}

// Two tabs, the first one's page read: a button, and one whose glyph could not be read.
QByteArray smallBody() {
    // The glyph that could not be read is on the last button because the format allows it nowhere
    // else on a page.
    return rawBody({rawTab("A.GRP", rawPage({rawItem("BM12"), rawItem({}, 0)})), rawTab("B.GRP")});
}

QList<QByteArray> tabsNamed(int n) {
    QList<QByteArray> tabs;
    for (int i = 0; i < n; ++i)
        tabs << rawTab("T" + QByteArray::number(i));
    return tabs;
}

// Hidden and special entries are listed as well, so a temporary with a leading dot or a FIFO
// cannot escape a check that the cache file stands alone.
QStringList filesIn(const std::string& dir) {
    return QDir(QString::fromStdString(dir))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QString cacheName(const std::string& dir, const std::string& storePath = kStore) {
    return QFileInfo(QString::fromStdString(orvalin::MenuCachePath(dir, storePath))).fileName();
}

QString qs(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Listing /proc/self/fd opens a descriptor itself, and that one is in every count, so only the
// difference between two counts means something.
int openDescriptors() {
    return static_cast<int>(
        QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// A path that cannot be examined gives 0, which matches none of the modes compared, so a missing
// directory fails the check.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// One page whose only button's description tells which tab it was read for.
CachedPage pageFor(const std::string& name) {
    CachedPage page;
    page.readAt = at(1700000500);
    CachedItem item;
    item.record.Description.assign(name);
    item.glyph = "BM";
    page.items.push_back(item);
    return page;
}

// The tabs as "NAME" or, with a page, "NAME:the tab its page was read for".
QString tabsOf(const LastKnownMenu& m) {
    QStringList out;
    for (const orvalin::CachedTab& tab : m.tabs) {
        QString s = QString::fromStdString(tab.name);
        // Reads the first button without looking whether there is one: every page given to this
        // function needs at least one, as those from pageFor have.
        if (tab.page)
            s += ":" +
                 QString::fromStdString(std::string(tab.page->items[0].record.Description.text()));
        out << s;
    }
    return out.join(' ');
}

} // namespace

class TestMenuCache : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startupTabs_data();
    void startupTabs();
    void pageUpdates();
    void formatAsDocumented();
    void roundTrip_data();
    void roundTrip();
    void refused_data();
    void refused();
    void everyPrefixAndFlippedBitRefused();
    void notAFile();
    void writeRefused_data();
    void writeRefused();
    void cacheDirectory_data();
    void cacheDirectory();
    void writeMakesPrivateDirectories();
    void oneFilePerStore();
    void crashPoints_data();
    void crashPoints();
    void secondWriterNeverRenamed();
    void syncedBeforeAndAfterTheRename();
    void killedWriter();
    void fuzzSeedsDecode();
};

void TestMenuCache::startupTabs_data() {
    QTest::addColumn<QString>("before"); // tabs; a '*' marks one whose page was read
    QTest::addColumn<QString>("startup");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the same tabs keep their pages") << "A* B*"
                                                    << "A B"
                                                    << "A:A B:B";
    QTest::newRow("a tab gone takes its page along") << "A* B* C*"
                                                     << "A C"
                                                     << "A:A C:C";
    QTest::newRow("a new tab has no page yet") << "A*"
                                               << "A N"
                                               << "A:A N";
    QTest::newRow("the order is the new start-up's") << "A* B C*"
                                                     << "C B A"
                                                     << "C:C B A:A";
    // Page lookup goes by exact name, so a directory renamed from Tools to TOOLS counts as a new
    // tab and starts without a page.
    QTest::newRow("names are bytes, letter case too") << "Tools*"
                                                      << "TOOLS"
                                                      << "TOOLS";
    QTest::newRow("no tab any more") << "A* B*"
                                     << ""
                                     << "";
}

void TestMenuCache::startupTabs() {
    QFETCH(QString, before);
    QFETCH(QString, startup);
    QFETCH(QString, expected);
    // Drops the '*' marks, which only say which pages the loop further down supplies, and derives
    // each description from the name so that it can be checked for every tab.
    auto tabs = [](const QString& names) {
        std::vector<StartupTab> out;
        for (QString name : names.split(' ', Qt::SkipEmptyParts)) {
            name.remove('*');
            out.push_back({name.toStdString(), str("Desc " + name.toStdString())});
        }
        return out;
    };
    LastKnownMenu menu;
    menu.storePath = kStore;
    menu.TakeStartup(at(100), str("Old title"), tabs(before));
    for (const QString& name : before.split(' ', Qt::SkipEmptyParts))
        if (name.endsWith('*')) {
            const std::string n = name.chopped(1).toStdString();
            QVERIFY(menu.TakePage(n, pageFor(n)));
        }

    // Made while menu still holds the old tabs, since FromStartup borrows its pages from there.
    // After the TakeStartup below, menu already has the new tabs, and the comparison would say
    // nothing about choosing among old ones.
    const LastKnownMenu made =
        LastKnownMenu::FromStartup(kStore, at(200), str("New title"), tabs(startup), &menu);
    menu.TakeStartup(at(200), str("New title"), tabs(startup));
    for (const LastKnownMenu* m : {&made, static_cast<const LastKnownMenu*>(&menu)}) {
        QCOMPARE(tabsOf(*m), expected);
        QCOMPARE(qs(m->title.text()), "New title");
        QCOMPARE(m->readAt, at(200));
        QCOMPARE(qs(m->storePath), qs(kStore));
        for (const orvalin::CachedTab& tab : m->tabs)
            QCOMPARE(qs(tab.description.text()), qs("Desc " + tab.name));
    }
    // Another store's menu lends no page.
    const LastKnownMenu other =
        LastKnownMenu::FromStartup("/mnt/other/", at(200), str("New title"), tabs(startup), &made);
    QCOMPARE(tabsOf(other), startup);
}

void TestMenuCache::pageUpdates() {
    LastKnownMenu menu;
    menu.storePath = kStore;
    menu.TakeStartup(at(100), str("Title"),
                     {{"A.GRP", str("A")}, {"B.GRP", str("B")}, {"C.GRP", str("C")}});
    QVERIFY(menu.TakePage("A.GRP", pageFor("first")));
    QVERIFY(menu.TakePage("B.GRP", pageFor("B")));

    // A page read later replaces that tab's page, and only that one.
    CachedPage later = pageFor("second");
    later.readAt = at(900);
    QVERIFY(menu.TakePage("A.GRP", later));
    QCOMPARE(tabsOf(menu), "A.GRP:second B.GRP:B C.GRP");
    QCOMPARE(menu.FindPage("A.GRP")->readAt, at(900));

    // A page of a group that is no tab changes nothing.
    const QStringList was = dump(menu);
    QVERIFY(!menu.TakePage("D.GRP", pageFor("D")));
    QCOMPARE(dump(menu), was);

    QVERIFY(menu.FindPage("B.GRP") != nullptr);
    // A null result covers both a tab whose page was never read and a name that is no tab; the
    // last check shows that letter case has to match.
    QVERIFY(menu.FindPage("C.GRP") == nullptr); // never read
    QVERIFY(menu.FindPage("D.GRP") == nullptr);
    QVERIFY(menu.FindPage("b.grp") == nullptr);
}

// Reads a file put together by hand and writes it again. The first half pins the decoder to the
// format, the second the encoder, so an error made alike in both, which a round trip would pass,
// is caught here.
void TestMenuCache::formatAsDocumented() {
    const QByteArray file = seal(smallBody());
    const std::optional<LastKnownMenu> got = decode(file);
    QVERIFY(got);
    QCOMPARE(qs(got->storePath), qs(kStore));
    QCOMPARE(got->readAt, at(1700000000));
    QCOMPARE(qs(got->title.text()), "Title");
    QCOMPARE(got->tabs.size(), std::size_t{2});
    QCOMPARE(qs(got->tabs[0].name), "A.GRP");
    QCOMPARE(qs(got->tabs[1].name), "B.GRP");
    QCOMPARE(qs(got->tabs[1].description.text()), "Desc B.GRP");
    QVERIFY(!got->tabs[1].page);
    const CachedPage* page = got->FindPage("A.GRP");
    QVERIFY(page);
    QCOMPARE(page->readAt, at(1700000100));
    QCOMPARE(page->items.size(), std::size_t{2});
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&page->items[0].record), 1549), kRawRecord);
    QCOMPARE(page->items[0].glyph, std::optional<std::string>("BM12"));
    QCOMPARE(page->items[1].glyph, std::nullopt);
    // And the writer's bytes are exactly these.
    const files::FsResult<std::string> again = orvalin::EncodeMenuCache(*got);
    QVERIFY(again);
    QCOMPARE(QByteArray::fromStdString(*again), file);
}

void TestMenuCache::roundTrip_data() {
    QTest::addColumn<LastKnownMenu>("menu");
    LastKnownMenu bare;
    bare.storePath = kStore;
    bare.readAt = at(1700000000);
    QTest::newRow("no tab, an empty title") << bare;
    QTest::newRow("tabs, no page read") << CacheFixtureMenu(kStore, 3, 0, 0, 0);
    QTest::newRow("ten tabs of ten buttons") << CacheFixtureMenu(kStore, 10, 10, 10, 3000);
    LastKnownMenu cut = CacheFixtureMenu(kStore, 2, 2, 3, 100);
    cut.tabs[1].page->items.back().glyph.reset();
    QTest::newRow("a page cut at a glyph that could not be read") << cut;
    LastKnownMenu empty = CacheFixtureMenu(kStore, 2, 2, 1, 0);
    empty.tabs[0].page->items.clear();
    QTest::newRow("an empty page, an empty glyph file") << empty;

    LastKnownMenu odd = CacheFixtureMenu("/mnt/my share/Menü", 2, 1, 2, 10);
    std::string all;
    // Counting from 1 to 255 gives 255 bytes, the most one length byte can announce, and leaves
    // out only NUL.
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    odd.title.assign(all);
    odd.tabs[0].name = "Büro \x01 tools.GRP";
    odd.tabs[1].description.assign(std::string(255, '\xff'));
    // One day before 1970 is -86400 seconds, so the eight bytes of the time must be read back as a
    // signed number.
    odd.readAt = at(-86400);
    std::memset(static_cast<void*>(&odd.tabs[0].page->items[0].record), 0xA5,
                sizeof(store::ItemRecord));
    QTest::newRow("every byte in texts and records, a time before 1970") << odd;
}

void TestMenuCache::roundTrip() {
    QFETCH(LastKnownMenu, menu);
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString() + "/Orvalin";
    QVERIFY(orvalin::WriteMenuCache(posix(), dir, menu).ok());
    const std::optional<LastKnownMenu> got = orvalin::ReadMenuCache(posix(), dir, menu.storePath);
    QVERIFY(got);
    // The fields are compared through dump and not same(): a field the encoder dropped would be
    // missing from both encodings and go unnoticed.
    QCOMPARE(dump(*got), dump(menu));
    QCOMPARE(filesIn(dir), QStringList{cacheName(dir, menu.storePath)});
}

void TestMenuCache::refused_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("decodes"); // a whole file, only of another store
    const QByteArray body = smallBody();
    const QByteArray valid = seal(body);
    // decodes is true only for files that are whole in themselves but name another store; decode
    // accepts them and ReadMenuCache must still refuse.
    auto row = [](const char* name, const QByteArray& file, bool decodes = false) {
        QTest::newRow(name) << file << decodes;
    };
    row("an empty file", {});
    row("the header alone", valid.left(24));
    row("a header of an empty body", seal({}));
    row("another magic", QByteArray(valid).replace(0, 4, "ORVX"));
    row("version 2", seal(body, 2));
    row("version 0", seal(body, 0));
    QByteArray flipped = valid;
    // Forty bytes from the end lies inside the second button's record: the last tab takes 18 bytes
    // and the glyph mark before it 1. An 'r' (0x72) becomes 'b' (0x62), which breaks no rule of
    // the layout, so only the CRC tells.
    flipped[flipped.size() - 40] = static_cast<char>(flipped[flipped.size() - 40] ^ 0x10);
    row("a flipped byte", flipped);
    row("another store's menu", seal(rawBody({rawTab("A.GRP")}, "/mnt/other/")), true);
    row("the store's path without its '/'", seal(rawBody({rawTab("A.GRP")}, "/mnt/orva")), true);
    row("a byte past the length the header says", valid + "x");
    // Here header, length and CRC fit the longer body, so the extra byte shows only once the last
    // tab is read and something is left over. In the row above, the file is longer than its header
    // says.
    row("a byte past the records", seal(body + "x"));
    row("a length claiming more than the file",
        seal(body, 1, static_cast<quint64>(body.size()) + 1));
    row("a length claiming less than the file",
        seal(body, 1, static_cast<quint64>(body.size()) - 1));
    row("a length over the limit", seal(body, 1, orvalin::kMaxMenuCacheBytes));
    // Adding the 24 header bytes to 2^64 - 1 wraps round to 23, so a reader that compared sums
    // could take this claim for a small one.
    row("a length of 2^64 - 1", seal(body, 1, ~quint64{0}));
    // The checksum is right in this row and the next two, so each false length has to be caught
    // where it is read: a path of 4294967295 bytes, a glyph of 1000 where 4 remain, a title of 200
    // where 1 does.
    row("a store path claiming more than the file",
        seal(Raw().u32(0xFFFFFFFF).bytes("/mnt/orva/").u64(1).counted("T").u8(0).b));
    row("a glyph claiming more than the file",
        seal(rawBody({rawTab(
            "A.GRP", rawPage({Raw().bytes(kRawRecord).u8(1).u32(1000).bytes("BM12").b}))})));
    row("a title claiming more than the file",
        seal(Raw().u32(10).bytes("/mnt/orva/").u64(1).u8(200).bytes("T").b));
    row("no store path", seal(rawBody({rawTab("A.GRP")}, "")));
    row("eleven tabs", seal(rawBody(tabsNamed(11))));
    row("more tabs counted than there are", seal(rawBody(tabsNamed(2), "/mnt/orva/", 3)));
    row("fewer tabs counted than there are", seal(rawBody(tabsNamed(2), "/mnt/orva/", 1)));
    QList<QByteArray> eleven;
    for (int i = 0; i < 11; ++i)
        eleven << rawItem("BM");
    row("eleven buttons", seal(rawBody({rawTab("A.GRP", rawPage(eleven))})));
    row("more buttons counted than there are",
        seal(rawBody({rawTab("A.GRP", rawPage({rawItem("BM")}, 2))})));
    row("a page mark of 2", seal(rawBody({rawTab("A.GRP", rawPage({rawItem("BM")}), 2)})));
    row("a glyph mark of 2", seal(rawBody({rawTab("A.GRP", rawPage({rawItem("BM", 2)}))})));
    row("a button after one whose glyph could not be read",
        seal(rawBody({rawTab("A.GRP", rawPage({rawItem({}, 0), rawItem("BM")}))})));
    row("two tabs of one name", seal(rawBody({rawTab("A.GRP"), rawTab("A.GRP")})));
    // A tab's name is one directory entry: '.', '..' or a '/' would lead to the store itself or
    // out of it once joined to its path.
    row("a tab named ..", seal(rawBody({rawTab("..")})));
    row("a tab named .", seal(rawBody({rawTab(".")})));
    row("a tab name with a '/'", seal(rawBody({rawTab("../A.GRP")})));
    // The size 3 is given because the literal would otherwise end at its NUL and become the valid
    // name "A".
    row("a tab name with a NUL", seal(rawBody({rawTab(QByteArray("A\0B", 3))})));
    row("a tab without a name", seal(rawBody({rawTab({})})));
}

void TestMenuCache::refused() {
    QFETCH(QByteArray, file);
    QFETCH(bool, decodes);
    QCOMPARE(decode(file).has_value(), decodes);
    QTemporaryDir tmp;
    const std::string path = orvalin::MenuCachePath(tmp.path().toStdString(), kStore);
    QVERIFY(orva::test::writeFile(path, file));
    QVERIFY(!orvalin::ReadMenuCache(posix(), tmp.path().toStdString(), kStore));
}

void TestMenuCache::everyPrefixAndFlippedBitRefused() {
    // A file of the writer's, with every kind of part.
    LastKnownMenu menu = CacheFixtureMenu(kStore, 3, 2, 2, 20);
    menu.tabs[1].page->items.back().glyph.reset();
    const files::FsResult<std::string> encoded = orvalin::EncodeMenuCache(menu);
    QVERIFY(encoded);
    const QByteArray file = QByteArray::fromStdString(*encoded);
    QVERIFY(decode(file));

    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    const std::string path = orvalin::MenuCachePath(dir, kStore);
    QVERIFY(orva::test::writeFile(path, file));
    // Lengths go down because truncate shortens the one file step by step; going up, it would fill
    // the gap with zeros and not give back the real bytes.
    for (qsizetype n = file.size() - 1; n >= 0; --n) {
        QVERIFY2(!decode(file.left(n)), QByteArray::number(n));
        QVERIFY(::truncate(path.c_str(), n) == 0);
        QVERIFY2(!orvalin::ReadMenuCache(posix(), dir, kStore), QByteArray::number(n));
    }
    // A flip in the body no longer fits the CRC. One in the 24 header bytes spoils the magic, the
    // version, the stored CRC or the length, so every bit of the file is covered.
    for (qsizetype i = 0; i < file.size(); ++i)
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray bad = file;
            bad[i] = static_cast<char>(bad[i] ^ (1 << bit));
            QVERIFY2(!decode(bad), QByteArray::number(i) + " bit " + QByteArray::number(bit));
        }
}

void TestMenuCache::notAFile() {
    // What stands at the cache's name is no file: nothing is read, nothing waits for a writer.
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    const std::string path = orvalin::MenuCachePath(dir, kStore);
    // Opening a FIFO to read normally blocks until someone opens it to write, so a reader that did
    // not guard against it would hang here instead of failing.
    QVERIFY(::mkfifo(path.c_str(), 0600) == 0);
    QVERIFY(!orvalin::ReadMenuCache(posix(), dir, kStore));
    QVERIFY(::unlink(path.c_str()) == 0);
    QVERIFY(QDir().mkdir(QString::fromStdString(path)));
    QVERIFY(!orvalin::ReadMenuCache(posix(), dir, kStore));
    // A write cannot take its place, and leaves nothing of its own.
    QVERIFY(!orvalin::WriteMenuCache(posix(), dir, CacheFixtureMenu(kStore, 1, 1, 1, 4)).ok());
    QCOMPARE(filesIn(dir), QStringList{cacheName(dir)});
}

void TestMenuCache::writeRefused_data() {
    QTest::addColumn<MenuTweak>("tweak");
    QTest::addColumn<int>("err");
    QTest::newRow("eleven tabs") << MenuTweak(+[](LastKnownMenu& m) {
        m.tabs.resize(11);
        for (std::size_t i = 0; i < m.tabs.size(); ++i)
            m.tabs[i].name = std::string("T").append(std::to_string(i));
    }) << EINVAL;
    QTest::newRow("eleven buttons") << MenuTweak(+[](LastKnownMenu& m) {
        m.tabs[0].page->items.resize(11, m.tabs[0].page->items[0]);
    }) << EINVAL;
    QTest::newRow("a name with a '/'")
        << MenuTweak(+[](LastKnownMenu& m) { m.tabs[0].name = "A/B"; }) << EINVAL;
    QTest::newRow("a name of 256 bytes")
        << MenuTweak(+[](LastKnownMenu& m) { m.tabs[0].name = std::string(256, 'n'); }) << EINVAL;
    QTest::newRow("two tabs of one name")
        << MenuTweak(+[](LastKnownMenu& m) { m.tabs[1].name = m.tabs[0].name; }) << EINVAL;
    QTest::newRow("a button after one whose glyph could not be read")
        << MenuTweak(+[](LastKnownMenu& m) { m.tabs[0].page->items[0].glyph.reset(); }) << EINVAL;
    // The glyph alone is already as long as the limit, so header and records take the file over
    // it. The error is EFBIG, not the EINVAL of a menu that breaks a rule.
    QTest::newRow("over the size limit") << MenuTweak(+[](LastKnownMenu& m) {
        m.tabs[0].page->items[0].glyph = std::string(orvalin::kMaxMenuCacheBytes, 'g');
    }) << EFBIG;
}

void TestMenuCache::writeRefused() {
    QFETCH(MenuTweak, tweak);
    QFETCH(int, err);
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    const LastKnownMenu old = CacheFixtureMenu(kStore, 2, 1, 1, 10, 'o');
    QVERIFY(orvalin::WriteMenuCache(posix(), dir, old).ok());
    LastKnownMenu menu = CacheFixtureMenu(kStore, 3, 2, 2, 10, 'n');
    tweak(menu);
    const files::FsStatus st = orvalin::WriteMenuCache(posix(), dir, menu);
    QCOMPARE(st.err(), err);
    // The error names the cache file, not the temporary, and the old menu must still be there: a
    // refused menu may not cost the user the last good one.
    QCOMPARE(qs(st.error().path), qs(orvalin::MenuCachePath(dir, kStore)));
    const std::optional<LastKnownMenu> got = orvalin::ReadMenuCache(posix(), dir, kStore);
    QVERIFY(got && same(*got, old));
    QCOMPARE(filesIn(dir), QStringList{cacheName(dir)});
}

void TestMenuCache::cacheDirectory_data() {
    QTest::addColumn<QByteArray>("xdg"); // null: not set
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QString>("expected"); // empty: none
    QTest::newRow("XDG_CACHE_HOME")
        << QByteArray("/var/cache/u") << QByteArray("/home/u") << "/var/cache/u/Orvalin";
    // A null QByteArray unsets the variable and QByteArray("") sets it to nothing. Unset, empty
    // and relative values of XDG_CACHE_HOME all fall back to .cache under HOME; a relative HOME
    // gives no directory at all.
    QTest::newRow("no XDG_CACHE_HOME")
        << QByteArray() << QByteArray("/home/u") << "/home/u/.cache/Orvalin";
    QTest::newRow("an empty XDG_CACHE_HOME")
        << QByteArray("") << QByteArray("/home/u") << "/home/u/.cache/Orvalin";
    QTest::newRow("a relative XDG_CACHE_HOME")
        << QByteArray("cache") << QByteArray("/home/u") << "/home/u/.cache/Orvalin";
    QTest::newRow("a relative HOME") << QByteArray() << QByteArray("home/u") << QString();
    QTest::newRow("neither") << QByteArray() << QByteArray() << QString();
}

void TestMenuCache::cacheDirectory() {
    QFETCH(QByteArray, xdg);
    QFETCH(QByteArray, home);
    QFETCH(QString, expected);
    const QByteArray oldXdg = qgetenv("XDG_CACHE_HOME"), oldHome = qgetenv("HOME");
    const bool hadXdg = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    auto set = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("XDG_CACHE_HOME", xdg);
    set("HOME", home);
    const std::optional<std::string> dir = orvalin::MenuCacheDirectory();
    set("XDG_CACHE_HOME", hadXdg ? oldXdg : QByteArray());
    set("HOME", oldHome);
    // Compared only after the environment is back: a failing QCOMPARE returns at once and would
    // leave the changed HOME to the tests after this one.
    QCOMPARE(dir ? QString::fromStdString(*dir) : QString(), expected);
}

void TestMenuCache::writeMakesPrivateDirectories() {
    QTemporaryDir tmp;
    const std::string cache = tmp.path().toStdString() + "/cache";
    const std::string dir = cache + "/Orvalin";
    const LastKnownMenu menu = CacheFixtureMenu(kStore, 1, 1, 1, 4);
    QVERIFY(orvalin::WriteMenuCache(posix(), dir, menu).ok());
    // Neither directory existed before the write. Both are made with 0700 and the file with 0600,
    // so that no other ordinary user can read the menu.
    QCOMPARE(modeOf(cache), mode_t{0700});
    QCOMPARE(modeOf(dir), mode_t{0700});
    QCOMPARE(modeOf(orvalin::MenuCachePath(dir, kStore)), mode_t{0600});
    // No more than the cache directory and its parent are made.
    const std::string deeper = tmp.path().toStdString() + "/a/b/Orvalin";
    // Here three levels are missing, one more than a write makes, so it fails with ENOENT and must
    // not leave a half-made path behind.
    QCOMPARE(orvalin::WriteMenuCache(posix(), deeper, menu).err(), ENOENT);
    QVERIFY(!QFileInfo::exists(tmp.path() + "/a"));
}

void TestMenuCache::oneFilePerStore() {
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    const LastKnownMenu a = CacheFixtureMenu("/mnt/orva/", 2, 1, 1, 4, 'a');
    const LastKnownMenu b = CacheFixtureMenu("/mnt/orva", 3, 1, 1, 4, 'b');
    QVERIFY(orvalin::WriteMenuCache(posix(), dir, a).ok());
    QVERIFY(orvalin::WriteMenuCache(posix(), dir, b).ok());
    QCOMPARE(filesIn(dir).size(), 2);
    const std::optional<LastKnownMenu> gotA = orvalin::ReadMenuCache(posix(), dir, "/mnt/orva/");
    const std::optional<LastKnownMenu> gotB = orvalin::ReadMenuCache(posix(), dir, "/mnt/orva");
    QVERIFY(gotA && same(*gotA, a));
    QVERIFY(gotB && same(*gotB, b));
    QVERIFY(!orvalin::ReadMenuCache(posix(), dir, "/mnt/ORVA/"));
}

void TestMenuCache::crashPoints_data() {
    QTest::addColumn<bool>("dies"); // from the call on, every call fails (a killed writer)
    QTest::addColumn<int>(
        "before"); // 0: no cache directory yet, 1: an old cache, 2: and a leftover
    for (const bool dies : {false, true})
        for (const int before : {0, 1, 2}) {
            const char* how = dies ? "the writer dies at a call" : "one call fails";
            const char* what = before == 0   ? "no directory yet"
                               : before == 1 ? "an old cache"
                                             : "an old cache and a leftover";
            QTest::addRow("%s, %s", how, what) << dies << before;
        }
}

void TestMenuCache::crashPoints() {
    QFETCH(bool, dies);
    QFETCH(int, before);
    const LastKnownMenu oldMenu = CacheFixtureMenu(kStore, 2, 2, 2, 50, 'o');
    const LastKnownMenu newMenu = CacheFixtureMenu(kStore, 3, 1, 3, 80, 'n');
    const QByteArray leftover = "a torn temporary";
    // Each round starts in a fresh directory and fails the write one call later than the round
    // before. The first round whose write succeeds ends the loop after its checks; the bound of
    // 100 only stops a write that never succeeds.
    for (int n = 1;; ++n) {
        QVERIFY2(n < 100, "the write never went through");
        const QByteArray at = "call " + QByteArray::number(n);
        QTemporaryDir tmp;
        const std::string dir = tmp.path().toStdString() + "/Orvalin";
        const std::string temp = orvalin::MenuCacheTempPath(dir, kStore);
        if (before >= 1) QVERIFY(orvalin::WriteMenuCache(posix(), dir, oldMenu).ok());
        if (before >= 2) QVERIFY(orva::test::writeFile(temp, leftover));

        const int fds = openDescriptors();
        files::FsStatus st;
        // After StepFs's FailFrom every later call fails too, clean-up included, as if the process
        // were gone. FaultFs fails call n alone with EIO, so the writer goes on and can tidy up.
        if (dies) {
            orva::test::StepFs fs(posix());
            fs.FailFrom(n);
            st = orvalin::WriteMenuCache(fs, dir, newMenu);
        } else {
            orva::test::FaultFs fs;
            fs.FailCall(n, EIO);
            st = orvalin::WriteMenuCache(fs, dir, newMenu);
        }
        QVERIFY2(openDescriptors() == fds, at);
        const std::optional<LastKnownMenu> got = orvalin::ReadMenuCache(posix(), dir, kStore);
        // A failed write may still have put the new menu in place, when the call that failed came
        // after the rename, so old and new are both right; a mix, or nothing where an old menu
        // stood, is not.
        if (st.ok())
            QVERIFY2(got && same(*got, newMenu), at);
        else if (before == 0)
            QVERIFY2(!got || same(*got, newMenu), at);
        else
            QVERIFY2(got && (same(*got, oldMenu) || same(*got, newMenu)), at);
        // A failure that let the writer go on removed its temporary (a leftover it could not
        // remove is the one that was there).
        if (!dies && !st.ok())
            QVERIFY2(!QFileInfo::exists(QString::fromStdString(temp)) ||
                         orva::test::readFile(QString::fromStdString(temp)) == leftover,
                     at);

        // The next write leaves the new menu and nothing else.
        QVERIFY2(orvalin::WriteMenuCache(posix(), dir, newMenu).ok(), at);
        QVERIFY2(filesIn(dir) == QStringList{cacheName(dir)}, at);
        const std::optional<LastKnownMenu> next = orvalin::ReadMenuCache(posix(), dir, kStore);
        QVERIFY2(next && same(*next, newMenu), at);
        if (st.ok()) break;
    }
}

void TestMenuCache::secondWriterNeverRenamed() {
    // Another launcher of the user, writing the same store's menu at the same moment, takes the
    // temporary for a leftover and starts its own there: this write must not rename that one.
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    const std::string temp = orvalin::MenuCacheTempPath(dir, kStore);
    const LastKnownMenu oldMenu = CacheFixtureMenu(kStore, 2, 1, 1, 10, 'o');
    QVERIFY(orvalin::WriteMenuCache(posix(), dir, oldMenu).ok());
    orva::test::StepFs fs(posix());
    bool done = false;
    fs.before = [&](int, files::FsOp op, const std::string&) {
        // Acts before the first write only, when the temporary is already open. Unlinking it
        // leaves this writer with a file that has no name, while the name now belongs to the other
        // launcher's bytes.
        if (op != files::FsOp::Write || done) return;
        done = true;
        QVERIFY(::unlink(temp.c_str()) == 0);
        QVERIFY(orva::test::writeFile(temp, "the other's first bytes"));
    };
    QVERIFY(!orvalin::WriteMenuCache(fs, dir, CacheFixtureMenu(kStore, 3, 1, 1, 10, 'n')).ok());
    // Makes sure the write failed after the swap and not for some earlier reason.
    QVERIFY(done);
    const std::optional<LastKnownMenu> got = orvalin::ReadMenuCache(posix(), dir, kStore);
    QVERIFY(got && same(*got, oldMenu));
    QCOMPARE(orva::test::readFile(QString::fromStdString(temp)),
             QByteArray("the other's first bytes"));
}

void TestMenuCache::syncedBeforeAndAfterTheRename() {
    // Only a synced file may take the old one's place (else a power cut can leave the new name
    // on torn bytes), and the rename itself is made durable.
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    const std::string temp = orvalin::MenuCacheTempPath(dir, kStore);
    orva::test::FaultFs fs;
    QVERIFY(orvalin::WriteMenuCache(fs, dir, CacheFixtureMenu(kStore, 2, 1, 1, 10)).ok());
    const QStringList log = [&fs] {
        QStringList out;
        for (const std::string& call : fs.Log())
            out << QString::fromStdString(call);
        return out;
    }();
    const QString t = QString::fromStdString(temp);
    const qsizetype renamed =
        log.indexOf("rename " + QString::fromStdString(orvalin::MenuCachePath(dir, kStore)));
    const qsizetype lastWrite = log.lastIndexOf("write " + t);
    QVERIFY2(renamed > lastWrite && lastWrite >= 0, qPrintable(log.join('\n')));
    // Searches backwards from the rename, so this finds the last fsync of the temporary before it
    // and requires that no write came in between: write, fsync, rename. The next check looks
    // forward from the rename for an fsync of the directory.
    QVERIFY2(log.lastIndexOf("fsync " + t, renamed) > lastWrite, qPrintable(log.join('\n')));
    QVERIFY2(log.indexOf("fsync " + QString::fromStdString(dir), renamed) > renamed,
             qPrintable(log.join('\n')));
}

void TestMenuCache::killedWriter() {
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString() + "/Orvalin";
    // Some megabytes each, so that kills land inside the writes.
    const LastKnownMenu a = CacheFixtureMenu(kStore, 10, 10, 10, 40000, 'a');
    const LastKnownMenu b = CacheFixtureMenu(kStore, 10, 10, 10, 40000, 'b');
    QVERIFY(orvalin::WriteMenuCache(posix(), dir, a).ok());
    QRandomGenerator rng(20240611);
    int sawB = 0, leftovers = 0;
    for (int round = 0; round < 30; ++round) {
        const pid_t pid = ::fork();
        QVERIFY(pid >= 0);
        // The child alternates the two menus and never leaves this loop, so it cannot run into the
        // rest of the test; only a signal ends it.
        if (pid == 0) {
            // The test process has no other thread: the child may allocate.
            for (;;) {
                (void)orvalin::WriteMenuCache(posix(), dir, b);
                (void)orvalin::WriteMenuCache(posix(), dir, a);
            }
        }
        ::usleep(static_cast<useconds_t>(rng.bounded(40000)));
        // The child must be reaped before the cache is read, or a last write might still be under
        // way. WIFSIGNALED then shows that a signal ended it and not an exit.
        QVERIFY(::kill(pid, SIGKILL) == 0);
        int status = 0;
        QVERIFY(::waitpid(pid, &status, 0) == pid);
        QVERIFY(WIFSIGNALED(status));
        const std::optional<LastKnownMenu> got = orvalin::ReadMenuCache(posix(), dir, kStore);
        QVERIFY2(got && (same(*got, a) || same(*got, b)), QByteArray::number(round));
        sawB += same(*got, b) ? 1 : 0;
        leftovers +=
            QFileInfo::exists(QString::fromStdString(orvalin::MenuCacheTempPath(dir, kStore))) ? 1
                                                                                               : 0;
    }
    // The counts depend on timing, so they are reported and not checked. They hint at whether the
    // kills struck during writes: no temporary left in 30 rounds would suggest that few or none
    // did.
    qInfo("after 30 kills: the second menu found %d times, a temporary left %d times", sawB,
          leftovers);
    QVERIFY(orvalin::WriteMenuCache(posix(), dir, a).ok());
    QCOMPARE(filesIn(dir), QStringList{cacheName(dir)});
}

void TestMenuCache::fuzzSeedsDecode() {
    // The fuzzer's seeds (written by make_menucache_seeds) are files of this format.
    const QDir corpus(qEnvironmentVariable("ORVA_SOURCE_DIR") + "/fuzz/menucache/corpus");
    const QStringList seeds = corpus.entryList(QDir::Files);
    // Without ORVA_SOURCE_DIR in the environment the path points nowhere useful and the list is
    // empty; this check fails then, where the loop would pass having tested nothing.
    QVERIFY(!seeds.isEmpty());
    for (const QString& name : seeds) {
        const QByteArray bytes = orva::test::readFile(corpus.filePath(name));
        const std::optional<LastKnownMenu> menu = decode(bytes);
        QVERIFY2(menu, qPrintable(name));
        const files::FsResult<std::string> again = orvalin::EncodeMenuCache(*menu);
        // Encoding again must give the same bytes, which holds the seeds to the canonical form and
        // not just to a readable one.
        QVERIFY2(again && QByteArray::fromStdString(*again) == bytes, qPrintable(name));
    }
}

// Runs without an application object: these tests need none, and killedWriter relies on the
// process having a single thread when it forks.
QTEST_APPLESS_MAIN(TestMenuCache)
#include "test_menucache.moc"

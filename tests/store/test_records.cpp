// Byte layouts of the record files, the day numbers of item dates, the readers of outside
// bytes and the paths and IDs of the store.
#include "store/menu.h"
#include "store/paths.h"
#include "store/records.h"

#include <QDate>
#include <QTest>
#include <cmath>
#include <cstring>
#include <vector>

using namespace orva::store;
namespace store = orva::store;

namespace {

// Copies exactly n bytes, zeros included, so a comparison does not stop at the first NUL and the
// result no longer depends on p.
QByteArray bytesOf(const void* p, std::size_t n) {
    return QByteArray(static_cast<const char*>(p), static_cast<qsizetype>(n));
}

// The span borrows the array's bytes and copies nothing. A temporary such as whole.left(300)
// therefore works only inside the one full expression that also parses it; a span kept longer
// would dangle.
std::span<const std::uint8_t> spanOf(const QByteArray& b) {
    return {reinterpret_cast<const std::uint8_t*>(b.constData()),
            static_cast<std::size_t>(b.size())};
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the test of the same name, which then runs once per row. The tests share no fields, so each
// builds its own records and can run alone.
class TestRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void notepadRecordByteForByte();
    void dayNumbers_data();
    void dayNumbers();
    void todayIsTheLocalDate();
    void textLengths_data();
    void textLengths();
    void assignLeavesTheBytesBehind();
    void parseStr255_data();
    void parseStr255();
    void shortItemRecordReadsAsZeros();
    void itemRecordStringsClampedToTheBytesHeld();
    void storePaths();
    void safeIds_data();
    void safeIds();
};

// Pins the layout by absolute offset: an 8-byte date, strings of one length byte plus 255
// characters, two 2-byte gaps and a last single byte. The sum is 8 + 6 * 256 + 2 * 2 + 1 = 1549,
// so padding or a reordered field shows up here.
void TestRecords::notepadRecordByteForByte() {
    ItemRecord rec;
    rec.DateStamp = DayNumber(1995, 1, 1);
    rec.Description.assign("Notepad");
    rec.CommandLine.assign("NOTEPAD.EXE");
    rec.Reserved3 = 0x20;
    auto b = reinterpret_cast<const unsigned char*>(&rec);
    // 728294 as a little-endian IEEE double: the high word is 0x412639CC and the low word is zero,
    // hence four zero bytes first. The comparison holds only where doubles are stored in that byte
    // order.
    const unsigned char date[8] = {0x00, 0x00, 0x00, 0x00, 0xCC, 0x39, 0x26, 0x41};
    QCOMPARE(sizeof rec, std::size_t(1549));
    QCOMPARE(std::memcmp(b, date, 8), 0);
    QCOMPARE(int(b[8]), 0);
    QCOMPARE(int(b[264]), 0);
    QCOMPARE(int(b[265]), 0);
    // The description's length byte: 8 for the date, 256 for the string before it and 2 for the
    // index give 266. Its text starts one byte later, and the next string starts at 266 + 256 =
    // 522.
    QCOMPARE(int(b[266]), 7);
    QCOMPARE(bytesOf(b + 267, 7), QByteArray("Notepad"));
    QCOMPARE(int(b[522]), 11);
    QCOMPARE(bytesOf(b + 523, 11), QByteArray("NOTEPAD.EXE"));
    QCOMPARE(int(b[778]), 0);
    QCOMPARE(int(b[1034]), 0);
    QCOMPARE(int(b[1035]), 0);
    QCOMPARE(int(b[1036]), 0);
    QCOMPARE(int(b[1292]), 0);
    QCOMPARE(int(b[1548]), 0x20);

    // The same bytes read back give the same fields.
    ItemRecord back = ParseItemRecord({b, sizeof rec});
    QCOMPARE(back.DateStamp, 728294.0);
    QCOMPARE(back.Description.text(), std::string_view("Notepad"));
    QCOMPARE(back.CommandLine.text(), std::string_view("NOTEPAD.EXE"));
    QCOMPARE(int(back.Reserved3), 0x20);
}

// The rows sit on both sides of the leap-year rules. From 30 December 1899 to 1 March 1900 is 2 +
// 31 + 28 = 61 days, so 693594 becomes 693655; a leap day in 1900 would give 693656.
void TestRecords::dayNumbers_data() {
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("expected");
    QTest::newRow("30 Dec 1899") << 1899 << 12 << 30 << 693594;
    QTest::newRow("1 Jan 1995") << 1995 << 1 << 1 << 728294;
    QTest::newRow("29 Feb 1996") << 1996 << 2 << 29 << 728718;
    QTest::newRow("1 Mar 1996 follows the leap day") << 1996 << 3 << 1 << 728719;
    QTest::newRow("1 Mar 1900 has no leap day before it") << 1900 << 3 << 1 << 693655;
    QTest::newRow("1 Mar 2000 has one") << 2000 << 3 << 1 << 730180;
    QTest::newRow("1 Jan 0001") << 1 << 1 << 1 << 1;
}

void TestRecords::dayNumbers() {
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(int, expected);
    QCOMPARE(DayNumber(year, month, day), expected);
}

// The date is read before and after the call, because midnight may pass in between; the result may
// match either day.
void TestRecords::todayIsTheLocalDate() {
    QDate before = QDate::currentDate();
    double today = DateStampToday();
    QDate after = QDate::currentDate();
    // The stamp is a double but must be a whole day number, with no time of day as a fraction.
    QCOMPARE(today, std::floor(today));
    // Day 1 is 1 January of year 1; QDate counts Julian days.
    const qint64 offset = QDate(1, 1, 1).toJulianDay() - 1;
    // Subtracting the offset turns a Julian day into this numbering: 1 January 1995 is Julian day
    // 2449719, the offset is 1721425, and the difference is 728294, as in the dayNumbers table.
    QVERIFY(today == double(before.toJulianDay() - offset) ||
            today == double(after.toJulianDay() - offset));
}

void TestRecords::textLengths_data() {
    QTest::addColumn<int>("typed");
    QTest::addColumn<int>("stored");
    QTest::newRow("empty") << 0 << 0;
    QTest::newRow("255 fill the string") << 255 << 255;
    QTest::newRow("300 keep their first 255") << 300 << 255;
}

// The letters cycle, so a shifted or wrongly cut text differs from the expected prefix.
void TestRecords::textLengths() {
    QFETCH(int, typed);
    QFETCH(int, stored);
    std::string text;
    for (int i = 0; i < typed; ++i)
        text += char('A' + i % 26);
    ItemRecord rec;
    rec.Description.assign(text);
    auto b = reinterpret_cast<const unsigned char*>(&rec);
    QCOMPARE(int(b[266]), stored);
    QCOMPARE(bytesOf(b + 267, std::size_t(stored)),
             QByteArray::fromStdString(text.substr(0, std::size_t(stored))));
    // With 300 characters typed, an unbounded copy from byte 267 would put the 256th, a 'V', at
    // 522, the command line's length byte.
    QCOMPARE(int(b[522]), 0); // the next field is untouched
}

void TestRecords::assignLeavesTheBytesBehind() {
    Str255 s;
    s.assign("LONGER TEXT");
    s.assign("AB");
    QCOMPARE(s.text(), std::string_view("AB"));
    // Index 2 is the 'N' of "LONGER", just past the two characters now in use. Code must go by the
    // length, and two strings with equal text can differ in their raw bytes.
    QCOMPARE(s.chars[2], 'N'); // unused bytes mean nothing and are left
}

void TestRecords::parseStr255_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("no bytes at all") << QByteArray() << QByteArray();
    QTest::newRow("length byte only") << QByteArray("\x05", 1) << QByteArray();
    // The literal is split after the escape because a hex escape takes in every hex digit that
    // follows: unsplit, the letters abc would become part of it.
    QTest::newRow("claims 10, holds 3") << QByteArray("\x0A"
                                                      "abc")
                                        << QByteArray("abc");
    QTest::newRow("claims 255, holds 255")
        << (QByteArray(1, char(255)) + QByteArray(255, 'x')) << QByteArray(255, 'x');
    QTest::newRow("claims 2, holds more") << QByteArray("\x02"
                                                        "abcdef")
                                          << QByteArray("ab");
    QTest::newRow("longer input ignored past 256")
        << (QByteArray(1, char(255)) + QByteArray(255, 'y') + QByteArray(100, 'z'))
        << QByteArray(255, 'y');
    // The size is passed explicitly, since without it QByteArray would stop at the leading NUL and
    // the row would test an empty input instead.
    QTest::newRow("zero length") << QByteArray("\x00"
                                               "junk",
                                               5)
                                 << QByteArray();
}

void TestRecords::parseStr255() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    Str255 s = ParseStr255(spanOf(bytes));
    QCOMPARE(bytesOf(s.text().data(), s.text().size()), text);
}

// A cut at 300 falls inside the description field (266 to 521), but its 7 characters end at byte
// 273, so the text survives whole. Fields that start after the cut must come back as zeros, not as
// leftovers.
void TestRecords::shortItemRecordReadsAsZeros() {
    ItemRecord full;
    full.DateStamp = 728294;
    full.IconIndex = 3;
    full.Description.assign("Notepad");
    full.RunMinimized = 1;
    full.Reserved3 = 0x20;
    QByteArray whole = bytesOf(&full, sizeof full);

    // 300 bytes: the date, IconFile, IconIndex and part of the description.
    ItemRecord rec = ParseItemRecord(spanOf(whole.left(300)));
    QCOMPARE(rec.DateStamp, 728294.0);
    QCOMPARE(int(rec.IconIndex), 3);
    QCOMPARE(rec.Description.text(), std::string_view("Notepad"));
    QCOMPARE(int(rec.RunMinimized), 0);
    QCOMPARE(int(rec.Reserved3), 0);
    QCOMPARE(rec.CommandLine.length, std::uint8_t(0));

    ItemRecord none = ParseItemRecord({});
    QCOMPARE(none.DateStamp, 0.0);
    // Compares the whole object, so the unused characters behind each zero length must be zero
    // too.
    QCOMPARE(bytesOf(&none, sizeof none), QByteArray(1549, '\0'));
}

void TestRecords::itemRecordStringsClampedToTheBytesHeld() {
    // Every length byte says 255; the file ends 10 characters into the command line.
    QByteArray bytes(1549, 'q');
    // The offsets of the six strings' length bytes. The 'q' filler elsewhere is nonzero, so a
    // length read from a wrong place would not pass for zero.
    for (int off : {8, 266, 522, 778, 1036, 1292})
        bytes[off] = char(255);
    // Leaves 533 bytes. The first two strings end at 264 and 522 and keep their 255; the command
    // line's text starts at 523, so 533 - 523 = 10 characters remain; later length bytes lie past
    // the end and read as 0.
    bytes.truncate(522 + 1 + 10);
    ItemRecord rec = ParseItemRecord(spanOf(bytes));
    QCOMPARE(int(rec.IconFile.length), 255);
    QCOMPARE(int(rec.Description.length), 255);
    QCOMPARE(int(rec.CommandLine.length), 10);
    QCOMPARE(int(rec.WorkingDir.length), 0);
    QCOMPARE(int(rec.Reserved2.length), 0);

    // The same clamp for a record already filled in place.
    ItemRecord inPlace;
    std::memcpy(&inPlace, bytes.constData(), std::size_t(bytes.size()));
    // The second argument is the number of bytes really filled in, not the size of the record;
    // until this call the command line's length still claims 255.
    ClampItemRecord(inPlace, std::size_t(bytes.size()));
    QCOMPARE(int(inPlace.CommandLine.length), 10);
}

void TestRecords::storePaths() {
    using namespace orva::store;
    // The root carries its trailing slash, while group and item directories carry none. Each level
    // builds on the full path of the one above: ItemDir takes the directory made by GroupDir, not
    // the bare group ID.
    const std::string root = "/srv/menu/";
    std::string group = GroupDir(root, "abc");
    std::string item = ItemDir(group, "Ed");
    QCOMPARE(TitleFile(root), std::string("/srv/menu/ORVALIN.CFG"));
    QCOMPARE(PreviewBitmap(root), std::string("/srv/menu/ORVADEX.BMP"));
    QCOMPARE(GroupPattern(root), std::string("/srv/menu/*.GRP"));
    QCOMPARE(group, std::string("/srv/menu/abc.GRP"));
    QCOMPARE(GroupFile(group), std::string("/srv/menu/abc.GRP/ORVALIN.GRP"));
    QCOMPARE(ItemPattern(group), std::string("/srv/menu/abc.GRP/*.ITM"));
    QCOMPARE(item, std::string("/srv/menu/abc.GRP/Ed.ITM"));
    QCOMPARE(ItemFile(item), std::string("/srv/menu/abc.GRP/Ed.ITM/ORVALIN.ITM"));
    QCOMPARE(ItemGlyph(item), std::string("/srv/menu/abc.GRP/Ed.ITM/ORVALIN.BMP"));

    // Never cut at 255 characters: a cut path would name another file.
    std::string deep = "/" + std::string(300, 'd') + "/";
    QCOMPARE(ItemFile(ItemDir(GroupDir(deep, "G"), "I")), deep + "G.GRP/I.ITM/ORVALIN.ITM");

    std::string here = StoreRoot(orva::files::PosixFileSystem());
    QVERIFY(here.starts_with('/'));
    // The trailing slash matters because the path builders above append names straight to the
    // root.
    QVERIFY(here.ends_with('/'));
    QCOMPARE(QString::fromStdString(here), QCoreApplication::applicationDirPath() + '/');
}

void TestRecords::safeIds_data() {
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << QByteArray("TOOLS") << true;
    QTest::newRow("lower case and digits") << QByteArray("abc123") << true;
    QTest::newRow("blank inside") << QByteArray("MY APPS") << true;
    QTest::newRow("leading dot, a hidden name") << QByteArray(".x") << false;
    // Listed again, an ID ends at the first dot of its directory's name: "v1.2" would be "v1".
    QTest::newRow("dot inside") << QByteArray("v1.2") << false;
    QTest::newRow("trailing dot") << QByteArray("ABC.") << false;
    // Bytes above 0x7F are allowed as such: this is a UTF-8 letter of two bytes.
    QTest::newRow("accented") << QByteArray("caf\xC3\xA9") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("dot") << QByteArray(".") << false;
    QTest::newRow("dot dot") << QByteArray("..") << false;
    QTest::newRow("slash") << QByteArray("a/b") << false;
    QTest::newRow("backslash") << QByteArray("a\\b") << false;
    QTest::newRow("tab") << QByteArray("a\tb") << false;
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << false;
    QTest::newRow("DEL") << QByteArray("a\x7F") << false;
    // U+0085 in UTF-8. The byte 0x85 can also be the second half of an ordinary letter, so
    // refusing it takes a look at the pair, not at single bytes.
    QTest::newRow("C1 control") << QByteArray("a\xC2\x85") << false;
}

void TestRecords::safeIds() {
    QFETCH(QByteArray, id);
    QFETCH(bool, safe);
    // toStdString keeps the array's full size, so the row with a NUL arrives with all three bytes
    // rather than as a harmless "a".
    QCOMPARE(store::IsSafeId(id.toStdString()), safe);
}

// The guiless main creates a QCoreApplication, which applicationDirPath in storePaths needs, and
// requires no display.
QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"

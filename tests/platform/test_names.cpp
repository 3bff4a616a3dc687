// The one rule for store names: which letters fold, which names are one name, their order,
// and the file layer's look-ups and listings under it.
#include "platform/base/text1252.h"
#include "platform/files/directory.h"

// After directory.h: with names.h first, moc stops at the concepts that <compare> brings in.
#include "platform/base/names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <set>
#include <utility>

using namespace orva::base;
using namespace orva::files;
namespace files = orva::files;

namespace {

// Pins down one rule for comparing names and checks that the sort order, case conversion, mask
// matching and disk look-ups all follow it. Names whose characters all lie in Windows-1252 are one
// name when they differ only in letter case; a single character outside that set makes the whole
// name compare byte for byte. Tables hold names as QString, and this helper turns them into the
// UTF-8 bytes that the tested functions take. The expected case partners are built independently
// from byte values, so the full pair check does not lean on the code under test.
std::string utf8(const QString& s) {
    return s.toStdString();
}

// Turns an ordering into -1, 0 or 1, so that a table column can hold it and the reversed
// comparison can be checked by negation.
int sign(std::strong_ordering o) {
    return std::is_lt(o) ? -1 : std::is_gt(o) ? 1 : 0;
}

// The Windows-1252 letters and their partner in the other case, as bytes.
std::set<std::pair<int, int>> foldingPairs() {
    std::set<std::pair<int, int>> pairs;
    // Stores both directions, so a look-up of (x, y) needs no thought about which byte is the
    // capital.
    const auto add = [&](int upper, int lower) {
        pairs.insert({upper, lower});
        pairs.insert({lower, upper});
    };
    for (int c = 'A'; c <= 'Z'; ++c)
        add(c, c + 0x20);
    // Capitals sit 0x20 below their small letters, as 0xC9 É and 0xE9 é. Byte 0xD7 is the
    // multiplication sign, and without the exception it would pair with the division sign 0xF7.
    // The loop stops before 0xDF, the sharp s, which has no partner.
    for (int c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7) add(c, c + 0x20);
    // These four pairs break the 0x20 distance: the first three are 0x10 apart and the last 0x60,
    // so they are listed by hand.
    add(0x8A, 0x9A); // Š š
    add(0x8C, 0x9C); // Œ œ
    add(0x8E, 0x9E); // Ž ž
    add(0x9F, 0xFF); // Ÿ ÿ
    return pairs;
}

} // namespace

class TestNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rule_data();
    void rule();
    void everyWindows1252Pair();
    void cases_data();
    void cases();
    void sortedList();
    void masks_data();
    void masks();
    void lookUpOnDisk_data();
    void lookUpOnDisk();
};

// One row per kind of name: whether a and b are one name, and how a orders against b.
void TestNames::rule_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::addColumn<int>("order");
    QTest::newRow("ASCII, same as written") << "TOOLS"
                                            << "TOOLS" << true << 0;
    // One name can still have a nonzero order: when the folded forms are equal, the bytes as
    // written decide, and O (0x4F) comes before o (0x6F).
    QTest::newRow("ASCII, only case differs: capitals first") << "TOOLS"
                                                              << "Tools" << true << -1;
    QTest::newRow("ASCII, other letters") << "ABC"
                                          << "abd" << false << -1;
    // The underscore (0x5F) lies between A (0x41) and a (0x61), so this row fails if names are
    // ordered by their capitals.
    QTest::newRow("ASCII, by lower case: underscore before letters") << "_X"
                                                                     << "A" << false << -1;
    QTest::newRow("ASCII, digits before letters") << "9"
                                                  << "a" << false << -1;
    QTest::newRow("ASCII, longer after its prefix") << "AB"
                                                    << "a" << false << 1;
    QTest::newRow("Latin-1, only case differs") << "CAFÉ"
                                                << "Café" << true << -1;
    QTest::newRow("Latin-1, first and last letters") << "ÀÞ"
                                                     << "àþ" << true << -1;
    QTest::newRow("Latin-1, O with stroke") << "ØRE"
                                            << "øre" << true << -1;
    // Ä folds to ä, U+00E4, which is above z, U+007A; there is no dictionary order that puts it
    // next to a.
    QTest::newRow("Latin-1 after ASCII letters") << "Ärger"
                                                 << "zebra" << false << 1;
    QTest::newRow("only accents differ") << "Cafe"
                                         << "Café" << false << -1;
    QTest::newRow("only accents differ, other case") << "CAFE"
                                                     << "café" << false << -1;
    QTest::newRow("S with caron") << "ŠAL"
                                  << "šal" << true << -1;
    QTest::newRow("OE ligature") << "ŒUVRE"
                                 << "œuvre" << true << -1;
    QTest::newRow("Z with caron") << "ŽÁBA"
                                  << "žába" << true << -1;
    // The folded forms are equal, so the written bytes decide: Ÿ is C5 B8 and ÿ is C3 BF in UTF-8.
    // This is the pair where the capital comes second.
    QTest::newRow("Y with diaeresis: U+0178 after U+00FF as written") << "ŸSER"
                                                                      << "ÿser" << true << 1;
    QTest::newRow("multiplication sign does not fold") << "A×B"
                                                       << "a÷b" << false << -1;
    QTest::newRow("division sign is no letter: letters around it fold") << "A÷B"
                                                                        << "a÷b" << true << -1;
    // The names part at the fifth character, where s (U+0073) is below ß (U+00DF); ß is not
    // expanded to ss.
    QTest::newRow("sharp s has no capital here") << "STRASSE"
                                                 << "straße" << false << -1;
    QTest::newRow("micro sign is not Greek mu") << "µ"
                                                << "Μ" << false << -1;
    QTest::newRow("outside Windows-1252: byte for byte") << "ΩMEGA"
                                                         << "Ωmega" << false << -1;
    // Ō (U+014C) is outside Windows-1252, so even the plain letters after it stop folding, and T
    // against t makes two names.
    QTest::newRow("outside Windows-1252, ASCII letters too") << "ŌTSU"
                                                             << "Ōtsu" << false << -1;
    QTest::newRow("outside Windows-1252, same bytes") << "日本"
                                                      << "日本" << true << 0;
    // A mixed pair is ordered by code point with the inside name folded: Ō is U+014C and Ö becomes
    // ö, U+00F6, so a comes later.
    QTest::newRow("outside against inside, by characters: after ö") << "Ōtsu"
                                                                    << "ÖL" << false << 1;
    // Here Š folds to š, U+0161, which is above U+014C, so a comes first.
    QTest::newRow("outside against inside, by characters: before š") << "Ōtsu"
                                                                     << "ŠAL" << false << -1;
    QTest::newRow("outside against ASCII") << "Ωmega"
                                           << "ZULU" << false << 1;
}

void TestNames::rule() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QFETCH(int, order);
    QCOMPARE(SameStoreName(utf8(a), utf8(b)), same);
    // Sameness must not depend on the order of the arguments.
    QCOMPARE(SameStoreName(utf8(b), utf8(a)), same);
    QCOMPARE(sign(CompareStoreNames(utf8(a), utf8(b))), order);
    // Swapping the names must flip the sign; a comparison that fails this would not be a usable
    // sort order.
    QCOMPARE(sign(CompareStoreNames(utf8(b), utf8(a))), -order);
    // The sort predicate has to agree with the three-way comparison, tie-break included: TOOLS
    // goes before Tools although they are one name.
    QCOMPARE(StoreNameBefore(utf8(a), utf8(b)), order < 0);
}

// Every pair of Windows-1252 characters: one name exactly when equal or partners in case.
void TestNames::everyWindows1252Pair() {
    const auto pairs = foldingPairs();
    // Byte 0 is left out; the remaining 255 values on each side give 65025 pairs.
    for (int x = 1; x < 256; ++x) {
        const std::string nx = AnsiToUtf8(std::string(1, char(x)));
        for (int y = 1; y < 256; ++y) {
            const std::string ny = AnsiToUtf8(std::string(1, char(y)));
            const bool want = x == y || pairs.count({x, y}) != 0;
            // The prefixes N and n differ in case, so even two equal characters pass only if the
            // name as a whole is folded. A character wrongly taken as outside Windows-1252 would
            // therefore fail against itself. QFAIL leaves the function, so just the first bad pair
            // is reported, in hexadecimal.
            if (SameStoreName("N" + nx, "n" + ny) != want)
                QFAIL(qPrintable(QStringLiteral("bytes %1 and %2").arg(x, 2, 16).arg(y, 2, 16)));
        }
    }
}

void TestNames::cases_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::newRow("ASCII") << "Notepad.EXE"
                           << "notepad.exe"
                           << "NOTEPAD.EXE";
    QTest::newRow("Latin-1 letters") << "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞ"
                                     << "àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþ"
                                     << "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞ";
    // Capitals and small letters are mixed, so both conversions have something to change and
    // something to leave.
    QTest::newRow("the four pairs beyond Latin-1") << "ŠœŽÿ"
                                                   << "šœžÿ"
                                                   << "ŠŒŽŸ";
    // Having no case partner is not a failure: the name comes back unchanged, in contrast to the
    // rows below that give no result.
    QTest::newRow("no partners: signs, sharp s, micro, ordinals") << "×÷ßµªº€"
                                                                  << "×÷ßµªº€"
                                                                  << "×÷ßµªº€";
    // A null QString in the lower and upper columns means that no value is expected, not an empty
    // name.
    QTest::newRow("outside Windows-1252: nothing") << "Ωmega" << QString() << QString();
    // A QString cannot carry the broken bytes, so a null name tells the test to supply them
    // itself.
    QTest::newRow("not UTF-8: nothing") << QString() << QString() << QString();
}

void TestNames::cases() {
    QFETCH(QString, name);
    QFETCH(QString, lower);
    QFETCH(QString, upper);
    // The byte 0xFF never occurs in UTF-8, which makes this string invalid whatever precedes it.
    const std::string bytes = name.isNull() ? std::string("A\xFF") : utf8(name);
    const auto l = StoreNameInCase(bytes, LetterCase::Lower);
    const auto u = StoreNameInCase(bytes, LetterCase::Upper);
    // Tests for null, not empty, because null is how the table marks a missing result.
    QCOMPARE(l.has_value(), !lower.isNull());
    QCOMPARE(u.has_value(), !upper.isNull());
    if (l) QCOMPARE(QString::fromStdString(*l), lower);
    if (u) QCOMPARE(QString::fromStdString(*u), upper);
}

void TestNames::sortedList() {
    std::vector<std::string> names = {"zebra", "Ωmega", "Café", "CAFÉ", "cafe", "ŠAL",
                                      "Ōtsu",  "öl",    "B",    "a",    "_x",   "ÿ"};
    // Café stands before CAFÉ in the input and must end up after it. std::sort does not keep the
    // order of equal elements, so this result needs the byte tie-break.
    std::sort(names.begin(), names.end(), StoreNameBefore);
    // A lower-case z is below every character beyond ASCII; names equal but for case follow
    // their bytes as written.
    const std::vector<std::string> expected = {"_x",    "a",  "B", "cafe", "CAFÉ", "Café",
                                               "zebra", "öl", "ÿ", "Ōtsu", "ŠAL",  "Ωmega"};
    QCOMPARE(names, expected);
}

void TestNames::masks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<bool>("matches");
    QTest::newRow("Latin-1 letters in another case") << "café.grp"
                                                     << "CAFÉ.GRP" << true;
    QTest::newRow("only accents differ") << "CAFE.GRP"
                                         << "CAFÉ.GRP" << false;
    QTest::newRow("pair beyond Latin-1 in the extension") << "A.ŠX"
                                                          << "*.šx" << true;
    // É takes two bytes in UTF-8, so a matcher that counted bytes would fail here.
    QTest::newRow("question mark stands for one character") << "É.GRP"
                                                            << "?.GRP" << true;
    QTest::newRow("question mark, character beyond Windows-1252") << "日.GRP"
                                                                  << "?.GRP" << true;
    // The mask has one question mark for two characters; 日 uses it up and 本 is left over.
    QTest::newRow("question mark is one character, not two") << "日本.GRP"
                                                             << "?.GRP" << false;
    QTest::newRow("outside Windows-1252, as written") << "日本.GRP"
                                                      << "*.GRP" << true;
    // The fixed part of the mask is bound by the name rule too: 日 and 本 switch folding off, so
    // .grp no longer equals .GRP.
    QTest::newRow("outside Windows-1252, other case: byte for byte") << "日本.grp"
                                                                     << "*.GRP" << false;
    // The star in the mask covers "*B" of the name; only the mask's star is a wildcard.
    QTest::newRow("a star in the name is a character") << "A*B.GRP"
                                                       << "A*.GRP" << true;
}

void TestNames::masks() {
    QFETCH(QString, name);
    QFETCH(QString, mask);
    QFETCH(bool, matches);
    QCOMPARE(files::MatchesMask(utf8(name), utf8(mask)), matches);
}

// The file layer finds an entry on disk by the same rule: a name asked for in another case
// resolves to the entry, one that differs in accents or lies outside Windows-1252 does not.
void TestNames::lookUpOnDisk_data() {
    QTest::addColumn<QString>("onDisk");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("found");
    QTest::newRow("Latin-1, other case") << "Café.GRP"
                                         << "CAFÉ.GRP" << true;
    QTest::newRow("Latin-1, only accents differ") << "Café.GRP"
                                                  << "CAFE.GRP" << false;
    // Letter and extension both differ in case, and the name as stored on disk is what must come
    // back.
    QTest::newRow("Y with diaeresis") << "ÿ.GRP"
                                      << "Ÿ.grp" << true;
    QTest::newRow("OE ligature") << "Œuvre.ITM"
                                 << "œUVRE.itm" << true;
    QTest::newRow("multiplication against division sign") << "A×B"
                                                          << "a÷b" << false;
    QTest::newRow("outside Windows-1252, other case") << "Ωmega.GRP"
                                                      << "ΩMEGA.GRP" << false;
    // Only the ASCII extension differs, yet the Ω earlier in the name makes the whole comparison
    // exact.
    QTest::newRow("outside Windows-1252, ASCII in other case") << "Ωmega.GRP"
                                                               << "Ωmega.grp" << false;
}

void TestNames::lookUpOnDisk() {
    QFETCH(QString, onDisk);
    QFETCH(QString, asked);
    QFETCH(bool, found);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The entry is a directory whatever its extension; the look-ups here go by name alone.
    QVERIFY(QDir(tmp.path()).mkdir(onDisk));
    const std::string root = utf8(tmp.path()) + "/";
    files::FileSystem& fs = files::PosixFileSystem();
    const files::FsResult<std::string> resolved = files::ResolvePath(fs, root + utf8(asked));
    // A name that matches no entry is not an error for ResolvePath, so this must hold in the rows
    // with found false too.
    QVERIFY(resolved.ok());
    // On a match the last part takes the spelling on disk; otherwise the path comes back as it was
    // asked for.
    QCOMPARE(QString::fromStdString(*resolved),
             tmp.path() + QLatin1Char('/') + (found ? onDisk : asked));
    // A name looked for in a listed directory finds the same entry.
    files::FsResult<files::Directory> dir = files::Directory::Open(fs, root);
    // Has to come before dir is dereferenced below; QVERIFY leaves the function when the listing
    // could not be opened.
    QVERIFY(dir.ok());
    const files::FsResult<std::string> name = files::FindName(*dir, utf8(asked));
    QVERIFY(name.ok());
    // Unlike ResolvePath, FindName answers a miss with an empty string, still as a success.
    // QString treats null and empty as equal, so the comparison holds.
    QCOMPARE(QString::fromStdString(*name), found ? onDisk : QString());
}

// Supplies a main without a GUI application, so the tests run without a display. The .moc include
// after it is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestNames)
#include "test_names.moc"

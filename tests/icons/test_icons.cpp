// The icon reader: which icon of which file gives which picture, and which files give none.
// Windows programs come from windres (built with the tests), from our own NE and PE writer,
// and from Debian's nsis-common; Debian's icoutils serve as an independent second reader.
#include "platform/icons/qt/icons.h"
#include "tests/common/iconfixtures.h"
#include "tests/common/testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace orva::icons;
using fixtures::Image;

namespace {

// The macro comes from the build and must expand to a string literal, as QStringLiteral accepts
// nothing else.
const QString kFixtures = QStringLiteral(ORVA_ICON_FIXTURES);
const QString kNsis = QStringLiteral("/usr/share/nsis");

// A file that can't be opened gives an empty array, the same as an empty file; callers that care
// check for existence first.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A view without ownership: the array must outlive the span and must not be changed while the span
// is in use.
std::span<const std::uint8_t> AsBytes(const QByteArray& a) {
    return {reinterpret_cast<const std::uint8_t*>(a.constData()), std::size_t(a.size())};
}

// What ExtractIcon gives for an image it chose: the picture at 32 x 32, premultiplied.
QImage AsIcon(const QImage& picture) {
    // The tests compare pixels, so the order here matters: scale smoothly first, convert to
    // premultiplied last. A picture that is already 32x32 is not resampled and keeps its exact
    // values.
    QImage image = picture;
    if (image.size() != QSize(32, 32))
        image = image.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Both numbers count from 0 in the order of WindresGroups(), and neither is checked against the
// range.
QImage Group(int n, int image) {
    return fixtures::Expected(fixtures::WindresGroups()[std::size_t(n)].images[std::size_t(image)]);
}

// Drops the group names, as the NE and PE writers take only the images. The order stays that of
// WindresGroups(), so number n means the same group in each program.
std::vector<std::vector<Image>> GroupImages() {
    std::vector<std::vector<Image>> groups;
    for (const auto& g : fixtures::WindresGroups())
        groups.push_back(g.images);
    return groups;
}

} // namespace

// The slots run in the order declared and share the files in dir_. initTestCase() writes the three
// programs, and extract_data() writes mask24.ico, which sameAsIcoutils_data() names again. If
// sameAsIcoutils runs alone, that file is absent and its row skips.
class TestIcons : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void extract_data();
    void extract();
    void everyPrefixOfAFileIsSafe_data();
    void everyPrefixOfAFileIsSafe();
    void sameAsIcoutils_data();
    void sameAsIcoutils();

private:
    QString Write(const QString& name, const QByteArray& bytes);
    QTemporaryDir dir_;
};

// Returns the path so that a row can write its file and name it in one expression. As it returns a
// value, QVERIFY can't be used here, and a failed write ends the run through qFatal.
QString TestIcons::Write(const QString& name, const QByteArray& bytes) {
    QString path = dir_.filePath(name);
    if (!orva::test::writeFile(path, bytes)) qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

void TestIcons::initTestCase() {
    QVERIFY(dir_.isValid());
    const auto groups = GroupImages();
    Write(QStringLiteral("ne.exe"), fixtures::NeProgram(groups));
    Write(QStringLiteral("small32.dll"), fixtures::PeProgram(groups, false));
    Write(QStringLiteral("small64.dll"), fixtures::PeProgram(groups, true));
}

void TestIcons::extract_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("number");
    QTest::addColumn<QImage>("expected"); // null: nothing

    // A null image stands for "no icon" in the expected column; extract() tests for it with
    // isNull().
    const QImage nothing;
    // The five groups in the order the programs store them, each with the image that wins.
    const QImage groupPicture[5] = {Group(0, 0), Group(1, 0), Group(2, 2), Group(3, 1),
                                    Group(4, 1)};
    // Runs parallel to groupPicture: entry n describes the picture at the same index, so the two
    // must be changed together.
    const char* what[5] = {"named APPLE, 1 bit", "named ZEBRA, 48x48 4 bits scaled, first of a tie",
                           "2, 8 bits over 4 bits", "5, 24 bits with mask (the fourth group)",
                           "9, PNG"};
    // The same five groups in five containers have to give the same pictures. Each program gets
    // seven rows, five for its groups and two for numbers out of range, which makes 35.
    const std::pair<const char*, QString> programs[] = {
        {"windres PE32", kFixtures + QStringLiteral("/icons-i686.exe")},
        {"windres PE32+", kFixtures + QStringLiteral("/icons-x86_64.exe")},
        {"NE program", dir_.filePath(QStringLiteral("ne.exe"))},
        {"small PE32", dir_.filePath(QStringLiteral("small32.dll"))},
        {"small PE32+", dir_.filePath(QStringLiteral("small64.dll"))},
    };
    for (const auto& [kind, path] : programs) {
        for (int n = 0; n < 5; ++n)
            QTest::addRow("%s: number %d is group %s", kind, n, what[n])
                << path << n << groupPicture[n];
        // Numbers start at 0, so with five groups the last valid one is 4.
        QTest::addRow("%s: number 5, beyond the last", kind) << path << 5 << nothing;
        QTest::addRow("%s: number -1", kind) << path << -1 << nothing;
    }

    const Image mask24{32, 32, 24, 30};
    const Image zeroAlpha{32, 32, 32, 31, false, true};
    QTest::newRow("icon file: 24 bits, the AND mask gives transparency")
        << Write(QStringLiteral("mask24.ico"), fixtures::IconFile({mask24})) << 0
        << fixtures::Expected(mask24);
    QTest::newRow("icon file: 32 bits with all alpha 0, the AND mask decides")
        << Write(QStringLiteral("zeroalpha.ico"), fixtures::IconFile({zeroAlpha})) << 0
        << fixtures::Expected(zeroAlpha);
    // The image that should win stands in the middle, so a reader that simply takes the first or
    // the last one fails. Sizes are equal, which leaves the depth to decide.
    const Image depths[3] = {{32, 32, 4, 32}, {32, 32, 32, 33}, {32, 32, 8, 34}};
    QTest::newRow("icon file: of three 32x32 images the one of 32 bits")
        << Write(QStringLiteral("depths.ico"),
                 fixtures::IconFile({depths[0], depths[1], depths[2]}))
        << 0 << fixtures::Expected(depths[1]);
    // The large image is 224 + 224 = 448 away from 32x32, the other 32 + 32 = 64. Were the stored
    // 0 taken literally, the large one would also be 64 away and would win the tie by its 32 bits.
    const Image big{256, 256, 32, 35, true}, mid{64, 64, 8, 36};
    QTest::newRow("icon file: a width of 0 is 256, so 64x64 is nearer")
        << Write(QStringLiteral("big.ico"), fixtures::IconFile({big, mid})) << 0
        << fixtures::Expected(mid);
    const Image one{16, 16, 1, 37};
    QTest::newRow("icon file named .txt: told by content")
        << Write(QStringLiteral("notes.txt"), fixtures::IconFile({one})) << 0
        << fixtures::Expected(one);
    // Uses the file that the first icon-file row above has written. An icon file counts as a
    // single group, so only number 0 exists.
    QTest::newRow("icon file: number 1")
        << dir_.filePath(QStringLiteral("mask24.ico")) << 1 << nothing;

    // Byte 14 is the low byte of the first image's stored size: 6 bytes of file header, then 8
    // bytes into the directory entry. A mask row of 32 pixels takes 4 bytes, so 8 bytes less
    // leaves out two rows.
    QByteArray cutImage = fixtures::IconFile({mask24});
    cutImage[14] = char(cutImage[14] - 8); // the stored size leaves out the mask's last rows
    QTest::newRow("icon file: an image whose AND mask is cut short")
        << Write(QStringLiteral("cutmask.ico"), cutImage) << 0 << nothing;
    // The 32x32 image is the nearest and has lost its end. The complete 16x16 image before it must
    // not be used in its place.
    QTest::newRow("icon file: cut short in its last image")
        << Write(QStringLiteral("cut.ico"), fixtures::IconFile({one, mask24}).chopped(100)) << 0
        << nothing;
    QTest::newRow("cursor file (type 2)")
        << Write(QStringLiteral("arrow.cur"), fixtures::IconFile({one}, 2)) << 0 << nothing;
    QTest::newRow("empty icon file (count 0)")
        << Write(QStringLiteral("empty.ico"), fixtures::IconFile({})) << 0 << nothing;
    QTest::newRow("batch file") << Write(QStringLiteral("START.BAT"),
                                         "@echo off\r\nnotepad readme.txt\r\n")
                                << 0 << nothing;
    QTest::newRow("text file") << Write(QStringLiteral("README.TXT"), "Read me.\r\n") << 0
                               << nothing;
    QTest::newRow("empty file") << Write(QStringLiteral("NOTHING.EXE"), {}) << 0 << nothing;
    // The header offset at 0x3C stays 0 and so points back at the "MZ" itself, which is neither a
    // PE nor an NE signature.
    QByteArray dos(0x60, '\0');
    dos.replace(0, 2, "MZ");
    dos.replace(0x40, 4, "\xB4\x4C\xCD\x21"); // mov ah,4Ch; int 21h
    QTest::newRow("DOS program: MZ, no PE or NE header")
        << Write(QStringLiteral("DOS.EXE"), dos) << 0 << nothing;
    // The offset is little-endian, so the bytes F0 00 00 7F read as 0x7F0000F0, far beyond the 96
    // bytes of the file yet still positive as a signed 32-bit number.
    QByteArray far = dos;
    far[0x3C] = char(0xF0);
    far[0x3F] = char(0x7F);
    QTest::newRow("MZ whose header offset points beyond the file")
        << Write(QStringLiteral("FAR.EXE"), far) << 0 << nothing;
    QTest::newRow("windres PE32 cut in half")
        << Write(QStringLiteral("half.exe"),
                 ReadAll(kFixtures + QStringLiteral("/icons-i686.exe")).left(15000))
        << 0 << nothing;

    // This file and the nsis stubs belong to installed packages; extract() skips the rows whose
    // file is absent.
    QTest::newRow("NE font file without icons (fonts-wine)")
        << QStringLiteral("/usr/share/wine/fonts/vgasys.fon") << 0 << nothing;
    QTest::newRow("nsis PE32 stub: number 1 is beyond its one group")
        << kNsis + QStringLiteral("/Stubs/zlib-x86-ansi") << 1 << nothing;
    QTest::newRow("nsis PE32+ stub: number 1 is beyond its one group")
        << kNsis + QStringLiteral("/Stubs/zlib-amd64-unicode") << 1 << nothing;
    QTest::newRow("a directory") << dir_.path() << 0 << nothing;
    // The name has to contain MISSING, because extract() skips other files that don't exist.
    QTest::newRow("a missing file") << dir_.filePath(QStringLiteral("MISSING.EXE")) << 0 << nothing;
}

void TestIcons::extract() {
    QFETCH(QString, file);
    QFETCH(int, number);
    QFETCH(QImage, expected);
    if (!QFileInfo::exists(file) && !file.contains(QStringLiteral("MISSING")))
        QSKIP("fixture not built or package not installed");
    const auto icon = ExtractIcon(orva::files::PosixFileSystem(), file.toStdString(), number);
    if (expected.isNull()) {
        QVERIFY(!icon);
        return;
    }
    QVERIFY(icon);
    QCOMPARE(icon->size(), QSize(32, 32));
    // Checked apart from the pixels, since the comparison below works on normalized copies and not
    // on the icon itself.
    QVERIFY(icon->format() == QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(fixtures::Normalized(*icon), fixtures::Normalized(AsIcon(expected)));
}

// Each prefix of a file is handed over in a buffer of exactly that size, so under
// AddressSanitizer a read past the end of the file fails the test.
void TestIcons::everyPrefixOfAFileIsSafe_data() {
    QTest::addColumn<QByteArray>("bytes");
    // The images are tiny on purpose: each length of the file is copied and parsed twice, so the
    // work grows with the square of the file size.
    const std::vector<Image> small{{8, 8, 4, 40}, {4, 4, 24, 41}, {4, 4, 32, 42, true}};
    const std::vector<Image> alpha{
        {4, 4, 32, 43}, {4, 4, 32, 44, false, true}, {8, 8, 1, 45}, {4, 4, 8, 46}};
    QTest::newRow("icon file") << fixtures::IconFile(small);
    QTest::newRow("NE program") << fixtures::NeProgram({small, alpha});
    QTest::newRow("PE32") << fixtures::PeProgram({small, alpha}, false);
    // The groups are swapped compared with the PE32 row, so here the other set of images comes
    // first.
    QTest::newRow("PE32+") << fixtures::PeProgram({alpha, small}, true);
}

void TestIcons::everyPrefixOfAFileIsSafe() {
    QFETCH(QByteArray, bytes);
    int whole = 0;
    // Both ends are included: 0 hands over an empty buffer, and bytes.size() the complete file.
    for (qsizetype n = 0; n <= bytes.size(); ++n) {
        // A new vector for each length. Reusing one would keep its larger capacity, and a read
        // past the prefix could then land in allocated memory unnoticed.
        std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + n);
        // The extraction stands before the length test in the condition, so it runs for each
        // prefix; the other way round, only the complete file would be parsed.
        for (int number : {0, 1})
            if (ExtractIconFromBytes(prefix, number) && n == bytes.size()) ++whole;
    }
    // The plain icon file has only number 0 and can reach 1 at most, while the programs hold two
    // groups, so the check asks for at least one.
    QVERIFY(whole >= 1); // the whole file still gives its icon
}

// icoutils' wrestool takes the group out of the program, icotool lists its images and
// writes the chosen one as PNG; our unscaled choice must equal it pixel for pixel.
void TestIcons::sameAsIcoutils_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("number");
    for (const char* arch : {"i686", "x86_64"})
        for (int n = 0; n < 5; ++n)
            QTest::addRow("windres %s number %d", arch, n)
                << kFixtures + QStringLiteral("/icons-%1.exe").arg(QLatin1String(arch)) << n;
    for (int n = 0; n < 5; ++n)
        QTest::addRow("NE program number %d", n) << dir_.filePath(QStringLiteral("ne.exe")) << n;
    QTest::newRow("24 bits with AND mask") << dir_.filePath(QStringLiteral("mask24.ico")) << 0;
    // If nsis is not installed the directory list is empty and simply adds no rows. Sorting by
    // name keeps the row order stable between machines.
    const QDir stubs(kNsis + QStringLiteral("/Stubs"));
    for (const QString& name : stubs.entryList(QDir::Files, QDir::Name))
        QTest::addRow("nsis stub %s", qPrintable(name)) << stubs.filePath(name) << 0;
    const QDir icons(kNsis + QStringLiteral("/Contrib/Graphics/Icons"));
    for (const QString& name : icons.entryList({QStringLiteral("*.ico")}, QDir::Files, QDir::Name))
        QTest::addRow("nsis icon %s", qPrintable(name)) << icons.filePath(name) << 0;
}

namespace {

// Starts the program directly with its argument list, without a shell, so paths need no quoting.
// Standard output is returned only after a normal exit with code 0 within 30 seconds.
QString Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("\x01failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Reads one value from a listing line made of --name=value parts. From "--type=14 --name='APPLE'
// --language=1033", asking for "name" gives APPLE without its quotes. An option that isn't there
// gives an empty string, which toInt() turns into 0.
QString Option(const QString& line, const QString& name) {
    const QString key = QStringLiteral("--") + name + u'=';
    const qsizetype at = line.indexOf(key);
    if (at < 0) return {};
    QString value = line.mid(at + key.size()).section(u' ', 0, 0);
    // The length test keeps a single quote character, which is both start and end, from being
    // stripped as a pair.
    if (value.startsWith(u'\'') && value.endsWith(u'\'') && value.size() >= 2)
        value = value.mid(1, value.size() - 2);
    return value;
}

} // namespace

void TestIcons::sameAsIcoutils() {
    QFETCH(QString, file);
    QFETCH(int, number);
    const QString wrestool = QStandardPaths::findExecutable(QStringLiteral("wrestool"));
    const QString icotool = QStandardPaths::findExecutable(QStringLiteral("icotool"));
    if (wrestool.isEmpty() || icotool.isEmpty()) QSKIP("icoutils not installed");
    if (!QFileInfo::exists(file)) QSKIP("fixture not built or package not installed");
    QTemporaryDir work;
    const QByteArray bytes = ReadAll(file);
    QString ico = file;
    // Only programs need wrestool to take the group out; an icon file goes to icotool as it is.
    if (bytes.startsWith("MZ")) {
        // Type 14 is the group icon resource, the list of images that make up one icon.
        const QString list = Run(wrestool, {QStringLiteral("-l"), QStringLiteral("-t14"), file});
        QVERIFY2(!list.startsWith(u'\x01'), qPrintable(list));
        const QStringList groups = list.split(u'\n', Qt::SkipEmptyParts);
        // The number picks a line of the listing, so this comparison relies on wrestool listing
        // the groups in the order in which the reader counts them.
        QVERIFY(number < groups.size());
        const QString& line = groups[number];
        ico = work.filePath(QStringLiteral("group.ico"));
        // Name and language together select the one resource of the chosen line, even if a name
        // occurs in several languages.
        const QString out =
            Run(wrestool, {QStringLiteral("-x"), QStringLiteral("-t14"),
                           QStringLiteral("--name=") + Option(line, QStringLiteral("name")),
                           QStringLiteral("--language=") + Option(line, QStringLiteral("language")),
                           QStringLiteral("-o"), ico, file});
        QVERIFY2(!out.startsWith(u'\x01'), qPrintable(out));
    }
    // The choice made again from icotool's listing: nearest 32 x 32, then depth nearest 32.
    const QStringList images =
        Run(icotool, {QStringLiteral("-l"), ico}).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(!images.isEmpty() && !images.front().startsWith(u'\x01'));
    QString best;
    int bestSize = 0, bestDepth = 0;
    for (const QString& line : images) {
        const int w = Option(line, QStringLiteral("width")).toInt();
        const int h = Option(line, QStringLiteral("height")).toInt();
        // The distance adds up both sides: 48x48 and 16x16 are each 16 + 16 = 32 away. Depth then
        // decides, so 8 bits (24 away) beats 4 bits (28 away).
        const int size = std::abs(w - 32) + std::abs(h - 32);
        const int depth = std::abs(Option(line, QStringLiteral("bit-depth")).toInt() - 32);
        // The strict comparisons keep the earlier image on a full tie. While best is empty the two
        // best values mean nothing yet, so the first line is taken unconditionally.
        if (best.isEmpty() || size < bestSize || (size == bestSize && depth < bestDepth)) {
            best = Option(line, QStringLiteral("index"));
            bestSize = size;
            bestDepth = depth;
        }
    }
    // All images are written: icotool 0.32 mis-seeks when --index skips a PNG image.
    const QString pngs = work.filePath(QStringLiteral("images"));
    QVERIFY(QDir().mkpath(pngs));
    const QString out = Run(icotool, {QStringLiteral("-x"), QStringLiteral("-o"), pngs, ico});
    QVERIFY2(!out.startsWith(u'\x01'), qPrintable(out));
    // icotool puts the image's index between underscores in the file name, so index 2 matches a
    // name such as group_2_32x32x8.png. The count check catches an input name that makes the
    // pattern match more than one file, and guards front() against an empty list.
    const QStringList written =
        QDir(pngs).entryList({QStringLiteral("*_%1_*.png").arg(best)}, QDir::Files);
    QCOMPARE(written.size(), 1);
    const QString png = QDir(pngs).filePath(written.front());
    const QImage oracle(png);
    QVERIFY(!oracle.isNull());

    // Compares the choice before scaling, so a wrong image shows up as a different size or as
    // different pixels, not blurred by resampling.
    const auto ours = ExtractIconImage(AsBytes(bytes), number);
    QVERIFY(ours);
    QCOMPARE(ours->size(), oracle.size());
    QCOMPARE(fixtures::Normalized(*ours), fixtures::Normalized(oracle));
    // Then the complete path from the file, with the expected icon scaled from icotool's picture
    // instead of our own.
    const auto icon = ExtractIcon(orva::files::PosixFileSystem(), file.toStdString(), number);
    QVERIFY(icon);
    QCOMPARE(fixtures::Normalized(*icon), fixtures::Normalized(AsIcon(oracle)));
}

QTEST_MAIN(TestIcons)
#include "test_icons.moc"

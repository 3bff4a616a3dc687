// A program file's icon read where the parser looks only: the same picture as from the whole
// file, for every kind and every icon, and a program whose bytes after its resources cannot be
// read still gives its icon (they are never read).
#include "platform/icons/qt/icons.h"
#include "tests/common/iconfixtures.h"
#include "tests/common/testfiles.h"
#include "tests/common/testfs.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using orva::test::TestFs;

namespace {

std::vector<std::vector<fixtures::Image>> someGroups() {
    return {{{32, 32, 8, 1}, {16, 16, 4, 2}},
            {{48, 48, 32, 3}, {32, 32, 24, 4}, {32, 32, 32, 5, true}},
            {{32, 32, 1, 6}}};
}

QImage fromBytes(const QByteArray& bytes, int index) {
    const auto image = orva::icons::ExtractIconFromBytes(
        {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())},
        index);
    return image ? *image : QImage();
}

QImage fromFile(const QString& path, int index) {
    const auto image =
        orva::icons::ExtractIcon(orva::files::PosixFileSystem(), path.toStdString(), index);
    return image ? *image : QImage();
}

} // namespace

class TestIconsLazy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sameAsTheWholeFile_data();
    void sameAsTheWholeFile();
    void bytesAfterTheResourcesNeverRead();
};

void TestIconsLazy::sameAsTheWholeFile_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("PE32") << fixtures::PeProgram(someGroups(), false);
    QTest::newRow("PE32+") << fixtures::PeProgram(someGroups(), true);
    QTest::newRow("NE") << fixtures::NeProgram(someGroups());
    // Past the first page: the headers of the sections and resources lie far into the file.
    QByteArray padded = fixtures::PeProgram(someGroups(), false);
    QTest::newRow("PE32 with 1 MB behind it") << padded + QByteArray(1 << 20, 'x');
    QTest::newRow("truncated PE32") << padded.left(padded.size() * 2 / 3);
}

void TestIconsLazy::sameAsTheWholeFile() {
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("PROGRAM.EXE"));
    QVERIFY(orva::test::writeFile(path, bytes));
    for (int index = 0; index < 4; ++index) {
        const QImage whole = fromBytes(bytes, index);
        QCOMPARE(fromFile(path, index), whole);
        if (index < 3 && !QByteArray(QTest::currentDataTag()).startsWith("truncated"))
            QVERIFY(!whole.isNull());
    }
}

void TestIconsLazy::bytesAfterTheResourcesNeverRead() {
    if (const QString why = TestFs::unavailableReason(); !why.isEmpty()) QSKIP(qPrintable(why));
    QByteArray program = fixtures::PeProgram(someGroups(), false);
    program += QByteArray(int((4096 - program.size() % 4096) % 4096), '\0');
    const qint64 end = program.size();
    QTemporaryDir dir;
    QVERIFY(orva::test::writeFile(dir.filePath(QStringLiteral("BIG.EXE")),
                                  program + QByteArray(8 << 20, 'x')));
    TestFs fs(dir.path());
    QVERIFY2(fs.isMounted(), qPrintable(fs.errorString()));
    QVERIFY(fs.addFault(
        {.ops = QStringLiteral("read"), .paths = QStringLiteral("BIG.EXE"), .afterBytes = end}));
    for (int index = 0; index < 3; ++index)
        QCOMPARE(fromFile(fs.path(QStringLiteral("BIG.EXE")), index), fromBytes(program, index));
}

QTEST_MAIN(TestIconsLazy)
#include "test_icons_lazy.moc"

// The menu's item save as one transaction, where the editor cannot reach it: a glyph that
// cannot be made (no bytes) stops the save before the item file, leaves an old item whole and a
// new one without any file, and tells nothing to list.
#include "platform/base/errors.h"
#include "store/menu.h"
#include "store/paths.h"
#include "tests/common/storefixture.h"
#include "tests/common/testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace orva::store;

class TestMenuWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void glyphWithoutBytes_data();
    void glyphWithoutBytes();
};

void TestMenuWriter::glyphWithoutBytes_data() {
    QTest::addColumn<bool>("stored"); // an item of that ID is there before the save
    QTest::newRow("over a stored item") << true;
    QTest::newRow("a new item") << false;
}

void TestMenuWriter::glyphWithoutBytes() {
    QFETCH(bool, stored);
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString() + "/";
    const std::string item = ItemDir(orva::test::makeGroup(root, "G", "G"), "I");
    const QString glyph = QString::fromStdString(ItemGlyph(item));
    const QString file = QString::fromStdString(ItemFile(item));
    if (stored) {
        QVERIFY(QDir().mkpath(QString::fromStdString(item)));
        QVERIFY(orva::test::writeFile(glyph, "BM the old glyph"));
        orva::test::writeItemFile(ItemFile(item), {.description = "old"});
    }
    const QByteArray oldItem = orva::test::readFile(file);
    const ItemRecord record = orva::test::itemRecord({.description = "new"});
    int told = 0;
    QString message;
    try {
        Menu menu(root, orva::files::PosixFileSystem());
        menu.SaveItem("G", "I", record, {}, [&told](bool) { ++told; });
    } catch (const orva::base::FileCreateError& e) {
        message = QString::fromUtf8(e.what());
    }
    QCOMPARE(message, "Cannot create file " + glyph);
    QCOMPARE(told, 0);
    if (stored) {
        QCOMPARE(orva::test::readFile(glyph), QByteArray("BM the old glyph"));
        QCOMPARE(orva::test::readFile(file), oldItem);
    }
    // Nothing else in the item directory, hidden files neither; the directory itself stays.
    const QStringList left = QDir(QString::fromStdString(item))
                                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QStringList expected = stored ? QStringList{"ORVALIN.BMP", "ORVALIN.ITM"} : QStringList{};
    QCOMPARE(left, expected);
}

QTEST_MAIN(TestMenuWriter)
#include "test_menuwriter.moc"

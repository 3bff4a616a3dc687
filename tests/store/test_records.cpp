// Byte layouts of the record files and the day numbers of item dates.
#include "records.h"

#include <QTest>
#include <cstring>

using namespace orva;

class TestRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void notepadRecordByteForByte();
    void dayNumbers_data();
    void dayNumbers();
};

void TestRecords::notepadRecordByteForByte() {
    ItemRecord rec;
    rec.DateStamp = DayNumber(1995, 1, 1);
    rec.Description.assign("Notepad");
    rec.CommandLine.assign("NOTEPAD.EXE");
    rec.Reserved3 = 0x20;
    auto b = reinterpret_cast<const unsigned char*>(&rec);
    const unsigned char date[8] = {0x00, 0x00, 0x00, 0x00, 0xCC, 0x39, 0x26, 0x41};
    QCOMPARE(std::memcmp(b, date, 8), 0);
    QCOMPARE(int(b[8]), 0);
    QCOMPARE(int(b[264]), 0);
    QCOMPARE(int(b[265]), 0);
    QCOMPARE(int(b[266]), 7);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(b + 267), 7), QByteArray("Notepad"));
    QCOMPARE(int(b[522]), 11);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(b + 523), 11), QByteArray("NOTEPAD.EXE"));
    QCOMPARE(int(b[778]), 0);
    QCOMPARE(int(b[1034]), 0);
    QCOMPARE(int(b[1035]), 0);
    QCOMPARE(int(b[1036]), 0);
    QCOMPARE(int(b[1292]), 0);
    QCOMPARE(int(b[1548]), 0x20);
}

void TestRecords::dayNumbers_data() {
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("expected");
    QTest::newRow("30 Dec 1899") << 1899 << 12 << 30 << 693594;
    QTest::newRow("1 Jan 1995") << 1995 << 1 << 1 << 728294;
    QTest::newRow("29 Feb 1996") << 1996 << 2 << 29 << 728718;
    QTest::newRow("1 Jan 0001") << 1 << 1 << 1 << 1;
}

void TestRecords::dayNumbers() {
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(int, expected);
    QCOMPARE(DayNumber(year, month, day), expected);
}

QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"

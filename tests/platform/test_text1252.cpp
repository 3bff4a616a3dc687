// Windows-1252 texts of the store and the programs' UTF-8: lossless both ways, and text that
// Windows-1252 cannot hold is refused.
#include "platform/base/text1252.h"

#include <QTest>

using namespace orva::base;

class TestText1252 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyByteRoundTrips();
    void characters_data();
    void characters();
    void refused_data();
    void refused();
};

void TestText1252::everyByteRoundTrips() {
    std::string all;
    // An int can reach 256 and end the loop; the first byte added is NUL, which the string carries
    // by length.
    for (int b = 0; b < 256; ++b)
        all += char(b);
    std::string utf8 = AnsiToUtf8(all);
    // QString::fromUtf8 puts U+FFFD in place of malformed bytes, so only valid UTF-8 comes back
    // unchanged; the explicit size keeps the leading NUL from ending the text.
    QVERIFY(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toUtf8().toStdString() ==
            utf8); // valid UTF-8
    auto back = Utf8ToAnsi(utf8);
    QVERIFY(back.has_value());
    QVERIFY(*back == all);
}

void TestText1252::characters_data() {
    QTest::addColumn<QByteArray>("ansi");
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << QByteArray("Notepad") << "Notepad";
    QTest::newRow("euro") << QByteArray("\x80") << QString(QChar(0x20AC));
    QTest::newRow("trade mark") << QByteArray("\x99") << QString(QChar(0x2122));
    QTest::newRow("e acute") << QByteArray("caf\xE9") << QString("caf") + QChar(0xE9);
    QTest::newRow("y diaeresis") << QByteArray("\xFF") << QString(QChar(0xFF));
    // Windows-1252 assigns no character to 0x81; passing it through as U+0081 keeps the round trip
    // lossless.
    QTest::newRow("undefined byte keeps its value") << QByteArray("\x81") << QString(QChar(0x81));
}

void TestText1252::characters() {
    QFETCH(QByteArray, ansi);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(AnsiToUtf8(ansi.toStdString())), text);
    auto back = Utf8ToAnsi(text.toStdString());
    QVERIFY(back.has_value());
    QCOMPARE(QByteArray::fromStdString(*back), ansi);
}

void TestText1252::refused_data() {
    // Bytes, not a QString, which could not hold the malformed rows unchanged.
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("A with macron") << QString(QChar(0x100)).toUtf8();
    QTest::newRow("Japanese") << QStringLiteral("日本").toUtf8();
    QTest::newRow("emoji") << QByteArray("\xF0\x9F\x98\x80");
    // One character outside the set refuses the whole text; the good part is not returned.
    QTest::newRow("one bad character among good ones")
        << (QByteArray("abc") + QString(QChar(0x3A9)).toUtf8());
    QTest::newRow("lone continuation byte") << QByteArray("a\x80");
    QTest::newRow("cut short") << QByteArray("\xC3");
    // C0 AF would decode to 2F, a slash, which UTF-8 allows only as the single byte.
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF");
    QTest::newRow("overlong NUL") << QByteArray("\xE0\x80\x80");
    // Would decode to U+D800, half of a UTF-16 pair and no character by itself.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80");
    // Would decode to U+110000, one past the last code point, U+10FFFF.
    QTest::newRow("beyond Unicode") << QByteArray("\xF4\x90\x80\x80");
    QTest::newRow("invalid lead byte") << QByteArray("\xFE");
}

void TestText1252::refused() {
    QFETCH(QByteArray, utf8);
    QVERIFY(!Utf8ToAnsi(utf8.toStdString()).has_value());
}

QTEST_GUILESS_MAIN(TestText1252)
#include "test_text1252.moc"

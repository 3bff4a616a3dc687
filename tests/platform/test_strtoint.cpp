// The run-time's integer conversion: what it takes and the message for what it refuses.
#include "platform/base/errors.h"
#include "platform/base/strtoint.h"

#include <QTest>

using namespace orva::base;

// Qt Test runs a slot once for each row of its _data slot; intToStr has none and runs once.
class TestStrToInt : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void intToStr();
};

void TestStrToInt::accepted_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("decimal") << "123" << 123;
    QTest::newRow("leading zeros") << "000000000000042" << 42;
    QTest::newRow("leading blanks") << "   7" << 7;
    QTest::newRow("plus sign") << "+5" << 5;
    QTest::newRow("minus sign") << "-12" << -12;
    QTest::newRow("blanks then sign") << "  -3" << -3;
    QTest::newRow("hex") << "$FF" << 255;
    QTest::newRow("hex lower case") << "$ff" << 255;
    // The sign stands before the dollar and negates what the hex digits give: $10 is 16, so the
    // result is -16.
    QTest::newRow("negative hex") << "-$10" << -16;
    // Hex digits fill the 32 bits as a pattern, not as a magnitude: all ones read as -1, although
    // the same number in decimal, 4294967295, is above the largest int.
    QTest::newRow("hex all bits") << "$FFFFFFFF" << -1;
    QTest::newRow("hex sign bit") << "$80000000" << int(0x80000000u);
    QTest::newRow("largest") << "2147483647" << 2147483647;
    // Written as a subtraction because 2147483648 alone does not fit an int.
    QTest::newRow("smallest") << "-2147483648" << int(-2147483647 - 1);
}

void TestStrToInt::accepted() {
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(StrToInt(text.toStdString()), value);
}

void TestStrToInt::refused_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks only") << "   ";
    QTest::newRow("trailing blank") << "12 ";
    QTest::newRow("blank after sign") << "- 5";
    QTest::newRow("sign only") << "-";
    QTest::newRow("two signs") << "+-1";
    QTest::newRow("dollar only") << "$";
    QTest::newRow("letters") << "abc";
    QTest::newRow("digits then letters") << "12a";
    QTest::newRow("hex digits without dollar") << "FF";
    QTest::newRow("C hex prefix") << "0x10";
    QTest::newRow("decimal point") << "1.5";
    QTest::newRow("exponent") << "1e3";
    // A leading blank is taken but a leading tab is not.
    QTest::newRow("tab before") << "\t5";
    QTest::newRow("overflow") << "2147483648";
    QTest::newRow("negative overflow") << "-2147483649";
    // Past 64 bits as well, so a wider accumulator alone would not catch it.
    QTest::newRow("far overflow") << "99999999999999999999";
    QTest::newRow("hex overflow") << "$100000000";
}

void TestStrToInt::refused() {
    QFETCH(QString, text);
    try {
        int v = StrToInt(text.toStdString());
        // Reached only when nothing was thrown; the value in the message shows what the text was
        // taken for.
        QFAIL(qPrintable(QStringLiteral("accepted as %1").arg(v)));
    } catch (const ConvertError& e) {
        // The text is quoted as given, blanks included: the row "12 " expects '12 ' with its
        // trailing blank.
        QCOMPARE(QString(e.what()), QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

void TestStrToInt::intToStr() {
    QCOMPARE(IntToStr(0), std::string("0"));
    QCOMPARE(IntToStr(-42), std::string("-42"));
    QCOMPARE(IntToStr(2147483647), std::string("2147483647"));
}

QTEST_GUILESS_MAIN(TestStrToInt)
#include "test_strtoint.moc"

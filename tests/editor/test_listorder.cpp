// The lists' order: without regard to case, ties in a fixed order, the same whether the names
// are plain ASCII (sorted on their bytes) or not (sorted as texts).
#include "mainform.h"

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <random>

namespace {

QStringList listed(const std::vector<std::string>& ids) {
    QListWidget list;
    orvadex::FillSorted(&list, ids);
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.item(i)->text();
    return out;
}

// The order as texts: case-blind, then case-sensitive.
QStringList expected(const std::vector<std::string>& ids) {
    QStringList out;
    for (const auto& id : ids)
        out << QString::fromStdString(id);
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        const int c = QString::compare(a, b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    return out;
}

} // namespace

class TestListOrder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sameOrderAsTexts_data() {
        QTest::addColumn<QStringList>("names");
        QTest::newRow("letters in both cases")
            << QStringList{"tools", "TOOLS", "Tools", "games", "Zeta", "alpha", "ALPHA2", "b"};
        QTest::newRow("signs between the capitals and the small letters")
            << QStringList{"_A", "a", "[X", "`Y", "~", "@", "1", "Z", "z_", "A_", "a-", "{"};
        QTest::newRow("prefixes") << QStringList{"AB", "ab", "A", "a", "ABC", "abc", "Ab", ""};
        QTest::newRow("not ASCII") << QStringList{"Äpfel", "apfel", "Zebra", "élan", "Elan"};
    }
    void sameOrderAsTexts() {
        QFETCH(QStringList, names);
        std::vector<std::string> ids;
        for (const QString& n : names)
            ids.push_back(n.toStdString());
        std::mt19937 shuffle(7);
        for (int round = 0; round < 5; ++round) {
            std::shuffle(ids.begin(), ids.end(), shuffle);
            QCOMPARE(listed(ids), expected(ids));
        }
    }
};

QTEST_MAIN(TestListOrder)
#include "test_listorder.moc"

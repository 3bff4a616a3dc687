// The lists' order: filled in one batch (sorted on the names as read from the disk) and grown
// one entry at a time (placed among the texts), a list takes the store's order of names.
#include "mainform.h"
#include "names.h"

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

// The store's order of names.
QStringList expected(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end(), orva::StoreNameBefore);
    QStringList out;
    for (const auto& id : ids)
        out << QString::fromStdString(id);
    return out;
}

QStringList addedOneByOne(const std::vector<std::string>& ids) {
    QListWidget list;
    for (const auto& id : ids)
        orvadex::AddSorted(&list, QString::fromStdString(id));
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.item(i)->text();
    return out;
}

} // namespace

class TestListOrder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storeOrder_data() {
        QTest::addColumn<QStringList>("names");
        QTest::newRow("letters in both cases")
            << QStringList{"tools", "TOOLS", "Tools", "games", "Zeta", "alpha", "ALPHA2", "b"};
        QTest::newRow("signs between the capitals and the small letters")
            << QStringList{"_A", "a", "[X", "`Y", "~", "@", "1", "Z", "z_", "A_", "a-", "{"};
        QTest::newRow("prefixes") << QStringList{"AB", "ab", "A", "a", "ABC", "abc", "Ab", ""};
        QTest::newRow("not ASCII") << QStringList{"Äpfel", "apfel", "Zebra", "élan", "Elan"};
    }
    void storeOrder() {
        QFETCH(QStringList, names);
        std::vector<std::string> ids;
        for (const QString& n : names)
            ids.push_back(n.toStdString());
        std::mt19937 shuffle(7);
        for (int round = 0; round < 5; ++round) {
            std::shuffle(ids.begin(), ids.end(), shuffle);
            QCOMPARE(listed(ids), expected(ids));
            QCOMPARE(addedOneByOne(ids), expected(ids));
        }
    }
};

QTEST_MAIN(TestListOrder)
#include "test_listorder.moc"

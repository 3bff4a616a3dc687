// The lists' order: filled in one batch (in the store's order of the names as read from the
// disk) and grown one entry at a time (placed among the texts), a list takes the store's order
// of names.
#include "editor/mainform.h"
#include "platform/base/names.h"
#include "store/menufiles.h"

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <random>

namespace {

QStringList listed(std::vector<std::string> ids) {
    // The order the store hands a group's items over in.
    std::sort(ids.begin(), ids.end(), orva::store::ItemNameBefore);
    QListWidget list;
    orvadex::FillInOrder(&list, ids);
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.item(i)->text();
    return out;
}

// The store's order of names.
QStringList expected(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end(), orva::base::StoreNameBefore);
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

// The group list's model: filled from a listing, then grown and shrunk one entry at a time.
QStringList modelRows(const orvadex::IdListModel& model) {
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out << model.index(i, 0).data().toString();
    return out;
}

QStringList modelListed(const std::vector<std::string>& ids) {
    orvadex::IdListModel model;
    model.fill([&ids](const std::function<void(std::string_view)>& each) {
        for (const auto& id : ids)
            each(id);
    });
    return modelRows(model);
}

QStringList modelAddedOneByOne(const std::vector<std::string>& ids) {
    orvadex::IdListModel model;
    for (const auto& id : ids)
        model.insertSorted(id);
    return modelRows(model);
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
        // A name with a character outside Windows-1252 keeps its capitals where the others
        // fold theirs, and ASCII names share their first bytes with longer ones.
        QTest::newRow("not Windows-1252")
            << QStringList{"Zeta\u03a9", "zeta", "apple", "Apple\u03a9", "ZETA", "b\u0100", "B"};
        QTest::newRow("long, same beginnings")
            << QStringList{"ABCDEFGHIJ", "abcdefghi", "abcdefghij", "ABCDEFGH", "abcdefgh_", "Ab"};
        // Names that differ, or end, just before, at and after the eighth and sixteenth byte,
        // with the signs beside A-Z and a-z and the first and last ASCII characters.
        QTest::newRow("around eight and sixteen bytes") << QStringList{"abcdefg",
                                                                       "ABCDEFG@",
                                                                       "abcdefg[",
                                                                       "abcdefgH",
                                                                       "ABCDEFGh",
                                                                       "abcdefgh",
                                                                       "abcdefghijklmno",
                                                                       "ABCDEFGHIJKLMNOP",
                                                                       "abcdefghijklmnop",
                                                                       "abcdefghijklmnopq",
                                                                       "abcdefghijklmnoZ",
                                                                       "abcdefghijklmno\x7f",
                                                                       "abcdefghijklmno\x01",
                                                                       "abcdefgh`",
                                                                       "ABCDEFGH{"};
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
            QCOMPARE(modelListed(ids), expected(ids));
            QCOMPARE(modelAddedOneByOne(ids), expected(ids));
        }
    }
    // A removed entry leaves the others in order, and an entry added after it takes its place;
    // holds() asks the name rule, without regard to case.
    void modelRemoveAndHolds() {
        orvadex::IdListModel model;
        for (const char* id : {"tools", "Games", "ALPHA", "zeta"})
            model.insertSorted(id);
        QVERIFY(model.holds("TOOLS"));
        QVERIFY(!model.holds("TOOL"));
        model.removeAt(2); // tools
        QCOMPARE(modelRows(model), (QStringList{"ALPHA", "Games", "zeta"}));
        QVERIFY(!model.holds("tools"));
        model.insertSorted("Beta");
        QCOMPARE(modelRows(model), (QStringList{"ALPHA", "Beta", "Games", "zeta"}));
        QCOMPARE(QString::fromUtf8(model.at(1).data(), qsizetype(model.at(1).size())),
                 QStringLiteral("Beta"));
    }
};

QTEST_MAIN(TestListOrder)
#include "test_listorder.moc"

// The order of a page's buttons: the editor's order of the group's items (the name rule's order
// of their IDs), whatever order the file system lists them in, and the first ten of it, counting
// only the item directories that hold an item file.
#include "tests/editor/editorfixture.h"
#include "tests/launcher/launcherfixture.h"

#include "platform/base/text1252.h"

#include <QDir>
#include <QTest>

namespace {

// An item directory made as written (the store's own look-up would take "B" for an existing
// "b"), with its glyph and an item file whose description is the ID.
void makeItemAsWritten(const std::string& group, const QString& id, bool withItemFile = true) {
    const std::string dir = orva::store::ItemDir(group, id.toStdString());
    QVERIFY(QDir().mkpath(QString::fromStdString(dir)));
    orva::test::writeGlyph(orva::test::testGlyph(), orva::store::ItemGlyph(dir));
    if (!withItemFile) return;
    const std::optional<std::string> ansi = orva::base::Utf8ToAnsi(id.toStdString());
    QVERIFY(ansi);
    orva::test::writeItemFile(orva::store::ItemFile(dir), {.description = *ansi});
}

// The IDs the launcher's buttons show, from their descriptions.
QStringList buttons(const orvalin::TForm1& f) {
    QStringList out;
    for (int n = 1; n <= f.ButtonCount(); ++n)
        out << QString::fromStdString(orva::base::AnsiToUtf8(f.Slot(n).Description.text()));
    return out;
}

} // namespace

class TestLauncherOrder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { orva::desktop::SetApplicationTitle(QStringLiteral("Orvalin")); }
    void editorsOrder_data();
    void editorsOrder();
    void firstTen_data();
    void firstTen();
};

void TestLauncherOrder::editorsOrder_data() {
    QTest::addColumn<QStringList>("made");  // in the order they are made
    QTest::addColumn<QStringList>("shown"); // the buttons' order
    QTest::newRow("numbered") << QStringList{"ITEM4", "ITEM2", "ITEM5", "ITEM1", "ITEM3"}
                              << QStringList{"ITEM1", "ITEM2", "ITEM3", "ITEM4", "ITEM5"};
    QTest::newRow("letters in both cases, without regard to case")
        << QStringList{"b", "D", "A", "c"} << QStringList{"A", "b", "c", "D"};
    QTest::newRow("one name in two cases, capitals first")
        << QStringList{"b", "a", "B", "A"} << QStringList{"A", "a", "B", "b"};
    QTest::newRow("Latin-1 letters after ASCII, folded")
        << QStringList{QString::fromUtf8("\u00e9"), "z", QString::fromUtf8("\u00c4"), "E", "f"}
        << QStringList{"E", "f", "z", QString::fromUtf8("\u00c4"), QString::fromUtf8("\u00e9")};
    QTest::newRow("a Latin-1 name in two cases")
        << QStringList{QString::fromUtf8("\u00e9"), "e", QString::fromUtf8("\u00c9")}
        << QStringList{"e", QString::fromUtf8("\u00c9"), QString::fromUtf8("\u00e9")};
}

void TestLauncherOrder::editorsOrder() {
    QFETCH(QStringList, made);
    QFETCH(QStringList, shown);
    orvadex::test::Store store;
    const std::string group = orva::test::makeGroup(store.root.toStdString(), "G", "G");
    for (const QString& id : made)
        makeItemAsWritten(group, id);

    orvadex::test::Editor editor(store);
    orvadex::test::Editor::select(editor->GroupList, QStringLiteral("G"));
    QCOMPARE(orvadex::test::Editor::entries(editor->ProgramList), shown);

    orvalin::test::Launcher l;
    l.root = store.root.toStdString();
    QCOMPARE(buttons(l.open()), shown);
    QVERIFY(l.dialogs.shown.isEmpty());
}

void TestLauncherOrder::firstTen_data() {
    QTest::addColumn<QString>("noItemFile"); // an item directory without its item file
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("twelve items") << QString()
                                  << QStringList{"ITEM1", "ITEM10", "ITEM11", "ITEM12", "ITEM2",
                                                 "ITEM3", "ITEM4",  "ITEM5",  "ITEM6",  "ITEM7"};
    QTest::newRow("one of them without its item file")
        << "ITEM10" << QStringList{"ITEM1", "ITEM11", "ITEM12", "ITEM2", "ITEM3",
                                   "ITEM4", "ITEM5",  "ITEM6",  "ITEM7", "ITEM8"};
}

void TestLauncherOrder::firstTen() {
    QFETCH(QString, noItemFile);
    QFETCH(QStringList, shown);
    orvalin::test::Launcher l;
    const std::string group = orva::test::makeGroup(l.root, "G", "G");
    for (int i = 12; i >= 1; --i) {
        const QString id = QStringLiteral("ITEM%1").arg(i);
        makeItemAsWritten(group, id, id != noItemFile);
    }
    orvalin::TForm1& f = l.open();
    QCOMPARE(buttons(f), shown);
    QCOMPARE(l.visibleButtons(), 10);
    QCOMPARE(f.width(), 391);
}

QTEST_MAIN(TestLauncherOrder)
#include "test_launcher_order.moc"

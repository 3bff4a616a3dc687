// The launcher's tabs in the order of the store's one name rule: Windows-1252 letters folded,
// other names by their characters, and a store root of any name leaves the order to the
// groups' own names.
#include "platform/base/text1252.h"
#include "tests/launcher/launcherfixture.h"

#include <QDir>
#include <QTest>

using namespace orvalin;
using namespace orvalin::test;

class TestLauncherNames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { orva::desktop::SetApplicationTitle(QStringLiteral("Orvalin")); }
    void tabsInNameOrder_data();
    void tabsInNameOrder();
};

void TestLauncherNames::tabsInNameOrder_data() {
    QTest::addColumn<QString>("rootName"); // a directory for the store inside the temporary one
    QTest::addColumn<QStringList>("created");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("Latin-1 letters fold; equal but for case, by bytes")
        << QString() << QStringList{"zebra", "Café", "CAFÉ", "cafe"}
        << QStringList{"cafe", "CAFÉ", "Café", "zebra"};
    QTest::newRow("the four pairs beyond Latin-1")
        << QString() << QStringList{"ŽABA", "šal", "Œuvre", "ÿ", "ŸES", "zulu"}
        << QStringList{"zulu", "ÿ", "ŸES", "Œuvre", "šal", "ŽABA"};
    QTest::newRow("multiplication and division signs are no letters")
        << QString() << QStringList{"A÷", "a×", "A"} << QStringList{"A", "a×", "A÷"};
    QTest::newRow("names outside Windows-1252 by their characters")
        << QString() << QStringList{"ΩB", "Ωa", "Ōx", "öl"} << QStringList{"öl", "Ōx", "ΩB", "Ωa"};
    QTest::newRow("a root outside Windows-1252: ASCII names still fold")
        << QStringLiteral("Ωstore") << QStringList{"BANANA", "apple", "Cherry"}
        << QStringList{"apple", "BANANA", "Cherry"};
}

void TestLauncherNames::tabsInNameOrder() {
    QFETCH(QString, rootName);
    QFETCH(QStringList, created);
    QFETCH(QStringList, expected);
    Launcher l;
    if (!rootName.isEmpty()) {
        QVERIFY(QDir(QString::fromStdString(l.root)).mkdir(rootName));
        l.root += rootName.toStdString() + "/";
    }
    for (const QString& id : created) {
        // Made as written: two directories that are one name by the rule may both be there.
        QVERIFY(QDir(QString::fromStdString(l.root)).mkdir(id + ".GRP"));
        const std::string g = makeGroup(l.root, id.toStdString(),
                                        orva::base::Utf8ToAnsi(id.toStdString()).value_or("other"));
        makeItem(g, "ONE", {"one", "true", "", 0});
    }
    l.open();
    QStringList order;
    for (int i = 0; i < l.form->TabSet1->count(); ++i) {
        const std::string path = l.form->GroupPath(i);
        QVERIFY(path.size() > l.root.size() + 4);
        order << QString::fromStdString(
            path.substr(l.root.size(), path.size() - l.root.size() - 4));
    }
    QCOMPARE(order, expected);
    QVERIFY(l.dialogs.shown.isEmpty());
}

QTEST_MAIN(TestLauncherNames)
#include "test_launcher_names.moc"

// First start on a store without a usable group: the window says, in one line, where the menu
// is missing and how to make one, widening for it as far as the screen allows.
#include "launcher/aboutbox.h"
#include "tests/launcher/launcherfixture.h"

#include <QLabel>

using namespace orvalin;
using namespace orvalin::test;

namespace {
const QString kTail = QStringLiteral(" yet: run Orvadex from there to make one.");
}

class TestLauncherFirstUse : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noMenuLine_data();
    void noMenuLine();
    void longPathIsShortenedInItsMiddle();
    void aboutBoxLabelsFit_data();
    void aboutBoxLabelsFit();
};

// Run at 1x and, by a second ctest entry, at 2x (QT_SCALE_FACTOR=2).
void TestLauncherFirstUse::aboutBoxLabelsFit_data() {
    QTest::addColumn<QString>("readme");
    QTest::newRow("short path") << "/srv/orva/README.md";
    QTest::newRow("long path")
        << "/net/fileserver.example.org/exports/departments/accounting/menu/README.md";
}

void TestLauncherFirstUse::aboutBoxLabelsFit() {
    QFETCH(QString, readme);
    Launcher l;
    TForm1& form = l.open();
    TForm2 about(&form, l.screens, readme);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    for (QLabel* label : about.findChildren<QLabel*>()) {
        const QString text = label->text().trimmed();
        if (text.isEmpty() || label->wordWrap()) continue;
        QVERIFY2(label->fontMetrics().horizontalAdvance(text) <= label->width(),
                 qPrintable(label->objectName() + ": " + text));
    }
}

void TestLauncherFirstUse::noMenuLine_data() {
    QTest::addColumn<QString>("store"); // g: a group with its file, i: with an item
    QTest::addColumn<bool>("shown");
    QTest::newRow("empty store") << "" << true;
    QTest::newRow("a group without items") << "g" << true;
    QTest::newRow("a group directory without its group file") << "i" << true;
    QTest::newRow("a usable group") << "gi" << false;
}

void TestLauncherFirstUse::noMenuLine() {
    QFETCH(QString, store);
    QFETCH(bool, shown);
    Launcher l;
    if (store.contains(u'g') || store.contains(u'i')) {
        std::string dir = makeGroup(l.root, "TOOLS", "Tools");
        if (!store.contains(u'g'))
            QFile::remove(QString::fromStdString(orva::store::GroupFile(dir)));
        if (store.contains(u'i')) makeItem(dir, "EDIT", {"Editor", "xedit", ""});
    }
    TForm1& form = l.open();
    QVERIFY(l.dialogs.errors().isEmpty());
    auto* line = form.findChild<QLabel*>(QStringLiteral("NoMenu"));
    QCOMPARE(line != nullptr, shown);
    if (!shown) {
        QCOMPARE(form.TabSet1->count(), 1);
        return;
    }
    QString dir = QString::fromStdString(l.root);
    dir.chop(1);
    const QString whole = QStringLiteral("No menu in ") + dir + kTail;
    QCOMPARE(line->text(), whole);
    QCOMPARE(line->accessibleName(), whole);
    QVERIFY(line->isVisibleTo(&form));
    // The whole line lies inside the window, which is never narrower than designed.
    const int textWidth = line->fontMetrics().horizontalAdvance(line->text());
    QVERIFY2(textWidth <= line->width(), qPrintable(QString::number(textWidth)));
    QVERIFY(line->geometry().right() < form.width());
    QVERIFY(form.width() >= 526);
    QCOMPARE(form.height(), 67);
    // The designed place in the designed width; at the right of a widened window.
    const int aboutLeft = form.width() > 526 ? form.width() - 26 : 356;
    QCOMPARE(form.AboutButton->pos(), QPoint(aboutLeft, 2));
    QCOMPARE(form.Over->pos(), QPoint(aboutLeft, 24));
}

void TestLauncherFirstUse::longPathIsShortenedInItsMiddle() {
    Launcher l;
    l.screens.screens = {QRect(0, 0, 640, 480)};
    const QString deep = QString::fromStdString(l.root) +
                         QStringLiteral("a-very-long-share-name/") + QString(120, u'x') +
                         QStringLiteral("/store-end");
    QVERIFY(QDir().mkpath(deep));
    l.root = deep.toStdString() + "/";
    TForm1& form = l.open();
    auto* line = form.findChild<QLabel*>(QStringLiteral("NoMenu"));
    QVERIFY(line);
    QCOMPARE(form.width(), 640 - 20);
    QCOMPARE(form.AboutButton->pos(), QPoint(640 - 20 - 26, 2));
    QVERIFY(line->text().startsWith(QStringLiteral("No menu in ") + deep.left(5)));
    QVERIFY(line->text().endsWith(QStringLiteral("store-end") + kTail));
    QVERIFY(line->text().contains(QChar(0x2026)));
    QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) <= line->width());
    QCOMPARE(line->toolTip(), QStringLiteral("No menu in ") + deep + kTail);
}

QTEST_MAIN(TestLauncherFirstUse)
#include "test_launcher_firstuse.moc"

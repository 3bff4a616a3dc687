// orva-demo, the run command's menu maker: it writes a menu the launcher reads, of the programs
// it finds (one of each kind), and never writes over a menu that is there already.
#include "launcherfixture.h"

#include <QProcess>
#include <QTest>

using namespace orvalin;
using namespace orvalin::test;

namespace {

QString text(const orva::Str255& s) {
    return QString::fromLatin1(s.text().data(), qsizetype(s.text().size()));
}

int runDemo(const std::string& root, const QString& path, QString* out = nullptr) {
    QTemporaryDir cwd; // the program search looks here first: nothing to find
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), path);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd.path());
    p.start(QStringLiteral(ORVA_DEMO), {QString::fromStdString(root)});
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(2000);
        return -1;
    }
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

class TestDemo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { orva::SetApplicationTitle(QStringLiteral("Orvalin")); }
    void menuOfTheProgramsFound();
    void editorOfferedWhenBeside();
    void existingMenuLeftAlone();
};

void TestDemo::menuOfTheProgramsFound() {
    QTemporaryDir bin;
    // Two terminals: only the first becomes an item. No browser: no Internet group.
    makePrograms(bin.path(), {"xterm", "konsole", "xclock", "gedit"});
    Launcher l;
    QCOMPARE(runDemo(l.root, bin.path()), 0);

    l.open();
    QVERIFY(l.dialogs.shown.isEmpty());
    QCOMPARE(l.tabCaptions(), (QStringList{"Editors", "Tools"}));
    QCOMPARE(text(l.form->MenuTitle()), QStringLiteral("Orvalin demo menu"));
    QCOMPARE(l.form->ButtonCount(), 1);
    QCOMPARE(text(l.form->Slot(1).CommandLine), QStringLiteral("gedit"));

    l.form->TabSet1->setCurrentIndex(1);
    QCOMPARE(l.form->ButtonCount(), 2);
    QStringList lines;
    for (int n = 1; n <= 2; ++n) {
        lines << text(l.form->Slot(n).CommandLine);
        QCOMPARE(text(l.form->Slot(n).WorkingDir), QDir::homePath());
        QCOMPARE(l.form->Slot(n).RunMinimized, std::int16_t(0));
        QVERIFY(!l.form->Slot(n).Glyph.isNull());
    }
    lines.sort();
    QCOMPARE(lines, (QStringList{"xclock", "xterm"}));
    // The ground of the picture is what the button leaves transparent, and only the ground.
    const QImage& g = l.form->Slot(1).Glyph;
    QCOMPARE(g.size(), QSize(32, 32));
    QCOMPARE(g.pixel(0, 31) & 0xFFFFFFu, g.pixel(31, 0) & 0xFFFFFFu);
    QVERIFY((g.pixel(16, 16) & 0xFFFFFFu) != (g.pixel(0, 31) & 0xFFFFFFu));
}

void TestDemo::editorOfferedWhenBeside() {
    QTemporaryDir bin;
    Launcher l;
    writeFile(l.root + "orvadex", "#!/bin/sh\n");
    QCOMPARE(runDemo(l.root, bin.path()), 0);
    l.open();
    QCOMPARE(l.tabCaptions(), QStringList{"Menu"});
    QCOMPARE(l.form->ButtonCount(), 1);
    QCOMPARE(text(l.form->Slot(1).CommandLine), QString::fromStdString(l.root + "orvadex"));
}

void TestDemo::existingMenuLeftAlone() {
    QTemporaryDir bin;
    makePrograms(bin.path(), {"xterm"});
    Launcher l;
    std::string g = makeGroup(l.root, "MINE", "Mine");
    makeItem(g, "ONE", {"one", "true", "", 0});
    QString out;
    QCOMPARE(runDemo(l.root, bin.path(), &out), 0);
    QVERIFY2(out.contains(QLatin1String("already holds a menu")), qPrintable(out));
    QVERIFY(!orva::store::DirectoryExists(orva::store::GroupDir(l.root, "TOOLS")));
    QVERIFY(!orva::store::FileExists(orva::store::TitleFile(l.root)));
}

QTEST_MAIN(TestDemo)
#include "test_demo.moc"

// Pictures of both programs' main windows at the desktop's scale and at twice it
// (QT_SCALE_FACTOR=2), on a demo menu, for a reviewer: kept in the build's artefacts
// directory as orvalin-1x.png, orvalin-2x.png, orvadex-1x.png and orvadex-2x.png. The
// screen is large enough to hold the editor whole at 2x.
#include "tests/common/xsession.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using orva::test::XSession;

namespace {

int Colours(const QImage& shot) {
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            colours.insert(shot.pixel(x, y));
    return int(colours.size());
}

// The window's picture once it has more than `colours` colours (painted, not just cleared), or
// the last one taken after 30 seconds.
QImage painted(const XSession& x, const QString& window, int colours) {
    QImage shot;
    QElapsedTimer t;
    t.start();
    do {
        QTest::qWait(200);
        shot = x.grab(window);
    } while ((shot.isNull() || Colours(shot) <= colours) && t.elapsed() < 30000);
    return shot;
}

} // namespace

class TestScreenshots : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void shots_data();
    void shots();
    void twiceTheScaleIsTwiceTheSize();
    void firstUse();

private:
    QTemporaryDir store_, bin_;
    QMap<QString, QSize> sizes_;
};

void TestScreenshots::initTestCase() {
    const QString from = qEnvironmentVariable("ORVA_BIN_DIR");
    for (const char* f : {"orvalin", "orvadex", "ORVADEX.BMP"})
        QVERIFY(QFile::copy(from + "/" + f, store_.filePath(QLatin1String(f))));
    // The demo's programs: those of this machine that it knows, by links, so that their own
    // icons show.
    for (const char* p : {"xterm", "xclock", "xcalc", "xeyes", "xload"}) {
        const QString real = QStandardPaths::findExecutable(QLatin1String(p));
        if (!real.isEmpty()) QFile::link(real, bin_.filePath(QLatin1String(p)));
    }
    QProcess demo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", bin_.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    demo.setProcessEnvironment(env);
    demo.setWorkingDirectory(bin_.path());
    demo.start(QStringLiteral(ORVA_DEMO), {store_.path()});
    QVERIFY(demo.waitForFinished(60000));
    QCOMPARE(demo.exitCode(), 0);
}

void TestScreenshots::shots_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("scale");
    for (int scale : {1, 2}) {
        QTest::addRow("orvalin %dx", scale) << "orvalin"
                                            << "Orvalin v1.00" << scale;
        QTest::addRow("orvadex %dx", scale) << "orvadex"
                                            << "Orvadex v1.00" << scale;
    }
}

void TestScreenshots::shots() {
    QFETCH(QString, program);
    QFETCH(QString, title);
    QFETCH(int, scale);
    XSession x(orva::test::WindowManager::None, QSize(2880, 2400));
    if (!x.skipReason.isEmpty()) QSKIP(qPrintable(x.skipReason));
    QTemporaryDir config;
    QProcessEnvironment env = x.environment();
    env.insert("QT_SCALE_FACTOR", QString::number(scale));
    env.insert("XDG_CONFIG_HOME", config.path());
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(store_.filePath(program), {});
    QVERIFY(p.waitForStarted(30000));
    const QString window = x.findWindow(title, 300); // a busy machine, a sanitizer build
    QVERIFY2(!window.isEmpty(), "the window did not appear");
    // Painted: a picture of text, frames and icons has many colours.
    QImage shot = painted(x, window, 16);
    // The launcher shows the Tools tab (the second, after Menu), where the programs' own
    // icons are: Alt+2, until the window has taken that page's width.
    if (program == QLatin1String("orvalin")) {
        const int first = x.windowSize(window).width();
        for (int i = 0; i < 50 && x.windowSize(window).width() == first; ++i) {
            x.xdotool({"windowfocus", "--sync", window});
            x.xdotool({"key", "alt+2"});
            QTest::qWait(200);
        }
    }
    QTest::qWait(300); // the last of the page painted
    shot = x.grab(window);
    QVERIFY(!shot.isNull());
    QVERIFY2(Colours(shot) > 16, qPrintable(QString::number(Colours(shot))));
    const QString dir = QStringLiteral(ORVA_ARTEFACT_DIR);
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(shot.save(dir + QStringLiteral("/%1-%2x.png").arg(program).arg(scale)));
    sizes_[program + QString::number(scale)] = shot.size();
    x.closeAndWait(window, p);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
}

void TestScreenshots::twiceTheScaleIsTwiceTheSize() {
    for (const QString p : {"orvalin", "orvadex"}) {
        if (!sizes_.contains(p + "1") || !sizes_.contains(p + "2")) QSKIP("no pictures taken");
        QCOMPARE(sizes_[p + "2"], sizes_[p + "1"] * 2);
    }
}

// The launcher on a share without a menu yet: orvalin-first-use.png.
void TestScreenshots::firstUse() {
    XSession x;
    if (!x.skipReason.isEmpty()) QSKIP(qPrintable(x.skipReason));
    QTemporaryDir empty, config;
    QVERIFY(QFile::copy(store_.filePath("orvalin"), empty.filePath("orvalin")));
    QProcessEnvironment env = x.environment();
    env.insert("XDG_CONFIG_HOME", config.path());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(empty.filePath("orvalin"), {});
    QVERIFY(p.waitForStarted(30000));
    const QString window = x.findWindow(QStringLiteral("Orvalin v1.00"), 300);
    QVERIFY(!window.isEmpty());
    QImage shot = painted(x, window, 8);
    QVERIFY(!shot.isNull());
    QVERIFY(shot.width() >= 526);
    QVERIFY(shot.save(QStringLiteral(ORVA_ARTEFACT_DIR) + "/orvalin-first-use.png"));
    x.closeAndWait(window, p);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
}

QTEST_MAIN(TestScreenshots)
#include "test_screenshots.moc"

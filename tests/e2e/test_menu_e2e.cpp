// One item from the editor to the user: through the real orvadex window an item is added to a
// group with a bitmap chosen in the icon dialog; the real orvalin started afterwards on the
// same store shows a button with that picture, and pressing it starts the program.
#include "store/paths.h"
#include "store/records.h"
#include "store/storeops.h"
#include "tests/common/storefixture.h"
#include "tests/common/xsession.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <memory>

using namespace orva::test;

namespace {

int countColour(const QImage& image, QRect area, QRgb colour) {
    int n = 0;
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++n;
    return n;
}

QString latin(std::string_view text) {
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

bool copyProgram(const QString& from, const QString& to) {
    if (!QFile::copy(from, to)) return false;
    return QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class TestMenuE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void itemFromEditorStartsFromLauncher();
};

void TestMenuE2E::itemFromEditorStartsFromLauncher() {
    XSession x;
    if (!x.skipReason.isEmpty()) QSKIP(qPrintable(x.skipReason));

    QTemporaryDir rootDir, configDir;
    const QString bin = qEnvironmentVariable("ORVA_BIN_DIR");
    QVERIFY(copyProgram(bin + "/orvadex", rootDir.filePath("orvadex")));
    QVERIFY(copyProgram(bin + "/orvalin", rootDir.filePath("orvalin")));
    QVERIFY(QFile::copy(bin + "/ORVADEX.BMP", rootDir.filePath("ORVADEX.BMP")));
    const std::string root = rootDir.path().toStdString() + "/";

    // A group made beforehand, as another administrator would have.
    makeGroup(root, "TOOLS", "Tools");
    QVERIFY(QDir().mkpath(rootDir.filePath("WORK")));

    // The picture to choose: red with a blue centre, on a green ground that the launcher's
    // button takes as transparent (its bottom-left pixel).
    QImage picture(32, 32, QImage::Format_RGB32);
    picture.fill(QColor(0, 255, 0));
    {
        QPainter p(&picture);
        p.fillRect(4, 4, 24, 24, QColor(255, 0, 0));
        p.fillRect(12, 12, 8, 8, QColor(0, 0, 255));
    }
    const QString bitmap = rootDir.filePath("MARK.BMP");
    QVERIFY(picture.save(bitmap, "BMP"));

    QProcessEnvironment env = x.environment();
    env.insert("XDG_CONFIG_HOME", configDir.path());
    env.remove("WAYLAND_DISPLAY");

    // The editor: select TOOLS, add the item, choose the bitmap, save, close.
    {
        QProcess editor;
        editor.setProcessEnvironment(env);
        editor.setProcessChannelMode(QProcess::ForwardedChannels);
        editor.start(rootDir.filePath("orvadex"), {});
        QVERIFY(editor.waitForStarted(10000));
        const QString window = x.findWindow("Orvadex v1.00");
        QVERIFY2(!window.isEmpty(), "the editor's window did not appear");
        const int top = x.windowSize(window).height() - 561;
        QVERIFY(top >= 0);
        auto at = [top](int cx, int cy) { return QPoint(cx, cy + top); };
        // A busy machine may take a while to act on a click: let each step settle.
        auto click = [&](const QString& on, QPoint p) {
            x.click(on, p);
            QThread::msleep(250);
        };
        auto field = [&](QPoint p, const QString& text) {
            click(window, p);
            x.xdotool({"key", "ctrl+a"});
            x.type(text);
            QThread::msleep(250);
        };

        click(window, at(16 + 40, 92 + 8));              // TOOLS in GroupList
        click(window, at(212 + 48, 256 + 12));           // AddProgram
        field(at(340 + 40 + 50, 224 + 28 + 16), "MARK"); // ProgramID
        field(at(340 + 12 + 100, 224 + 92 + 14), "Leave a mark");
        field(at(340 + 12 + 100, 224 + 148 + 14), "touch LAUNCHED.TXT");
        field(at(340 + 12 + 100, 224 + 212 + 14), rootDir.filePath("WORK"));

        click(window, at(340 + 196 + 52, 224 + 28 + 14)); // ChangeIcon
        const QString dialog = x.findWindow("Select Icon");
        QVERIFY2(!dialog.isEmpty(), "the icon dialog did not appear");
        const int dtop = x.windowSize(dialog).height() - 264;
        auto dat = [dtop](int cx, int cy) { return QPoint(cx, cy + std::max(dtop, 0)); };
        click(dialog, dat(4 + 20, 160 + 14));  // RadioButton3, From a Bitmap
        click(dialog, dat(4 + 150, 192 + 14)); // BMPField
        x.xdotool({"key", "ctrl+a"});
        x.type(bitmap);
        QThread::msleep(250);
        click(dialog, dat(20 + 40, 228 + 12)); // Ok
        QTRY_VERIFY_WITH_TIMEOUT(
            x.xdotool({"search", "--onlyvisible", "--name", "^Select Icon$"}).isEmpty(), 10000);

        click(window, at(340 + 16 + 46, 224 + 292 + 12)); // SaveProgram
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(rootDir.filePath("TOOLS.GRP/MARK.ITM/ORVALIN.ITM")),
                                 10000);
        QVERIFY2(x.closeAndWait(window, editor), "the editor did not end");
    }

    const orva::store::ItemRecord item = orva::store::ReadItemFile(
        orva::store::ItemFile(orva::store::ItemDir(orva::store::GroupDir(root, "TOOLS"), "MARK")));
    QCOMPARE(latin(item.Description.text()), QStringLiteral("Leave a mark"));
    QCOMPARE(latin(item.IconFile.text()), bitmap);

    // The launcher: the button shows the chosen picture and starts the program.
    QProcess launcher;
    launcher.setProcessEnvironment(env);
    launcher.setProcessChannelMode(QProcess::ForwardedChannels);
    launcher.start(rootDir.filePath("orvalin"), {});
    QVERIFY(launcher.waitForStarted(10000));
    const QString window = x.findWindow("Orvalin v1.00");
    QVERIFY2(!window.isEmpty(), "the launcher's window did not appear");
    // The window is looked at once it has drawn its button (a busy machine may take a while).
    const QRect button(0, 0, 40, 40);
    QImage shot;
    for (int i = 0; i < 50; ++i) {
        QTest::qWait(200);
        shot = x.grab(window);
        if (!shot.isNull() && countColour(shot, button, qRgb(255, 0, 0)) > 0) break;
    }
    QVERIFY(!shot.isNull());
#ifdef ORVA_ARTEFACT_DIR
    QDir().mkpath(ORVA_ARTEFACT_DIR);
    shot.save(QStringLiteral(ORVA_ARTEFACT_DIR "/menu-e2e-orvalin.png"));
#endif
    QVERIFY2(countColour(shot, button, qRgb(255, 0, 0)) >= 24 * 24 - 8 * 8 - 40,
             "the button does not show the chosen picture");
    QVERIFY(countColour(shot, button, qRgb(0, 0, 255)) >= 8 * 8 - 8);
    QCOMPARE(countColour(shot, button, qRgb(0, 255, 0)), 0); // the transparent ground

    const QString marker = rootDir.filePath("WORK/LAUNCHED.TXT");
    for (int attempt = 0; attempt < 5 && !QFile::exists(marker); ++attempt) {
        x.click(window, QPoint(19, 19));
        for (int i = 0; i < 20 && !QFile::exists(marker); ++i)
            QTest::qWait(100);
    }
    QVERIFY2(QFile::exists(marker), "the button did not start its program");
    QVERIFY2(x.closeAndWait(window, launcher), "the launcher did not end");
}

QTEST_GUILESS_MAIN(TestMenuE2E)
#include "test_menu_e2e.moc"

// One item from the editor to the user: through the real orvadex window an item is added to a
// group with a bitmap chosen in the icon dialog; the real orvalin started afterwards on the
// same store shows a button with that picture, and pressing it starts the program.
#include "store/menu.h"
#include "store/paths.h"
#include "store/records.h"
#include "store/storeops.h"
#include "tests/common/editordriver.h"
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
        // A busy machine may take a while to act on a click: let each step settle.
        const EditorWindow ed(x, 100, 250);
        QVERIFY2(!ed.window.isEmpty(), "the editor's window did not appear");
        QVERIFY(ed.top >= 0);

        ed.newItem("MARK", "Leave a mark", "touch LAUNCHED.TXT");
        ed.field(ed.at(340 + 12 + 100, 224 + 212 + 14), rootDir.filePath("WORK")); // WorkingDir
        QVERIFY2(ed.chooseBitmap(bitmap), "the icon dialog did not appear");
        QTRY_VERIFY_WITH_TIMEOUT(x.windowsNamed("Select Icon").isEmpty(), 10000);
        ed.saveItem();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(rootDir.filePath("TOOLS.GRP/MARK.ITM/ORVALIN.ITM")),
                                 10000);
        QVERIFY2(x.closeAndWait(ed.window, editor), "the editor did not end");
    }

    const orva::store::ItemRecord item =
        *orva::store::Menu(root, orva::files::PosixFileSystem()).ReadItem("TOOLS", "MARK");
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

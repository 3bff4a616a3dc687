// Every label's text fits its control, in every window of the editor, at the scale the test
// runs at: ctest runs it once as it is and once at twice the scale (QT_SCALE_FACTOR=2), where
// fonts are measured at twice the pixels and come out a little wider or narrower. (The
// launcher's windows are checked the same way by its About box and first-use tests.)
#include "editor/aboutbox.h"
#include "editor/iconselect.h"
#include "editor/mainform.h"
#include "platform/desktop/screens.h"
#include "tests/common/fakedialogs.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The labels of a window whose one-line text is wider than the label.
QStringList CutLabels(QWidget* window) {
    QStringList cut;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        // As drawn: a label with a buddy shows its key letter's '&' as an underline.
        const QString text =
            (label->buddy() ? orvadex::ShownCaption(label->text()) : label->text()).trimmed();
        if (text.isEmpty() || label->wordWrap() || !label->isVisibleTo(window)) continue;
        const int needed = QFontMetrics(label->font()).horizontalAdvance(text);
        const int room =
            label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
        if (needed > room)
            cut << QStringLiteral("%1 \"%2\": %3 > %4")
                       .arg(label->objectName(), text)
                       .arg(needed)
                       .arg(room);
    }
    return cut;
}

} // namespace

class TestLabelWidths : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void editorWindows();

private:
    QTemporaryDir store_;
    orva::test::FakeDialogs dialogs_;
};

void TestLabelWidths::initTestCase() {
    QVERIFY(store_.isValid());
    QVERIFY(QFile::copy(qEnvironmentVariable("ORVA_BIN_DIR") + "/ORVADEX.BMP",
                        store_.path() + "/ORVADEX.BMP"));
    qInfo("device pixel ratio %g", qApp->devicePixelRatio());
}

void TestLabelWidths::editorWindows() {
    const std::string root = store_.path().toStdString() + "/";
    orva::store::Menu menu(root, orva::files::PosixFileSystem());
    orvadex::TForm1 main(menu, orva::files::PosixFileSystem(), dialogs_);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QVERIFY2(CutLabels(&main).isEmpty(), qPrintable(CutLabels(&main).join(u'\n')));
    orvadex::TIconSelect select(menu, orva::files::PosixFileSystem(), dialogs_);
    select.show();
    QVERIFY(QTest::qWaitForWindowExposed(&select));
    QVERIFY2(CutLabels(&select).isEmpty(), qPrintable(CutLabels(&select).join(u'\n')));
    // Both wordings of the README's line: beside orvadex, or in a store named apart from it.
    for (const bool besideProgram : {true, false}) {
        orvadex::TForm3 about(root + "README.md", besideProgram, QIcon(),
                              orva::desktop::DesktopScreens());
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QVERIFY2(CutLabels(&about).isEmpty(), qPrintable(CutLabels(&about).join(u'\n')));
    }
}

QTEST_MAIN(TestLabelWidths)
#include "test_labelwidths.moc"

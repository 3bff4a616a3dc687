// The drawn pictures: every program icon size is there and painted, and the two button
// pictures fit their 21 x 21 buttons.
#include "platform/icons/qt/appicons.h"

#include <QTest>

using namespace orva::icons;

namespace {

// Share of the pixels that are not fully transparent.
double Coverage(const QImage& image) {
    // With both counters working on one pixel format, pictures stored in different formats are
    // measured alike. A null image converts to a null image of width and height 0, so the loops
    // below do nothing.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    qsizetype painted = 0;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            painted += qAlpha(argb.pixel(x, y)) > 0;
    // The null test keeps a missing picture from becoming 0 / 0, which is NaN in doubles and not a
    // share. A 21 x 21 picture with 147 painted pixels gives 147 / 441 = 0.33.
    return argb.isNull() ? 0.0 : double(painted) / double(qsizetype(argb.width()) * argb.height());
}

// Pixels that are not fully opaque are left out, so soft edges fading into transparency do not add
// colours of their own to a plain picture.
int DistinctColours(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) == 255) colours.insert(argb.pixel(x, y));
    return int(colours.size());
}

} // namespace

class TestAppIcons : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void programIcon_data();
    void programIcon();
    void programIconsTellApart_data();
    void programIconsTellApart();
    void buttonPicture_data();
    void buttonPicture();
    void buttonPicturesTellApart();
};

void TestAppIcons::programIcon_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("size");
    for (const QString program : {"Orvalin", "Orvadex"})
        for (int size : kProgramIconSizes)
            QTest::newRow(QStringLiteral("%1 %2x%2").arg(program).arg(size).toUtf8().constData())
                << program << size;
}

// Each size is painted for itself: the icon holds it, the desktop gets it unscaled, and it is a
// tile with transparent corners and a several-coloured picture inside.
void TestAppIcons::programIcon() {
    QFETCH(QString, program);
    QFETCH(int, size);
    // Any name but Orvalin selects Orvadex's icon, here and in the direct drawing below, so a
    // third name in the data rows needs a branch in both places.
    const QIcon icon = program == QLatin1String("Orvalin") ? OrvalinIcon() : OrvadexIcon();
    QVERIFY(!icon.isNull());
    QVERIFY(icon.availableSizes().contains(QSize(size, size)));
    const QImage image = icon.pixmap(QSize(size, size)).toImage();
    // The size has to be right before the corners are read: size - 1 is the last valid index on
    // both axes.
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY2(Coverage(image) > 0.5, "icon mostly transparent");
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(size - 1, size - 1)), 0);
    QCOMPARE(qAlpha(image.pixel(size / 2, size / 2)), 255);
    QVERIFY(DistinctColours(image) >= 3);

    const QImage drawn =
        program == QLatin1String("Orvalin") ? OrvalinIconImage(size) : OrvadexIconImage(size);
    // QImage's comparison also tells formats apart, and the way through the icon's pixmap may
    // change the format, so both sides are converted first.
    QCOMPARE(drawn.convertToFormat(QImage::Format_ARGB32),
             image.convertToFormat(QImage::Format_ARGB32));
}

void TestAppIcons::programIconsTellApart_data() {
    QTest::addColumn<int>("size");
    for (int size : kDesktopIconSizes)
        QTest::addRow("%dx%d", size, size) << size;
}

void TestAppIcons::programIconsTellApart() {
    QFETCH(int, size);
    QVERIFY(OrvalinIconImage(size) != OrvadexIconImage(size));
}

void TestAppIcons::buttonPicture_data() {
    QTest::addColumn<QPixmap>("picture");
    QTest::newRow("AboutButton") << AboutButtonPicture();
    QTest::newRow("Over") << OverPicture();
}

void TestAppIcons::buttonPicture() {
    QFETCH(QPixmap, picture);
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.size(), QSize(kButtonPictureSize, kButtonPictureSize));
    // The literal 21 guards the constant itself: with kButtonPictureSize raised to 24 and pictures
    // to match, the comparison above would pass and this one fail.
    QVERIFY(picture.width() <= 21 && picture.height() <= 21);
    QVERIFY(picture.hasAlphaChannel());
    const double coverage = Coverage(picture.toImage());
    QVERIFY2(coverage > 0.3, "picture mostly transparent");
    QVERIFY(DistinctColours(picture.toImage()) >= 2);
}

void TestAppIcons::buttonPicturesTellApart() {
    QVERIFY(AboutButtonPicture().toImage() != OverPicture().toImage());
}

// This main makes the application object before the data functions run, which the QPixmap rows
// need.
QTEST_MAIN(TestAppIcons)
#include "test_appicons.moc"

#include "aboutbox.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace orvadex {

TForm3::TForm3(const std::string& root, const QIcon& icon, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("About"));
    setWindowIcon(icon);
    // Outer size 379 x 282 with the usual 4-pixel border and 20-pixel caption.
    resize(371, 254);

    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(17);
    setFont(arial);
    QPalette black = palette();
    black.setColor(QPalette::WindowText, Qt::black);
    setPalette(black);
    QFont bold = arial;
    bold.setBold(true);

    auto label = [this](const QString& text, int x, int y, int w, int h) {
        auto* l = new QLabel(text, this);
        l->setGeometry(x, y, w, h);
        l->setAccessibleName(text.trimmed());
        return l;
    };
    Image1 = label(QString(), 10, 10, 41, 41);
    Image1->setPixmap(icon.pixmap(32, 32));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setAccessibleName(QStringLiteral("Orvadex"));
    Version = label(QStringLiteral("Orvalin v1.00  "), 68, 8, 173, 25);
    Version->setFont(bold);
    Copyright = label(QStringLiteral("Copyright \u00A9 the Orvalin developers"), 68, 32, 300, 22);
    Copyright->setFont(bold);
    Heading = label(QStringLiteral("For Information Contact:"), 8, 58, 300, 22);
    const QString lines[4] = {
        QStringLiteral("This menu is kept by your site's administrator."),
        QStringLiteral("Ask them to add, change or remove programs."),
        QStringLiteral("Instructions: README.md beside the programs in"),
        QString::fromStdString(root),
    };
    for (int i = 0; i < 4; ++i) Contact[i] = label(lines[i], 24, 84 + 26 * i, 340, 22);

    BitBtn1 = new QPushButton(QStringLiteral("Ok"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(152, 204, 73, 23);
    BitBtn1->setAccessibleName(QStringLiteral("Ok"));
    connect(BitBtn1, &QPushButton::clicked, this, &TForm3::BitBtn1Click);
}

void TForm3::showEvent(QShowEvent* event) {
    // The OK glyph is looked up when the box is first shown: finding it loads the image
    // readers, which the editor's start need not wait for.
    if (BitBtn1->icon().isNull()) BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    QWidget::showEvent(event);
}

void TForm3::BitBtn1Click() { hide(); }

} // namespace orvadex

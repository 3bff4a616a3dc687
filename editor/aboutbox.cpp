#include "editor/aboutbox.h"

#include "platform/desktop/dialogs.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>

namespace orvadex {

TForm3::TForm3(const std::string& readmePath, bool besideProgram, const QIcon& icon,
               const orva::desktop::Screens& screens, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      screens_(screens) {
    setObjectName(QStringLiteral("Form3"));
    // Above an on-top launcher while it is open, as the editor's other boxes.
    orva::desktop::StandAboveOthers(this);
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
    icon_ = icon;
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setAccessibleName(QStringLiteral("Orvadex"));
    Version = label(QStringLiteral("Orvalin v1.00  "), 68, 8, 173, 25);
    Version->setFont(bold);
    Copyright = label(QStringLiteral("\u00A9 2026 the Orvalin developers"), 68, 32, 300, 22);
    Copyright->setFont(bold);
    Heading = label(QStringLiteral("For Information Contact:"), 8, 58, 300, 22);
    // Whom to ask, and where the instructions are: the README is installed in the shared
    // directory beside the programs, which is this store's root. A long path is shortened in
    // its middle; the whole of it is in the tool tip and the accessible name.
    const QString readme = QString::fromStdString(readmePath);
    const QString lines[4] = {
        QStringLiteral("Your site's administrator,"),
        QStringLiteral("who keeps this menu."),
        besideProgram ? QStringLiteral("Help: README.md beside orvadex,")
                      : QStringLiteral("Help: README.md beside the menu,"),
        readme,
    };
    for (int i = 0; i < 4; ++i)
        Contact[i] = label(lines[i], 24, 84 + 26 * i, 340, 22);
    Contact[3]->setToolTip(readme);
    Contact[3]->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    BitBtn1 = new QPushButton(QStringLiteral("Ok"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(152, 204, 73, 23);
    BitBtn1->setAccessibleName(QStringLiteral("Ok"));
    connect(BitBtn1, &QPushButton::clicked, this, &TForm3::BitBtn1Click);
    // With the keyboard alone: the Ok button holds the focus, and Return, Enter or Escape
    // close the box as it does (keyPressEvent).
    setFocusProxy(BitBtn1);
}

void TForm3::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            BitBtn1Click();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void TForm3::showEvent(QShowEvent* event) {
    // The OK glyph and the icon are made when the box is first shown: finding the one loads
    // the image readers and the other is painted, which the editor's start need not wait for.
    if (BitBtn1->icon().isNull())
        BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    if (Image1->pixmap().isNull()) Image1->setPixmap(icon_.pixmap(32, 32));
    // So is the README's path shortened to its line: measuring needs the font loaded.
    const QString readme = Contact[3]->toolTip();
    Contact[3]->setText(
        Contact[3]->fontMetrics().elidedText(readme, Qt::ElideMiddle, Contact[3]->width()));
    if (!placed_ && !event->spontaneous()) {
        placed_ = true;
        // Its frame centred in the work area, wherever the main window stands.
        orva::desktop::PlaceCentredIn(this, screens_,
                                      screens_.WorkAreaAt(screens_.PrimaryScreen().center()));
    }
    QWidget::showEvent(event);
    BitBtn1->setFocus(Qt::OtherFocusReason);
}

void TForm3::BitBtn1Click() {
    hide();
}

} // namespace orvadex

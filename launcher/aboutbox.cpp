#include "launcher/aboutbox.h"

#include "platform/icons/qt/appicons.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <algorithm>

namespace orvalin {

namespace {

QFont arial(bool bold) {
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(17);
    f.setBold(bold);
    return f;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, QRect geometry, bool bold) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    l->setFont(arial(bold));
    l->setWordWrap(geometry.height() > 40);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(p);
    return l;
}

} // namespace

TForm2::TForm2(QWidget* mainWindow, const Screens& screens, const QString& readmePath,
               bool besideProgram)
    : QDialog(nullptr), mainWindow_(mainWindow), screens_(screens),
      readmeInWords_(besideProgram ? QStringLiteral("Help: in orvalin's folder, README.md")
                                   : QStringLiteral("Help: beside the menu, README.md")) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("About "));
    // Single fixed border, minimize and maximize boxes, no system menu.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowMinMaxButtonsHint);
    setFixedSize(362, 235);
    QFont system = font();
    system.setPixelSize(13);
    setFont(system);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(10, 10, 41, 41);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setAccessibleName(QStringLiteral("Orvalin"));

    Label1 = label(this, "Label1", QStringLiteral("Orvalin v1.00  "), QRect(68, 8, 108, 25), true);
    Label2 = label(this, "Label2", QStringLiteral("Copyright \u00A9 the Orvalin developers"),
                   QRect(68, 30, 289, 27), true);
    Label3 = label(this, "Label3", QStringLiteral("For Information Contact:"),
                   QRect(8, 58, 154, 16), false);
    Label4 = label(this, "Label4", QStringLiteral("Your site's administrator,"),
                   QRect(68, 80, 245, 25), false);
    Label5 = label(this, "Label5", QStringLiteral("who keeps this menu."), QRect(68, 98, 185, 47),
                   false);
    Label6 = label(this, "Label6", QStringLiteral("Alt+1..0 tab, 1..0 button"),
                   QRect(68, 136, 225, 29), false);
    Label6->setToolTip(QStringLiteral("Alt+1 to Alt+0 select the first to tenth tab; "
                                      "1 to 0 press the first to tenth button of the page."));
    Label6->setAccessibleDescription(Label6->toolTip());
    // The README's place, whole in the hint; the text is fitted when the box first shows.
    Label7 = label(this, "Label7", QString(), QRect(66, 172, 287, 33), false);
    Label7->setToolTip(QStringLiteral("Help: ") + readmePath);
    Label7->setAccessibleName(Label7->toolTip());

    // Its picture comes with the first showing (showEvent), as do the others: looking the
    // platform's OK picture up reads the desktop's icon theme, and the launcher's start need
    // not wait for that.
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(148, 208, 69, 23);
    BitBtn1->setDefault(true);
    BitBtn1->setAutoDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);
}

void TForm2::BitBtn1Click() {
    hide();
    if (mainWindow_) {
        mainWindow_->show();
        mainWindow_->raise();
        mainWindow_->activateWindow();
    }
}

void TForm2::reject() {
    BitBtn1Click();
}

void TForm2::showEvent(QShowEvent* event) {
    if (!dressed_) {
        dressed_ = true;
        const QIcon icon = orva::icons::OrvalinIcon();
        setWindowIcon(icon);
        Image1->setPixmap(icon.pixmap(32, 32));
        BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
        // Where the desktop's Arial is wider than the original's, a one-line label grows to
        // the right rather than cut its text.
        // The README's path when it fits; else where it is in words, since a share's path
        // cut in its middle loses the part that tells one share from another. The README
        // stands beside the program, in the build's directory too.
        const QFontMetrics metrics = Label7->fontMetrics();
        Label7->setText(metrics.horizontalAdvance(Label7->toolTip()) <= Label7->width()
                            ? Label7->toolTip()
                            : readmeInWords_);
        for (QLabel* l : {Label1, Label2, Label3, Label4, Label6}) {
            const int needed = l->fontMetrics().horizontalAdvance(l->text().trimmed()) + 1;
            if (needed > l->width()) l->resize(std::min(needed, width() - l->x()), l->height());
        }
    }
    if (!event->spontaneous()) {
        // Its frame centred in the work area of the main window's screen.
        orva::desktop::PlaceCentredIn(this, screens_,
                                      screens_.WorkAreaAt(mainWindow_
                                                              ? mainWindow_->geometry().center()
                                                              : screens_.PrimaryScreen().center()));
        BitBtn1->setFocus();
    }
    QDialog::showEvent(event);
}

// Closed some other way (the window manager's close), it still brings the main window back.
void TForm2::closeEvent(QCloseEvent* event) {
    event->ignore();
    BitBtn1Click();
}

} // namespace orvalin

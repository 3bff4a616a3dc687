#include "platform/desktop/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

namespace orva::desktop {

namespace {
QString& titleStorage() {
    static QString title;
    return title;
}
// A message box sizes itself to its text alone, so a short message would cut its caption in the
// title bar ("Orva... v1.00"). The box is made at least as wide as the caption in the title
// font, with room beside it for the frame's buttons and icon: the window manager's own font and
// buttons are unknown, so four squares of a title bar's height stand for them.
void holdCaption(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    const QFontMetrics title(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    const int barHeight =
        std::max(box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box),
                 title.height() + title.height() / 2);
    constexpr int kFrameSquares = 4;
    const QMargins margins = grid->contentsMargins();
    const int room = title.horizontalAdvance(box.windowTitle()) + kFrameSquares * barHeight -
                     margins.left() - margins.right();
    grid->addItem(new QSpacerItem(room, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace

void SetApplicationTitle(const QString& title) {
    titleStorage() = title;
}
QString ApplicationTitle() {
    return titleStorage();
}

void ShowError(Dialogs& dialogs, QWidget* parent, const std::exception& e) {
    dialogs.errorBox(parent, ApplicationTitle(), QString::fromUtf8(e.what()) + QLatin1Char('.'));
}

void StandAboveOthers(QWidget* window) {
    window->setWindowFlag(Qt::WindowStaysOnTopHint);
}

void QtDialogs::errorBox(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    StandAboveOthers(&box);
    holdCaption(box);
    box.exec();
}

bool QtDialogs::confirm(QWidget* parent, const QString& caption, const QString& text,
                        bool okIsDefault) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    StandAboveOthers(&box);
    holdCaption(box);
    box.setDefaultButton(okIsDefault ? QMessageBox::Ok : QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

QString QtDialogs::openFileName(QWidget* parent, const QString& title, const QString& dir,
                                const QString& filter) {
    OpenFileRequest request;
    request.title = title;
    request.dir = dir;
    request.filter = filter;
    return openFile(parent, request);
}

QString QtDialogs::openFile(QWidget* parent, const OpenFileRequest& request) {
    QFileDialog dialog(parent, request.title, request.dir, request.filter);
    StandAboveOthers(&dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.selectedFile.isEmpty()) dialog.selectFile(request.selectedFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
}

void QtDialogs::beep() {
    QApplication::beep();
}

} // namespace orva::desktop

#include "platform/desktop/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace orva::desktop {

namespace {
QString& titleStorage() {
    static QString title;
    return title;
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
    box.exec();
}

bool QtDialogs::confirm(QWidget* parent, const QString& caption, const QString& text,
                        bool okIsDefault) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok | QMessageBox::Cancel,
                    parent);
    StandAboveOthers(&box);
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

// Orvalin's About box: the program's picture, version and copyright, whom to ask about the
// menu and where its README is, and the keys that reach every item. While it shows, the main
// window is hidden; OK, Enter, Escape or closing it by the window manager bring the main
// window back.
#pragma once

#include "launcher/seams.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace orvalin {

class TForm2 : public QDialog {
    Q_OBJECT
public:
    // readmePath: the installed README, in the store root; besideProgram: it is the one in
    // orvalin's own folder (the store's, unless the store is named apart from the programs).
    TForm2(QWidget* mainWindow, const Screens& screens, const QString& readmePath,
           bool besideProgram = true);

    void BitBtn1Click();

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QPushButton* BitBtn1 = nullptr;

    void reject() override; // Escape
protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* mainWindow_;
    const Screens& screens_;
    bool dressed_ = false;  // the pictures and the README line are made at the first showing
    QString readmeInWords_; // the README line where its path does not fit
};

} // namespace orvalin

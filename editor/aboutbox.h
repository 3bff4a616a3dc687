// TForm3, the About box: made once, when it is first asked for; shown beside the main window
// without blocking it, and hidden again by its Ok button or its close command.
#pragma once

#include "platform/desktop/screens.h"

#include <QIcon>
#include <QWidget>
#include <string>

class QLabel;
class QPushButton;

namespace orvadex {

class TForm3 : public QWidget {
    Q_OBJECT
public:
    // readme: the installed README's path, in the store root; besideProgram: it is the one
    // beside orvadex (the store's, unless the store is named apart from the programs); icon:
    // the program's own icon, painted once for both windows; screens: where it is centred.
    TForm3(const std::string& readme, bool besideProgram, const QIcon& icon,
           const orva::desktop::Screens& screens, QWidget* parent = nullptr);

    QLabel* Image1;
    QLabel* Version;
    QLabel* Copyright;
    QLabel* Heading;
    QLabel* Contact[4];
    QPushButton* BitBtn1;

    void BitBtn1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QIcon icon_;
    const orva::desktop::Screens& screens_;
    bool placed_ = false; // centred at the first showing; later ones keep its place
};

} // namespace orvadex

// The "Select Icon" dialog: the administrator picks an item's picture from its own program,
// from any icon of another program file, or from a bitmap file. It is created once and keeps
// the state of its controls between openings; the main window prepares it from the edited
// item, shows it modally and takes the choice back only on Ok.
#pragma once

#include "platform/desktop/screens.h"
#include "platform/files/filesystem.h"
#include "store/menu.h"
#include "store/records.h"

#include <QDialog>
#include <QImage>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace orva::desktop {
class Dialogs;
} // namespace orva::desktop

namespace orvadex {

class ImageControl;
class StoreSteps;

class TIconSelect : public QDialog {
    Q_OBJECT
public:
    // Pictures on the menu's preview bitmap, of files read through fs (both must outlive the
    // dialog). Centred in the work area of the screens given (the desktop's when none).
    TIconSelect(const orva::store::Menu& menu, orva::files::FileSystem& fs,
                orva::desktop::Dialogs& dialogs, QWidget* parent = nullptr,
                const orva::desktop::Screens* screens = nullptr);

    // Steps of the main window's Change Icon before the dialog shows: the item picture is
    // copied in, the command line and the stored source are preset without running handlers.
    // workDir, the item's working directory, is where a bare program name is looked for first.
    void Prepare(const ImageControl& itemPicture, const QString& commandLine,
                 const QString& workDir, const orva::store::Str255& iconFile,
                 std::int16_t iconIndex);
    // After an Ok: the picture and the record fields the choice stands for.
    void TakeResult(ImageControl& itemPicture, orva::store::ItemRecord& record) const;

    // The dialog picture.
    const QImage& Picture() const;
    // Where the blank picture is found when the store has none (TForm1's).
    void SetProgramDirectory(std::string dir) { ownDir_ = std::move(dir); }
    // The main window's steps, where the blank picture is read off the window's thread; none:
    // read here.
    void SetStoreSteps(StoreSteps* steps) { steps_ = steps; }

    // Handlers, named after their controls.
    void DefaultClick();
    void RadioButton2Click();
    void RadioButton3Click();
    void EXEFieldExit();
    void SpinEdit1Change();
    void BMPFieldExit();
    void ExeBrowseClick();
    void BMPBrowseClick();
    void OkClick();
    void CancelClick();
    void FormShow();
    void GetIcon();

    QRadioButton* Default;
    QLineEdit* Command;
    ImageControl* Image1;
    QRadioButton* RadioButton2;
    QLineEdit* EXEField;
    QPushButton* ExeBrowse;
    QLabel* Label1;
    QSpinBox* SpinEdit1;
    QRadioButton* RadioButton3;
    QLineEdit* BMPField;
    QPushButton* BMPBrowse;
    QPushButton* Ok;
    QPushButton* Cancel;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void WireHandlers();
    void BitmapPreview();
    // Selects a source that is not selected yet and runs its handler; a failure is thrown on.
    void Select(QRadioButton* source, void (TIconSelect::*handler)());
    // Handlers run through the error box; an error keeps the dialog open.
    template <class F> void Run(F&& handler);
    // The file dialog of a Browse button; the chosen name goes into field. Empty: cancelled.
    QString browse(const QString& title, const QString& filter, const QString& suffix,
                   QLineEdit* field);

    const orva::store::Menu& menu_;
    orva::files::FileSystem& fs_;
    std::string ownDir_; // empty: the store root
    StoreSteps* steps_ = nullptr;
    orva::desktop::Dialogs& dialogs_;
    const orva::desktop::Screens& screens_;
    bool placed_ = false; // centred at the first opening; later ones keep its place
    QString lastChosen_;  // the file dialog offers its last chosen name again
    QString workDir_;     // the item's working directory, for a program named bare
};

} // namespace orvadex

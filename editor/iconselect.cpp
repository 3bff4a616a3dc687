/*
 * Runs a modal dialog in which one of three radio buttons decides where an item's picture comes
 * from: its own program, another executable or a bitmap. Prepare loads the item's picture and
 * stored source, showEvent leads to FormShow, which selects the matching button, and TakeResult
 * turns the final choice back into record fields. In between, the source handlers enable their own
 * controls and redraw Image1, which is both the preview and the result. The dialog object is
 * reused, so Prepare has to run before each opening to replace what the last one left in the
 * fields.
 */
#include "editor/iconselect.h"

#include "editor/ansitext.h"
#include "editor/commandline.h"
#include "editor/mainform.h"
#include "editor/pictures.h"
#include "platform/base/names.h"
#include "platform/desktop/dialogs.h"
#include "platform/files/dosfs.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>

namespace orvadex {

namespace {

// Comparing the two positions keeps a period in a directory name from counting. In "C:\A.B\PROG"
// the last separator is at 6 and the last period at 4, so the answer is false. With neither in the
// name both are -1, which is false as well.
bool isExeName(const QString& name) {
    // The extension runs from the last period that stands after the last separator.
    qsizetype sep =
        std::max({name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')),
                  name.lastIndexOf(QLatin1Char(':'))});
    qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The letter case of a file name counts as it does for every name of the store.
    return dot > sep && orva::base::SameStoreName(ToPath(name.mid(dot)), ".EXE");
}

// The directory part of a field, up to and including its last separator.
QString directoryPart(const QString& text) {
    // For "/apps/draw/x.bmp" the last separator is at 10, so the first 11 characters,
    // "/apps/draw/", are returned. A bare name gives an empty string, which browse takes as no
    // directory.
    qsizetype sep =
        std::max({text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char(':'))});
    return sep < 0 ? QString() : text.left(sep + 1);
}

// Sets the text without the field's signals. A validator checks typing, not setText, so text that
// comes from elsewhere has to be checked before this call, as browse does with RequireAnsiName.
void setField(QLineEdit* field, const QString& text) {
    const QSignalBlocker block(field);
    field->setText(text);
}

} // namespace

TIconSelect::TIconSelect(const orva::store::Menu& menu, orva::files::FileSystem& fs,
                         orva::desktop::Dialogs& dialogs, QWidget* parent,
                         const orva::desktop::Screens* screens)
    : QDialog(parent), menu_(menu), fs_(fs), dialogs_(dialogs),
      screens_(screens ? *screens : orva::desktop::DesktopScreens()) {
    // The control pointers have no value until CreateControls sets them, and WireHandlers connects
    // through them, so this order is fixed. It also means that the initial values set there run no
    // handler.
    CreateControls();
    WireHandlers();
}

void TIconSelect::CreateControls() {
    setWindowTitle(QStringLiteral("Select Icon"));
    setObjectName(QStringLiteral("IconSelect"));
    setFixedSize(455, 264);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // Above an on-top launcher, where the administrator can see it.
    orva::desktop::StandAboveOthers(this);
    QFont system = font();
    system.setPixelSize(17);
    setFont(system);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Mid));
    setPalette(pal);

    // A null hint leaves the tooltip empty, and the accessible-name loop further down then falls
    // back to the object name.
    auto place = [this](QWidget* w, const char* name, int x, int y, int width, int height,
                        const char* hint) {
        w->setObjectName(QLatin1String(name));
        w->setGeometry(x, y, width, height);
        if (hint) w->setToolTip(QString::fromLatin1(hint));
    };
    // One validator serves both file fields. A line edit does not own its validator, so the dialog
    // is made its parent.
    auto* validator = new AnsiValidator(this);

    Default = new QRadioButton(QStringLiteral("Default"), this);
    place(Default, "Default", 8, 12, 93, 25, "Get Icon from Program");
    // Stays hidden: it only carries the item's command line from Prepare to DefaultClick.
    Command = new QLineEdit(this);
    place(Command, "Command", 128, 16, 113, 29, nullptr);
    Command->hide();
    // Shows the dialog picture squeezed or stretched into 32 x 32.
    Image1 = new ImageControl(this);
    place(Image1, "Image1", 400, 16, 32, 32, nullptr);
    RadioButton2 = new QRadioButton(QStringLiteral("From a Executable:"), this);
    place(RadioButton2, "RadioButton2", 8, 56, 313, 29, "Get Icon from an Executable");
    EXEField = new QLineEdit(this);
    place(EXEField, "EXEField", 8, 92, 345, 29, "The Executable to get the icon from");
    EXEField->setMaxLength(255);
    EXEField->setValidator(validator);
    ExeBrowse = new QPushButton(QStringLiteral("Browse"), this);
    place(ExeBrowse, "ExeBrowse", 360, 92, 81, 29, "Search for an Executable");
    Label1 = new QLabel(QStringLiteral("Icon Index:"), this);
    place(Label1, "Label1", 8, 128, 85, 20, nullptr);
    // Set closer where the desktop's font is wider than the original's, as the main window's.
    FitCaptions({Label1});
    SpinEdit1 = new QSpinBox(this);
    place(SpinEdit1, "SpinEdit1", 104, 124, 61, 31, "The Index of the icon in the Executable");
    // The range 0 to 99, the two-character limit below and the clamp in Prepare belong together; a
    // change to one needs the others changed too.
    SpinEdit1->setRange(0, 99);
    SpinEdit1->setValue(0);
    SpinEdit1->setCursor(Qt::ArrowCursor);
    // Both the spin box and the line edit inside it are watched, since eventFilter has to see a
    // key press whichever of the two receives it.
    SpinEdit1->installEventFilter(this);
    if (auto* edit = SpinEdit1->findChild<QLineEdit*>()) {
        edit->setMaxLength(2);
        edit->setCursor(Qt::ArrowCursor);
        edit->installEventFilter(this);
    }
    RadioButton3 = new QRadioButton(QStringLiteral("From a Bitmap"), this);
    place(RadioButton3, "RadioButton3", 4, 160, 269, 29, "Get Icon from the Bitmap of your choice");
    BMPField = new QLineEdit(this);
    place(BMPField, "BMPField", 4, 192, 345, 29, nullptr);
    BMPField->setMaxLength(255);
    BMPField->setValidator(validator);
    BMPBrowse = new QPushButton(QStringLiteral("Browse"), this);
    place(BMPBrowse, "BMPBrowse", 356, 192, 81, 29, "Search fo a bitmap");
    Ok = new QPushButton(QStringLiteral("Ok"), this);
    place(Ok, "Ok", 20, 228, 81, 25, "Accept changes made");
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    place(Cancel, "Cancel", 112, 228, 85, 25, "Cancel any changes made");
    // Neither button is the default: Enter presses only the button that has the focus.
    for (QPushButton* b : {ExeBrowse, BMPBrowse, Ok, Cancel}) {
        b->setAutoDefault(true);
        b->setDefault(false);
    }
    for (QWidget* w :
         std::initializer_list<QWidget*>{Default, RadioButton2, EXEField, ExeBrowse, SpinEdit1,
                                         RadioButton3, BMPField, BMPBrowse, Ok, Cancel})
        w->setAccessibleName(w->toolTip().isEmpty() ? w->objectName() : w->toolTip());
    // These names have to come after the loop, which would otherwise overwrite them. BMPField, for
    // instance, has no tooltip and gets "BMPField" from the loop, then "Bitmap file" here.
    Default->setAccessibleName(QStringLiteral("Default"));
    RadioButton2->setAccessibleName(QStringLiteral("From a Executable"));
    RadioButton3->setAccessibleName(QStringLiteral("From a Bitmap"));
    SpinEdit1->setAccessibleName(QStringLiteral("Icon Index"));
    BMPField->setAccessibleName(QStringLiteral("Bitmap file"));
    Image1->setAccessibleName(QStringLiteral("Icon preview"));
}

template <class F> void TIconSelect::Run(F&& handler) {
    orva::desktop::Guarded(dialogs_, this, std::forward<F>(handler));
}

// Changing the source makes two buttons emit toggled, the old one with false and the new one with
// true; the test of the flag keeps the old one's handler from running. Ok and Cancel are connected
// without Run, as they do nothing but close the dialog.
void TIconSelect::WireHandlers() {
    // A source runs its handler only when it becomes the selected one.
    connect(Default, &QRadioButton::toggled, this, [this](bool on) {
        if (on) Run([this] { DefaultClick(); });
    });
    connect(RadioButton2, &QRadioButton::toggled, this, [this](bool on) {
        if (on) Run([this] { RadioButton2Click(); });
    });
    connect(RadioButton3, &QRadioButton::toggled, this, [this](bool on) {
        if (on) Run([this] { RadioButton3Click(); });
    });
    // Leaving a file field rebuilds the preview every time, edited or not (editingFinished
    // would stay silent after an unchanged visit, and would also fire on Return).
    EXEField->installEventFilter(this);
    BMPField->installEventFilter(this);
    connect(SpinEdit1, &QSpinBox::valueChanged, this,
            [this] { Run([this] { SpinEdit1Change(); }); });
    connect(ExeBrowse, &QPushButton::clicked, this, [this] { Run([this] { ExeBrowseClick(); }); });
    connect(BMPBrowse, &QPushButton::clicked, this, [this] { Run([this] { BMPBrowseClick(); }); });
    connect(Ok, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(Cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
}

const QImage& TIconSelect::Picture() const {
    return Image1->picture();
}

// Only an empty icon file selects a source here. Otherwise just the matching field is filled and
// FormShow selects by it. If that source is still selected from the last opening, Select returns
// at once and the item's picture copied in here stays on show. Command and workDir_ are set before
// the branch because DefaultClick, which Select may call, reads both.
void TIconSelect::Prepare(const ImageControl& itemPicture, const QString& commandLine,
                          const QString& workDir, const orva::store::Str255& iconFile,
                          std::int16_t iconIndex) {
    CopyPicture(itemPicture, *Image1);
    setField(Command, commandLine);
    workDir_ = workDir;
    {
        // Without the blocker a changed number would run GetIcon on the file name left from the
        // last opening. The clamp turns a stored -1 into 0 and 150 into 99.
        const QSignalBlocker block(SpinEdit1);
        SpinEdit1->setValue(std::clamp<int>(iconIndex, 0, 99));
    }
    QString file = FromAnsi(iconFile.text());
    if (file.isEmpty()) {
        Select(Default, &TIconSelect::DefaultClick);
        setField(EXEField, QString());
        setField(BMPField, QString());
    } else if (isExeName(file)) {
        setField(EXEField, file);
        setField(BMPField, QString());
    } else {
        setField(BMPField, file);
        setField(EXEField, QString());
    }
}

// Only the selected source counts: text left in the other field is ignored. The index is kept for
// an executable alone and is 0 for the other two, so an old number does not stay in the record.
void TIconSelect::TakeResult(ImageControl& itemPicture, orva::store::ItemRecord& record) const {
    CopyPicture(*Image1, itemPicture);
    if (Default->isChecked()) {
        record.IconFile.assign({});
        record.IconIndex = 0;
    } else if (RadioButton2->isChecked()) {
        record.IconFile.assign(ToAnsi(EXEField->text()));
        record.IconIndex = static_cast<std::int16_t>(SpinEdit1->value());
    } else {
        record.IconFile.assign(ToAnsi(BMPField->text()));
        record.IconIndex = 0;
    }
}

void TIconSelect::showEvent(QShowEvent* event) {
    // A spontaneous show event comes from the window system, such as when a minimized window is
    // restored, and must not move the dialog.
    if (!placed_ && !event->spontaneous()) {
        placed_ = true;
        // Its frame centred in the work area, not over the main window, wherever that stands.
        orva::desktop::PlaceCentredIn(this, screens_,
                                      screens_.WorkAreaAt(screens_.PrimaryScreen().center()));
    }
    QDialog::showEvent(event);
    Run([this] { FormShow(); });
}

void TIconSelect::Select(QRadioButton* source, void (TIconSelect::*handler)()) {
    if (source->isChecked()) return;
    {
        // With its signals blocked, the button's own toggled connection does not run the handler a
        // second time. The button is checked before the handler runs because BitmapPreview tests
        // RadioButton3.
        const QSignalBlocker block(source);
        source->setChecked(true);
    }
    // Run here rather than from the button's signal, so that a failure ends the caller too.
    (this->*handler)();
}

void TIconSelect::FormShow() {
    if (!EXEField->text().isEmpty())
        Select(RadioButton2, &TIconSelect::RadioButton2Click);
    else if (!BMPField->text().isEmpty())
        Select(RadioButton3, &TIconSelect::RadioButton3Click);
    else
        Select(Default, &TIconSelect::DefaultClick);
}

void TIconSelect::DefaultClick() {
    // Disabling a field that has the focus makes it lose it, which can run that field's exit
    // handler and redraw the preview. The picture is therefore loaded after this loop, so the
    // default one is what remains.
    for (QWidget* w :
         std::initializer_list<QWidget*>{SpinEdit1, EXEField, BMPField, ExeBrowse, BMPBrowse})
        w->setEnabled(false);
    const QString file = PictureSourceOf(fs_, ProgramFileName(Command->text()), workDir_);
    if (!file.isEmpty())
        IconPictureOfFile(*Image1, menu_, fs_, ToPath(file), 0, ownDir_, steps_);
    else
        LoadPreviewBitmap(*Image1, menu_, ownDir_, steps_);
}

// The field is enabled before setFocus because a disabled widget cannot take the focus. GetIcon
// comes last so that its picture replaces whatever a field's exit handler drew on the way.
void TIconSelect::RadioButton2Click() {
    EXEField->setEnabled(true);
    BMPField->setEnabled(false);
    ExeBrowse->setEnabled(true);
    BMPBrowse->setEnabled(false);
    SpinEdit1->setEnabled(true);
    EXEField->setFocus();
    GetIcon();
}

// Shared by selecting the source, leaving EXEField and each step of the index. When no source file
// is found, the preview bitmap takes the picture's place.
void TIconSelect::GetIcon() {
    const QString file = PictureSourceOf(fs_, EXEField->text(), workDir_);
    if (!file.isEmpty())
        IconPictureOfFile(*Image1, menu_, fs_, ToPath(file), SpinEdit1->value(), ownDir_, steps_);
    else
        LoadPreviewBitmap(*Image1, menu_, ownDir_, steps_);
}

void TIconSelect::RadioButton3Click() {
    SpinEdit1->setEnabled(false);
    BMPField->setEnabled(true);
    EXEField->setEnabled(false);
    ExeBrowse->setEnabled(false);
    BMPBrowse->setEnabled(true);
    BMPField->setFocus();
    BitmapPreview();
}

void TIconSelect::BitmapPreview() {
    QString name = BMPField->text();
    // BMPField can lose the focus because another source was just chosen, so the button is tested
    // as well as the name before the bitmap is loaded.
    if (RadioButton3->isChecked() && NamesFile(fs_, name))
        LoadBitmapPicture(*Image1, fs_, ToPath(name));
    else
        LoadPreviewBitmap(*Image1, menu_, ownDir_, steps_);
}

void TIconSelect::EXEFieldExit() {
    GetIcon();
}
void TIconSelect::SpinEdit1Change() {
    GetIcon();
}
void TIconSelect::BMPFieldExit() {
    BitmapPreview();
}

QString TIconSelect::browse(const QString& title, const QString& filter, const QString& suffix,
                            QLineEdit* field) {
    orva::desktop::OpenFileRequest request;
    request.title = title;
    request.filter = QtFilter(filter);
    request.defaultSuffix = suffix;
    const QString dir = directoryPart(field->text());
    request.dir = (!dir.isEmpty() && orva::files::DirectoryExists(fs_, ToPath(dir)))
                      ? dir
                      : QString::fromStdString(orva::files::GetDir(fs_));
    request.selectedFile = lastChosen_;
    request.mustExist = false;
    QString chosen = dialogs_.openFile(this, request);
    if (chosen.isEmpty()) return chosen;
    // Checked before anything is stored: if this throws, lastChosen_ and the field keep their old
    // values. lastChosen_ is shared by both Browse buttons.
    RequireAnsiName(chosen);
    lastChosen_ = chosen;
    setField(field, chosen);
    return chosen;
}

// Loads the chosen file directly, not through GetIcon and its search by working directory. A
// cancelled file dialog returns an empty name and leaves field and picture alone.
void TIconSelect::ExeBrowseClick() {
    const QString chosen =
        browse(QStringLiteral("Select Executable"), QStringLiteral("Programs|*.EXE"),
               QStringLiteral("EXE"), EXEField);
    if (!chosen.isEmpty())
        IconPictureOfFile(*Image1, menu_, fs_, ToPath(chosen), SpinEdit1->value(), ownDir_, steps_);
}

void TIconSelect::BMPBrowseClick() {
    const QString chosen = browse(QStringLiteral("Select Bitmap Image"),
                                  QStringLiteral("Bitmaps|*.BMP"), QStringLiteral("BMP"), BMPField);
    if (!chosen.isEmpty()) LoadBitmapPicture(*Image1, fs_, ToPath(chosen));
}

void TIconSelect::OkClick() {
    // ChangeIconClick takes the result only when exec returns 1, so Cancel's 2 and the 0 of the
    // window's close button both leave the item unchanged.
    done(1);
}
void TIconSelect::CancelClick() {
    done(2);
}

void TIconSelect::keyPressEvent(QKeyEvent* event) {
    // Esc does nothing here: the dialog has no cancel button.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own handler would reject the dialog on Esc, so the key must not reach it.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TIconSelect::eventFilter(QObject* watched, QEvent* event) {
    // Whatever is not one of these two fields is treated below as part of the spin box, so a
    // filter installed on another widget would put the key limits on it too.
    if (watched == EXEField || watched == BMPField) {
        // Only a move of the focus within the dialog leaves the field; an error box or a file
        // dialog coming up over it does not.
        if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
                if (watched == EXEField)
                    Run([this] { EXEFieldExit(); });
                else
                    Run([this] { BMPFieldExit(); });
            }
        }
        return QDialog::eventFilter(watched, event);
    }
    // The icon number is changed by its arrows only; typed text just beeps.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // Steps of one only: the page keys, which would step by ten, do nothing.
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
            return QDialog::eventFilter(watched, event);
        default:
            // Tab is listed above because it carries text and would be swallowed here. Return and
            // Esc carry text too, so in the spin box they beep and go no further, while a lone
            // Shift has none and passes.
            if (!key->text().isEmpty() || key->key() == Qt::Key_Backspace ||
                key->key() == Qt::Key_Delete) {
                dialogs_.beep();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orvadex

// TForm1, the editor's main window: the menu title, the groups and their items, and the two
// panels that edit one group or one item at a time. Its methods are spread over a few files
// by concern: mainform.cpp (controls, modes, start and close), groups.cpp, items.cpp and
// commandline.cpp. Every handler that a control runs goes through Guarded(), so a failure
// ends that handler and shows the error box; the handlers themselves simply throw.
#pragma once

#include "editor/grouplist.h"
#include "editor/storesteps.h"
#include "platform/desktop/dialogs.h"
#include "platform/desktop/screens.h"
#include "store/clock.h"
#include "store/menu.h"
#include "store/records.h"

#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractItemView;
class QAction;
class QCheckBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;

namespace orvadex {

class ImageControl;
class TForm3;
class TIconSelect;

// A window made by make() when it is first used, and kept from then on (its parent owns it).
template <class W> class MadeOnFirstUse {
public:
    explicit MadeOnFirstUse(std::function<W*()> make) : make_(std::move(make)) {}
    W* get() {
        if (!window_) window_ = make_();
        return window_;
    }
    W* operator->() { return get(); }
    operator W*() { return get(); } // NOLINT(google-explicit-constructor): used as the pointer
    bool made() const { return window_ != nullptr; }

private:
    std::function<W*()> make_;
    W* window_ = nullptr;
};

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // When the store is first read (FormCreate): as the form is made, or when the program asks,
    // once the window shows.
    enum class Start { Now, Later };
    // The editor of menu. fs is the program's file system, for the program files an item names
    // and the current directory; both must outlive the window. Creating the form reads the
    // title file and lists the groups (FormCreate).
    TForm1(orva::store::Menu& menu, orva::files::FileSystem& fs, orva::desktop::Dialogs& dialogs,
           QWidget* parent = nullptr);
    // The same on the given screens: the window and its dialogs are centred in their work area.
    TForm1(orva::store::Menu& menu, orva::files::FileSystem& fs, orva::desktop::Dialogs& dialogs,
           const orva::desktop::Screens& screens, QWidget* parent = nullptr,
           Start start = Start::Now);
    ~TForm1() override;

    // The controls keep their original names; tests find them here.
    QLabel* Label9;
    QLineEdit* Title;
    QLabel* Label1;
    GroupListView* GroupList;
    QPushButton* NewGroup;
    QPushButton* DeleteGroup;
    QPushButton* EditGroup;
    QGroupBox* GroupBox1;
    QLabel* Label3;
    QLineEdit* GroupID;
    QLabel* Label4;
    QLineEdit* GroupDesc;
    QPushButton* SaveGroup;
    QPushButton* CancelGroup;
    QLabel* Label2;
    QListWidget* ProgramList;
    QPushButton* AddProgram;
    QPushButton* DeleteProgram;
    QPushButton* EditProgram;
    QGroupBox* GroupBox2;
    QLabel* Label5;
    QLineEdit* ProgramID;
    ImageControl* Image1;
    QPushButton* ChangeIcon;
    QLabel* Label6;
    QLineEdit* ProgramDesc;
    QLabel* Label7;
    QLineEdit* Command;
    QPushButton* BrowseProgram;
    QLabel* Label8;
    QLineEdit* WorkDir;
    QCheckBox* RunMinimized;
    QPushButton* SaveProgram;
    QPushButton* CancelProgram;
    QMenu* HelpMenu;
    QAction* About1;
    // The line, right of the menu, naming what a step on the store waits for.
    QLabel* WaitLine;
    // The About box, made when it is first asked for: its own font would cost every start.
    MadeOnFirstUse<TForm3> Form3;
    // The "Select Icon" dialog: made at its first use and kept, with its state, from then on.
    TIconSelect* IconSelect = nullptr;

    // Modes: each enables or greys one area of the window.
    void GroupStatus(bool enabled);
    void ProgramStatus(bool enabled);
    void GroupListStatus(bool enabled);
    void ProgramListStatus(bool enabled);

    // The start's one listing of the store (its groups, and the saves it finishes or undoes),
    // begun before the window is made, on a thread of its own, so that it runs beside the
    // application's own start-up; FormCreate then waits for it as its first step instead of
    // listing. menu must outlive it; nothing else may use the menu until FormCreate took it.
    class EarlyStart;
    static std::shared_ptr<EarlyStart> BeginStart(orva::store::Menu& menu);
    void FormCreate(std::shared_ptr<EarlyStart> early = nullptr);
    void FormClose();
    void About1Click();

    // Groups (groups.cpp).
    void GroupListClick();
    void EditGroupClick();
    void NewGroupClick();
    void SaveGroupClick();
    void CancelGroupClick();
    void DeleteGroupClick();
    void GroupLoad(const QString& id);
    void GroupSave(const QString& id);

    // Items (items.cpp).
    void AddProgramClick();
    void EditProgramClick();
    void ProgramLoad(const QString& id);
    void SaveProgramClick();
    void ProgramSave(const QString& id);
    void CancelProgramClick();
    void ProgramClear();
    void DeleteProgramClick();
    void ChangeIconClick();

    // The command line (commandline.cpp).
    void CommandEnter();
    void CommandChange();
    void CommandExit();
    void BrowseProgramClick();

    // The clock whose date a save stamps on a new item; the system's until one is given. It
    // must live as long as the form.
    void setClock(const orva::store::Clock& clock) { clock_ = &clock; }

    const std::string& storeRoot() const { return menu_.Root(); }
    // The steps on the store, each off the window's thread.
    StoreSteps& steps() { return steps_; }
    // How the program ends when its window is closed while a step waits on the share, after
    // the box that says so: at once, leaving the step's thread to the kernel, unless a test
    // gives another way.
    void SetEndWhileWaiting(std::function<void()> end) { endWhileWaiting_ = std::move(end); }
    // The program's own directory, where the blank picture and the README are found when a
    // store named apart from the programs has none; the store root until it is given.
    void SetProgramDirectory(std::string dir) { ownDir_ = std::move(dir); }
    const QString& currentGroup() const { return CurrentGroup; }
    orva::store::ItemRecord& editedItem() { return EditedItem; }
    bool commandTyped() const { return CommandTyped; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeControls();
    void setHints();
    void setTabOrder();
    void wireHandlers();
    void wireKeys();
    void nameForAssistiveTools();
    void focusFirstField();
    void loadGlyph(const std::string& itemId);
    void showBlankPicture();
    void abandonItem();
    void fillWorkDir(const QString& fileName);
    void refreshPicture(const QString& fileName);
    // The picture becomes the blank picture, read as a step.
    void showPreview();
    void showWaitLine(const QString& text);
    // The box of a close while a step waits, and the end.
    void endWhileWaiting(const StepName& step);
    // Whether Title holds anything else than what the start-up left in it.
    bool titleChanged() const;

    template <class F> void guarded(F&& handler) {
        // No handler starts while a step waits (input is held until it ends; what comes
        // otherwise, such as an assistive tool's press, is refused).
        if (steps_.Waiting()) {
            dialogs_.beep();
            return;
        }
        orva::desktop::Guarded(dialogs_, this, std::forward<F>(handler));
    }
    // Connects a control's signal to a handler that runs through the guard.
    template <class Sender, class Signal>
    void onSignal(Sender* sender, Signal signal, void (TForm1::*handler)());

    // A window larger than the room the work area leaves it shows its client area in a
    // scroll area that fits.
    void fitInto(const QRect& workArea, QMargins frame);

    orva::store::Menu& menu_;
    orva::files::FileSystem& fs_;
    std::string ownDir_; // empty: the store root
    orva::desktop::Dialogs& dialogs_;
    const orva::store::Clock* clock_ = &orva::store::TheSystemClock();
    const orva::desktop::Screens& screens_;
    bool placed_ = false; // centred at the first showing only
    StoreSteps steps_;
    std::function<void()> endWhileWaiting_;
    bool ending_ = false;
    QString CurrentGroup;
    orva::store::ItemRecord EditedItem{};
    bool CommandTyped = false;
    // The item save running now has put the item in place (it may fail after that).
    bool itemPlaced_ = false;
    QString startTitle_;
    // The title file is there but its read failed: what Title shows is not the stored title.
    bool titleUnread_ = false;
    // Whether the pressed GroupList entry was already selected: a click on it lists its
    // items again, as a click on a selected entry did.
    bool groupSelectionHandled_ = false;
    // The group that the group panel's save added to GroupList, selected once the save is over.
    QString listedGroup_;
};

// The list boxes: kept in the store's order of names. Filled in one batch with IDs in that
// order (as the store lists them), and grown one entry at a time in its place.
void FillInOrder(QListWidget* list, const std::vector<std::string>& sortedIds);
// The rows from `row` on are items the launcher never shows: grey, with a tool tip that says why.
void GreyUnshown(QListWidget* list, int row);
void AddSorted(QListWidget* list, const QString& id);
bool ListHolds(const QListWidget* list, const QString& id);
QString SelectedText(const QListWidget* list);
// Up, Down, Home or End in a list where nothing is selected: selects the entry with the focus
// frame (Up, Down; the first where none has it), the first (Home) or the last (End). False,
// leaving the key to the list, for any other key or when an entry is selected.
bool SelectOnFirstMove(QAbstractItemView* list, const QKeyEvent& key);
// The group list keeps the same order in its model.
void AddSorted(GroupListView* list, const QString& id);
bool ListHolds(const GroupListView* list, const QString& id);
QString SelectedText(const GroupListView* list);
// Captions that their controls' designed widths would cut off are drawn condensed to fit.
void FitCaptions(const QList<QWidget*>& controls);
// A caption as it is drawn: without the '&' that marks its key letter ("&&" is one '&').
QString ShownCaption(const QString& caption);

} // namespace orvadex

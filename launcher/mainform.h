// Orvalin's main window: a strip of tabs, one per program group of the menu store, and above
// it up to ten picture buttons for the programs of the selected group, with the About button
// and the stay-on-top toggle at the right.
//
// Creation (FormCreate) reads the menu title, the saved placement and the group tabs, and
// builds the first page; SetTab rebuilds a page from the store whenever another tab is chosen;
// a button starts its program through RunButtonInfo. The window comes back where it stood
// (FormShow) and remembers that at its close (FormClose) and shortly after each move
// (StorePlacement). Handlers are spread over a few files
// by concern: mainform.cpp (controls, start-up, tabs), grouppage.cpp (pages and buttons),
// launch.cpp (starting programs), placement.cpp (placement, style, title, About box).
#pragma once

#include "launcher/menucache.h"
#include "launcher/seams.h"
#include "launcher/sharereads.h"
#include "store/menu.h"
#include "store/records.h"

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QEventLoop;
class QLabel;
class QTabBar;
class QToolButton;

namespace orva::desktop {
class Dialogs;
class Registry;
} // namespace orva::desktop

namespace orvalin {

class PressQueue;
class TForm2;

inline constexpr int fsNormal = 0;
inline constexpr int fsStayOnTop = 3;
inline constexpr int kSlotCount = 10;
inline constexpr int kMaxTabs = 10;
// How long the window stays where it was moved before its place is stored.
inline constexpr int kPlaceStoreDelayMs = 500;

// One item of the current page: its record as the store holds it (the button shows its
// Description, and starts its CommandLine in its WorkingDir, minimized when RunMinimized is 1),
// the glyph the button shows, and whether a page build filled the slot.
struct ButtonSlot : orva::store::ItemRecord {
    QImage Glyph;
    std::uint8_t Loaded = 0;
};

// What the settings held at the start; applied once, when the window is first shown. The place
// is the frame's top-left in the screen's device pixels, which a change of scale leaves as
// they are (the window's own coordinates are Qt's scaled ones).
struct SavedPlacement {
    bool PlacementRead = false;
    std::int32_t SavedTop = 0;
    std::int32_t SavedLeft = 0;
    std::int16_t SavedStyle = fsStayOnTop;
};

struct LauncherServices {
    orva::desktop::Dialogs& dialogs;
    orva::desktop::Registry& registry;
    const Screens& screens;
    ProgramStarter& starter;
    std::function<void()> quit; // ends the event loop (PostQuitMessage)
    // The program's start, from which the start-up's grace time is counted.
    SteadyTime started = std::chrono::steady_clock::now();
    // The user's cache directory of the last known menu (nullopt: none is kept), and the file
    // system it is read and written through.
    std::optional<std::string> cacheDir = MenuCacheDirectory();
    orva::files::FileSystem* cacheFs = &orva::files::PosixFileSystem();
};

// Where the menu shown comes from: the share (live), the last known menu while the share does
// not answer, or nothing yet while it does not and no menu of it is known.
enum class MenuSource { Live, Known, Waiting };

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Builds the window on the menu and runs FormCreate. fs is the program's file system, for
    // the working directory of a program started; both must outlive the window.
    TForm1(orva::store::Menu& menu, orva::files::FileSystem& fs, LauncherServices services,
           QWidget* parent = nullptr);
    ~TForm1() override;

    void setAboutBox(TForm2* about) { Form2 = about; }
    // The About box made by make() when it is first asked for: its font and labels would cost
    // every start.
    void setAboutBoxMaker(std::function<TForm2*()> make) { makeAboutBox_ = std::move(make); }

    // Event handlers and the methods they use, under the names the menu's designers gave them.
    void FormCreate();
    void FormShow();
    void FormClose();
    // FormClose's writing of the place and style, for the pause after a move and for the
    // session manager's save; the program goes on.
    void StorePlacement();
    // The pause after a move ran out: the place is stored where it is not on disk already.
    void PlaceTimerTimer();
    void SetTab(int TabIndex);
    void SetButtonInfo(QToolButton* Button, int SlotNo);
    void TabSet1Click();
    void RunButtonInfo(int SlotNo);
    // SpeedButton1Click .. SpeedButton10Click: one handler, wired to each button with its number.
    void SpeedButtonClick(int n);
    void OverClick();
    void Timer1Timer();
    void AboutButtonClick();

    // Controls, named as designed.
    QToolButton* SpeedButton(int n) const { return SpeedButtons[static_cast<std::size_t>(n - 1)]; }
    std::array<QToolButton*, kSlotCount> SpeedButtons{};
    QToolButton* AboutButton = nullptr;
    QToolButton* Over = nullptr;
    QTabBar* TabSet1 = nullptr;
    QTimer Timer1;
    // Restarted by each move of the window; the place is stored when it runs out.
    QTimer PlaceTimer;
    TForm2* Form2 = nullptr;
    std::function<TForm2*()> makeAboutBox_;
    // The first-use line of a store without a usable group; null when there is a group.
    QLabel* NoMenu = nullptr;
    // The line of a share that does not answer, in the tab strip's row after the tabs: since
    // when the menu shown is known, or that the window waits; null while the share answers.
    QLabel* ShareLine = nullptr;
    // Tries the share again while the menu shown is not the live one.
    QTimer RetryTimer;

    // State, readable for the About box and for tests.
    int FormStyle() const { return formStyle_; }
    int ButtonCount() const { return buttonCount_; }
    const ButtonSlot& Slot(int n) const { return slots_[static_cast<std::size_t>(n - 1)]; }
    const std::string& GroupPath(int i) const { return groupPaths_[static_cast<std::size_t>(i)]; }
    const SavedPlacement& Placement() const { return placement_; }
    const orva::store::Str255& MenuTitle() const { return menuTitle_; }
    const std::string& StoreRoot() const { return menu_.Root(); }
    // Whether a button's press has neither started its program nor ended otherwise.
    bool PressPending() const;
    // The directory the last press made current; "" while none has (launcher/presses.h).
    std::string CurrentDir() const;
    MenuSource Source() const { return source_; }
    // The grace time in use (the setting ORVALIN\\GRACE_MS, at most a second).
    std::chrono::milliseconds Grace() const { return grace_; }
    // Whether a read of the store is still out (held by the share, say).
    bool Reading() const;
    // Waits until the last known menu is written as the window knows it (at most atMost).
    bool WaitCacheWritten(std::chrono::milliseconds atMost) { return cache_.WaitWritten(atMost); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    static void offerAsFrame();
    void makeControls();
    void wireHandlers();
    void readMenuTitle(const orva::store::StartRead& start, bool first);
    void readSavedPlacement();
    void createGlyphBitmaps();
    void buildGroupTabs(const orva::store::StartRead& start);
    void clearSlots();
    // Fills the slots from a page's buttons in order, dressing each button, then fits the
    // window to the buttons dressed, also when the build stops at an error (the page's, or a
    // glyph that is no bitmap), which it then throws.
    void buildPage(const orva::store::PageRead& page);
    // Fills the next slot from a page's button and dresses it.
    void showItem(const orva::store::ButtonRead& button);
    void fitToPage();
    void showNoMenuLine();
    // A line in the tab strip's row, after the tabs: head, the store's directory, tail; the
    // window widens to hold it as far as the screen allows, the directory cut in its middle
    // beyond that.
    QLabel* showStoreLine(const char* name, const QString& head, const QString& tail);
    void removeShareLine();
    void showShareLine();

    // The start-up read as it was in the grace time: applied in the order of its steps.
    // first: at the creation (the saved placement read between the title and the tabs).
    void applyStart(const orva::store::StartRead& start, bool first);
    void rememberStart(const orva::store::StartRead& start);
    // dressed: how many of its buttons the page's build dressed.
    void rememberPage(const std::string& groupDir, const orva::store::PageRead& page, int dressed);
    static QString tabCaption(const orva::store::Str255& caption);
    // The last known menu in the window, with the line; false where none is known.
    bool showKnownMenu();
    void showWaiting();
    void showKnownPage(const std::string& groupDir);
    void startTry();
    std::shared_ptr<ShareRead<orva::store::PageRead>> pageRead(const std::string& groupDir);
    // Waits for a page, the window painting meanwhile and user input held back until it ends;
    // true when the page is there by the time.
    bool awaitPage(const std::shared_ptr<ShareRead<orva::store::PageRead>>& job, SteadyTime until);
    // A read ended (called on the window's thread).
    void readsArrived();
    void startTryEnded(const std::shared_ptr<ShareRead<orva::store::StartRead>>& job);
    void goLive(const orva::store::StartRead& start);
    void retry();
    std::string groupName(const std::string& groupDir) const;
    std::chrono::milliseconds readGrace();
    void setFormStyle(int style);
    // The saved place as the window counts (Qt's scaled pixels), and the frame's place as the
    // settings keep it (device pixels).
    QPoint savedFrameTopLeft() const;
    QPoint frameTopLeftToStore();
    void setClientWidth(int width);
    void setClientHeight(int height);

    orva::store::Menu& menu_;
    orva::files::FileSystem& fs_;
    LauncherServices services_;
    orva::store::Str255 menuTitle_;
    std::array<std::string, kMaxTabs> groupPaths_;
    std::array<ButtonSlot, kSlotCount> slots_;
    std::array<QString, kSlotCount> hints_; // kept while a button shows no hint
    SavedPlacement placement_;
    // Where the frame stood when the About box hid the window: it is shown there again.
    std::optional<QPoint> hiddenAt_;
    // The place (in device pixels) and style the settings hold (read at the start, or stored
    // since), where known:
    // the window's own placement at each start moves it, and needs no write.
    struct StoredPlace {
        QPoint frame;
        int style = fsStayOnTop;
    };
    std::optional<StoredPlace> stored_;
    int buttonCount_ = 0;
    int formStyle_ = fsStayOnTop;
    // The presses of the buttons, made at the first.
    std::shared_ptr<PressQueue> presses_;

    // The reads off the window's thread and where they report.
    struct Mailbox;
    std::shared_ptr<Mailbox> mailbox_;
    std::function<void()> arrived_; // posts readsArrived to the window's thread
    std::chrono::milliseconds grace_ = kMaxGrace;
    MenuCacheKeeper cache_;
    MenuSource source_ = MenuSource::Live;
    // The start-up's try that is out (one at a time), and the pages being read, by group.
    std::shared_ptr<ShareRead<orva::store::StartRead>> startRead_;
    std::map<std::string, std::shared_ptr<ShareRead<orva::store::PageRead>>> pageReads_;
    // The group whose live page the window waits for, shown meanwhile as last known (or empty).
    std::string pageWanted_;
    // The share's last error, for the line (0: it does not answer); since when it is known.
    int shareError_ = 0;
    std::chrono::sys_seconds knownAt_{};
    bool pageOnly_ = false;  // the line is for the page alone: the menu is live
    bool pageKnown_ = false; // the page shown meanwhile was known
    // The page wait's loop while one runs, and the read it waits for.
    QEventLoop* pageWait_ = nullptr;
    std::shared_ptr<ShareRead<orva::store::PageRead>> pageWaitJob_;
    bool titleShown_ = false;
};

} // namespace orvalin

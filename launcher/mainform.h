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

#include "launcher/seams.h"
#include "store/menu.h"
#include "store/records.h"

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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
};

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

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    static void offerAsFrame();
    void makeControls();
    void wireHandlers();
    void readMenuTitle(const orva::store::StartRead& start);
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
};

} // namespace orvalin

// The main window's controls and its start-up: the menu title, the saved placement, the glyph
// bitmaps of the ten slots and the group tabs, then the first page.
#include "launcher/mainform.h"

#include "platform/base/strtoint.h"
#include "platform/base/text1252.h"
#include "platform/desktop/dialogs.h"
#include "platform/desktop/registry.h"
#include "platform/icons/qt/appicons.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QShowEvent>
#include <QTabBar>
#include <QToolButton>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

namespace orvalin {

using namespace orva::base;
using namespace orva::desktop;
using namespace orva::icons;
namespace store = orva::store;

namespace {

constexpr int kDesignedTop = 164;
constexpr int kDesignedLeft = 264;
constexpr int kDesignedWidth = 526;
constexpr int kDesignedHeight = 100;
constexpr int kButtonPitch = 35;
constexpr int kButtonSize = 36;
constexpr int kTitleDelayMs = 30000;
// How soon a share that failed is tried again; a try that does not end is waited for.
constexpr int kRetryMs = 2000;
// The registry buffer of the original: texts are cut to 79 characters.
constexpr std::size_t kRegistryBuffer = 80;

const char* const kPlacementKeys[3] = {"ORVALIN\\TOP", "ORVALIN\\LEFT", "ORVALIN\\STYLE"};

QToolButton* pictureButton(QWidget* parent, const char* name, QRect geometry) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// The program's icon at the sizes a window manager shows: painting the large ones that the
// desktop entry carries would only slow the start.
QIcon smallProgramIcon() {
    QIcon icon;
    for (int size : kProgramIconSizes)
        if (size <= 64) icon.addPixmap(QPixmap::fromImage(OrvalinIconImage(size)));
    return icon;
}

} // namespace

// Where the reads report: the window while it stands. A read that ends after it is gone tells
// no one.
struct TForm1::Mailbox {
    std::mutex mutex;
    TForm1* form = nullptr;
};

TForm1::TForm1(store::Menu& menu, orva::files::FileSystem& fs, LauncherServices services,
               QWidget* parent)
    : QWidget(parent, Qt::Window), menu_(menu), fs_(fs), services_(std::move(services)),
      mailbox_(std::make_shared<Mailbox>()),
      cache_(services_.cacheDir, menu.Root(), *services_.cacheFs) {
    mailbox_->form = this;
    arrived_ = [box = mailbox_] {
        const std::lock_guard<std::mutex> lock(box->mutex);
        if (TForm1* form = box->form)
            QMetaObject::invokeMethod(
                form, [form] { form->readsArrived(); }, Qt::QueuedConnection);
    };
    offerAsFrame();
    makeControls();
    wireHandlers();
    // An error inside the creation handler is shown and skips the rest of it; the window goes
    // on as far as it was built.
    Guarded(services_.dialogs, this, [this] { FormCreate(); });
}

TForm1::~TForm1() {
    const std::lock_guard<std::mutex> lock(mailbox_->mutex);
    mailbox_->form = nullptr;
}

void TForm1::makeControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Orvalin v1.00"));
    setWindowIcon(smallProgramIcon());
    // Single fixed border, system menu and minimize box, no maximize box; stays on top.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    // Linux window managers draw their own frames: the designed outer size is the client size.
    setFixedSize(kDesignedWidth, kDesignedHeight);
    move(kDesignedLeft, kDesignedTop);
    setAttribute(Qt::WA_Moved, false); // the window system chooses the first position

    static const char* const names[kSlotCount] = {
        "SpeedButton1", "SpeedButton2", "SpeedButton3", "SpeedButton4", "SpeedButton5",
        "SpeedButton6", "SpeedButton7", "SpeedButton8", "SpeedButton9", "SpeedButton10"};
    for (int n = 1; n <= kSlotCount; ++n) {
        QToolButton* b = pictureButton(
            this, names[n - 1], QRect(2 + kButtonPitch * (n - 1), 2, kButtonSize, kButtonSize));
        b->hide();
        SpeedButtons[static_cast<std::size_t>(n - 1)] = b;
    }

    // The two small buttons have no caption: their hints name them to screen readers.
    AboutButton = pictureButton(this, "AboutButton", QRect(356, 2, 21, 21));
    AboutButton->setIcon(QIcon(AboutButtonPicture()));
    AboutButton->setIconSize(QSize(kButtonPictureSize, kButtonPictureSize));
    AboutButton->setToolTip(QStringLiteral("About Orvalin"));
    AboutButton->setAccessibleName(AboutButton->toolTip());

    Over = pictureButton(this, "Over", QRect(356, 24, 21, 21));
    Over->setIcon(QIcon(OverPicture()));
    Over->setIconSize(QSize(kButtonPictureSize, kButtonPictureSize));
    Over->setToolTip(QStringLiteral("Toggles whether Orvalin stays on top"));
    Over->setAccessibleName(Over->toolTip());
    Over->setCheckable(true); // a second click releases it
    Over->setChecked(true);

    TabSet1 = new QTabBar(this);
    TabSet1->setObjectName(QStringLiteral("TabSet1"));
    TabSet1->setShape(QTabBar::RoundedSouth);
    TabSet1->setExpanding(false);
    TabSet1->setUsesScrollButtons(true);
    TabSet1->setGeometry(0, 45, 518, 20);
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(13);
    TabSet1->setFont(arial);
    TabSet1->setAccessibleName(QStringLiteral("Groups"));

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(kTitleDelayMs);
    Timer1.setSingleShot(true);
    PlaceTimer.setObjectName(QStringLiteral("PlaceTimer"));
    PlaceTimer.setInterval(kPlaceStoreDelayMs);
    PlaceTimer.setSingleShot(true);
    RetryTimer.setObjectName(QStringLiteral("RetryTimer"));
    RetryTimer.setInterval(kRetryMs);
    RetryTimer.setSingleShot(true);
}

void TForm1::wireHandlers() {
    for (int n = 1; n <= kSlotCount; ++n)
        connect(SpeedButton(n), &QToolButton::clicked, this, [this, n] { SpeedButtonClick(n); });
    // Every item two keys away: Alt+1 .. Alt+0 choose tab 1 .. 10, then 1 .. 0 press button
    // 1 .. 10 of its page (on the main keys or the keypad).
    static constexpr Qt::Key kDigits[kSlotCount] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4,
                                                    Qt::Key_5, Qt::Key_6, Qt::Key_7, Qt::Key_8,
                                                    Qt::Key_9, Qt::Key_0};
    for (int n = 1; n <= kSlotCount; ++n) {
        const Qt::Key key = kDigits[n - 1];
        auto* tab = new QShortcut(QKeySequence(Qt::ALT | key), this);
        connect(tab, &QShortcut::activated, this, [this, n] {
            if (n <= TabSet1->count()) TabSet1->setCurrentIndex(n - 1);
        });
        auto pressButton = [this, n] {
            if (!SpeedButton(n)->isHidden()) SpeedButton(n)->click();
        };
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, pressButton);
        connect(new QShortcut(QKeySequence(Qt::KeypadModifier | key), this), &QShortcut::activated,
                this, pressButton);
    }
    connect(AboutButton, &QToolButton::clicked, this,
            [this] { Guarded(services_.dialogs, this, [this] { AboutButtonClick(); }); });
    connect(Over, &QToolButton::clicked, this,
            [this] { Guarded(services_.dialogs, this, [this] { OverClick(); }); });
    // Raised only when the selected tab changes: a click on the selected tab reads nothing.
    connect(TabSet1, &QTabBar::currentChanged, this,
            [this] { Guarded(services_.dialogs, this, [this] { TabSet1Click(); }); });
    connect(&Timer1, &QTimer::timeout, this,
            [this] { Guarded(services_.dialogs, this, [this] { Timer1Timer(); }); });
    connect(&PlaceTimer, &QTimer::timeout, this,
            [this] { Guarded(services_.dialogs, this, [this] { PlaceTimerTimer(); }); });
    connect(&RetryTimer, &QTimer::timeout, this, [this] { retry(); });
}

void TForm1::FormCreate() {
    // Read as a whole off the window's thread, then taken step by step: each failure stops the
    // creation where reading one file after the other would have stopped it. A share that
    // has not answered by the end of the grace time (or failed at once, where a menu of it is
    // known) gets the last known menu, or the line that the window waits for it.
    grace_ = readGrace();
    startTry();
    if (!startRead_->WaitUntil(services_.started + grace_)) {
        if (!showKnownMenu()) showWaiting();
        return;
    }
    const auto job = std::exchange(startRead_, nullptr);
    shareError_ = job->ShareError();
    if (shareError_ == 0) {
        applyStart(job->Result(), true);
        return;
    }
    if (showKnownMenu()) {
        RetryTimer.start();
        return;
    }
    // The share failed and no menu of it is known: the box, as for any failed read; then the
    // window tries the share again, with the line naming the error in the place of the
    // first-use line (the store was not read), until the live menu replaces what it shows.
    const auto waitForShare = [this] {
        source_ = MenuSource::Waiting;
        delete NoMenu;
        NoMenu = nullptr;
        showShareLine();
        RetryTimer.start();
    };
    try {
        applyStart(job->Result(), true);
    } catch (...) {
        waitForShare();
        throw;
    }
    waitForShare();
}

void TForm1::applyStart(const store::StartRead& start, bool first) {
    try {
        readMenuTitle(start, first);
        if (first) {
            readSavedPlacement();
            createGlyphBitmaps();
        }
        buildGroupTabs(start);
        if (TabSet1->count() > 0) {
            {
                const QSignalBlocker quiet(TabSet1);
                TabSet1->setCurrentIndex(0);
            }
            clearSlots();
            buildPage(start.firstPage);
        }
    } catch (...) {
        rememberStart(start);
        throw;
    }
    rememberStart(start);
    setClientHeight(TabSet1->y() + TabSet1->height() + 2);
    showNoMenuLine();
}

void TForm1::readMenuTitle(const store::StartRead& start, bool first) {
    if (start.titleFailure) start.titleFailure->Raise();
    menuTitle_ = start.title;
    if (menuTitle_.length == 0) return;
    if (first) {
        Timer1.start();
    } else if (titleShown_) {
        Timer1Timer(); // the live menu came back after the title showed: its own title
    } else if (!Timer1.isActive()) {
        // 30 seconds after the program's start, as the first title would have shown.
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - services_.started);
        Timer1.start(std::max<int>(0, kTitleDelayMs - static_cast<int>(since.count())));
    }
}

void TForm1::readSavedPlacement() {
    placement_ =
        SavedPlacement{false, kDesignedTop, kDesignedLeft, static_cast<std::int16_t>(formStyle_)};
    Registry& reg = services_.registry;
    if (reg.RegOpenKey() != ERROR_SUCCESS) return;
    // The root is closed however the reading ends.
    struct Closer {
        Registry& reg;
        ~Closer() { reg.RegCloseKey(); }
    } closer{reg};
    int values = 0;
    for (int i = 0; i < 3; ++i) {
        std::string text;
        long result = reg.RegQueryValue(kPlacementKeys[i], text, kRegistryBuffer);
        if (result == ERROR_SUCCESS && !text.empty()) {
            placement_.PlacementRead = true;
            ++values;
            std::int32_t value = StrToInt(text);
            if (i == 0)
                placement_.SavedTop = value;
            else if (i == 1)
                placement_.SavedLeft = value;
            else {
                placement_.SavedStyle = static_cast<std::int16_t>(value);
                setFormStyle(placement_.SavedStyle);
                Over->setChecked(placement_.SavedStyle == fsStayOnTop);
            }
        } else if (result != ERROR_SUCCESS) {
            // First start on this workstation: the key is made, without a value.
            reg.RegCreateKey(kPlacementKeys[i]);
        }
    }
    if (values == 3) stored_ = StoredPlace{{placement_.SavedLeft, placement_.SavedTop}, formStyle_};
}

void TForm1::createGlyphBitmaps() {
    for (auto& slot : slots_)
        slot.Glyph = QImage();
}

QString TForm1::tabCaption(const store::Str255& caption) {
    // Shown as it stands: the tab strip would take an ampersand for a shortcut mark.
    QString text = QString::fromStdString(AnsiToUtf8(caption.text()));
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void TForm1::buildGroupTabs(const store::StartRead& start) {
    const QSignalBlocker quiet(TabSet1);
    for (const store::TabRead& tab : start.tabs) {
        groupPaths_[static_cast<std::size_t>(TabSet1->count())] = tab.dir;
        TabSet1->addTab(tabCaption(tab.caption));
    }
    // The tabs made so far stay.
    if (start.tabsFailure) start.tabsFailure->Raise();
}

// A store with no usable group would show an empty window and no hint: the line says what to
// do, in the tab strip's row.
void TForm1::showNoMenuLine() {
    if (TabSet1->count() > 0) return;
    NoMenu = showStoreLine("NoMenu", QStringLiteral("No menu in "),
                           QStringLiteral(" yet: run Orvadex from there to make one."));
}

// The window widens to hold the line, up to the screen's width less 20 pixels; beyond that the
// store's path is shortened in its middle.
QLabel* TForm1::showStoreLine(const char* name, const QString& head, const QString& tail) {
    QString dir = QString::fromStdString(menu_.Root());
    if (dir.size() > 1 && dir.endsWith(u'/')) dir.chop(1);
    auto* line = new QLabel(this);
    line->setObjectName(QLatin1String(name));
    line->setFont(TabSet1->font());
    const QFontMetrics metrics(line->font());
    constexpr int kMargin = 4;
    // After the tabs, where there are some.
    const int tabs = TabSet1->count();
    const int left = tabs > 0 ? TabSet1->tabRect(tabs - 1).right() + 1 + kMargin : kMargin;
    const int least = tabs > 0 ? width() : kDesignedWidth;
    const QRect screen = services_.screens.ScreenAt(savedFrameTopLeft());
    const int widest = std::max(least, screen.width() - 20);
    const QString whole = head + dir + tail;
    int width = std::max(least, left + metrics.horizontalAdvance(whole) + kMargin + 1);
    QString shown = whole;
    if (width > widest) {
        width = widest;
        const int room = widest - left - kMargin - 1 - metrics.horizontalAdvance(head + tail);
        shown = head + metrics.elidedText(dir, Qt::ElideMiddle, std::max(room, 0)) + tail;
    }
    line->setText(shown);
    line->setToolTip(whole);
    line->setAccessibleName(whole);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setClientWidth(width);
    // A widened window keeps its two small buttons at its right, as a page does.
    if (width > kDesignedWidth || tabs > 0) {
        const int right = width - AboutButton->width() - 5;
        AboutButton->move(right, 2);
        Over->move(right, 24);
    }
    line->setGeometry(left, TabSet1->y(), width - left - kMargin, TabSet1->height());
    TabSet1->resize(width, TabSet1->height());
    line->show();
    return line;
}

void TForm1::setClientWidth(int width) {
    setFixedSize(width, height());
}
void TForm1::setClientHeight(int height) {
    setFixedSize(width(), height);
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window brought back from its icon is not shown anew by the program.
    if (event->spontaneous()) return;
    Guarded(services_.dialogs, this, [this] { FormShow(); });
    // Back from the About box: where it stood, whatever the window manager chose for a window
    // mapped anew (Qt makes a new one where the stay-on-top style changed).
    if (const std::optional<QPoint> at = std::exchange(hiddenAt_, std::nullopt))
        orva::desktop::KeepFrameAt(this, services_.screens, *at);
}

void TForm1::closeEvent(QCloseEvent* event) {
    Guarded(services_.dialogs, this, [this] { FormClose(); });
    event->accept();
}

} // namespace orvalin

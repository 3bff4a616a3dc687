// The main window's controls at their pixel positions, its three modes, and what it does when
// it is created (read the title, list the groups) and closed (write the title).
#include "editor/mainform.h"

#include "editor/aboutbox.h"
#include "editor/ansitext.h"
#include "editor/deferredicon.h"
#include "editor/grouplist.h"
#include "editor/pictures.h"
#include "platform/base/names.h"
#include "platform/icons/qt/appicons.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QStringEncoder>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

namespace orvadex {

namespace {

const QColor kGray(0x80, 0x80, 0x80);

// The title's save, which a close while it waits does not repeat in its box.
const char* const kSavingTitle = "saving the title";

template <class W> W* place(W* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(QLatin1String(name));
    w->setGeometry(x, y, width, height);
    return w;
}

QLabel* makeLabel(QWidget* parent, const char* name, const char* text, int x, int y, int w, int h) {
    return place(new QLabel(QString::fromLatin1(text), parent), name, x, y, w, h);
}

QPushButton* makeButton(QWidget* parent, const char* name, const char* text, int x, int y, int w,
                        int h) {
    return place(new QPushButton(QString::fromLatin1(text), parent), name, x, y, w, h);
}

QLineEdit* makeEdit(QWidget* parent, const char* name, int x, int y, int w, int h) {
    auto* edit = place(new QLineEdit(parent), name, x, y, w, h);
    edit->setValidator(new AnsiValidator(edit));
    return edit;
}

void setFontColour(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    w->setPalette(p);
}

// The order of the list boxes: the store's one rule for names.
bool idLess(const QString& a, const QString& b) {
    // A sort asks this n log n times: short names go to UTF-8 on the stack, not the heap.
    constexpr qsizetype kShort = 64;
    if (a.size() > kShort || b.size() > kShort)
        return orva::base::StoreNameBefore(ToPath(a), ToPath(b));
    std::array<char, 3 * kShort> bytesA, bytesB;
    const auto utf8 = [](const QString& text, std::array<char, 3 * kShort>& buffer) {
        QStringEncoder encoder(QStringConverter::Utf8);
        const char* end = encoder.appendToBuffer(buffer.data(), text);
        return std::string_view(buffer.data(), std::size_t(end - buffer.data()));
    };
    return orva::base::StoreNameBefore(utf8(a, bytesA), utf8(b, bytesB));
}

// Marks the entries that GreyUnshown greys.
constexpr int kUnshownRole = Qt::UserRole + 1;

// Draws the unshown entries grey while the list is enabled, and fainter than the disabled
// entries' text while it is disabled (an item open): their grey foreground alone would stand out
// darker than the entries the launcher does show.
class UnshownDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The list's own colours, before the entry's foreground stands in for its text.
        const QColor text = option->palette.color(QPalette::Disabled, QPalette::Text);
        const QColor ground = option->palette.color(QPalette::Disabled, QPalette::Base);
        QStyledItemDelegate::initStyleOption(option, index);
        if (!index.data(kUnshownRole).toBool()) return;
        // Halfway from the disabled text to the list's ground.
        option->palette.setColor(QPalette::Disabled, QPalette::Text,
                                 QColor((text.red() + ground.red()) / 2,
                                        (text.green() + ground.green()) / 2,
                                        (text.blue() + ground.blue()) / 2));
    }
};

// The caption of a label, push button or check box as it is drawn, and the width its text may
// take.
std::pair<QString, int> captionRoom(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) return {ShownCaption(label->text()), w->width()};
    const QStyle* style = w->style();
    if (auto* box = qobject_cast<QCheckBox*>(w))
        return {ShownCaption(box->text()),
                w->width() - style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) -
                    style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, w) - 2};
    if (auto* button = qobject_cast<QPushButton*>(w))
        return {ShownCaption(button->text()),
                w->width() - 2 * (style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w) +
                                  style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w))};
    return {};
}

} // namespace

QString ShownCaption(const QString& caption) {
    QString shown;
    shown.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // "&&" draws one '&'; a single '&' only underlines the letter after it.
        if (caption[i] == QLatin1Char('&') && ++i == caption.size()) break;
        shown += caption[i];
    }
    return shown;
}

void FitCaptions(const QList<QWidget*>& controls) {
    // The captions were laid out for a narrower font than most desktops' general font: the
    // letters of one that would be cut off are set closer together, by the same fraction of a
    // pixel each, so it keeps its font, height and place. (A condensed face would need a font
    // of its own loaded at every start.)
    for (QWidget* w : controls) {
        const auto [text, room] = captionRoom(w);
        if (text.isEmpty()) continue;
        QFont font = w->font();
        const qreal over = QFontMetricsF(font).horizontalAdvance(text) - room;
        if (over <= 0) continue;
        for (qreal spacing = -over / static_cast<qreal>(text.size()); spacing > -3;
             spacing -= 0.125) {
            font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
            if (QFontMetrics(font).horizontalAdvance(text) <= room) break;
        }
        w->setFont(font);
    }
}

void FillInOrder(QListWidget* list, const std::vector<std::string>& sortedIds) {
    // Handed over in one batch: the view hears of one insertion rather than of each entry.
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(sortedIds.size()));
    for (const std::string& id : sortedIds)
        texts << FromPath(id);
    const QSignalBlocker blocker(list);
    list->clear();
    list->addItems(texts);
}

void GreyUnshown(QListWidget* list, int row) {
    const QString why = QStringLiteral("Orvalin shows a group's first ten programs.");
    for (int i = row; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        item->setForeground(kGray);
        item->setData(kUnshownRole, true);
        item->setToolTip(why);
        item->setData(Qt::AccessibleDescriptionRole, why);
    }
}

void AddSorted(QListWidget* list, const QString& id) {
    // The lists keep their own case-blind order (Qt's sorting would compare case-sensitively),
    // so a new entry goes where a binary search puts it.
    int low = 0, high = list->count();
    while (low < high) {
        const int mid = (low + high) / 2;
        if (idLess(list->item(mid)->text(), id))
            low = mid + 1;
        else
            high = mid;
    }
    const QSignalBlocker blocker(list);
    list->insertItem(low, id);
}

bool ListHolds(const QListWidget* list, const QString& id) {
    for (int i = 0; i < list->count(); ++i)
        if (orva::base::SameStoreName(ToPath(list->item(i)->text()), ToPath(id))) return true;
    return false;
}

bool SelectOnFirstMove(QAbstractItemView* list, const QKeyEvent& key) {
    // A list that gets the focus from the keyboard puts its focus frame on the first entry
    // without selecting it, so Qt's Down went on to the second entry, and in a one-entry list
    // Up, Down, Home and End selected nothing. With nothing selected, they select an entry.
    if (key.modifiers() & ~Qt::KeypadModifier) return false;
    QItemSelectionModel* selection = list->selectionModel();
    const int rows = list->model()->rowCount();
    if (rows == 0 || selection->hasSelection()) return false;
    const QModelIndex current = list->currentIndex();
    int row = 0;
    switch (key.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        row = current.isValid() ? current.row() : 0;
        break;
    case Qt::Key_Home:
        row = 0;
        break;
    case Qt::Key_End:
        row = rows - 1;
        break;
    default:
        return false;
    }
    const QModelIndex entry = list->model()->index(row, 0);
    selection->setCurrentIndex(entry, QItemSelectionModel::ClearAndSelect);
    list->scrollTo(entry);
    return true;
}

QString SelectedText(const QListWidget* list) {
    const auto selected = list->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

void AddSorted(GroupListView* list, const QString& id) {
    const QSignalBlocker blocker(list);
    list->ids()->insertSorted(ToPath(id));
}

bool ListHolds(const GroupListView* list, const QString& id) {
    return list->ids()->holds(ToPath(id));
}

QString SelectedText(const GroupListView* list) {
    const int row = list->selectedRow();
    return row < 0 ? QString() : list->text(row);
}

TForm1::TForm1(orva::store::Menu& menu, orva::files::FileSystem& fs,
               orva::desktop::Dialogs& dialogs, QWidget* parent)
    : TForm1(menu, fs, dialogs, orva::desktop::DesktopScreens(), parent) {}

TForm1::TForm1(orva::store::Menu& menu, orva::files::FileSystem& fs,
               orva::desktop::Dialogs& dialogs, const orva::desktop::Screens& screens,
               QWidget* parent, Start start)
    : QMainWindow(parent), Form3([this] {
          const std::string readme =
              steps_.Run({QStringLiteral("looking for README.md"), {}},
                         [this] { return menu_.ShippedFile(ownDir_, "README.md"); });
          auto* box = new TForm3(readme, ownDir_.empty() || readme == ownDir_ + "README.md",
                                 windowIcon(), screens_, this);
          box->hide();
          return box;
      }),
      menu_(menu), fs_(fs), dialogs_(dialogs), screens_(screens), steps_(FromPath(menu.Root())),
      endWhileWaiting_([] {
          // The windows, hidden, go from the screen now: the process's connection to the
          // display stays until the kernel lets the thread that the share holds go.
          QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
          std::_Exit(0);
      }) {
    setObjectName(QStringLiteral("Form1"));
    makeControls();
    setHints();
    setTabOrder();
    wireHandlers();
    steps_.showLine = [this](const QString& text) { showWaitLine(text); };
    if (start == Start::Now) FormCreate();
    // Nothing outside the panels takes the focus by Tab; the groups hold it at start, so the
    // keyboard can begin there.
    GroupList->setFocus(Qt::OtherFocusReason);
    // Centred on the screen when it is first shown (showEvent).
    adjustSize();
}

TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent* event) {
    if (!placed_ && !event->spontaneous()) {
        placed_ = true;
        // Its frame centred in the work area of the screen it opens on.
        const QRect area = screens_.WorkAreaAt(screens_.PrimaryScreen().center());
        orva::desktop::PlaceFrame(
            this, screens_,
            [area](QSize frame) { return orva::desktop::CentredFrame(frame, area); },
            [this, area](QMargins frame) { fitInto(area, frame); });
    }
    QMainWindow::showEvent(event);
}

void TForm1::fitInto(const QRect& area, QMargins frame) {
    const QSize room = area.size().shrunkBy(frame);
    auto* scroll = qobject_cast<QScrollArea*>(centralWidget());
    QWidget* client = scroll ? scroll->widget() : centralWidget();
    const QSize whole = QSize(client->width(), client->height() + menuBar()->sizeHint().height());
    if (!scroll && whole.width() <= room.width() && whole.height() <= room.height()) return;
    if (!scroll) {
        // Every control stays reachable: the client area, at its designed size, in a scroll
        // area that fits the work area.
        scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("clientScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(takeCentralWidget());
        setCentralWidget(scroll);
        layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
    }
    setFixedSize(whole.boundedTo(room));
}

void TForm1::makeControls() {
    setWindowTitle(QStringLiteral("Orvadex v1.00"));
    // Painted once, at every size, for the window and the About box, when first needed.
    const QIcon icon(new DeferredIcon([] { return orva::icons::OrvadexIcon(); }));
    setWindowIcon(icon);
    // A single fixed border with the window menu and a minimize box; no maximize box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // "System": the desktop's general font, 17 pixels high, for every control.
    QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    system.setPixelSize(17);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(671, 561);
    client->setFont(system);
    // The application-workspace colour: what Qt's workspace areas are painted with.
    QPalette workspace = client->palette();
    workspace.setColor(QPalette::Window, workspace.color(QPalette::Dark));
    client->setPalette(workspace);
    client->setAutoFillBackground(true);
    setCentralWidget(client);

    Label9 = makeLabel(client, "Label9", "Orvalin &Title:", 16, 16, 121, 20);
    Title = makeEdit(client, "Title", 140, 12, 197, 29);
    Label1 = makeLabel(client, "Label1", "Item &Groups:", 16, 64, 102, 20);
    GroupList = place(new GroupListView(client), "GroupList", 16, 92, 193, 125);
    NewGroup = makeButton(client, "NewGroup", "< New <", 212, 92, 97, 25);
    DeleteGroup = makeButton(client, "DeleteGroup", "> Delete >", 212, 124, 97, 25);
    EditGroup = makeButton(client, "EditGroup", "Edit", 212, 156, 97, 25);

    GroupBox1 = place(new QGroupBox(QStringLiteral("Selected Group Info:"), client), "GroupBox1",
                      340, 60, 309, 161);
    Label3 = makeLabel(GroupBox1, "Label3", "ID:", 12, 24, 21, 20);
    GroupID = makeEdit(GroupBox1, "GroupID", 44, 24, 97, 29);
    GroupID->setMaxLength(8);
    Label4 = makeLabel(GroupBox1, "Label4", "Description:", 12, 60, 95, 20);
    GroupDesc = makeEdit(GroupBox1, "GroupDesc", 12, 84, 193, 37);
    SaveGroup = makeButton(GroupBox1, "SaveGroup", "Save", 4, 132, 85, 21);
    CancelGroup = makeButton(GroupBox1, "CancelGroup", "Cancel", 100, 132, 77, 21);

    Label2 = makeLabel(client, "Label2", "&Programs in Group:", 16, 228, 195, 20);
    ProgramList = place(new QListWidget(client), "ProgramList", 16, 252, 193, 297);
    AddProgram = makeButton(client, "AddProgram", "< New <", 212, 256, 97, 25);
    DeleteProgram = makeButton(client, "DeleteProgram", "> Delete >", 212, 288, 97, 25);
    EditProgram = makeButton(client, "EditProgram", "Edit", 212, 320, 97, 25);

    GroupBox2 = place(new QGroupBox(QStringLiteral("Selected Program Info:"), client), "GroupBox2",
                      340, 224, 309, 325);
    Label5 = makeLabel(GroupBox2, "Label5", "ID:", 12, 28, 21, 20);
    ProgramID = makeEdit(GroupBox2, "ProgramID", 40, 28, 101, 33);
    ProgramID->setMaxLength(8);
    Image1 = place(new ImageControl(GroupBox2), "Image1", 152, 28, 32, 32);
    Image1->setPicture(InitialPicture());
    ChangeIcon = makeButton(GroupBox2, "ChangeIcon", "Change Icon", 196, 28, 105, 29);
    Label6 = makeLabel(GroupBox2, "Label6", "Description:", 12, 68, 95, 20);
    ProgramDesc = makeEdit(GroupBox2, "ProgramDesc", 12, 92, 277, 29);
    Label7 = makeLabel(GroupBox2, "Label7", "Command Line:", 8, 128, 122, 20);
    Command = makeEdit(GroupBox2, "Command", 12, 148, 277, 29);
    BrowseProgram = makeButton(GroupBox2, "BrowseProgram", "Browse", 196, 180, 105, 25);
    Label8 = makeLabel(GroupBox2, "Label8", "Working Directory:", 8, 192, 147, 20);
    WorkDir = makeEdit(GroupBox2, "WorkDir", 12, 212, 277, 29);
    RunMinimized = place(new QCheckBox(QStringLiteral("&Run Minimized"), GroupBox2), "RunMinimized",
                         12, 260, 197, 25);
    SaveProgram = makeButton(GroupBox2, "SaveProgram", "Save", 16, 292, 93, 25);
    CancelProgram = makeButton(GroupBox2, "CancelProgram", "Cancel", 112, 292, 97, 25);

    // Every entry is one line of the same font: the list need not measure each of them.
    ProgramList->setUniformItemSizes(true);
    ProgramList->setItemDelegate(new UnshownDelegate(ProgramList));

    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    HelpMenu = bar->addMenu(QStringLiteral("&Help"));
    HelpMenu->setObjectName(QStringLiteral("Help1"));
    About1 = HelpMenu->addAction(QStringLiteral("&About..."));
    About1->setObjectName(QStringLiteral("About1"));
    // Over the free end of the menu bar: the window keeps its size while it shows.
    WaitLine = new QLabel(bar);
    WaitLine->setObjectName(QStringLiteral("WaitLine"));
    WaitLine->hide();

    // Fixed size: the client area and the menu bar above it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    FitCaptions(client->findChildren<QWidget*>());
    nameForAssistiveTools();
}

void TForm1::nameForAssistiveTools() {
    // Accessible names from each control's label or caption. A field's label is its buddy, so
    // a screen reader names the field by it.
    const std::pair<QWidget*, QLabel*> labelled[] = {
        {Title, Label9},       {GroupList, Label1},   {GroupID, Label3},
        {GroupDesc, Label4},   {ProgramList, Label2}, {ProgramID, Label5},
        {ProgramDesc, Label6}, {Command, Label7},     {WorkDir, Label8}};
    for (auto [control, label] : labelled) {
        // A marked letter (Alt+T, Alt+G, Alt+P) takes the focus to the buddy.
        label->setBuddy(control);
        control->setAccessibleName(ShownCaption(label->text()).remove(QLatin1Char(':')).trimmed());
    }
    // The list buttons' captions stand twice, once beside each list, and their arrows are
    // pictures, not words: the name is the word with the list it works on.
    const std::pair<QPushButton*, const char*> listButtons[] = {
        {NewGroup, "New group"},           {DeleteGroup, "Delete group"},
        {EditGroup, "Edit group"},         {AddProgram, "New program"},
        {DeleteProgram, "Delete program"}, {EditProgram, "Edit program"}};
    for (auto [button, name] : listButtons)
        button->setAccessibleName(QString::fromLatin1(name));
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(SaveGroup), static_cast<QAbstractButton*>(CancelGroup),
          static_cast<QAbstractButton*>(ChangeIcon), static_cast<QAbstractButton*>(BrowseProgram),
          static_cast<QAbstractButton*>(RunMinimized), static_cast<QAbstractButton*>(SaveProgram),
          static_cast<QAbstractButton*>(CancelProgram)})
        b->setAccessibleName(ShownCaption(b->text()));
    for (QGroupBox* box : {GroupBox1, GroupBox2})
        box->setAccessibleName(box->title().remove(QLatin1Char(':')).trimmed());
    Image1->setAccessibleName(QStringLiteral("Program picture"));
    setAccessibleName(windowTitle());
}

void TForm1::setHints() {
    const std::pair<QWidget*, const char*> hints[] = {
        {Title, "Title to be shown when Orvalin is running"},
        {GroupList, "Click to select a group, double click to edit the group"},
        {NewGroup, "Add a new menu group"},
        {DeleteGroup, "Deletes the selected menu group"},
        {EditGroup, "Edits the selected menu group"},
        {GroupID, "Enter a 8 character name for the group directory"},
        {GroupDesc, "Enter the description for the group"},
        {SaveGroup, "Save the group information"},
        {CancelGroup, "Cancels and editing done"},
        {ProgramList, "Shows the programs in the currently selected List"},
        {AddProgram, "Adds a new program to the group"},
        {DeleteProgram, "Removes a program from the group"},
        {ProgramID, "Enter a 8 char name for the program directory"},
        {ChangeIcon, "Change the icon "},
        {ProgramDesc, "Enter a description for the program"},
        {Command, "Enter the command line (with parameters) for the program"},
        {BrowseProgram, "Select a program for the command line"},
        {WorkDir, "Enter the working directory for the program"},
        {RunMinimized, "Should the program be minimized on  start"},
        {SaveProgram, "Save the program information"},
        {CancelProgram, "Calncel any changes made "},
    };
    for (auto [control, hint] : hints) {
        control->setToolTip(QString::fromLatin1(hint));
        control->setAccessibleDescription(QString::fromLatin1(hint));
    }
    // This button's hint was never shown; it is kept for assistive tools only.
    EditProgram->setAccessibleDescription(QStringLiteral("Edits the selected program information"));
}

void TForm1::setTabOrder() {
    // The Tab key moves only through the two panels; every other control is left out, and
    // disabled fields are skipped, so Tab cycles through the panel being edited.
    for (QWidget* w : {static_cast<QWidget*>(Title), static_cast<QWidget*>(GroupList),
                       static_cast<QWidget*>(ProgramList), static_cast<QWidget*>(RunMinimized),
                       static_cast<QWidget*>(NewGroup), static_cast<QWidget*>(DeleteGroup),
                       static_cast<QWidget*>(EditGroup), static_cast<QWidget*>(AddProgram),
                       static_cast<QWidget*>(DeleteProgram), static_cast<QWidget*>(EditProgram)})
        w->setFocusPolicy(Qt::ClickFocus);
    QWidget* order[] = {GroupID, GroupDesc, SaveGroup,   CancelGroup,   ProgramID,     ProgramDesc,
                        Command, WorkDir,   SaveProgram, CancelProgram, BrowseProgram, ChangeIcon};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
    QWidget::setTabOrder(order[std::size(order) - 1], order[0]);
}

template <class Sender, class Signal>
void TForm1::onSignal(Sender* sender, Signal signal, void (TForm1::*handler)()) {
    connect(sender, signal, this,
            [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
}

void TForm1::wireHandlers() {
    // A selection made with the mouse or the keyboard; a click on the entry that is already
    // selected lists its items again.
    connect(GroupList, &GroupListView::itemSelectionChanged, this, [this] {
        groupSelectionHandled_ = true;
        guarded([this] { GroupListClick(); });
    });
    connect(GroupList, &QAbstractItemView::clicked, this, [this] {
        if (!groupSelectionHandled_) guarded([this] { GroupListClick(); });
        groupSelectionHandled_ = false;
    });
    GroupList->viewport()->installEventFilter(this);
    onSignal(GroupList, &QAbstractItemView::doubleClicked, &TForm1::EditGroupClick);
    onSignal(NewGroup, &QPushButton::clicked, &TForm1::NewGroupClick);
    onSignal(DeleteGroup, &QPushButton::clicked, &TForm1::DeleteGroupClick);
    onSignal(EditGroup, &QPushButton::clicked, &TForm1::EditGroupClick);
    onSignal(SaveGroup, &QPushButton::clicked, &TForm1::SaveGroupClick);
    onSignal(CancelGroup, &QPushButton::clicked, &TForm1::CancelGroupClick);

    onSignal(ProgramList, &QListWidget::itemDoubleClicked, &TForm1::EditProgramClick);
    onSignal(AddProgram, &QPushButton::clicked, &TForm1::AddProgramClick);
    onSignal(DeleteProgram, &QPushButton::clicked, &TForm1::DeleteProgramClick);
    onSignal(EditProgram, &QPushButton::clicked, &TForm1::EditProgramClick);
    onSignal(SaveProgram, &QPushButton::clicked, &TForm1::SaveProgramClick);
    onSignal(CancelProgram, &QPushButton::clicked, &TForm1::CancelProgramClick);
    onSignal(ChangeIcon, &QPushButton::clicked, &TForm1::ChangeIconClick);
    onSignal(BrowseProgram, &QPushButton::clicked, &TForm1::BrowseProgramClick);
    onSignal(Command, &QLineEdit::textChanged, &TForm1::CommandChange);
    Command->installEventFilter(this);

    onSignal(About1, &QAction::triggered, &TForm1::About1Click);
    wireKeys();
}

void TForm1::wireKeys() {
    // The window with the keyboard alone. Tab moves only through the panel being edited, so
    // the areas outside the panels are reached by the letters their labels mark: Alt+T the
    // title, Alt+G the groups, Alt+P the programs (label buddies, nameForAssistiveTools), and
    // Alt+R the Run Minimized box, which is no Tab stop either (its caption's mark); Alt+H
    // opens the Help menu. In a list, Insert, Delete and Return press its New, Delete and
    // Edit buttons; in a panel, Escape presses Cancel.
    auto pressKey = [](QWidget* area, const QKeySequence& key, QPushButton* button,
                       Qt::ShortcutContext context) {
        auto* shortcut = new QShortcut(key, area);
        shortcut->setContext(context);
        connect(shortcut, &QShortcut::activated, button, [button] {
            if (button->isEnabled()) button->click();
        });
    };
    const std::tuple<QAbstractItemView*, QPushButton*, QPushButton*, QPushButton*> lists[] = {
        {GroupList, NewGroup, DeleteGroup, EditGroup},
        {ProgramList, AddProgram, DeleteProgram, EditProgram}};
    for (auto [list, add, remove, edit] : lists) {
        pressKey(list, QKeySequence(Qt::Key_Insert), add, Qt::WidgetShortcut);
        pressKey(list, QKeySequence(Qt::Key_Delete), remove, Qt::WidgetShortcut);
        pressKey(list, QKeySequence(Qt::Key_Return), edit, Qt::WidgetShortcut);
        pressKey(list, QKeySequence(Qt::Key_Enter), edit, Qt::WidgetShortcut);
    }
    GroupList->installEventFilter(this);
    ProgramList->installEventFilter(this);
    pressKey(GroupBox1, QKeySequence(Qt::Key_Escape), CancelGroup, Qt::WidgetWithChildrenShortcut);
    pressKey(GroupBox2, QKeySequence(Qt::Key_Escape), CancelProgram,
             Qt::WidgetWithChildrenShortcut);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == GroupList->viewport() && event->type() == QEvent::MouseButtonPress) {
        groupSelectionHandled_ = false;
    } else if ((watched == GroupList || watched == ProgramList) &&
               event->type() == QEvent::KeyPress) {
        if (SelectOnFirstMove(static_cast<QAbstractItemView*>(watched),
                              *static_cast<QKeyEvent*>(event)))
            return true;
    } else if (watched == Command &&
               (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // Only a move of the focus within the window enters or leaves the field; switching to
        // another window or opening a menu does not.
        auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            if (event->type() == QEvent::FocusIn)
                guarded([this] { CommandEnter(); });
            else
                guarded([this] { CommandExit(); });
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::GroupStatus(bool enabled) {
    for (QWidget* w : {static_cast<QWidget*>(GroupID), static_cast<QWidget*>(GroupDesc),
                       static_cast<QWidget*>(SaveGroup), static_cast<QWidget*>(CancelGroup)})
        w->setEnabled(enabled);
    const QColor colour = enabled ? QApplication::palette().color(QPalette::WindowText) : kGray;
    for (QWidget* w : {static_cast<QWidget*>(Label3), static_cast<QWidget*>(Label4),
                       static_cast<QWidget*>(GroupBox1)})
        setFontColour(w, colour);
}

void TForm1::ProgramStatus(bool enabled) {
    for (QWidget* w : {static_cast<QWidget*>(ProgramID), static_cast<QWidget*>(ChangeIcon),
                       static_cast<QWidget*>(ProgramDesc), static_cast<QWidget*>(Command),
                       static_cast<QWidget*>(WorkDir), static_cast<QWidget*>(RunMinimized),
                       static_cast<QWidget*>(SaveProgram), static_cast<QWidget*>(CancelProgram),
                       static_cast<QWidget*>(BrowseProgram), static_cast<QWidget*>(Image1)})
        w->setEnabled(enabled);
    const QColor colour = enabled ? QApplication::palette().color(QPalette::WindowText) : kGray;
    for (QWidget* w : {static_cast<QWidget*>(Label5), static_cast<QWidget*>(Label6),
                       static_cast<QWidget*>(Label7), static_cast<QWidget*>(Label8),
                       static_cast<QWidget*>(GroupBox2)})
        setFontColour(w, colour);
}

void TForm1::GroupListStatus(bool enabled) {
    for (QWidget* w : {static_cast<QWidget*>(GroupList), static_cast<QWidget*>(NewGroup),
                       static_cast<QWidget*>(DeleteGroup), static_cast<QWidget*>(EditGroup)})
        w->setEnabled(enabled);
    ProgramListStatus(enabled);
}

void TForm1::ProgramListStatus(bool enabled) {
    for (QWidget* w : {static_cast<QWidget*>(ProgramList), static_cast<QWidget*>(AddProgram),
                       static_cast<QWidget*>(DeleteProgram), static_cast<QWidget*>(EditProgram)})
        w->setEnabled(enabled);
}

namespace {

// The start's one listing of the store: the groups, straight into the list's one buffer, and
// the saves it finds stopped half-way, finished or undone; listFailure set where the root
// could not be listed.
SortedIds ListAtStart(orva::store::Menu& menu, std::optional<orva::store::Failure>& listFailure) {
    return SortedIds::From([&menu, &listFailure](const auto& each) {
        listFailure = menu.StartEditor(each).listFailure;
    });
}

} // namespace

class TForm1::EarlyStart {
public:
    // Lists, on the calling thread.
    void Run(orva::store::Menu& menu) {
        std::optional<orva::store::Failure> failure;
        SortedIds ids;
        std::exception_ptr error;
        try {
            ids = ListAtStart(menu, failure);
        } catch (...) {
            error = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ids_ = std::move(ids);
            listFailure_ = std::move(failure);
            error_ = error;
            done_ = true;
        }
        ended_.notify_all();
    }
    // Waits for the listing: its groups, and listFailure set where the root could not be listed.
    SortedIds Take(std::optional<orva::store::Failure>& listFailure) {
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait(lock, [this] { return done_; });
        if (error_) std::rethrow_exception(error_);
        listFailure = listFailure_;
        return std::move(ids_);
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    SortedIds ids_;
    std::optional<orva::store::Failure> listFailure_;
    std::exception_ptr error_;
};

std::shared_ptr<TForm1::EarlyStart> TForm1::BeginStart(orva::store::Menu& menu) {
    auto early = std::make_shared<EarlyStart>();
    // Detached, owning the listing's state: a share that holds it in the kernel must not hold
    // the program's end.
    std::thread([early, &menu] { early->Run(menu); }).detach();
    return early;
}

void TForm1::FormCreate(std::shared_ptr<EarlyStart> early) {
    // The root is listed once: the groups, straight into the list's one buffer (a store of
    // many groups is not held twice), and the saves that a killed editor or a lost share
    // stopped half-way, finished or undone before anything of the store is shown.
    std::optional<orva::store::Failure> listFailure;
    SortedIds ids =
        steps_.Run({QStringLiteral("listing the groups"), {}}, [this, &listFailure, &early] {
            return early ? early->Take(listFailure) : ListAtStart(menu_, listFailure);
        });
    {
        const QSignalBlocker blocker(GroupList);
        // Reported, and the window opens in listing mode with no group: a share's read error is
        // never shown as an empty menu, and no title file is made on a store not read.
        GroupList->ids()->assign(listFailure ? SortedIds() : std::move(ids));
    }
    ProgramList->clear();
    if (listFailure) {
        titleUnread_ = true;
        GroupStatus(false);
        ProgramStatus(false);
        guarded([&listFailure] { listFailure->Raise(); });
        return;
    }
    // A title that cannot be read or made is reported, and the window still opens ready for
    // work: in listing mode with the groups listed.
    guarded([this] {
        // A title file that cannot even be looked at is not made anew: that would cut it.
        titleUnread_ = true;
        if (const std::optional<orva::store::Str255> title = steps_.Run(
                {QStringLiteral("reading the title"), {}}, [this] { return menu_.ReadTitle(); })) {
            Title->setText(FromAnsi(title->text()));
            titleUnread_ = false;
        } else {
            titleUnread_ = false;
            steps_.Run({QStringLiteral("making the title file"), {}},
                       [this] { menu_.MakeEmptyTitle(); });
            Title->setText(QStringLiteral("Orvalin v1.00"));
        }
    });
    startTitle_ = Title->text();
    GroupStatus(false);
    ProgramStatus(false);
}

void TForm1::FormClose() {
    // A title that could not be read is not written over with what the field shows instead,
    // unless the administrator typed a new one.
    if (titleUnread_ && !titleChanged()) return;
    orva::store::Str255 title;
    title.assign(Title->text().isEmpty() ? std::string("Orva Lin v1.00") : ToAnsi(Title->text()));
    // A new title file takes the old one's place whole, as launchers may be reading it.
    steps_.Run({QString::fromLatin1(kSavingTitle),
                QStringLiteral("The title is the one saved before or the new one.")},
               [this, &title] { menu_.WriteTitle(title); });
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (const StepName* step = steps_.Current()) {
        if (!ending_) endWhileWaiting(*step);
        event->accept();
        return;
    }
    bool saved = false;
    guarded([&] {
        FormClose();
        saved = true;
    });
    if (!saved && titleChanged()) {
        // The title typed is not saved; the window stays open and closing again tries again.
        // With the title as the start left it nothing is lost, and the window closes (on a
        // read-only store it could never close otherwise).
        event->ignore();
        return;
    }
    if (Form3.made()) Form3->hide();
    event->accept();
}

void TForm1::endWhileWaiting(const StepName& step) {
    ending_ = true;
    // The box takes its OK from the user while the step still waits.
    steps_.StopHolding();
    QString text = QStringLiteral("%1 does not answer: Orvadex ends without waiting for it.")
                       .arg(steps_.Share());
    if (!step.ifLeft.isEmpty()) text += QLatin1Char(' ') + step.ifLeft;
    if (titleChanged() && step.doing != QLatin1String(kSavingTitle))
        text += QStringLiteral(" The title typed is not saved.");
    dialogs_.errorBox(this, QStringLiteral("Orvadex"), text);
    if (Form3.made()) Form3->hide();
    hide();
    endWhileWaiting_();
}

void TForm1::showWaitLine(const QString& text) {
    if (text.isEmpty()) {
        WaitLine->hide();
        return;
    }
    // From the end of the menu to the end of the bar, the path shortened in its middle where
    // it is long.
    QMenuBar* bar = menuBar();
    const int left = bar->actionGeometry(HelpMenu->menuAction()).right() + 16;
    const int width = std::max(bar->width() - left - 8, 0);
    WaitLine->setGeometry(left, 0, width, bar->height());
    WaitLine->setText(WaitLine->fontMetrics().elidedText(text, Qt::ElideMiddle, width));
    WaitLine->setToolTip(text);
    WaitLine->setAccessibleName(text);
    WaitLine->show();
    WaitLine->raise();
}

void TForm1::About1Click() {
    Form3->show();
    Form3->raise();
    Form3->activateWindow();
}

bool TForm1::titleChanged() const {
    return Title->text() != startTitle_;
}

} // namespace orvadex

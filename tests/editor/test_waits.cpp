// The editor on a share that stops answering: each step on the store waits off the window's
// thread, the window painting meanwhile with the busy cursor and a line naming the step, input
// made meanwhile held until the step's handler has ended, and a close meanwhile ending the
// program after a box, without waiting for the step. The share is a file system of the test's
// own that holds the calls on chosen paths until it lets them go.
#include "editorfixture.h"
#include "platform/base/errors.h"
#include "store/storenames.h"
#include "tests/common/faultfs.h"
#include "tests/common/storeglyph.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QTimer>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace orvadex;
using namespace orvadex::test;

namespace {

// Holds every call whose path holds `part`, from close() on, until open(): a share that does not
// answer.
class Gate {
public:
    void close(std::string part) {
        std::lock_guard lock(mutex_);
        part_ = std::move(part);
        closed_ = true;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            closed_ = false;
        }
        opened_.notify_all();
    }
    int waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    void pass(const std::string& path) {
        std::unique_lock lock(mutex_);
        if (!closed_ || path.find(part_) == std::string::npos) return;
        heldThreads_.push_back(std::this_thread::get_id());
        ++waiting_;
        // Never for ever: a step made on the window's thread would hold the test itself, which
        // fails it after this, rather than hang it.
        opened_.wait_for(lock, std::chrono::seconds(20), [this] { return !closed_; });
        --waiting_;
    }
    // The threads that waited at the gate.
    std::vector<std::thread::id> heldThreads() {
        std::lock_guard lock(mutex_);
        return heldThreads_;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    std::string part_;
    bool closed_ = false;
    int waiting_ = 0;
    std::vector<std::thread::id> heldThreads_;
};

// A share whose calls pass the gate.
struct HeldShare {
    orva::test::FaultFs fs;
    Gate gate;
    HeldShare() {
        fs.before = [this](int, orva::files::FsOp, const std::string& path) { gate.pass(path); };
    }
    // No test ends with a call held.
    ~HeldShare() { gate.open(); }
};

// Runs `during` once the gate holds a call and the line has had its time to show, from the
// event loop that the held step runs: what a user sees and does while the share is silent.
// The gate opens after it, also where it failed.
void whileHeld(Gate& gate, std::function<void()> during) {
    QTimer::singleShot(0, [&gate, during = std::move(during)] {
        QElapsedTimer waited;
        waited.start();
        while (gate.waiting() == 0 && waited.elapsed() < 10000)
            QTest::qWait(10);
        QTest::qWait(StoreSteps::kLineAfterMs + 200);
        if (gate.waiting() == 0)
            QFAIL("no call was held");
        else
            during();
        gate.open();
    });
}

QString root(const Store& store) {
    QString r = store.root;
    r.chop(1);
    return r;
}

enum class Action { ListGroup, ReadItem, SaveItem, SaveGroup, DeleteItem };

} // namespace

Q_DECLARE_METATYPE(Action)

class TestWaits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void stepWaitsWithTheWindowAnswering_data();
    void stepWaitsWithTheWindowAnswering();
    void startShowsTheWindowFirst();
    void closeWhileAStepWaits_data();
    void closeWhileAStepWaits();
    void stepsGiveTheirValuesAndErrors();
    void pressStartsAStep();

private:
    std::unique_ptr<Store> store;
    // Opens the item panel as the action needs it, then the action's click, which waits.
    static void prepare(Editor& ed, Action action);
    static void act(Editor& ed, Action action);
};

void TestWaits::init() {
    store = std::make_unique<Store>();
    store->group(QStringLiteral("TOOLS"), "Tools");
    orva::test::makeItem(orva::store::GroupDir(store->root.toStdString(), "TOOLS"), "NOTE",
                         {.description = "Notes", .commandLine = "/bin/true"});
}

void TestWaits::prepare(Editor& ed, Action action) {
    if (action == Action::SaveGroup) {
        Editor::click(ed->NewGroup);
        Editor::type(ed->GroupID, QStringLiteral("NEWG"));
        Editor::type(ed->GroupDesc, QStringLiteral("New"));
        return;
    }
    if (action == Action::ListGroup) return;
    Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
    if (action == Action::SaveItem) {
        Editor::doubleClick(ed->ProgramList, QStringLiteral("NOTE"));
        Editor::type(ed->ProgramDesc, QStringLiteral("Typed"));
    } else if (action == Action::DeleteItem) {
        Editor::select(ed->ProgramList, QStringLiteral("NOTE"));
    }
}

void TestWaits::act(Editor& ed, Action action) {
    switch (action) {
    case Action::ListGroup:
        Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
        break;
    case Action::ReadItem:
        Editor::doubleClick(ed->ProgramList, QStringLiteral("NOTE"));
        break;
    case Action::SaveItem:
        Editor::click(ed->SaveProgram);
        break;
    case Action::SaveGroup:
        Editor::click(ed->SaveGroup);
        break;
    case Action::DeleteItem:
        Editor::click(ed->DeleteProgram);
        break;
    }
}

void TestWaits::stepWaitsWithTheWindowAnswering_data() {
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("doing");
    QTest::newRow("a group's listing") << Action::ListGroup << "TOOLS.GRP"
                                       << "listing the programs of group TOOLS";
    QTest::newRow("an item's read") << Action::ReadItem << "NOTE.ITM"
                                    << "reading program NOTE in group TOOLS";
    QTest::newRow("an item's save") << Action::SaveItem << "NOTE.ITM"
                                    << "saving program NOTE in group TOOLS";
    QTest::newRow("a group's save") << Action::SaveGroup << "NEWG.GRP"
                                    << "saving group NEWG";
    QTest::newRow("an item's deletion") << Action::DeleteItem << "NOTE.ITM"
                                        << "deleting program NOTE in group TOOLS";
}

// While the step waits: the window's events run (timers, paints), the busy cursor and the line
// show, no handler starts, and the keys typed are held; after it, they arrive in the field in
// their order, the cursor and the line are gone, and the step has done its work.
void TestWaits::stepWaitsWithTheWindowAnswering() {
    QFETCH(Action, action);
    QFETCH(QString, held);
    QFETCH(QString, doing);
    HeldShare share;
    Editor ed(*store, true, share.fs);
    prepare(ed, action);
    const QString titleBefore = ed->Title->text();
    ed->Title->setFocus();
    ed->Title->end(false);
    share.gate.close(held.toStdString());

    bool ran = false;
    int paints = 0;
    QStringList seen;
    bool addEnabled = false;
    whileHeld(share.gate, [&] {
        ran = true;
        QVERIFY(ed->steps().Waiting());
        const QCursor* cursor = QGuiApplication::overrideCursor();
        QVERIFY(cursor);
        QCOMPARE(cursor->shape(), Qt::WaitCursor);
        QVERIFY(ed->WaitLine->isVisible());
        QCOMPARE(ed->WaitLine->toolTip(),
                 QStringLiteral("Waiting for %1 to answer (%2) ...").arg(root(*store), doing));
        // The window paints: an update asked for is painted while the step still waits.
        struct PaintCounter : QObject {
            int* n;
            explicit PaintCounter(int* count) : n(count) {}
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++*n;
                return false;
            }
        } counter(&paints);
        ed->GroupList->viewport()->installEventFilter(&counter);
        ed->GroupList->viewport()->update();
        QTRY_VERIFY(paints > 0);
        ed->GroupList->viewport()->removeEventFilter(&counter);
        // Typed now, arriving once the step is over; a button pressed now starts nothing.
        QTest::keyClicks(ed->Title, QStringLiteral("xy"));
        QCOMPARE(ed->Title->text(), titleBefore);
        addEnabled = ed->AddProgram->isEnabled();
        ed->AddProgram->click();
        QVERIFY(ed->steps().Waiting());
        seen = ed.dialogs.errors();
    });
    act(ed, action);
    QVERIFY(ran);
    QVERIFY(seen.isEmpty());
    // The press was refused, not left to run later.
    QCOMPARE(ed.dialogs.beeps, addEnabled ? 1 : 0);
    QVERIFY(!ed->ProgramID->isEnabled() || action == Action::SaveItem);
    // The held step ran on another thread than the window's.
    for (std::thread::id id : share.gate.heldThreads())
        QVERIFY(id != std::this_thread::get_id());
    QVERIFY(!ed->steps().Waiting());
    QTRY_COMPARE(ed->Title->text(), titleBefore + QStringLiteral("xy"));
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!ed->WaitLine->isVisible());
    QCOMPARE(ed.dialogs.errors(), QStringList());

    switch (action) {
    case Action::ListGroup:
        QCOMPARE(Editor::entries(ed->ProgramList), QStringList{QStringLiteral("NOTE")});
        break;
    case Action::ReadItem:
        QCOMPARE(ed->ProgramDesc->text(), QStringLiteral("Notes"));
        break;
    case Action::SaveItem: {
        const QByteArray item = readAll(store->path("TOOLS.GRP/NOTE.ITM/ORVALIN.ITM"));
        QCOMPARE(counted(item, 266), QByteArray("Typed")); // the description
        break;
    }
    case Action::SaveGroup:
        QCOMPARE(counted(readAll(store->path("NEWG.GRP/ORVALIN.GRP"))), QByteArray("New"));
        QVERIFY(Editor::entries(ed->GroupList).contains(QStringLiteral("NEWG")));
        break;
    case Action::DeleteItem:
        QVERIFY(!QFileInfo::exists(store->path("TOOLS.GRP/NOTE.ITM")));
        QCOMPARE(Editor::entries(ed->ProgramList), QStringList());
        break;
    }
}

// The program's start: the window shows before the store is read; the listing of the root waits
// with the window shown and the line, and the groups come when the share answers.
void TestWaits::startShowsTheWindowFirst() {
    HeldShare share;
    orva::test::FakeDialogs dialogs;
    orva::store::Menu menu(store->root.toStdString(), share.fs);
    TForm1 form(menu, share.fs, dialogs, orva::desktop::DesktopScreens(), nullptr,
                TForm1::Start::Later);
    share.gate.close(store->root.toStdString());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.GroupList->count(), 0);
    bool ran = false;
    whileHeld(share.gate, [&] {
        ran = true;
        QVERIFY(form.isVisible());
        QVERIFY(form.WaitLine->isVisible());
        QCOMPARE(
            form.WaitLine->toolTip(),
            QStringLiteral("Waiting for %1 to answer (listing the groups) ...").arg(root(*store)));
        QCOMPARE(form.GroupList->count(), 0);
    });
    form.FormCreate();
    QVERIFY(ran);
    QCOMPARE(Editor::entries(form.GroupList), QStringList{QStringLiteral("TOOLS")});
    QCOMPARE(form.Title->text(), QStringLiteral("Orvalin v1.00"));
    QVERIFY(!form.WaitLine->isVisible());
    QCOMPARE(dialogs.errors(), QStringList());
}

void TestWaits::closeWhileAStepWaits_data() {
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("held");
    QTest::addColumn<bool>("titleTyped");
    QTest::addColumn<QString>("box");
    QTest::newRow("an item's save")
        << Action::SaveItem << "NOTE.ITM" << false
        << "@ does not answer: Orvadex ends without waiting for it. The save of program NOTE in "
           "group TOOLS did not finish: the next start of Orvadex finishes it or undoes it.";
    QTest::newRow("a group's listing, the title typed")
        << Action::ListGroup << "TOOLS.GRP" << true
        << "@ does not answer: Orvadex ends without waiting for it. The title typed is not saved.";
    QTest::newRow("a group's save")
        << Action::SaveGroup << "NEWG.GRP" << false
        << "@ does not answer: Orvadex ends without waiting for it. The save of group NEWG did "
           "not finish: the group is as it was or saved whole.";
}

// Closed as the window manager closes it while a step waits: the box says what is left
// unfinished, the windows go, and the program ends at once, the step still held.
void TestWaits::closeWhileAStepWaits() {
    QFETCH(Action, action);
    QFETCH(QString, held);
    QFETCH(bool, titleTyped);
    QFETCH(QString, box);
    HeldShare share;
    Editor ed(*store, true, share.fs);
    int ends = 0;
    int heldAtEnd = -1;
    ed->SetEndWhileWaiting([&] {
        ++ends;
        heldAtEnd = share.gate.waiting();
    });
    prepare(ed, action);
    if (titleTyped) Editor::type(ed->Title, QStringLiteral("Changed"));
    const QByteArray titleFile = readAll(store->path("ORVALIN.CFG"));
    share.gate.close(held.toStdString());
    whileHeld(share.gate, [&] {
        // As the window manager's close button does: a close event, no user input.
        QCloseEvent close;
        QApplication::sendEvent(ed.form.get(), &close);
        QVERIFY(close.isAccepted());
        QCOMPARE(ends, 1);
        QVERIFY(!ed->isVisible());
    });
    act(ed, action);
    QCOMPARE(heldAtEnd, 1);
    QCOMPARE(ed.dialogs.errors(), QStringList{QString(box).replace('@', root(*store))});
    // Nothing of the title was written on the way out.
    QCOMPARE(readAll(store->path("ORVALIN.CFG")), titleFile);
}

// The runner alone: a step's value and its exception come back to the window's thread as
// they are, and the line shows only for a step that takes longer than its moment.
void TestWaits::stepsGiveTheirValuesAndErrors() {
    StoreSteps steps(QStringLiteral("/mnt/orva/"));
    QStringList lines;
    steps.showLine = [&lines](const QString& text) { lines << text; };
    const StepName quick{QStringLiteral("reading"), {}};
    std::thread::id ranOn;
    QCOMPARE(steps.Run(quick,
                       [&ranOn] {
                           ranOn = std::this_thread::get_id();
                           return std::string("value");
                       }),
             std::string("value"));
    QVERIFY(ranOn != std::this_thread::get_id());
    QCOMPARE(lines, QStringList{QString()});
    QVERIFY_THROWS_EXCEPTION(orva::base::FileOpenError, steps.Run(quick, [] {
        throw orva::base::FileOpenError("/mnt/orva/X");
    }));
    lines.clear();
    steps.Run(quick, [] { std::this_thread::sleep_for(std::chrono::milliseconds(600)); });
    QCOMPARE(lines, (QStringList{QStringLiteral("Waiting for /mnt/orva to answer (reading) ..."),
                                 QString()}));
    QCOMPARE(steps.Share(), QStringLiteral("/mnt/orva"));
}

// A press on Save that first leaves the command line: that reads the blank picture, a step, while
// the press is on its way; the release made meanwhile still clicks Save.
void TestWaits::pressStartsAStep() {
    HeldShare share;
    Editor ed(*store, true, share.fs);
    Editor::select(ed->GroupList, QStringLiteral("TOOLS"));
    Editor::click(ed->AddProgram);
    Editor::type(ed->ProgramID, QStringLiteral("NEW"));
    Editor::type(ed->Command, QStringLiteral("/bin/true"));
    QVERIFY(ed->Command->hasFocus());
    share.gate.close("ORVADEX.BMP");
    QWindow* window = ed->windowHandle();
    const QPoint at = ed->SaveProgram->mapTo(ed.form.get(), ed->SaveProgram->rect().center());
    whileHeld(share.gate, [&] { QTest::mouseRelease(window, Qt::LeftButton, {}, at); });
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    QTRY_VERIFY(QFileInfo::exists(store->path("TOOLS.GRP/NEW.ITM/ORVALIN.ITM")));
}

QTEST_MAIN(TestWaits)
#include "test_waits.moc"

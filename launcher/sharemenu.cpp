// The window while the share does not answer: the reads off the window's thread and the grace
// time they get, the last known menu shown in their place with its line, the tries of the share
// that go on meanwhile, and the live menu that replaces the last known one when the share is
// back. The live menu always wins; the last known one is kept up to date with what it shows.
#include "launcher/mainform.h"

#include "platform/desktop/dialogs.h"
#include "platform/desktop/registry.h"
#include "platform/icons/qt/bitmaps.h"

#include <QDateTime>
#include <QEventLoop>
#include <QLabel>
#include <QTabBar>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace orvalin {

using namespace orva::desktop;
namespace store = orva::store;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// A page wait first waits this long without an event loop: a store that answers (a local disk,
// a share in good health) is read by then, and the handler runs as it always did.
constexpr milliseconds kQuietWait{50};

CachedPage cachedPage(const store::PageRead& page, int dressed) {
    CachedPage out;
    out.readAt =
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto n =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(dressed, 0)), page.buttons.size());
    for (std::size_t i = 0; i < n; ++i)
        out.items.push_back({page.buttons[i].record, page.buttons[i].glyph});
    return out;
}

// How many of a page's buttons the build would dress: up to the first glyph that is no bitmap.
int dressable(const store::PageRead& page) {
    int n = 0;
    for (const store::ButtonRead& button : page.buttons) {
        try {
            (void)orva::icons::LoadBitmapBytes(QByteArray::fromStdString(button.glyph));
        } catch (const std::exception&) {
            break;
        }
        ++n;
    }
    return n;
}

QString knownSince(std::chrono::sys_seconds at) {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(at.time_since_epoch().count());
    return when.date() == QDate::currentDate() ? when.toString(QStringLiteral("HH:mm"))
                                               : when.toString(QStringLiteral("d MMM HH:mm"));
}

} // namespace

std::chrono::milliseconds TForm1::readGrace() {
    Registry& reg = services_.registry;
    if (reg.RegOpenKey() != ERROR_SUCCESS) return kMaxGrace;
    std::string text;
    const long result = reg.RegQueryValue("ORVALIN\\GRACE_MS", text, 80);
    reg.RegCloseKey();
    bool number = false;
    const int ms = QString::fromStdString(text).trimmed().toInt(&number);
    if (result != ERROR_SUCCESS || !number) return kMaxGrace;
    return std::clamp(milliseconds(ms), milliseconds(0), kMaxGrace);
}

bool TForm1::Reading() const {
    return startRead_ != nullptr || !pageReads_.empty();
}

std::string TForm1::groupName(const std::string& groupDir) const {
    const std::string& root = menu_.Root();
    return groupDir.compare(0, root.size(), root) == 0 ? groupDir.substr(root.size()) : groupDir;
}

void TForm1::startTry() {
    startRead_ = ShareRead<store::StartRead>::Start(
        fs_,
        [root = menu_.Root()](orva::files::FileSystem& fs) {
            return store::Menu(root, fs).ReadStart(kMaxTabs, kSlotCount);
        },
        arrived_);
}

std::shared_ptr<ShareRead<store::PageRead>> TForm1::pageRead(const std::string& groupDir) {
    // A read of the group that is still out is waited for, not doubled.
    std::shared_ptr<ShareRead<store::PageRead>>& job = pageReads_[groupDir];
    if (!job)
        job = ShareRead<store::PageRead>::Start(
            fs_,
            [root = menu_.Root(), groupDir](orva::files::FileSystem& fs) {
                return store::Menu(root, fs).ReadPage(groupDir, kSlotCount);
            },
            arrived_);
    return job;
}

bool TForm1::awaitPage(const std::shared_ptr<ShareRead<store::PageRead>>& job, SteadyTime until) {
    if (job->WaitUntil(std::min(until, steady_clock::now() + kQuietWait))) return true;
    const auto left = std::chrono::duration_cast<milliseconds>(until - steady_clock::now());
    if (left.count() > 0) {
        // The window paints meanwhile; a click or a key waits for the page and comes after it.
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(left);
        pageWait_ = &loop;
        pageWaitJob_ = job;
        if (!job->Done()) loop.exec(QEventLoop::ExcludeUserInputEvents);
        pageWait_ = nullptr;
        pageWaitJob_.reset();
        // What else ended meanwhile is taken once this handler is through.
        QMetaObject::invokeMethod(
            this, [this] { readsArrived(); }, Qt::QueuedConnection);
    }
    return job->Done();
}

void TForm1::readsArrived() {
    if (pageWait_) {
        if (pageWaitJob_ && pageWaitJob_->Done()) pageWait_->quit();
        return;
    }
    if (startRead_ && startRead_->Done()) startTryEnded(std::exchange(startRead_, nullptr));
    // Taken out first: an error box below runs an event loop, in which this runs again.
    std::vector<std::pair<std::string, std::shared_ptr<ShareRead<store::PageRead>>>> ended;
    for (auto it = pageReads_.begin(); it != pageReads_.end();) {
        if (it->second->Done()) {
            ended.emplace_back(it->first, it->second);
            it = pageReads_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [dir, job] : ended) {
        const int index = TabSet1->currentIndex();
        const bool wanted =
            dir == pageWanted_ && index >= 0 && groupPaths_[static_cast<std::size_t>(index)] == dir;
        if (job->ShareError() != 0) {
            if (wanted) {
                shareError_ = job->ShareError();
                showShareLine();
                RetryTimer.start();
            }
            continue;
        }
        if (!wanted) {
            rememberPage(dir, job->Result(), dressable(job->Result()));
            continue;
        }
        // The live page replaces the one shown meanwhile.
        pageWanted_.clear();
        Guarded(services_.dialogs, this, [this, &dir = dir, &job = job] {
            if (pageOnly_) {
                pageOnly_ = false;
                removeShareLine();
            }
            clearSlots();
            try {
                buildPage(job->Result());
            } catch (...) {
                rememberPage(dir, job->Result(), buttonCount_);
                if (ShareLine) showShareLine();
                throw;
            }
            rememberPage(dir, job->Result(), buttonCount_);
            if (ShareLine) showShareLine();
        });
    }
}

void TForm1::startTryEnded(const std::shared_ptr<ShareRead<store::StartRead>>& job) {
    if (source_ == MenuSource::Live) return;
    if (job->ShareError() != 0) {
        shareError_ = job->ShareError();
        showShareLine();
        RetryTimer.start();
        return;
    }
    Guarded(services_.dialogs, this, [this, &job] { goLive(job->Result()); });
}

void TForm1::retry() {
    if (source_ != MenuSource::Live) {
        if (!startRead_) startTry();
        return;
    }
    if (!pageWanted_.empty()) (void)pageRead(pageWanted_);
}

void TForm1::goLive(const store::StartRead& start) {
    const int index = TabSet1->currentIndex();
    const std::string selected =
        index >= 0 ? groupName(groupPaths_[static_cast<std::size_t>(index)]) : std::string();
    source_ = MenuSource::Live;
    pageOnly_ = false;
    shareError_ = 0;
    pageWanted_.clear();
    RetryTimer.stop();
    removeShareLine();
    delete NoMenu;
    NoMenu = nullptr;
    {
        const QSignalBlocker quiet(TabSet1);
        while (TabSet1->count() > 0)
            TabSet1->removeTab(0);
    }
    for (std::string& path : groupPaths_)
        path.clear();
    clearSlots();
    fitToPage();
    applyStart(start, false);
    // The tab that was selected stays so where its group still has one; its live page is read.
    for (int i = 1; i < TabSet1->count(); ++i)
        if (groupName(groupPaths_[static_cast<std::size_t>(i)]) == selected) {
            TabSet1->setCurrentIndex(i);
            break;
        }
}

bool TForm1::showKnownMenu() {
    const std::optional<LastKnownMenu> known = cache_.Known();
    if (!known) return false;
    source_ = MenuSource::Known;
    knownAt_ = known->readAt;
    menuTitle_ = known->title;
    if (menuTitle_.length != 0) Timer1.start();
    readSavedPlacement();
    createGlyphBitmaps();
    {
        const QSignalBlocker quiet(TabSet1);
        for (const CachedTab& tab : known->tabs) {
            if (TabSet1->count() >= kMaxTabs) break;
            groupPaths_[static_cast<std::size_t>(TabSet1->count())] = menu_.Root() + tab.name;
            TabSet1->addTab(tabCaption(tab.description));
        }
        if (TabSet1->count() > 0) TabSet1->setCurrentIndex(0);
    }
    clearSlots();
    if (TabSet1->count() > 0) showKnownPage(groupPaths_[0]);
    setClientHeight(TabSet1->y() + TabSet1->height() + 2);
    showShareLine();
    return true;
}

void TForm1::showWaiting() {
    source_ = MenuSource::Waiting;
    readSavedPlacement();
    createGlyphBitmaps();
    setClientHeight(TabSet1->y() + TabSet1->height() + 2);
    showShareLine();
}

void TForm1::showKnownPage(const std::string& groupDir) {
    clearSlots();
    const std::optional<LastKnownMenu> known = cache_.Known();
    const CachedPage* page = known ? known->FindPage(groupName(groupDir)) : nullptr;
    store::PageRead read;
    if (page) {
        if (source_ == MenuSource::Live) knownAt_ = page->readAt;
        for (const CachedItem& item : page->items) {
            if (!item.glyph) break;
            read.buttons.push_back({item.record, *item.glyph});
        }
    }
    if (source_ == MenuSource::Live) pageOnly_ = true;
    pageKnown_ = page != nullptr;
    try {
        buildPage(read);
    } catch (const std::exception&) {
        // The page as far as it was shown when it was read; its box was shown then.
    }
}

void TForm1::removeShareLine() {
    if (!ShareLine) return;
    delete ShareLine;
    ShareLine = nullptr;
    if (TabSet1->count() > 0) fitToPage();
}

void TForm1::showShareLine() {
    if (ShareLine) {
        delete ShareLine;
        ShareLine = nullptr;
        if (TabSet1->count() > 0) fitToPage();
    }
    if (source_ == MenuSource::Live && !pageOnly_) return;
    // Why the share is not read: silence, or the error it gave.
    const QString why = shareError_ != 0
                            ? QStringLiteral(": %1.").arg(QString::fromLocal8Bit(
                                  std::strerror(shareError_))) // NOLINT(concurrency-mt-unsafe)
                            : QStringLiteral(" does not answer.");
    QString head;
    QString tail = why;
    if (source_ == MenuSource::Waiting) {
        head = QStringLiteral("Waiting for ");
        if (shareError_ == 0) tail = QStringLiteral(" to answer.");
    } else if (pageOnly_ && !pageKnown_) {
        head = QStringLiteral("This page is not known yet: ");
    } else {
        head = QStringLiteral("%1 as of %2, maybe out of date: ")
                   .arg(pageOnly_ ? QStringLiteral("The page") : QStringLiteral("The menu"),
                        knownSince(knownAt_));
    }
    ShareLine = showStoreLine("ShareLine", head, tail);
}

void TForm1::rememberStart(const store::StartRead& start) {
    // Only a menu read whole: the last known one is not cut short by a read that failed.
    if (shareError_ != 0 || start.titleFailure || start.tabsFailure) return;
    std::vector<StartupTab> tabs;
    for (const store::TabRead& tab : start.tabs)
        tabs.push_back({groupName(tab.dir), tab.caption});
    std::optional<CachedPage> first;
    if (!tabs.empty()) first = cachedPage(start.firstPage, buttonCount_);
    cache_.TakeStartup(start.title, std::move(tabs), std::move(first));
}

void TForm1::rememberPage(const std::string& groupDir, const store::PageRead& page, int dressed) {
    cache_.TakePage(groupName(groupDir), cachedPage(page, dressed));
}

} // namespace orvalin

// The reads off the window's thread and the last known menu's keeper.
#include "launcher/sharereads.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace orvalin {

namespace files = orva::files;
namespace store = orva::store;

// Tells a connection or device that failed from a file system that answered: ETIMEDOUT or ESTALE
// gives true, while ENOENT or EACCES is an answer about the file itself and gives false, as does
// 0.
bool ShareGoneError(int err) {
    switch (err) {
    case EIO:
    case ENOTCONN:
    case ETIMEDOUT:
    case ECONNABORTED:
    case ECONNRESET:
    case ECONNREFUSED:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ESTALE:
    case ENXIO:
    case ENODEV:
    case EREMOTEIO:
        return true;
    default:
        return false;
    }
}

// This and the overrides below make the wrapped call unchanged and pass its result through note,
// so an operation added here needs the same step for its errors to be seen.
files::FsResult<int> ShareWatch::Open(int dirFd, const std::string& path, int flags, mode_t mode) {
    return note(FileSystemWrapper::Open(dirFd, path, flags, mode));
}
files::FsResult<struct ::stat> ShareWatch::Stat(int dirFd, const std::string& path,
                                                bool followLinks) {
    return note(FileSystemWrapper::Stat(dirFd, path, followLinks));
}
files::FsResult<struct ::stat> ShareWatch::StatKnown(int dirFd, const std::string& path) {
    return note(FileSystemWrapper::StatKnown(dirFd, path));
}
files::FsResult<struct ::stat> ShareWatch::StatOpen(int fd, bool known) {
    return note(FileSystemWrapper::StatOpen(fd, known));
}
files::FsResult<bool> ShareWatch::ReadDir(int fd, std::vector<files::DirEntry>& out) {
    return note(FileSystemWrapper::ReadDir(fd, out));
}
files::FsResult<std::size_t> ShareWatch::Read(int fd, void* buf, std::size_t size) {
    return note(FileSystemWrapper::Read(fd, buf, size));
}
files::FsResult<std::size_t> ShareWatch::ReadAt(int fd, void* buf, std::size_t size, off_t offset) {
    return note(FileSystemWrapper::ReadAt(fd, buf, size, offset));
}

namespace {

// Byte for byte, as the cache keeps a record.
std::string_view recordBytes(const store::ItemRecord& r) {
    // A view into r, not a copy: it must not outlive the record.
    return {reinterpret_cast<const char*>(&r), store::kItemRecordSize};
}
bool sameRecord(const store::ItemRecord& a, const store::ItemRecord& b) {
    return recordBytes(a) == recordBytes(b);
}
bool sameStr(const store::Str255& a, const store::Str255& b) {
    return a.text() == b.text();
}

// Two absent pages are equal, but an absent page differs from one with no items. The items' order
// counts; readAt does not, so reading an unchanged page again makes no difference.
bool samePage(const std::optional<CachedPage>& a, const std::optional<CachedPage>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    if (a->items.size() != b->items.size()) return false;
    for (std::size_t i = 0; i < a->items.size(); ++i)
        if (!sameRecord(a->items[i].record, b->items[i].record) ||
            a->items[i].glyph != b->items[i].glyph)
            return false;
    return true;
}

} // namespace

// The menus' readAt is left out, so equal content read at another time is the same menu; the
// writer checks the age separately. Tabs are compared by position, so a changed order is a
// difference.
bool SameMenu(const LastKnownMenu& a, const LastKnownMenu& b) {
    if (a.storePath != b.storePath || !sameStr(a.title, b.title) || a.tabs.size() != b.tabs.size())
        return false;
    for (std::size_t i = 0; i < a.tabs.size(); ++i)
        if (a.tabs[i].name != b.tabs[i].name ||
            !sameStr(a.tabs[i].description, b.tabs[i].description) ||
            !samePage(a.tabs[i].page, b.tabs[i].page))
            return false;
    return true;
}

// Held by shared_ptr by both the keeper and the detached writer, so it outlives the keeper while
// the writer runs. fs is only a reference and must live as long as the writer may use it.
struct MenuCacheKeeper::State {
    std::optional<std::string> dir;
    std::string storePath;
    files::FileSystem& fs;

    // Guards the fields below; dir and storePath do not change after construction.
    std::mutex mutex;
    std::condition_variable wake;
    bool loaded = false;
    std::optional<LastKnownMenu> onDisk; // what the file holds (as read, or as last written)
    std::optional<LastKnownMenu> known;  // with the live reads' updates
    std::deque<std::function<void(LastKnownMenu&)>> pending; // taken before the file was read
    bool writing = false;                                    // the writer's thread runs
    // Set by each update and cleared by the writer before it works, so an update arriving during a
    // write causes another round.
    bool dirty = false;
    bool busy = false; // the writer works on an update
    std::condition_variable idle;

    State(std::optional<std::string> d, std::string path, files::FileSystem& f)
        : dir(std::move(d)), storePath(std::move(path)), fs(f) {}

    // Under the lock.
    void load() {
        if (loaded) return;
        loaded = true;
        if (dir) onDisk = ReadMenuCache(fs, *dir, storePath);
        known = onDisk;
        // Replayed in order of arrival over the file's menu, so what was read live wins over what
        // was stored.
        while (!pending.empty()) {
            apply(pending.front());
            pending.pop_front();
        }
    }
    void apply(const std::function<void(LastKnownMenu&)>& change) {
        // With no menu from the file, the first change starts from an empty one that carries this
        // store's path.
        if (!known) {
            known.emplace();
            known->storePath = storePath;
        }
        change(*known);
    }

    // The writer: once the file is read, what the live reads found is written whenever it
    // differs from the file's menu.
    static void run(const std::shared_ptr<State>& self) {
        std::unique_lock<std::mutex> lock(self->mutex);
        for (;;) {
            // Every round comes back here, also those that skip the write, so a thread in
            // WaitWritten is woken in each case.
            self->busy = false;
            self->idle.notify_all();
            self->wake.wait(lock, [&] { return self->dirty; });
            self->dirty = false;
            self->busy = true;
            self->load();
            if (!self->known || !self->dir) continue;
            // SameMenu does not see readAt, so an unchanged menu is still rewritten once its time
            // is kRewriteAfter or more past the file's; otherwise the stored time would stay old.
            // With no menu on disk this is false, and the test below goes on to write.
            const bool stale = self->onDisk && self->known->readAt - self->onDisk->readAt >=
                                                   std::chrono::duration_cast<std::chrono::seconds>(
                                                       MenuCacheKeeper::kRewriteAfter);
            if (self->onDisk && !stale && SameMenu(*self->onDisk, *self->known)) continue;
            // A copy, so the file is written without the lock: Known and update go on meanwhile,
            // and their changes cannot alter what is being written.
            LastKnownMenu menu = *self->known;
            lock.unlock();
            const files::FsStatus written = WriteMenuCache(self->fs, *self->dir, menu);
            lock.lock();
            // A write that failed is tried again with the next update.
            if (written) self->onDisk = std::move(menu);
        }
    }
};

MenuCacheKeeper::MenuCacheKeeper(std::optional<std::string> cacheDir, std::string storePath,
                                 files::FileSystem& fs)
    : state_(std::make_shared<State>(std::move(cacheDir), std::move(storePath), fs)) {}

// The first call may read the file on the caller's thread, with the lock held; later ones copy
// what is in memory. Without a cache directory the result is always empty, as update then drops
// its changes.
std::optional<LastKnownMenu> MenuCacheKeeper::Known() {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->load();
    return state_->known;
}

void MenuCacheKeeper::update(std::function<void(LastKnownMenu&)> change) {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->dir) return;
    // Before the file is read the change is only queued, so update does not read the file itself;
    // the writer or Known does.
    if (state_->loaded)
        state_->apply(change);
    else
        state_->pending.push_back(std::move(change));
    state_->dirty = true;
    // One writer per state, started by the first update; its loop has no exit, so it is not
    // started again.
    if (!state_->writing) {
        state_->writing = true;
        std::thread([state = state_] { State::run(state); }).detach();
    }
    state_->wake.notify_all();
}

// True once the writer has nothing left to do, which includes a write that failed; false when
// atMost runs out first. Both flags are needed: dirty covers an update not yet picked up, busy one
// being worked on.
bool MenuCacheKeeper::WaitWritten(std::chrono::milliseconds atMost) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->idle.wait_for(lock, atMost, [this] { return !state_->dirty && !state_->busy; });
}

void MenuCacheKeeper::TakeStartup(const store::Str255& title, std::vector<StartupTab> tabs,
                                  std::optional<CachedPage> firstPage) {
    // Taken now rather than in the change, which may wait in pending until the file is read.
    const auto at =
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
    update(
        [at, title, tabs = std::move(tabs), firstPage = std::move(firstPage)](LastKnownMenu& menu) {
            menu.TakeStartup(at, title, tabs);
            // The first page belongs to the first tab, so it is taken after the new tabs are.
            if (firstPage && !tabs.empty()) menu.TakePage(tabs.front().name, *firstPage);
        });
}

void MenuCacheKeeper::TakePage(std::string name, CachedPage page) {
    // The change owns its name and page, since it may run later on the writer's thread.
    update([name = std::move(name), page = std::move(page)](LastKnownMenu& menu) {
        menu.TakePage(name, page);
    });
}

} // namespace orvalin

// The face's failures, the store root, and the editor's side of the menu: its start, its reads by
// IDs and its writes. (The launcher's reads are menureader.cpp, the check's survey
// menusurvey.cpp.)
#include "store/menu.h"

#include "platform/base/errors.h"
#include "platform/files/directory.h"
#include "platform/files/dosfs.h"
#include "platform/files/plainfile.h"
#include "store/location.h"
#include "store/menufiles.h"
#include "store/paths.h"
#include "store/save/journal.h"
#include "store/save/staged.h"
#include "store/storeops.h"

#include <cerrno>

namespace orva::store {

using files::FsResult;
using files::FsStatus;

namespace {

// A directory as a message names it: without the '/' a store root ends in.
std::string shownDir(std::string dir) {
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string bytesOf(const void* data, std::size_t size) {
    return {static_cast<const char*>(data), size};
}

} // namespace

std::string Failure::Text() const {
    switch (kind_) {
    case Kind::InOut:
        return base::IoErrorText(code_);
    case Kind::CannotOpen:
        return base::FileOpenError(name_).what();
    case Kind::CannotCreate:
        return base::FileCreateError(name_).what();
    case Kind::CannotList:
        return base::ListError(name_, code_).what();
    case Kind::NotABitmap:
        return base::InvalidImageError().what();
    case Kind::Busy:
        return base::ItemBusyError(name_).what();
    }
    return {};
}

void Failure::Raise() const {
    switch (kind_) {
    case Kind::InOut:
        throw base::InOutError(code_);
    case Kind::CannotOpen:
        throw base::FileOpenError(name_);
    case Kind::CannotCreate:
        throw base::FileCreateError(name_);
    case Kind::CannotList:
        throw base::ListError(name_, code_);
    case Kind::NotABitmap:
        throw base::InvalidImageError();
    case Kind::Busy:
        throw base::ItemBusyError(name_);
    }
    throw base::Error(Text());
}

Failure FailureOf(const files::FsError& error, Asked asked, const std::string& file) {
    using Kind = Failure::Kind;
    // What was asked of a directory, or of a listing, misses a path, not a file.
    files::FsError onDir = error;
    onDir.op = files::FsOp::ReadDir;
    const int code = files::DosCode(onDir);
    if (asked == Asked::List) return {Kind::CannotList, shownDir(file), code};
    if (error.op == files::FsOp::ReadDir) return {Kind::CannotList, shownDir(error.path), code};
    switch (asked) {
    case Asked::Read:
        return {Kind::CannotOpen, file};
    case Asked::Picture:
        // A file far larger than any picture is not one, and was not read.
        if (error.err == EFBIG) return {Kind::NotABitmap, file};
        return {Kind::CannotOpen, file};
    case Asked::Write:
        if (error.err == ENOSPC || error.err == EDQUOT) return {Kind::InOut, file, 101};
        return {Kind::CannotCreate, file};
    case Asked::Directory:
    case Asked::List:
        break;
    }
    return {Kind::InOut, file, code};
}

std::string StoreRoot(files::FileSystem& fs) {
    // The kernel gives the executable's path with every link already followed: resolving it
    // again would only look up each of its directories once more, on the file server.
    const FsResult<std::string> exe = fs.ReadLink("/proc/self/exe");
    const std::string dir = exe ? files::ExtractFilePath(*exe) : std::string();
    return dir.empty() ? std::string("./") : dir;
}

Menu::Menu(std::string root, files::FileSystem& fs) : root_(std::move(root)), fs_(fs) {}

Menu::~Menu() = default;

EditorStart Menu::StartEditor(const std::function<void(std::string_view groupId)>& eachGroup) {
    EditorStart start;
    // One listing of the root serves both: the groups, and the intents of saves that stopped.
    FsResult<files::Directory> root = files::Directory::Open(fs_, root_);
    if (!root) {
        start.listFailure = FailureOf(root.status().error(), Asked::List, root_);
        return start;
    }
    std::vector<std::string> intents;
    files::DirEntry e;
    for (;;) {
        const FsResult<bool> more = root->Next(e);
        if (!more) {
            start.listFailure = FailureOf(more.status().error(), Asked::List, root_);
            return start;
        }
        if (!*more) break;
        if (files::IsHidden(e.name)) {
            if (save::IsIntent(e.name)) intents.push_back(std::move(e.name));
            continue;
        }
        if (!files::MatchesMask(e.name, FileNames().groupMask)) continue;
        const FsResult<files::EntryType> type = files::TypeOf(*root, e);
        if (!type) {
            start.listFailure = FailureOf(type.status().error(), Asked::List, root_);
            return start;
        }
        if (*type == files::EntryType::Directory) eachGroup(IdOf(e.name));
    }
    // A save that a killed editor or a lost share stopped half-way is finished or undone before
    // anything of the store is shown.
    start.savesLeft = save::Recover(*root, intents, ItemFileNames()).left;
    recovered_ = true;
    return start;
}

void Menu::recoverFirst() {
    if (recovered_) return;
    FsResult<files::Directory> root = files::Directory::Open(fs_, root_);
    if (!root) FailureOf(root.status().error(), Asked::List, root_).Raise();
    std::vector<std::string> intents;
    files::DirEntry e;
    for (;;) {
        const FsResult<bool> more = root->Next(e);
        if (!more) FailureOf(more.status().error(), Asked::List, root_).Raise();
        if (!*more) break;
        if (save::IsIntent(e.name)) intents.push_back(std::move(e.name));
    }
    (void)save::Recover(*root, intents, ItemFileNames());
    recovered_ = true;
}

namespace {

// A record file the editor reads by its path: nullopt where there is none.
std::optional<std::string> readIfThere(files::FileSystem& fs, const std::string& path,
                                       std::size_t size) {
    const FsResult<bool> found = FileFound(fs, path);
    if (!found) FailureOf(found.status().error(), Asked::Read, path).Raise();
    if (!*found) return std::nullopt;
    FsResult<std::string> bytes = ReadRecord(fs, path, size);
    if (!bytes) FailureOf(bytes.status().error(), Asked::Read, path).Raise();
    return std::move(*bytes);
}

std::string readPicture(files::FileSystem& fs, const std::string& path) {
    FsResult<std::string> bytes = files::ReadBitmapFile(fs, path);
    if (!bytes) FailureOf(bytes.status().error(), Asked::Picture, path).Raise();
    return std::move(*bytes);
}

} // namespace

std::optional<Str255> Menu::ReadTitle() const {
    const std::optional<std::string> bytes = readIfThere(fs_, TitleFile(root_), sizeof(Str255));
    if (!bytes) return std::nullopt;
    return Str255Of(*bytes);
}

std::optional<Str255> Menu::ReadGroup(std::string_view groupId) const {
    const std::optional<std::string> bytes =
        readIfThere(fs_, GroupFile(GroupDir(root_, groupId)), sizeof(Str255));
    if (!bytes) return std::nullopt;
    return Str255Of(*bytes);
}

GroupItems Menu::ReadItems(std::string_view groupId) const {
    GroupItems items;
    const std::string dir = GroupDir(root_, groupId);
    FsResult<DirListing> listing = ListDirectory(fs_, dir);
    // No test of the directory first: listing it answers that too (a directory that is gone
    // lists nothing, and the list stays empty).
    if (!listing && (listing.err() == ENOENT || listing.err() == ENOTDIR)) return items;
    if (!listing) FailureOf(listing.status().error(), Asked::List, dir).Raise();
    const FsResult<ItemDirs> dirs = ItemDirsOf(*listing);
    if (!dirs) FailureOf(dirs.status().error(), Asked::List, dir).Raise();
    items.ids.reserve(dirs->names.size());
    for (const std::string& name : dirs->names)
        items.ids.emplace_back(IdOf(name));
    // The launcher shows the first ten in this order that have an item file: a group of ten
    // or fewer is answered without a look at the disk.
    items.shownEnd = items.ids.size();
    if (items.ids.size() <= kShownItems) return items;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < dirs->names.size(); ++i) {
        const FsResult<bool> has =
            FileFound(fs_, dir + "/" + dirs->names[i] + "/" + FileNames().itemFile);
        if (has && *has && ++shown == kShownItems) {
            items.shownEnd = i + 1;
            break;
        }
    }
    return items;
}

std::optional<ItemRecord> Menu::ReadItem(std::string_view groupId, std::string_view itemId) const {
    const std::optional<std::string> bytes =
        readIfThere(fs_, ItemFile(ItemDir(GroupDir(root_, groupId), itemId)), sizeof(ItemRecord));
    if (!bytes) return std::nullopt;
    return ParseItemRecord({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
}

std::string Menu::ReadGlyph(std::string_view groupId, std::string_view itemId) const {
    return readPicture(fs_, ItemGlyph(ItemDir(GroupDir(root_, groupId), itemId)));
}

bool Menu::GlyphKnownAbsent(std::string_view groupId, std::string_view itemId) const {
    // Missing, or a directory or the like in its place; a look that fails otherwise (a flaky
    // share) proves nothing.
    return KnownAbsent(fs_, ItemGlyph(ItemDir(GroupDir(root_, groupId), itemId)));
}

std::string Menu::PreviewBitmap(const std::string& ownDir) const {
    return readPicture(fs_, store::ShippedFile(fs_, root_, ownDir, FileNames().preview));
}

std::string Menu::ShippedFile(const std::string& ownDir, const std::string& name) const {
    return store::ShippedFile(fs_, root_, ownDir, name);
}

bool Menu::SaveGroup(std::string_view groupId, const Str255& description,
                     const SavedInPlace& saved) {
    // An ID that would name another place than a directory of the store is never used.
    if (!IsSafeId(groupId)) throw base::InOutError(3);
    const std::string dir = GroupDir(root_, groupId);
    const FsResult<bool> existed = DirectoryFound(fs_, dir);
    if (!existed) FailureOf(existed.status().error(), Asked::Directory, dir).Raise();
    const bool isNew = !*existed;
    if (FsStatus made = ForceDirectories(fs_, dir); !made)
        FailureOf(made.error(), Asked::Directory, dir).Raise();
    const std::string groupFile = GroupFile(dir);
    FsResult<files::Directory> group = files::Directory::Open(fs_, dir);
    if (!group && (group.err() == ENOENT || group.err() == ENOTDIR)) return false;
    if (!group) FailureOf(group.status().error(), Asked::Write, groupFile).Raise();
    bool written = false;
    const FsStatus replaced = save::ReplaceFile(
        *group, FileNames().groupFile, bytesOf(&description, sizeof description), &written);
    // Only the directory's sync failed: the group is on disk, whole.
    if (written && saved) saved(isNew);
    if (!replaced) FailureOf(replaced.error(), Asked::Write, groupFile).Raise();
    return true;
}

bool Menu::SaveItem(std::string_view groupId, std::string_view itemId, const ItemRecord& record,
                    std::string_view glyphBytes, const SavedInPlace& saved) {
    // An ID that would name another place than a directory of the group is never used.
    if (!IsSafeId(itemId)) throw base::InOutError(3);
    recoverFirst();
    const std::string recordBytes = bytesOf(&record, sizeof record);
    save::ItemSave s;
    s.root = root_;
    s.group = GroupDirName(groupId);
    s.item = ItemDirName(itemId);
    s.names = ItemFileNames();
    s.record = recordBytes;
    s.glyph = glyphBytes;
    s.saver = save::Saver::Self(fs_);
    const save::SaveResult r = save::SaveItem(fs_, s);
    if (r.inPlace && saved) saved(r.isNew);
    using Stop = save::SaveResult::Stop;
    switch (r.stop) {
    case Stop::None:
        return true;
    case Stop::NoDirectory:
        return false;
    case Stop::GroupGone:
        // Not made again: without its group file no launcher would ever show the item.
        Failure(Failure::Kind::CannotOpen, GroupFile(GroupDir(root_, groupId))).Raise();
    case Stop::Busy:
        Failure(Failure::Kind::Busy, std::string(itemId)).Raise();
    case Stop::MakeDirectory:
        FailureOf(r.error, Asked::Directory, r.itemDir).Raise();
    case Stop::Write:
        FailureOf(r.error, Asked::Write, r.file).Raise();
    }
    return false;
}

void Menu::DeleteGroup(std::string_view groupId) {
    const std::string dir = GroupDir(root_, groupId);
    const FsResult<bool> there = DirectoryFound(fs_, dir);
    if (!there) FailureOf(there.status().error(), Asked::Directory, dir).Raise();
    if (!*there) return;
    if (FsStatus gone = RecursiveDelete(fs_, dir); !gone)
        FailureOf(gone.error(), Asked::Directory, dir).Raise();
}

void Menu::DeleteItem(std::string_view groupId, std::string_view itemId) {
    const std::string dir = ItemDir(GroupDir(root_, groupId), itemId);
    const FsResult<bool> there = DirectoryFound(fs_, dir);
    if (!there) FailureOf(there.status().error(), Asked::Directory, dir).Raise();
    if (!*there) return;
    if (FsStatus gone = RecursiveDelete(fs_, dir); !gone)
        FailureOf(gone.error(), Asked::Directory, dir).Raise();
}

namespace {

// The title file replaced whole in the store root, with bytes.
void replaceTitle(files::FileSystem& fs, const std::string& root, std::string_view bytes) {
    const std::string path = TitleFile(root);
    FsResult<files::Directory> dir = files::Directory::Open(fs, root);
    if (!dir) FailureOf(dir.status().error(), Asked::Write, path).Raise();
    if (FsStatus replaced = save::ReplaceFile(*dir, FileNames().title, bytes); !replaced)
        FailureOf(replaced.error(), Asked::Write, path).Raise();
}

} // namespace

void Menu::WriteTitle(const Str255& title) {
    replaceTitle(fs_, root_, bytesOf(&title, sizeof title));
}

void Menu::MakeEmptyTitle() {
    replaceTitle(fs_, root_, {});
}

} // namespace orva::store

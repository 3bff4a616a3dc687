// The page of a tab: up to ten picture buttons read afresh from the group's item files and
// item glyphs, and the window's width fitted to them.
#include "launcher/mainform.h"

#include "launcher/rules.h"
#include "platform/dosfs.h"
#include "platform/qt/bitmaps.h"
#include "platform/readahead.h"
#include "platform/text1252.h"
#include "store/paths.h"
#include "store/storeops.h"

#include <QIcon>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>

namespace orvalin {

using namespace orva::platform;
using namespace orva::store;
namespace dos = orva::dos;
namespace store = orva::store;

namespace {

// An item's files read ahead, the item file before its glyph (a save replaces the glyph first,
// so a glyph read after its item file is never older than it). Anything but a plain read
// leaves the step to read the file itself.
struct ItemAhead {
    bool itemRead = false;
    ItemRecord record;
    bool glyphRead = false;
    std::string glyph;
};

ItemAhead readItemAhead(int groupFd, const std::string& name) {
    ItemAhead a;
    const dos::Directory itemDir = dos::Directory::OpenAt(groupFd, name);
    if (!itemDir.isOpen()) return a;
    std::string bytes;
    if (dos::ReadPlainFileHeadAt(itemDir.fd(), "ORVALIN.ITM", sizeof(ItemRecord), bytes) !=
        dos::FileRead::Read)
        return a;
    a.record = ParseItemRecord({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    a.itemRead = true;
    a.glyphRead = dos::ReadPlainFileAt(itemDir.fd(), "ORVALIN.BMP", kMaxBitmapBytes, a.glyph) ==
                  dos::FileRead::Read;
    return a;
}

} // namespace

void TForm1::SetTab(int TabIndex) {
    buildPage(TabIndex, nullptr);
}

void TForm1::buildPage(int TabIndex, GroupListing* known) {
    for (auto& slot : slots_) {
        slot.Description = Str255{};
        slot.CommandLine = Str255{};
        slot.WorkingDir = Str255{};
        slot.RunMinimized = 0;
    }
    buttonCount_ = 0;
    if (TabIndex < 0 || TabIndex >= kMaxTabs) return;

    const std::string& group = groupPaths_[static_cast<std::size_t>(TabIndex)];
    // The group directory is listed once (at the start-up, the start-up's listing serves), and
    // its item directories are opened in it.
    GroupListing listing;
    if (known)
        listing = std::move(*known);
    else
        listDirectory(listing, group);
    const int groupFd = listing.dir.fd();
    // The search's entries in directory order: the item directories, each looked up only where
    // the listing does not tell its type.
    std::size_t scanned = 0;
    std::vector<std::string> itemDirs;
    auto nextItemDir = [&]() -> bool {
        while (scanned < listing.entries.size()) {
            const dos::DirEntry& e = listing.entries[scanned++];
            const int attr = dos::SearchAttr(groupFd, e, "*.ITM", dos::faDirectory);
            if (attr >= 0 && (attr & dos::faDirectory)) {
                itemDirs.push_back(e.name);
                return true;
            }
        }
        return false;
    };
    // The item files and glyphs of as many items as the page still has room for are read ahead
    // together; each step below then takes its item's result in order.
    std::vector<std::future<ItemAhead>> ahead;
    ReadAhead reads(listing.slow ? kSlotCount : 0);
    auto lookAhead = [&](std::size_t upTo) {
        while (ahead.size() < upTo && (ahead.size() < itemDirs.size() || nextItemDir())) {
            const std::string& name = itemDirs[ahead.size()];
            ahead.push_back(reads.Submit([groupFd, name] { return readItemAhead(groupFd, name); }));
        }
    };
    for (std::size_t k = 0; buttonCount_ < kSlotCount; ++k) {
        lookAhead(k + static_cast<std::size_t>(kSlotCount - buttonCount_));
        if (k >= ahead.size()) break;
        ItemAhead item = ahead[k].get();
        const std::string itemFile = store::ItemFile(group + "/" + itemDirs[k]);
        // An item file the worker could not read is tested and read here, as it would be.
        if (!item.itemRead && !store::FileExists(itemFile)) continue;
        int n = ++buttonCount_;
        ButtonSlot& slot = slots_[static_cast<std::size_t>(n - 1)];
        itemBuffer_ = item.itemRead ? item.record : store::ReadItemFile(itemFile);
        // Not tested for first: a missing glyph is reported as the file that cannot be opened.
        const std::string glyph = dos::ExtractFilePath(itemFile) + "ORVALIN.BMP";
        slot.Glyph = item.glyphRead ? LoadBitmapBytes(QByteArray::fromStdString(item.glyph))
                                    : LoadBitmap(glyph);
        slot.Description = itemBuffer_.Description;
        slot.CommandLine = itemBuffer_.CommandLine;
        slot.WorkingDir = itemBuffer_.WorkingDir;
        slot.RunMinimized = itemBuffer_.RunMinimized;
        SetButtonInfo(SpeedButton(n), n);
        slot.Loaded = 1;
    }

    for (int n = kSlotCount; n > buttonCount_; --n)
        SpeedButton(n)->hide();
    setClientWidth(WindowWidth(buttonCount_, AboutButton->width()));
    const int left = width() - AboutButton->width() - 5;
    AboutButton->move(left, 2);
    Over->move(left, 24);
    TabSet1->resize(width(), TabSet1->height());
}

void TForm1::SetButtonInfo(QToolButton* Button, int SlotNo) {
    const ButtonSlot& slot = slots_[static_cast<std::size_t>(SlotNo - 1)];
    // One picture, centred (no caption): the pressed and disabled looks derive from it.
    QPixmap face = GlyphPicture(slot.Glyph);
    Button->setIcon(QIcon(face));
    Button->setIconSize(face.isNull() ? QSize(32, 32) : face.size());
    Button->show();
    QString& hint = hints_[static_cast<std::size_t>(SlotNo - 1)];
    if (slot.Description.length != 0) {
        hint = QString::fromStdString(AnsiToUtf8(slot.Description.text()));
        // A tip that reads like markup would be shown as markup: such a hint goes as escaped
        // text, unwrapped, so it still shows character for character.
        Button->setToolTip(
            Qt::mightBeRichText(hint)
                ? QStringLiteral("<p style='white-space:pre'>%1</p>").arg(hint.toHtmlEscaped())
                : hint);
    } else {
        Button->setToolTip(QString()); // the old hint stays stored, unshown
    }
    // Named for screen readers by its description, or by its place when it has none.
    Button->setAccessibleName(
        slot.Description.length != 0 ? hint : QStringLiteral("Button %1").arg(SlotNo));
}

void TForm1::TabSet1Click() {
    SetTab(TabSet1->currentIndex());
}

} // namespace orvalin

// The page of a tab: up to ten picture buttons, read afresh from the store in the editor's order
// of the group's items, and the window's width fitted to them.
#include "launcher/mainform.h"

#include "launcher/rules.h"
#include "platform/base/text1252.h"
#include "platform/icons/qt/bitmaps.h"

#include <QIcon>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>

namespace orvalin {

using namespace orva::base;
using namespace orva::icons;
namespace store = orva::store;

void TForm1::SetTab(int TabIndex) {
    clearSlots();
    pageWanted_.clear();
    if (TabIndex < 0 || TabIndex >= kMaxTabs) return;
    // The group is read afresh, off the window's thread: nothing of an earlier build is kept.
    // A page the share has not given within the grace time from the click is shown as last
    // known (or empty) with the line until the live one comes.
    const std::string dir = groupPaths_[static_cast<std::size_t>(TabIndex)];
    const SteadyTime until = std::chrono::steady_clock::now() + grace_;
    const auto job = pageRead(dir);
    if (!awaitPage(job, until)) {
        pageWanted_ = dir;
        shareError_ = 0;
        showKnownPage(dir);
        showShareLine();
        return;
    }
    pageReads_.erase(dir);
    if (job->ShareError() != 0) {
        // Failed at once: where the page is known, that page with the line naming the error.
        const std::optional<LastKnownMenu> known = cache_.Known();
        if (known && known->FindPage(groupName(dir))) {
            pageWanted_ = dir;
            shareError_ = job->ShareError();
            showKnownPage(dir);
            showShareLine();
            RetryTimer.start();
            return;
        }
    }
    if (pageOnly_) {
        pageOnly_ = false;
        removeShareLine();
    }
    const store::PageRead& page = job->Result();
    const bool whole = job->ShareError() == 0;
    try {
        buildPage(page);
    } catch (...) {
        if (whole) rememberPage(dir, page, buttonCount_);
        if (ShareLine) showShareLine();
        throw;
    }
    if (whole) rememberPage(dir, page, buttonCount_);
    if (ShareLine) showShareLine();
}

void TForm1::buildPage(const store::PageRead& page) {
    try {
        for (const store::ButtonRead& button : page.buttons)
            showItem(button);
        if (page.failure) page.failure->Raise();
    } catch (...) {
        // A build stopped by an error shows the buttons it dressed and no others: a button
        // left from the previous page would start nothing.
        fitToPage();
        throw;
    }
    fitToPage();
}

void TForm1::clearSlots() {
    // The records go; the glyphs and the Loaded marks stay as they were.
    for (ButtonSlot& slot : slots_)
        static_cast<store::ItemRecord&>(slot) = store::ItemRecord{};
    buttonCount_ = 0;
}

void TForm1::showItem(const store::ButtonRead& button) {
    // Counted once its button is dressed: a build that stops here leaves it out of the page.
    const int n = buttonCount_ + 1;
    ButtonSlot& slot = slots_[static_cast<std::size_t>(n - 1)];
    slot.Glyph = LoadBitmapBytes(QByteArray::fromStdString(button.glyph));
    static_cast<store::ItemRecord&>(slot) = button.record;
    SetButtonInfo(SpeedButton(n), n);
    slot.Loaded = 1;
    buttonCount_ = n;
}

void TForm1::fitToPage() {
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

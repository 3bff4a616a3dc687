// The page of a tab: up to ten picture buttons read afresh from the group's item files and
// item glyphs, and the window's width fitted to them.
#include "mainform.h"

#include "bitmaps.h"
#include "dosfs.h"
#include "paths.h"
#include "rules.h"
#include "storeops.h"
#include "text1252.h"

#include <QIcon>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>

namespace orvalin {

using namespace orva;

void TForm1::SetTab(int TabIndex) {
    for (auto& slot : slots_) {
        slot.Description = Str255{};
        slot.CommandLine = Str255{};
        slot.WorkingDir = Str255{};
        slot.RunMinimized = 0;
    }
    buttonCount_ = 0;
    if (TabIndex < 0 || TabIndex >= kMaxTabs) return;

    const std::string& group = groupPaths_[static_cast<std::size_t>(TabIndex)];
    {
        // The search is ended however the build ends, also when an item fails.
        dos::SearchRec rec;
        for (int r = dos::FindFirst(store::ItemPattern(group), dos::faDirectory, rec);
             r == 0 && buttonCount_ < kSlotCount; r = dos::FindNext(rec)) {
            if (!(rec.Attr & dos::faDirectory)) continue;
            std::string itemFile = store::ItemFile(group + "/" + rec.Name);
            if (!store::FileExists(itemFile)) continue;
            int n = ++buttonCount_;
            ButtonSlot& slot = slots_[static_cast<std::size_t>(n - 1)];
            itemBuffer_ = store::ReadItemFile(itemFile);
            // Not tested for first: a missing glyph is reported as the file that cannot be opened.
            slot.Glyph = LoadBitmap(dos::ExtractFilePath(itemFile) + "ORVALIN.BMP");
            slot.Description = itemBuffer_.Description;
            slot.CommandLine = itemBuffer_.CommandLine;
            slot.WorkingDir = itemBuffer_.WorkingDir;
            slot.RunMinimized = itemBuffer_.RunMinimized;
            SetButtonInfo(SpeedButton(n), n);
            slot.Loaded = 1;
        }
        dos::FindClose(rec);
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

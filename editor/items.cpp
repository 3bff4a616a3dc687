// Program items of the current group: add, edit, save, cancel and delete. The main window
// holds one edited item record for its whole life; Add resets only its picture source, Edit
// replaces it from the item file, Save fills it from the fields and writes it whole.
#include "editor/mainform.h"

#include "editor/ansitext.h"
#include "editor/iconselect.h"
#include "editor/pictures.h"
#include "platform/base/errors.h"
#include "platform/icons/qt/bitmaps.h"
#include "store/menu.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <optional>

namespace orvadex {

namespace store = orva::store;

void TForm1::AddProgramClick() {
    if (GroupList->selectedItems().isEmpty()) return;
    EditedItem.IconFile.assign({});
    EditedItem.IconIndex = 0;
    ProgramStatus(true);
    GroupStatus(false);
    ProgramClear();
    GroupListStatus(false);
    ProgramID->setFocus();
}

void TForm1::EditProgramClick() {
    if (ProgramList->selectedItems().isEmpty()) return;
    GroupListStatus(false);
    GroupStatus(false);
    ProgramStatus(true);
    ProgramLoad(SelectedText(ProgramList));
}

void TForm1::ProgramLoad(const QString& id) {
    if (id.isEmpty()) {
        ProgramID->setEnabled(true);
        ProgramID->clear();
        ProgramDesc->clear();
    } else {
        // The ID of a stored item names its directory and cannot be changed.
        ProgramID->setEnabled(false);
        ProgramID->setText(id);
        // An item directory without an item file shows only its ID; one whose item file
        // cannot even be looked at shows nothing. A short file reads as if the bytes it lacks
        // were zero; one whose read fails is never shown, so nothing of it can be saved back.
        std::optional<store::ItemRecord> stored;
        try {
            stored = steps_.Run(
                {QStringLiteral("reading program %1 in group %2").arg(id, CurrentGroup), {}},
                [this, group = ToPath(CurrentGroup), item = ToPath(id)] {
                    return menu_.ReadItem(group, item);
                });
        } catch (const orva::base::Error&) {
            abandonItem();
            throw;
        }
        if (stored) {
            EditedItem = *stored;
            // Every field before the picture, so an item whose glyph is missing or damaged
            // can still be mended and saved whole.
            ProgramDesc->setText(FromAnsi(EditedItem.Description.text()));
            // Set by the editor, so the stored working directory, set right after, wins over
            // the one the command suggests.
            Command->setText(FromAnsi(EditedItem.CommandLine.text()));
            WorkDir->setText(FromAnsi(EditedItem.WorkingDir.text()));
            RunMinimized->setChecked(EditedItem.RunMinimized == 1);
            focusFirstField();
            loadGlyph(ToPath(id));
            return;
        }
    }
    focusFirstField();
}

void TForm1::focusFirstField() {
    if (ProgramID->isEnabled())
        ProgramID->setFocus();
    else if (ProgramDesc->isEnabled())
        ProgramDesc->setFocus();
}

void TForm1::loadGlyph(const std::string& itemId) {
    const std::string group = ToPath(CurrentGroup);
    const StepName reading{QStringLiteral("reading the picture of program %1 in group %2")
                               .arg(FromPath(itemId), CurrentGroup),
                           {}};
    try {
        Image1->setPicture(orva::icons::LoadBitmapBytes(QByteArray::fromStdString(steps_.Run(
            reading, [this, &group, &itemId] { return menu_.ReadGlyph(group, itemId); }))));
    } catch (const orva::base::InvalidImageError&) {
        showBlankPicture();
        throw;
    } catch (const orva::base::FileOpenError&) {
        // A glyph that may be there but cannot be read may be whole on the server: nothing
        // may stand in for it that a save would write over it.
        if (!steps_.Run(reading, [this, &group, &itemId] {
                return menu_.GlyphKnownAbsent(group, itemId);
            })) {
            abandonItem();
            throw;
        }
        showBlankPicture();
        throw;
    }
}

void TForm1::showBlankPicture() {
    // The item is mended on the preview bitmap; without one there is nothing safe to show.
    try {
        showPreview();
    } catch (const orva::base::Error&) {
        abandonItem();
        throw;
    }
}

void TForm1::abandonItem() {
    // Back to listing mode with the fields empty: nothing is left open to be saved.
    GroupListStatus(true);
    ProgramStatus(false);
    ProgramList->setFocus();
    ProgramID->clear();
    ProgramDesc->clear();
    Command->clear();
    WorkDir->clear();
    RunMinimized->setChecked(false);
    try {
        showPreview();
    } catch (const orva::base::Error&) {
        // The failure that brought us here is the one reported.
    }
}

void TForm1::SaveProgramClick() {
    const bool idWasEnabled = ProgramID->isEnabled();
    GroupListStatus(true);
    ProgramStatus(false);
    if (EditedItem.DateStamp == 0) EditedItem.DateStamp = clock_->Today();
    EditedItem.Description.assign(ToAnsi(ProgramDesc->text()));
    EditedItem.CommandLine.assign(ToAnsi(Command->text()));
    EditedItem.WorkingDir.assign(ToAnsi(WorkDir->text()));
    EditedItem.RunMinimized = RunMinimized->isChecked() ? 1 : 0;
    EditedItem.Reserved1.assign({});
    EditedItem.Reserved2.assign({});
    EditedItem.Reserved3 = 0x20;
    itemPlaced_ = false;
    try {
        ProgramSave(ProgramID->text());
    } catch (...) {
        // Unlike the original, which closed the item, a failed save leaves it open with every
        // field and the picture as they were, to be saved again or cancelled. An item that the
        // save put in place before it failed exists now and is listed: its ID is fixed.
        GroupListStatus(false);
        ProgramStatus(true);
        ProgramID->setEnabled(idWasEnabled && !itemPlaced_);
        focusFirstField();
        throw;
    }
    ProgramList->setFocus();
    ProgramClear();
}

void TForm1::ProgramSave(const QString& id) {
    if (id.isEmpty()) {
        ProgramID->clear();
        ProgramDesc->clear();
        Command->clear();
        WorkDir->clear();
        RunMinimized->setChecked(false);
        return;
    }
    // The picture goes as the bytes of its bitmap file; the store saves the item and its glyph
    // as one, whole or not at all.
    const QByteArray glyph = orva::icons::BitmapFileBytes(Image1->picture());
    // Told on the step's thread; the window learns it here, also when the save failed after.
    std::optional<bool> placedNew;
    const auto listPlaced = [this, &id, &placedNew] {
        if (!placedNew) return;
        itemPlaced_ = true;
        // A listed item whose directory vanished meanwhile is made again, not listed twice.
        if (*placedNew && !ListHolds(ProgramList, id)) AddSorted(ProgramList, id);
    };
    bool saved = false;
    try {
        saved = steps_.Run(
            {QStringLiteral("saving program %1 in group %2").arg(id, CurrentGroup),
             QStringLiteral("The save of program %1 in group %2 did not finish: the next start "
                            "of Orvadex finishes it or undoes it.")
                 .arg(id, CurrentGroup)},
            [this, group = ToPath(CurrentGroup), item = ToPath(id), &glyph, &placedNew] {
                return menu_.SaveItem(group, item, EditedItem,
                                      {glyph.constData(), static_cast<std::size_t>(glyph.size())},
                                      [&placedNew](bool isNew) { placedNew = isNew; });
            });
    } catch (...) {
        listPlaced();
        throw;
    }
    listPlaced();
    if (!saved) ProgramDesc->clear();
}

void TForm1::CancelProgramClick() {
    GroupListStatus(true);
    ProgramStatus(false);
    // The field that had the focus is disabled: the keyboard goes on in the list the item was
    // opened from, also when the preview bitmap then fails.
    ProgramList->setFocus();
    ProgramClear();
}

void TForm1::ProgramClear() {
    ProgramID->clear();
    ProgramDesc->clear();
    Command->clear();
    WorkDir->clear();
    RunMinimized->setChecked(false);
    showPreview();
}

void TForm1::showPreview() {
    LoadPreviewBitmap(*Image1, menu_, ownDir_, &steps_);
}

void TForm1::DeleteProgramClick() {
    QListWidgetItem* entry = ProgramList->selectedItems().value(0);
    if (!entry || GroupList->selectedItems().isEmpty()) return;
    if (!dialogs_.confirm(this, QStringLiteral("Orvadex"),
                          QStringLiteral("Do you really want to delete this program ?"), true))
        return;
    const QString id = entry->text();
    steps_.Run(
        {QStringLiteral("deleting program %1 in group %2").arg(id, CurrentGroup),
         QStringLiteral("The deletion of program %1 in group %2 did not finish: some of "
                        "it may be left.")
             .arg(id, CurrentGroup)},
        [this, group = ToPath(CurrentGroup), item = ToPath(id)] { menu_.DeleteItem(group, item); });
    const QSignalBlocker blocker(ProgramList);
    delete ProgramList->takeItem(ProgramList->row(entry));
    ProgramList->clearSelection();
    ProgramList->setCurrentItem(nullptr);
}

void TForm1::ChangeIconClick() {
    if (!IconSelect) {
        IconSelect = new TIconSelect(menu_, fs_, dialogs_, this, &screens_);
        IconSelect->SetProgramDirectory(ownDir_);
        IconSelect->SetStoreSteps(&steps_);
    }
    IconSelect->Prepare(*Image1, Command->text(), WorkDir->text(), EditedItem.IconFile,
                        EditedItem.IconIndex);
    if (IconSelect->exec() != 1) return;
    IconSelect->TakeResult(*Image1, EditedItem);
}

} // namespace orvadex

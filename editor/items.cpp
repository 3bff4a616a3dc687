// Program items of the current group: add, edit, save, cancel and delete. The main window
// holds one edited item record for its whole life; Add resets only its picture source, Edit
// replaces it from the item file, Save fills it from the fields and writes it whole.
#include "mainform.h"

#include "ansitext.h"
#include "bitmaps.h"
#include "dosfs.h"
#include "errors.h"
#include "iconselect.h"
#include "paths.h"
#include "pictures.h"
#include "storeops.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>

namespace orvadex {

using namespace orva::store;

namespace {

// A glyph is small: a file far larger is not one, and is not read back to be restored.
constexpr std::size_t kMaxGlyphBytes = 64u * 1024 * 1024;

} // namespace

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
        const std::string dir = ItemDir(groupDir(), ToPath(id));
        const std::string file = ItemFile(dir);
        // An item directory without an item file shows only its ID.
        if (FileExists(file)) {
            // A short file reads as if the bytes it lacks were zero.
            EditedItem = ReadItemFile(file);
            ProgramDesc->setText(FromAnsi(EditedItem.Description.text()));
            LoadBitmapPicture(*Image1, ItemGlyph(dir));
            // Set by the editor, so the picture just loaded stays and the stored working
            // directory, set right after, wins over the one the command suggests.
            Command->setText(FromAnsi(EditedItem.CommandLine.text()));
            WorkDir->setText(FromAnsi(EditedItem.WorkingDir.text()));
            RunMinimized->setChecked(EditedItem.RunMinimized == 1);
        }
    }
    if (ProgramID->isEnabled())
        ProgramID->setFocus();
    else if (ProgramDesc->isEnabled())
        ProgramDesc->setFocus();
}

void TForm1::SaveProgramClick() {
    GroupListStatus(true);
    ProgramStatus(false);
    if (EditedItem.DateStamp == 0) EditedItem.DateStamp = orva::DateStampToday();
    EditedItem.Description.assign(ToAnsi(ProgramDesc->text()));
    EditedItem.CommandLine.assign(ToAnsi(Command->text()));
    EditedItem.WorkingDir.assign(ToAnsi(WorkDir->text()));
    EditedItem.RunMinimized = RunMinimized->isChecked() ? 1 : 0;
    EditedItem.Reserved1.assign({});
    EditedItem.Reserved2.assign({});
    EditedItem.Reserved3 = 0x20;
    ProgramSave(ProgramID->text());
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
    // An ID that would name another place than a directory of the group is never used.
    if (!IsSafeId(ToPath(id))) throw orva::InOutError(3);
    const std::string dir = ItemDir(groupDir(), ToPath(id));
    // Found also when it exists in another letter case.
    const bool isNew = !DirectoryExists(dir);
    ForceDirectories(dir);
    if (!DirectoryExists(dir)) {
        ProgramDesc->clear();
        return;
    }
    // Each file takes the old one's place whole, the glyph first: a launcher reading meanwhile
    // sees the old item or the new one, never a torn one. A failed glyph leaves the old item
    // file as it was; a failed item file gets the old glyph back, so the old item stays whole.
    const std::string glyph = ItemGlyph(dir);
    std::string oldGlyph;
    const bool hadGlyph = orva::dos::ReadPlainFile(orva::dos::ResolvePath(glyph), kMaxGlyphBytes,
                                                   oldGlyph) == orva::dos::FileRead::Read;
    orva::SaveBitmap(Image1->picture(), glyph);
    try {
        RecordWrite(ItemFile(dir), &EditedItem, sizeof EditedItem, WriteMode::Replace);
    } catch (const orva::FileCreateError&) {
        if (hadGlyph) {
            try {
                ReplaceFile(glyph, oldGlyph.data(), oldGlyph.size());
            } catch (const orva::FileCreateError&) {
                // The item file's failure is the one reported.
            }
        }
        throw;
    }
    // A listed item whose directory vanished meanwhile is made again, not listed twice.
    if (isNew && !ListHolds(ProgramList, id)) AddSorted(ProgramList, id);
}

void TForm1::CancelProgramClick() {
    GroupListStatus(true);
    ProgramStatus(false);
    ProgramClear();
}

void TForm1::ProgramClear() {
    ProgramID->clear();
    ProgramDesc->clear();
    Command->clear();
    WorkDir->clear();
    RunMinimized->setChecked(false);
    LoadPreviewBitmap(*Image1, root_);
}

void TForm1::DeleteProgramClick() {
    QListWidgetItem* entry = ProgramList->selectedItems().value(0);
    if (!entry || GroupList->selectedItems().isEmpty()) return;
    if (!dialogs_.confirm(this, QStringLiteral("Orvadex"),
                          QStringLiteral("Do you really want to delete this program ?"), true))
        return;
    const std::string dir = ItemDir(groupDir(), ToPath(entry->text()));
    if (DirectoryExists(dir)) RecursiveDelete(dir);
    const QSignalBlocker blocker(ProgramList);
    delete ProgramList->takeItem(ProgramList->row(entry));
    ProgramList->clearSelection();
    ProgramList->setCurrentItem(nullptr);
}

void TForm1::ChangeIconClick() {
    if (!IconSelect) IconSelect = new TIconSelect(root_, dialogs_, this, &screens_);
    IconSelect->Prepare(*Image1, Command->text(), EditedItem.IconFile, EditedItem.IconIndex);
    if (IconSelect->exec() != 1) return;
    IconSelect->TakeResult(*Image1, EditedItem);
}

} // namespace orvadex

// Program items of the current group: add, edit, save, cancel and delete. The main window
// holds one edited item record for its whole life; Add resets only its picture source, Edit
// replaces it from the item file, Save fills it from the fields and writes it whole.
#include "editor/mainform.h"

#include "editor/ansitext.h"
#include "editor/iconselect.h"
#include "editor/pictures.h"
#include "platform/dosfs.h"
#include "platform/errors.h"
#include "platform/qt/bitmaps.h"
#include "store/paths.h"
#include "store/storeops.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <cerrno>
#include <sys/stat.h>

namespace orvadex {

using namespace orva::store;

namespace {

// Known to be no file: missing, or a directory or the like in its place. A look that fails
// otherwise (a flaky share) proves nothing.
bool knownAbsent(const std::string& path) {
    struct stat st;
    if (::stat(orva::dos::ResolvePath(path).c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    return !S_ISREG(st.st_mode);
}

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
        // An item directory without an item file shows only its ID; one whose item file
        // cannot even be looked at shows nothing.
        bool found = false;
        try {
            found = FileFound(file);
        } catch (const orva::platform::Error&) {
            abandonItem();
            throw;
        }
        if (found) {
            // A short file reads as if the bytes it lacks were zero; one whose read fails is
            // never shown, so nothing of it can be saved back.
            try {
                EditedItem = ReadItemFile(file);
            } catch (const orva::platform::Error&) {
                abandonItem();
                throw;
            }
            // Every field before the picture, so an item whose glyph is missing or damaged
            // can still be mended and saved whole.
            ProgramDesc->setText(FromAnsi(EditedItem.Description.text()));
            // Set by the editor, so the stored working directory, set right after, wins over
            // the one the command suggests.
            Command->setText(FromAnsi(EditedItem.CommandLine.text()));
            WorkDir->setText(FromAnsi(EditedItem.WorkingDir.text()));
            RunMinimized->setChecked(EditedItem.RunMinimized == 1);
            focusFirstField();
            loadGlyph(ItemGlyph(dir));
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

void TForm1::loadGlyph(const std::string& glyph) {
    try {
        LoadBitmapPicture(*Image1, glyph);
    } catch (const orva::platform::InvalidImageError&) {
        showBlankPicture();
        throw;
    } catch (const orva::platform::FileOpenError&) {
        // A glyph that may be there but cannot be read may be whole on the server: nothing
        // may stand in for it that a save would write over it.
        if (!knownAbsent(glyph)) {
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
        LoadPreviewBitmap(*Image1, root_);
    } catch (const orva::platform::Error&) {
        abandonItem();
        throw;
    }
}

void TForm1::abandonItem() {
    // Back to listing mode with the fields empty: nothing is left open to be saved.
    GroupListStatus(true);
    ProgramStatus(false);
    ProgramID->clear();
    ProgramDesc->clear();
    Command->clear();
    WorkDir->clear();
    RunMinimized->setChecked(false);
    try {
        LoadPreviewBitmap(*Image1, root_);
    } catch (const orva::platform::Error&) {
        // The failure that brought us here is the one reported.
    }
}

void TForm1::SaveProgramClick() {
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
    if (!IsSafeId(ToPath(id))) throw orva::platform::InOutError(3);
    const std::string dir = ItemDir(groupDir(), ToPath(id));
    // Found also when it exists in another letter case.
    const bool isNew = !DirectoryExists(dir);
    ForceDirectories(dir);
    if (!DirectoryExists(dir)) {
        ProgramDesc->clear();
        return;
    }
    // Each file takes the old one's place whole, the glyph first: a launcher reading meanwhile
    // sees the old item or the new one, never a torn one. A save that fails puts the old glyph
    // back, kept aside as it was (readable or not), or removes the new one where there was
    // none, so the old item stays whole and a new one leaves nothing behind.
    const std::string glyph = ItemGlyph(dir);
    KeptFile oldGlyph(glyph);
    bool itemReplaced = false;
    try {
        orva::platform::SaveBitmap(Image1->picture(), glyph);
        ReplaceFile(ItemFile(dir), &EditedItem, sizeof EditedItem, &itemReplaced);
    } catch (const orva::platform::Error&) {
        if (!itemReplaced) {
            oldGlyph.restore();
            throw;
        }
        // Only the directory's sync failed: the new item is in place, whole, and is listed.
        oldGlyph.release();
        if (isNew && !ListHolds(ProgramList, id)) AddSorted(ProgramList, id);
        throw;
    }
    oldGlyph.release();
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
    IconSelect->Prepare(*Image1, Command->text(), WorkDir->text(), EditedItem.IconFile,
                        EditedItem.IconIndex);
    if (IconSelect->exec() != 1) return;
    IconSelect->TakeResult(*Image1, EditedItem);
}

} // namespace orvadex

// Groups: selecting one lists its items and makes it the current group; the group panel
// creates, describes and saves one group at a time; delete removes a whole group directory.
#include "editor/mainform.h"

#include "editor/ansitext.h"
#include "platform/base/errors.h"
#include "store/menu.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <optional>
#include <utility>

namespace orvadex {

using namespace orva::store;

void TForm1::GroupListClick() {
    ProgramList->clear();
    CurrentGroup.clear();
    if (GroupList->selectedItems().isEmpty()) return;
    CurrentGroup = SelectedText(GroupList);
    // In the store's order; those that the launcher never shows are grey.
    const GroupItems items =
        steps_.Run({QStringLiteral("listing the programs of group %1").arg(CurrentGroup), {}},
                   [this, group = ToPath(CurrentGroup)] { return menu_.ReadItems(group); });
    FillInOrder(ProgramList, items.ids);
    GreyUnshown(ProgramList, static_cast<int>(items.shownEnd));
}

void TForm1::NewGroupClick() {
    listedGroup_.clear();
    GroupID->clear();
    GroupDesc->clear();
    GroupStatus(true);
    GroupListStatus(false);
    GroupID->setFocus();
}

void TForm1::EditGroupClick() {
    if (GroupList->selectedItems().isEmpty()) return;
    listedGroup_.clear();
    GroupStatus(true);
    GroupLoad(SelectedText(GroupList));
    GroupListStatus(false);
}

void TForm1::GroupLoad(const QString& id) {
    if (id.isEmpty()) {
        GroupID->setEnabled(true);
        GroupID->clear();
        GroupDesc->clear();
    } else {
        // The ID of a group that exists cannot be changed while it is edited.
        GroupID->setEnabled(false);
        GroupID->setText(id);
        std::optional<Str255> description;
        try {
            description = steps_.Run({QStringLiteral("reading group %1").arg(id), {}},
                                     [this, group = ToPath(id)] { return menu_.ReadGroup(group); });
        } catch (const orva::base::Error&) {
            // Nothing of a file that could not be read is shown, or left to be saved.
            CancelGroupClick();
            throw;
        }
        if (description)
            GroupDesc->setText(FromAnsi(description->text()));
        else
            GroupDesc->clear();
    }
    if (GroupID->isEnabled())
        GroupID->setFocus();
    else if (GroupDesc->isEnabled())
        GroupDesc->setFocus();
}

void TForm1::SaveGroupClick() {
    const bool idWasEnabled = GroupID->isEnabled();
    GroupStatus(false);
    try {
        GroupSave(GroupID->text());
    } catch (...) {
        // Back to group editing, so the ID can be mended or the edit cancelled.
        GroupStatus(true);
        GroupID->setEnabled(idWasEnabled);
        if (idWasEnabled)
            GroupID->setFocus();
        else
            GroupDesc->setFocus();
        throw;
    }
    GroupListStatus(true);
    GroupList->setFocus();
    // Unlike the original, where only a click selected, a group this panel listed is selected
    // as a click selects it, so that its programs can be added at once (Alt+P, Insert). One
    // saved again keeps the selection there was.
    const QString added = std::exchange(listedGroup_, QString());
    if (const int row = added.isEmpty() ? -1 : GroupList->ids()->rowOf(ToPath(added)); row >= 0) {
        const QModelIndex entry = GroupList->model()->index(row, 0);
        GroupList->scrollTo(entry);
        GroupList->setCurrentIndex(entry);
    }
}

void TForm1::GroupSave(const QString& id) {
    if (id.isEmpty()) {
        GroupID->clear();
        GroupDesc->clear();
        return;
    }
    Str255 description;
    description.assign(ToAnsi(GroupDesc->text()));
    // Told on the step's thread; the list learns it here, also when the save failed after.
    std::optional<bool> placedNew;
    const auto listPlaced = [this, &id, &placedNew] {
        // A listed group whose directory vanished meanwhile is made again, not listed twice.
        if (placedNew.value_or(false) && !ListHolds(GroupList, id)) {
            AddSorted(GroupList, id);
            listedGroup_ = id;
        }
    };
    bool saved = false;
    try {
        saved = steps_.Run({QStringLiteral("saving group %1").arg(id),
                            QStringLiteral("The save of group %1 did not finish: the group is as "
                                           "it was or saved whole.")
                                .arg(id)},
                           [this, group = ToPath(id), &description, &placedNew] {
                               return menu_.SaveGroup(group, description, [&placedNew](bool isNew) {
                                   placedNew = isNew;
                               });
                           });
    } catch (...) {
        listPlaced();
        throw;
    }
    listPlaced();
    if (!saved) GroupDesc->clear();
}

void TForm1::CancelGroupClick() {
    listedGroup_.clear();
    GroupStatus(false);
    GroupID->clear();
    GroupDesc->clear();
    GroupListStatus(true);
    GroupList->setFocus();
}

void TForm1::DeleteGroupClick() {
    const int row = GroupList->selectedRow();
    if (row < 0) return;
    if (!dialogs_.confirm(this, QStringLiteral("Orvadex"),
                          QStringLiteral("Do you really want to delete this group ?"), false))
        return;
    const QString id = GroupList->text(row);
    steps_.Run(
        {QStringLiteral("deleting group %1").arg(id),
         QStringLiteral("The deletion of group %1 did not finish: some of it may be left.")
             .arg(id)},
        [this, group = std::string(GroupList->ids()->at(row))] { menu_.DeleteGroup(group); });
    {
        const QSignalBlocker blocker(GroupList);
        GroupList->ids()->removeAt(row);
        GroupList->clearSelection();
        GroupList->setCurrentIndex(QModelIndex());
    }
    ProgramList->clear();
}

} // namespace orvadex

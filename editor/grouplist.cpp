#include "grouplist.h"

#include "ansitext.h"
#include "names.h"

#include <QItemSelectionModel>
#include <algorithm>

namespace orvadex {

int IdListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(ids_.size());
}

QVariant IdListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(ids_.size())) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return FromPath(at(index.row()));
    return {};
}

Qt::ItemFlags IdListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void IdListModel::fill(std::vector<std::string> ids) {
    std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
        return orva::StoreNameBefore(a, b);
    });
    beginResetModel();
    ids_ = std::move(ids);
    ids_.shrink_to_fit();
    endResetModel();
}

void IdListModel::insertSorted(std::string id) {
    const auto at = std::lower_bound(
        ids_.begin(), ids_.end(), id,
        [](const std::string& a, const std::string& b) { return orva::StoreNameBefore(a, b); });
    const int row = int(at - ids_.begin());
    beginInsertRows({}, row, row);
    ids_.insert(at, std::move(id));
    endInsertRows();
}

void IdListModel::removeAt(int row) {
    if (row < 0 || row >= int(ids_.size())) return;
    beginRemoveRows({}, row, row);
    ids_.erase(ids_.begin() + row);
    endRemoveRows();
}

bool IdListModel::holds(const std::string& id) const {
    return std::any_of(ids_.begin(), ids_.end(),
                       [&id](const std::string& held) { return orva::SameStoreName(held, id); });
}

GroupListView::GroupListView(QWidget* parent) : QListView(parent), model_(new IdListModel(this)) {
    setModel(model_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Every entry is one line of the same font: the list need not measure each of them.
    setUniformItemSizes(true);
}

QString GroupListView::text(int row) const {
    return FromPath(model_->at(row));
}

QModelIndexList GroupListView::selectedItems() const {
    return selectionModel()->selectedIndexes();
}

int GroupListView::selectedRow() const {
    const QModelIndexList selected = selectedItems();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void GroupListView::selectionChanged(const QItemSelection& selected,
                                     const QItemSelection& deselected) {
    QListView::selectionChanged(selected, deselected);
    Q_EMIT itemSelectionChanged();
}

} // namespace orvadex

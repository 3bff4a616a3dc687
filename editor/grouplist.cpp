#include "editor/grouplist.h"

#include "platform/names.h"

#include <QItemSelectionModel>
#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace orvadex {

namespace {

QString textOf(std::string_view id) {
    return QString::fromUtf8(id.data(), qsizetype(id.size()));
}

bool isAscii(std::string_view id) {
    return std::all_of(id.begin(), id.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

unsigned char asciiLower(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

} // namespace

int IdListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant IdListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return textOf(at(index.row()));
    return {};
}

Qt::ItemFlags IdListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

std::string_view IdListModel::at(int row) const {
    return view(rows_[std::size_t(row)]);
}

// The store's order of names (orva::platform::StoreNameBefore); two ASCII names by its steps,
// inline.
bool IdListModel::before(Span a, Span b) const {
    const char* x = names_.data() + a;
    const char* y = names_.data() + b;
    if (!isAscii(x) || !isAscii(y)) return orva::platform::StoreNameBefore(x, y);
    for (std::size_t i = 0;; ++i) {
        // The ending NUL sorts a name before every longer one that it begins.
        const unsigned char cx = asciiLower(x[i]), cy = asciiLower(y[i]);
        if (cx != cy) return cx < cy;
        if (cx == 0) break;
    }
    return std::string_view(x) < std::string_view(y);
}

IdListModel::Span IdListModel::append(std::string_view id) {
    // Names are at most a few hundred bytes; a store whose names passed 4 GiB in all would not
    // have been listed in memory anyway.
    if (names_.size() + id.size() >= UINT32_MAX) throw std::length_error("too many names");
    const auto span = Span(names_.size());
    names_.append(id.substr(0, id.find('\0')));
    names_.push_back('\0');
    return span;
}

void IdListModel::fill(
    const std::function<void(const std::function<void(std::string_view)>&)>& list) {
    beginResetModel();
    names_.clear();
    rows_.clear();
    try {
        list([this](std::string_view id) { rows_.push_back(append(id)); });
    } catch (...) {
        names_.clear();
        rows_.clear();
        endResetModel();
        throw;
    }
    std::sort(rows_.begin(), rows_.end(), [this](Span a, Span b) { return before(a, b); });
    endResetModel();
}

void IdListModel::insertSorted(std::string_view id) {
    const Span span = append(id);
    const auto at = std::lower_bound(rows_.begin(), rows_.end(), span,
                                     [this](Span a, Span b) { return before(a, b); });
    const int row = int(at - rows_.begin());
    beginInsertRows({}, row, row);
    rows_.insert(at, span);
    endInsertRows();
}

void IdListModel::removeAt(int row) {
    // The name's bytes stay in the buffer until the next fill: a few bytes per deletion.
    if (row < 0 || row >= int(rows_.size())) return;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

bool IdListModel::holds(std::string_view id) const {
    return std::any_of(rows_.begin(), rows_.end(),
                       [&](Span span) { return orva::platform::SameStoreName(view(span), id); });
}

GroupListView::GroupListView(QWidget* parent) : QListView(parent), model_(new IdListModel(this)) {
    setModel(model_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Every entry is one line of the same font: the list need not measure each of them.
    setUniformItemSizes(true);
}

QString GroupListView::text(int row) const {
    return textOf(model_->at(row));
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

// The list of groups: a view over the IDs alone. A store may hold a great many groups, and
// an item object per entry costs several times the ID itself, so the model keeps each ID once,
// as the bytes of its name on disk, and makes its text only when the view asks for it.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <string>
#include <vector>

namespace orvadex {

// The IDs in the store's order of names (without regard to case).
class IdListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Replaces every entry; the IDs are sorted here.
    void fill(std::vector<std::string> ids);
    // Inserts one ID where the order puts it.
    void insertSorted(std::string id);
    void removeAt(int row);
    bool holds(const std::string& id) const;
    const std::string& at(int row) const { return ids_[std::size_t(row)]; }

private:
    std::vector<std::string> ids_;
};

// A single-selection list of IDs that offers the few calls of a list widget the form uses.
class GroupListView : public QListView {
    Q_OBJECT
public:
    explicit GroupListView(QWidget* parent = nullptr);

    IdListModel* ids() const { return model_; }
    int count() const { return model_->rowCount(); }
    QString text(int row) const;
    // The selected entries' indexes (at most one).
    QModelIndexList selectedItems() const;
    int selectedRow() const;

Q_SIGNALS:
    // A change of the selection, as a list widget reports it (silenced by blocking the view).
    void itemSelectionChanged();

protected:
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

private:
    IdListModel* model_;
};

} // namespace orvadex

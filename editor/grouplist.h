// The list of groups: a view over the IDs alone. A store may hold a great many groups, and
// an item object per entry costs several times the ID itself, so the model keeps each ID once,
// as the bytes of its name on disk, and makes its text only when the view asks for it.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvadex {

// Hands each ID of a listing to the function it is given.
using IdLister = std::function<void(const std::function<void(std::string_view)>&)>;

// IDs in the store's order of names (without regard to case), all in one buffer.
class SortedIds {
public:
    // The IDs that list() hands over, sorted.
    static SortedIds From(const IdLister& list);

    std::size_t size() const { return rows_.size(); }
    std::string_view at(std::size_t row) const { return view(rows_[row]); }
    // The row where the order puts id, and its insertion there.
    std::size_t rowFor(std::string_view id) const;
    void insertAt(std::size_t row, std::string_view id);
    void removeAt(std::size_t row);
    bool holds(std::string_view id) const;

private:
    // An ID: where it begins in names_, which ends each with a NUL (no file name holds one),
    // and in its top bit whether it holds a character beyond ASCII, so that the sort learns it
    // once per name and not at every comparison.
    using Span = std::uint32_t;
    static constexpr Span kBeyondAscii = Span(1) << 31;
    const char* start(Span span) const { return names_.data() + (span & ~kBeyondAscii); }
    std::string_view view(Span span) const { return start(span); }
    bool before(Span a, Span b) const;
    std::uint64_t prefix(Span span) const;
    void sort();
    Span append(std::string_view id);

    // The IDs in the order they were listed or added; rows_ puts them in the list's order.
    std::string names_;
    std::vector<Span> rows_;
};

// The list's model over the IDs; it makes an entry's text only when the view asks for it.
class IdListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Replaces every entry by the IDs that list() hands to the function it is given; they are
    // sorted here.
    void fill(const IdLister& list);
    // Replaces every entry by the IDs given (made elsewhere, as From makes them).
    void assign(SortedIds ids);
    // Inserts one ID where the order puts it.
    void insertSorted(std::string_view id);
    void removeAt(int row);
    bool holds(std::string_view id) const { return ids_.holds(id); }
    // The row of the ID listed with these very bytes, or -1.
    int rowOf(std::string_view id) const;
    std::string_view at(int row) const { return ids_.at(std::size_t(row)); }

private:
    SortedIds ids_;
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

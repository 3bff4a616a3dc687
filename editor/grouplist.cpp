#include "editor/grouplist.h"

#include "platform/base/names.h"

#include <QItemSelectionModel>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace orvadex {

namespace {

QString textOf(std::string_view id) {
    return QString::fromUtf8(id.data(), qsizetype(id.size()));
}

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

// The next eight bytes of an ASCII name from p, A-Z folded to a-z, with the bytes after its
// ending NUL cleared, as a number whose order is that of the bytes (the first the highest).
// ended: the name's NUL is among them. end: where the buffer ends (a NUL stands before it).
std::uint64_t foldedWord(const char* p, const char* end, bool& ended) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, std::size_t(std::min<std::ptrdiff_t>(8, end - p)));
    const std::uint64_t zeros = (w - kOnes) & ~w & kHighs; // the lowest is the first NUL
    if (zeros) {
        ended = true;
        w &= ((zeros & (~zeros + 1)) >> 7) - 1;
    }
    // Every byte is below 0x80: a byte's high bit after the additions says >= 'A', > 'Z'.
    const std::uint64_t upper =
        (w + (0x80 - 'A') * kOnes) & ~(w + (0x80 - 'Z' - 1) * kOnes) & kHighs;
    w |= upper >> 2;
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
}

} // namespace

int IdListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(ids_.size());
}

QVariant IdListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(ids_.size())) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return textOf(at(index.row()));
    return {};
}

Qt::ItemFlags IdListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void IdListModel::fill(const IdLister& list) {
    beginResetModel();
    try {
        ids_ = SortedIds::From(list);
    } catch (...) {
        ids_ = SortedIds();
        endResetModel();
        throw;
    }
    endResetModel();
}

void IdListModel::assign(SortedIds ids) {
    beginResetModel();
    ids_ = std::move(ids);
    endResetModel();
}

void IdListModel::insertSorted(std::string_view id) {
    const auto row = ids_.rowFor(id);
    beginInsertRows({}, int(row), int(row));
    ids_.insertAt(row, id);
    endInsertRows();
}

void IdListModel::removeAt(int row) {
    if (row < 0 || row >= int(ids_.size())) return;
    beginRemoveRows({}, row, row);
    ids_.removeAt(std::size_t(row));
    endRemoveRows();
}

int IdListModel::rowOf(std::string_view id) const {
    const std::size_t row = ids_.rowFor(id);
    return row < ids_.size() && ids_.at(row) == id ? int(row) : -1;
}

SortedIds SortedIds::From(const IdLister& list) {
    SortedIds ids;
    list([&ids](std::string_view id) { ids.rows_.push_back(ids.append(id)); });
    ids.sort();
    return ids;
}

// The store's order of names (orva::base::StoreNameBefore); two ASCII names by its steps,
// inline.
bool SortedIds::before(Span a, Span b) const {
    const char* x = start(a);
    const char* y = start(b);
    if ((a | b) & kBeyondAscii) return orva::base::StoreNameBefore(x, y);
    // Eight bytes at a time, folded and compared as one number: the sort of a large store
    // makes millions of these comparisons.
    const char* end = names_.data() + names_.size();
    for (std::size_t i = 0;; i += 8) {
        bool endX = false, endY = false;
        const std::uint64_t kx = foldedWord(x + i, end, endX);
        const std::uint64_t ky = foldedWord(y + i, end, endY);
        if (kx != ky) return kx < ky;
        if (endX || endY) break; // both ended here: equal but for case
    }
    return std::strcmp(x, y) < 0; // by the bytes, capitals first
}

// The first five bytes of the name's sort key (its letters folded to lower case, as the
// store's order compares them), zero-padded: where two of them differ, so do the names' places.
std::uint64_t SortedIds::prefix(Span span) const {
    constexpr int kBytes = 5;
    if (!(span & kBeyondAscii)) {
        bool ended = false;
        return foldedWord(start(span), names_.data() + names_.size(), ended) >> (64 - 8 * kBytes);
    }
    const std::string_view name = view(span);
    const auto folded = orva::base::StoreNameInCase(name, orva::base::LetterCase::Lower);
    const std::string_view key = folded ? std::string_view(*folded) : name;
    std::uint64_t p = 0;
    for (int i = 0; i < kBytes; ++i)
        p = p << 8 |
            (std::size_t(i) < key.size() ? static_cast<unsigned char>(key[std::size_t(i)]) : 0u);
    return p;
}

namespace {

constexpr unsigned kIndexBits = 24;
constexpr std::uint64_t kIndex = (std::uint64_t(1) << kIndexBits) - 1;

// Sorts keys (a prefix above an index) in place by their prefixes' bytes from the one at shift
// down, a byte at a time into its 256 places (a radix sort: a large store's list takes a few
// passes over it, where comparing names took millions of comparisons); what is left alike, or
// few, by before (the keys' own order, then the whole names).
template <class Before>
void radixSort(std::uint64_t* first, std::uint64_t* last, unsigned shift, const Before& before) {
    const std::size_t n = std::size_t(last - first);
    if (n < 64 || shift < kIndexBits) {
        std::sort(first, last, before);
        return;
    }
    const auto byteOf = [shift](std::uint64_t k) { return std::size_t(k >> shift & 0xff); };
    std::array<std::size_t, 256> count{};
    for (const std::uint64_t* p = first; p != last; ++p)
        ++count[byteOf(*p)];
    std::array<std::size_t, 256> begin{}, next{};
    for (std::size_t b = 1; b < 256; ++b)
        begin[b] = begin[b - 1] + count[b - 1];
    next = begin;
    // Each key swapped straight into its byte's place, until every place holds its own.
    for (std::size_t b = 0; b < 256; ++b) {
        const std::size_t end = begin[b] + count[b];
        while (next[b] < end) {
            std::uint64_t k = first[next[b]];
            for (std::size_t kb = byteOf(k); kb != b; kb = byteOf(k))
                std::swap(k, first[next[kb]++]);
            first[next[b]++] = k;
        }
    }
    for (std::size_t b = 0; b < 256; ++b)
        if (count[b] > 1)
            radixSort(first + begin[b], first + begin[b] + count[b], shift - 8, before);
}

} // namespace

void SortedIds::sort() {
    // Each row's key prefix above its index, in one array: sorted by the prefixes' bytes, and
    // only names that begin alike are read.
    const auto byName = [this](Span a, Span b) { return before(a, b); };
    if (rows_.size() > kIndex) {
        std::sort(rows_.begin(), rows_.end(), byName);
        return;
    }
    std::vector<std::uint64_t> keys(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i)
        keys[i] = prefix(rows_[i]) << kIndexBits | i;
    radixSort(keys.data(), keys.data() + keys.size(), 56, [&](std::uint64_t a, std::uint64_t b) {
        if ((a >> kIndexBits) != (b >> kIndexBits)) return a < b;
        return byName(rows_[a & kIndex], rows_[b & kIndex]);
    });
    for (auto& key : keys)
        key = rows_[key & kIndex];
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rows_[i] = Span(keys[i]);
}

SortedIds::Span SortedIds::append(std::string_view id) {
    // Names are at most a few hundred bytes; a store whose names passed 2 GiB in all would not
    // have been listed in memory anyway.
    id = id.substr(0, id.find('\0'));
    if (names_.size() + id.size() >= kBeyondAscii) throw std::length_error("too many names");
    auto span = Span(names_.size());
    if (!orva::base::IsAsciiName(id)) span |= kBeyondAscii;
    names_.append(id);
    names_.push_back('\0');
    return span;
}

std::size_t SortedIds::rowFor(std::string_view id) const {
    id = id.substr(0, id.find('\0'));
    const auto at =
        std::lower_bound(rows_.begin(), rows_.end(), id, [this](Span a, std::string_view b) {
            return orva::base::StoreNameBefore(view(a), b);
        });
    return std::size_t(at - rows_.begin());
}

void SortedIds::insertAt(std::size_t row, std::string_view id) {
    const Span span = append(id);
    rows_.insert(rows_.begin() + std::ptrdiff_t(row), span);
}

void SortedIds::removeAt(std::size_t row) {
    // The name's bytes stay in the buffer until the next fill: a few bytes per deletion.
    rows_.erase(rows_.begin() + std::ptrdiff_t(row));
}

bool SortedIds::holds(std::string_view id) const {
    return std::any_of(rows_.begin(), rows_.end(),
                       [&](Span span) { return orva::base::SameStoreName(view(span), id); });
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

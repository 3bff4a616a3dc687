// Which of a group's items the launcher shows: in the editor's order (the item IDs sorted by
// the store's rule for names), the first ten that have an item file; an item directory
// without one is passed over. The editor greys the rest.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orva::store {

inline constexpr std::size_t kShownItems = 10;

// The indices into sortedIds of the items the launcher shows, at most ten, in order. Item
// files are looked up only until ten are found.
std::vector<std::size_t> ShownItems(const std::string& groupDir,
                                    const std::vector<std::string>& sortedIds);

// How many of sortedIds come before the first one past the tenth item shown (all of them
// when fewer than ten are shown): the IDs from there on never show. A group of ten IDs or
// fewer is answered without a look at the disk.
std::size_t ShownItemsEnd(const std::string& groupDir, const std::vector<std::string>& sortedIds);

} // namespace orva::store

/*
 * Tests sorted item IDs for an item file until enough are found, and derives from the last hit
 * where the showable range ends.
 */
#include "store/shownitems.h"

#include "store/paths.h"
#include "store/storeops.h"

namespace orva::store {

std::vector<std::size_t> ShownItems(const std::string& groupDir,
                                    const std::vector<std::string>& sortedIds) {
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < sortedIds.size() && shown.size() < kShownItems; ++i)
        if (FileExists(ItemFile(ItemDir(groupDir, sortedIds[i])))) shown.push_back(i);
    return shown;
}

std::size_t ShownItemsEnd(const std::string& groupDir, const std::vector<std::string>& sortedIds) {
    if (sortedIds.size() <= kShownItems) return sortedIds.size();
    const std::vector<std::size_t> shown = ShownItems(groupDir, sortedIds);
    // With twelve IDs and only index 3 lacking its file, the tenth hit is index 10, so the end is
    // 11.
    return shown.size() < kShownItems ? sortedIds.size() : shown.back() + 1;
}

} // namespace orva::store

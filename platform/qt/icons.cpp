/*
 * Answers every request with no icon, without opening the named file.
 */
#include "icons.h"

namespace orva {

std::optional<QImage> ExtractIcon(const std::string&, int) { return std::nullopt; }

} // namespace orva

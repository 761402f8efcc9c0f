// The table write-back: items go into section "protection" as key = item name, value =
// permitted-program string, in one write of the file. The service (at stop) and the engine
// (after an "always allow" answer) write back the driver's item table this way. Keys that are
// not among the items stay; no program section is written.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace config {

struct ItemLine {
    std::string_view name;
    std::string_view programs;
};

// Writes every item, in order. An item whose name cannot be stored as a key (empty, a line
// break, '=', beginning with '[' or ';') or whose string holds a line break is skipped; the
// others are written. Returns true when the file was updated (or already held every value),
// false when it could not be.
bool writeBackItems(const std::string& path, std::span<const ItemLine> items);

}  // namespace config

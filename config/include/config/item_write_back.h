// The table write-back: items go into section "protection" as key = item name, value =
// permitted-program string, in one write of the file. The service (at stop) and the engine
// (after an "always allow" answer) write back the driver's item table this way. Keys that are
// not among the items stay; no program section is written.
#pragma once

#include <map>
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

// Item name, upper-cased -> permitted-program string: the values the file and the driver last
// agreed on (the table as applied, then as last written back).
using ItemValues = std::map<std::string, std::string>;

// The key under which `name` stands in ItemValues.
std::string itemKey(std::string_view name);

// Writes what the driver changed since `base` into the file, merged with what the file holds now
// (mergePrograms): a program the driver added is added to the item's line, a program removed from
// the file since `base` stays removed, an item no longer in the file is not written again, and an
// item missing from `base` counts as agreed on with the file as it is now. Lines whose value does
// not change are not rewritten. Returns true when the file was updated (or needed nothing), false
// when it could not be.
bool mergeBackItems(const std::string& path, const ItemValues& base,
                    std::span<const ItemLine> driver);

}  // namespace config

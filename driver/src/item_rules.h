// The protected items as the filter holds them: taken whole from an ItemTable, read back in
// the same layout, matched against opened paths and extended by "always allow" decisions.
// A table is compiled when it is applied (ItemMatcher for the names, a hashed set of permitted
// programs per item), so an open costs about the same with one item as with a thousand.
// Not thread-safe for changes: the owner (FilterDriver) guards it; const calls may run at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "item_matcher.h"
#include "vestral.h"

namespace vestrald {

struct ItemRule {
    std::string name;      // the NameLength bytes of the record
    std::string programs;  // the ProgramsLength bytes: names, each followed by ':'
};

class ItemRules {
  public:
    // Replaces the items with those of a table block of `size` bytes (at least the count and
    // `count` whole records). 0 when taken; EINVAL (nothing changed) when the block is short,
    // the count is over 1000 or a record has lengths the table does not allow.
    int apply(const uint8_t* block, size_t size);
    void clear();

    // Fills a whole table: the count, the records, and zeros everywhere else.
    void toTable(ItemTable& table) const;

    // The first item that covers `path` and does not permit `programName`; -1 when every item
    // covering the path permits the program (or none covers it). `covered` (when given) tells
    // whether any item covers the path.
    int findRefusingItem(std::string_view path, std::string_view programName,
                         bool* covered = nullptr) const;

    // True when some item covers `path`.
    bool coversPath(std::string_view path) const;
    // The items that cover `path`, ascending.
    void coveringItems(std::string_view path, std::vector<uint32_t>& out) const {
        matcher_.coveringItems(path, out);
    }
    // The first of `covering` (items in ascending order) that does not permit `programName`;
    // -1 when each of them permits it.
    int firstRefusing(const std::vector<uint32_t>& covering, std::string_view programName) const;

    // Adds `programName` (upper-cased, followed by ':') to the permitted string of the item
    // called `itemName`. True when the item now permits the program; false when the item is
    // gone or its string has no room left (1000 bytes).
    bool permitAlways(std::string_view itemName, std::string_view programName);

    const std::vector<ItemRule>& items() const { return items_; }
    bool empty() const { return items_.empty(); }

    // True when the permitted-program string `programs` lists `programName` (entries end in ':',
    // spaces around an entry do not count, case does not matter).
    static bool permits(std::string_view programs, std::string_view programName);

  private:
    // The entries of a permitted-program string, upper-cased and without spaces around them.
    static std::unordered_set<std::string> permittedSet(std::string_view programs);

    std::vector<ItemRule> items_;
    ItemMatcher matcher_;
    std::vector<std::unordered_set<std::string>> permitted_;  // one set per item
};

}  // namespace vestrald

// The protected items as the filter holds them: taken whole from an ItemTable, read back in
// the same layout, matched against opened paths and extended by "always allow" decisions.
// A table is compiled when it is applied (ItemMatcher for the names, a hashed set of permitted
// programs per item), so an open costs about the same with one item as with a thousand.
// Not thread-safe for changes: the owner (FilterDriver) guards it; const calls may run at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "item_matcher.h"
#include "vestral.h"

namespace vestrald {

struct ItemRule {
    std::string name;      // the NameLength bytes of the record
    std::string programs;  // the ProgramsLength bytes: entries, each followed by ':'
};

// A permitted-program entry without '/' names programs by their file name, compared without
// regard to ASCII case; an entry with '/' names one executable by its full path, compared
// exactly. `program` below is the opener's executable as the kernel reports it (a bare name
// matches name entries only).
//
// Called with the opener's executable path when its text equals a path entry: true when that
// path, in the daemon's own view, leads to the very file the opener runs (a path the opener
// sees in a mount namespace of its own may lead elsewhere in ours).
using SameExecutable = std::function<bool(std::string_view programPath)>;

class ItemRules {
  public:
    // Replaces the items with those of a table block of `size` bytes (at least the count and
    // `count` whole records). 0 when taken; EINVAL (nothing changed) when the block is short,
    // the count is over 1000 or a record has lengths the table does not allow.
    int apply(const uint8_t* block, size_t size);
    void clear();

    // Fills a whole table: the count, the records, and zeros everywhere else.
    void toTable(ItemTable& table) const;

    // The first item that covers `path` and does not permit `program`; -1 when every item
    // covering the path permits the program (or none covers it). `covered` (when given) tells
    // whether any item covers the path. Without `sameExecutable` a path entry matches by text.
    int findRefusingItem(std::string_view path, std::string_view program, bool* covered = nullptr,
                         const SameExecutable* sameExecutable = nullptr) const;

    // True when some item covers `path`.
    bool coversPath(std::string_view path) const;
    // The items that cover `path`, ascending.
    void coveringItems(std::string_view path, std::vector<uint32_t>& out) const {
        matcher_.coveringItems(path, out);
    }
    // The first of `covering` (items in ascending order) that does not permit `program`;
    // -1 when each of them permits it.
    int firstRefusing(const std::vector<uint32_t>& covering, std::string_view program,
                      const SameExecutable* sameExecutable = nullptr) const;

    // Adds `program` (as given, followed by ':'; the opener's full path for an "always allow")
    // to the permitted string of the item called `itemName`. True when the item now permits the
    // program; false when the item is gone, the program holds ':' or the string has no room
    // left (1000 bytes).
    bool permitAlways(std::string_view itemName, std::string_view program);

    const std::vector<ItemRule>& items() const { return items_; }
    bool empty() const { return items_.empty(); }

    // True when the permitted-program string `programs` lists `program` by one of the rules
    // above (entries end in ':', spaces around an entry do not count), path entries by text.
    static bool permits(std::string_view programs, std::string_view program);

  private:
    // The entries of one item's permitted-program string, without spaces around them.
    struct Permitted {
        std::unordered_set<std::string> names;  // entries without '/', upper-cased
        std::unordered_set<std::string> paths;  // entries with '/', as written
    };
    static Permitted permittedOf(std::string_view programs);
    static bool permitsProgram(const Permitted& permitted, std::string_view program,
                               const SameExecutable* sameExecutable);

    std::vector<ItemRule> items_;
    ItemMatcher matcher_;
    std::vector<Permitted> permitted_;  // one per item
};

}  // namespace vestrald

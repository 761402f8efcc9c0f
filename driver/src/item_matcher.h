// The item names of a table compiled for matching, so that finding the items that cover a path
// costs in proportion to the path and to the few items that could cover it, not to the size of
// the table. The rules are those of itemCoversPath, unchanged.
//
// Every item is reduced to one literal piece of its upper-cased name that any path it covers must
// contain: a name without '*' is its own piece; a pattern gives the piece between its '*'s that
// the fewest items share. One pass of an Aho-Corasick automaton over the upper-cased path finds
// the pieces that occur in it, and only the items of those pieces are matched: a name without
// '*' by comparing its length of the path, a folder's "/*" (a name whose only '*' ends it) by
// comparing its prefix once, anything else by the full rules.
//
// Immutable once built: any number of threads may match at the same time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vestrald {

class ItemMatcher {
  public:
    ItemMatcher() = default;
    explicit ItemMatcher(const std::vector<std::string>& names);

    // The indices (into the names it was built from) of the items that cover `path`, ascending.
    void coveringItems(std::string_view path, std::vector<uint32_t>& out) const;
    bool coversAny(std::string_view path) const;

  private:
    enum class Kind : uint8_t {
        Root,     // "/": every absolute path
        Literal,  // no '*': the path itself, or the path's folder of that name
        Prefix,   // one '*', at the end: every path that starts with the rest
        Pattern,  // anything else
    };
    struct Item {
        std::string name;  // upper-cased, without trailing '/'
        Kind kind = Kind::Pattern;
    };

    class Path;
    static bool covers(const Item& item, Path& path);
    // Calls `found(item)` for each item that covers `path`, in no particular order, until it
    // returns true.
    template <typename Found>
    void forEachCovering(std::string_view path, Found found) const;
    void build(const std::vector<std::string>& pieces, const std::vector<uint32_t>& owners);
    uint32_t child(uint32_t node, uint8_t byte) const;

    std::vector<Item> items_;
    std::vector<uint32_t> unkeyed_;  // items with no literal piece ("/", "*"): tried on every path

    // The automaton, flattened. Node 0 is the root. The children of node n are
    // childBytes_/childNodes_[firstChild_[n] .. firstChild_[n + 1]), sorted by byte.
    std::vector<uint32_t> firstChild_;
    std::vector<uint8_t> childBytes_;
    std::vector<uint32_t> childNodes_;
    std::array<uint32_t, 256> rootChildren_{};  // the root's children by byte (0: none)
    std::vector<uint32_t> fail_;     // the node of the longest proper suffix that is in the trie
    std::vector<uint32_t> nextEnd_;  // the next node on the fail chain that ends a piece; 0 none
    // Node n ends the piece of the items pieceItems_[firstItem_[n] .. firstItem_[n + 1]).
    std::vector<uint32_t> firstItem_;
    std::vector<uint32_t> pieceItems_;
};

}  // namespace vestrald

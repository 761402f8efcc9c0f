/*
 * Finds which protected items cover a path, comparing ASCII letters without regard to case. The
 * constructor upper-cases each non-empty item name and classes it as root, literal, prefix (its
 * first '*' is its last character) or pattern. It picks one literal piece per item as its key and
 * builds an Aho-Corasick automaton over those keys, stored in flat arrays. A lookup first tests
 * the items that have no key, then runs the path through the automaton once and collects every
 * node that ends a key. It then checks the items filed under those nodes with the full rule for
 * their kind, because a key that appears in the path is needed but not enough. coveringItems
 * gathers every covering item in index order, while coversAny stops at the first.
 */
#include "item_matcher.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "name_matching.h"
#include "platform/ascii_text.h"

namespace vestrald {

namespace {

// The literal pieces of a pattern: what lies between its '*'s, each once.
std::vector<std::string> piecesOf(std::string_view pattern) {
    std::vector<std::string> pieces;
    for (size_t at = 0; at <= pattern.size();) {
        size_t star = std::min(pattern.find('*', at), pattern.size());
        if (star > at) {
            std::string piece(pattern.substr(at, star - at));
            if (std::find(pieces.begin(), pieces.end(), piece) == pieces.end())
                pieces.push_back(std::move(piece));
        }
        at = star + 1;
    }
    return pieces;
}

}  // namespace

ItemMatcher::ItemMatcher(const std::vector<std::string>& names) {
    items_.resize(names.size());
    std::vector<std::vector<std::string>> pieces(names.size());
    std::unordered_map<std::string, uint32_t> sharedBy;  // piece -> items that have it
    for (size_t i = 0; i < names.size(); ++i) {
        std::string_view name = names[i];
        // Trailing slashes are dropped but a lone "/" stays, so "/home/" and "/home" name the same
        // item.
        while (name.size() > 1 && name.back() == '/')
            name.remove_suffix(1);
        Item& item = items_[i];
        item.name = upperAscii(name);
        if (item.name.empty())
            continue;  // covers nothing
        size_t star = item.name.find('*');
        if (item.name == "/") {
            item.kind = Kind::Root;
        } else if (star == std::string::npos) {
            item.kind = Kind::Literal;
            pieces[i].push_back(item.name);
        } else {
            item.kind = star + 1 == item.name.size() ? Kind::Prefix : Kind::Pattern;
            pieces[i] = piecesOf(item.name);
        }
        for (const std::string& piece : pieces[i])
            ++sharedBy[piece];
        // Root, and names made only of stars such as "*", have no literal piece, so the trie
        // cannot find them; they are tested against every path.
        if (pieces[i].empty())
            unkeyed_.push_back(static_cast<uint32_t>(i));
    }
    // Each item is found by the piece that the fewest items share (the longest among equals):
    // a path then brings up few items that do not cover it.
    std::vector<std::string> keys;
    std::vector<uint32_t> owners;
    for (size_t i = 0; i < names.size(); ++i) {
        if (pieces[i].empty())
            continue;
        auto rarer = [&](const std::string& a, const std::string& b) {
            uint32_t sharedA = sharedBy[a], sharedB = sharedBy[b];
            return sharedA != sharedB ? sharedA < sharedB : a.size() > b.size();
        };
        keys.push_back(*std::min_element(pieces[i].begin(), pieces[i].end(), rarer));
        owners.push_back(static_cast<uint32_t>(i));
    }
    build(keys, owners);
}

void ItemMatcher::build(const std::vector<std::string>& pieces,
                        const std::vector<uint32_t>& owners) {
    struct Node {
        std::map<uint8_t, uint32_t> children;
        std::vector<uint32_t> items;
    };
    // Node 0 is the root, and each new child takes the next index, so 0 never names a child and
    // can stand for "none" in child() and nextEnd_.
    std::vector<Node> trie(1);
    for (size_t k = 0; k < pieces.size(); ++k) {
        uint32_t node = 0;
        for (char c : pieces[k]) {
            auto [at, added] = trie[node].children.try_emplace(static_cast<uint8_t>(c),
                                                               static_cast<uint32_t>(trie.size()));
            node = at->second;
            if (added)
                trie.emplace_back();
        }
        trie[node].items.push_back(owners[k]);
    }

    // The trie is flattened. Node n's child bytes lie in childBytes_ from firstChild_[n] up to
    // firstChild_[n+1], in rising order, because std::map keeps them sorted and child()'s binary
    // search needs that. Its items lie in pieceItems_ between firstItem_[n] and firstItem_[n+1] in
    // the same way.
    firstChild_.assign(1, 0);
    firstItem_.assign(1, 0);
    for (const Node& node : trie) {
        for (const auto& [byte, next] : node.children) {
            childBytes_.push_back(byte);
            childNodes_.push_back(next);
        }
        firstChild_.push_back(static_cast<uint32_t>(childBytes_.size()));
        pieceItems_.insert(pieceItems_.end(), node.items.begin(), node.items.end());
        firstItem_.push_back(static_cast<uint32_t>(pieceItems_.size()));
    }

    // The root's children also go into a table indexed by byte, so a step from the root needs no
    // search.
    for (const auto& [byte, node] : trie[0].children)
        rootChildren_[byte] = node;

    // Fail links in breadth-first order: a node's link is known before its children's.
    fail_.assign(trie.size(), 0);
    nextEnd_.assign(trie.size(), 0);
    std::vector<uint32_t> queue = {0};
    for (size_t q = 0; q < queue.size(); ++q) {
        uint32_t parent = queue[q];
        for (const auto& [byte, node] : trie[parent].children) {
            uint32_t link = 0;
            // A child of the root links to the root. Otherwise the parent's fail chain is followed
            // until some node has a child on the same byte; that child ends the longest proper
            // suffix of this node's text that is also in the trie.
            for (uint32_t f = fail_[parent]; parent != 0; f = fail_[f]) {
                if (uint32_t next = child(f, byte)) {
                    link = next;
                    break;
                }
                if (f == 0)
                    break;
            }
            fail_[node] = link;
            // nextEnd_ skips the fail-chain nodes that end no key and points to the nearest suffix
            // node that does, or to 0 when there is none; the scan uses it to report keys that lie
            // inside longer ones.
            nextEnd_[node] = trie[link].items.empty() ? nextEnd_[link] : link;
            queue.push_back(node);
        }
    }
}

uint32_t ItemMatcher::child(uint32_t node, uint8_t byte) const {
    if (node == 0)
        return rootChildren_[byte];
    auto first = childBytes_.begin() + firstChild_[node];
    auto last = childBytes_.begin() + firstChild_[node + 1];
    auto found = std::lower_bound(first, last, byte);
    // Returns 0 when the node has no child on this byte.
    if (found == last || *found != byte)
        return 0;
    return childNodes_[static_cast<size_t>(found - childBytes_.begin())];
}

// A path as matching sees it: upper-cased byte by byte where a comparison needs it, and whole
// only for the rare item that needs the full rules, so that a match allocates nothing.
class ItemMatcher::Path {
  public:
    explicit Path(std::string_view path) : path_(path) {}

    size_t size() const { return path_.size(); }
    char operator[](size_t i) const { return platform::upperAscii(path_[i]); }
    bool startsWith(std::string_view upperPrefix) const {
        if (path_.size() < upperPrefix.size())
            return false;
        for (size_t i = 0; i < upperPrefix.size(); ++i) {
            if ((*this)[i] != upperPrefix[i])
                return false;
        }
        return true;
    }
    std::string_view upper() {
        if (upper_.size() != path_.size())
            upper_ = upperAscii(path_);
        return upper_;
    }

  private:
    std::string_view path_;
    std::string upper_;
};

bool ItemMatcher::covers(const Item& item, Path& path) {
    std::string_view name = item.name;
    switch (item.kind) {
        case Kind::Root:
            // The root item covers every absolute path.
            return path.size() > 0 && path[0] == '/';
        case Kind::Literal:
            // "/HOME/A" covers "/home/a" and "/home/a/b" but not "/home/ab".
            return path.startsWith(name) &&
                   (path.size() == name.size() || path[name.size()] == '/');
        case Kind::Prefix:
            // The star is dropped and the rest must begin the path, so "/HOME/A*" covers
            // "/home/ab".
            return path.startsWith(name.substr(0, name.size() - 1));
        case Kind::Pattern:
            break;
    }
    // Patterns need the whole upper-cased path, which is built once per Path and then reused.
    return upperItemCoversUpperPath(name, path.upper());
}

template <typename Found>
void ItemMatcher::forEachCovering(std::string_view text, Found found) const {
    Path path(text);
    // Items without a key are tested first, for every path.
    for (uint32_t i : unkeyed_) {
        if (covers(items_[i], path) && found(i))
            return;
    }
    // The trie holds only its root, so no item has a key.
    if (fail_.size() <= 1)
        return;
    // The nodes that end a piece found in the path; few, and reused by the thread's next match.
    thread_local std::vector<uint32_t> ends;
    ends.clear();
    uint32_t node = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        auto byte = static_cast<uint8_t>(path[i]);
        // On a missing child the scan follows fail links; at the root with no child, the byte
        // simply matches nothing.
        for (;;) {
            if (uint32_t next = child(node, byte)) {
                node = next;
                break;
            }
            if (node == 0)
                break;
            node = fail_[node];
        }
        // A node ends a key when it has items; its nextEnd_ chain then lists the shorter keys that
        // end at the same byte.
        bool endsHere = firstItem_[node] != firstItem_[node + 1];
        for (uint32_t end = endsHere ? node : nextEnd_[node]; end != 0; end = nextEnd_[end])
            ends.push_back(end);
    }
    // A key that is found at several places is visited only once.
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    for (uint32_t end : ends) {
        for (uint32_t at = firstItem_[end]; at < firstItem_[end + 1]; ++at) {
            // Items filed under a node are only candidates, and each one is checked by covers; a
            // true result from found ends the walk.
            if (covers(items_[pieceItems_[at]], path) && found(pieceItems_[at]))
                return;
        }
    }
}

void ItemMatcher::coveringItems(std::string_view path, std::vector<uint32_t>& out) const {
    out.clear();
    forEachCovering(path, [&](uint32_t item) {
        out.push_back(item);
        return false;
    });
    // Unkeyed items are found first and node order is not item order, so the result is sorted.
    std::sort(out.begin(), out.end());
}

bool ItemMatcher::coversAny(std::string_view path) const {
    bool any = false;
    // The assignment returns true, which stops the walk at the first covering item.
    forEachCovering(path, [&](uint32_t) { return any = true; });
    return any;
}

}  // namespace vestrald

/*
 * Derives the fixed folder of each protected item, answers ASCII-case-insensitive prefix questions
 * about those folders, and keeps a two-way map between protected paths and file keys. FolderSet
 * hashes every folder and every ancestor of a folder once, at construction, so covers and below
 * test only the prefixes of the name asked about. ProtectedIndex keeps byPath_ (one key per path,
 * ordered so that a subtree is one contiguous run) and byKey_ (the names of each key), and add,
 * removeName and removeTree change both together.
 */
#include "protected_index.h"

#include <algorithm>

#include "name_matching.h"

namespace vestrald {

std::string literalFolder(std::string_view itemName) {
    while (itemName.size() > 1 && itemName.back() == '/')
        itemName.remove_suffix(1);
    size_t star = itemName.find('*');
    if (star == std::string_view::npos)
        return itemName.empty() ? "/" : std::string(itemName);
    size_t slash = itemName.rfind('/', star);
    if (slash == std::string_view::npos || slash == 0)
        return "/";
    return std::string(itemName.substr(0, slash));
}

bool isAtOrBelow(std::string_view path, std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.remove_suffix(1);
    if (folder == "/")
        return !path.empty() && path.front() == '/';
    if (path.size() < folder.size() || !equalsNoCase(path.substr(0, folder.size()), folder))
        return false;
    // A matching prefix only counts when it ends at a component boundary: "/data/x" is below
    // "/DATA", but "/DATAX" is not, because the next character is 'X', not '/'.
    return path.size() == folder.size() || path[folder.size()] == '/';
}

namespace {

std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

}  // namespace

FolderSet::FolderSet(std::vector<std::string> folders) : folders_(std::move(folders)) {
    for (const std::string& folder : folders_) {
        std::string upper = upperAscii(withoutTrailingSlashes(folder));
        if (upper == "/") {
            root_ = true;
            continue;
        }
        // Every proper prefix ending before a '/', skipping the leading one: "/A/B/C" adds "/A"
        // and "/A/B", never an empty string.
        for (size_t slash = upper.find('/', 1); slash != std::string::npos;
             slash = upper.find('/', slash + 1))
            ancestors_.insert(upper.substr(0, slash));
        upper_.insert(std::move(upper));
    }
}

bool FolderSet::covers(std::string_view path) const {
    if (root_ && !path.empty() && path.front() == '/')
        return true;
    // `path` is at or below a folder when the folder is `path` itself or the part of `path`
    // before one of its '/'.
    std::string upper = upperAscii(path);
    if (upper_.contains(upper))
        return true;
    // Tests the whole name, then each prefix before a '/': for "/A/B/C" that is "/A/B/C", "/A" and
    // "/A/B", one hash lookup each.
    for (size_t slash = upper.find('/', 1); slash != std::string::npos;
         slash = upper.find('/', slash + 1)) {
        if (upper_.contains(upper.substr(0, slash)))
            return true;
    }
    return false;
}

std::vector<std::string> FolderSet::below(std::string_view path) const {
    std::string upper = upperAscii(withoutTrailingSlashes(path));
    // A path that is neither a folder nor an ancestor of one can have no folder at or below it, so
    // the linear scan runs only when one of the two hashed sets names it (or the path is empty or
    // "/").
    if (!upper.empty() && upper != "/" && !upper_.contains(upper) && !ancestors_.contains(upper))
        return {};
    std::vector<std::string> found;
    for (const std::string& folder : folders_) {
        if (isAtOrBelow(folder, path))
            found.push_back(folder);
    }
    return found;
}

void ProtectedIndex::clear() {
    byKey_.clear();
    byPath_.clear();
}

// A path maps to one key: the same pair again changes nothing, and a new key first drops the path
// from its old key's list.
void ProtectedIndex::add(const std::string& path, FileKey key) {
    auto found = byPath_.find(path);
    if (found != byPath_.end()) {
        if (found->second == key)
            return;
        removeName(path, found->second);
    }
    byPath_.emplace(path, key);
    byKey_[key].push_back(path);
}

void ProtectedIndex::addAll(const ProtectedIndex& other) {
    for (const auto& [path, key] : other.byPath_)
        add(path, key);
}

// Acts only when the path still maps to `key`, so a stale report about a name since reused for
// another file leaves the new entry alone; a key whose last name goes is erased.
void ProtectedIndex::removeName(const std::string& path, FileKey key) {
    auto found = byPath_.find(path);
    if (found == byPath_.end() || found->second != key)
        return;
    byPath_.erase(found);
    auto names = byKey_.find(key);
    if (names == byKey_.end())
        return;
    std::erase(names->second, path);
    if (names->second.empty())
        byKey_.erase(names);
}

void ProtectedIndex::removeTree(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    // Pairs are collected first because removeName erases from byPath_ and would invalidate the
    // iterators of the scan.
    std::vector<std::pair<std::string, FileKey>> gone;
    if (auto exact = byPath_.find(path); exact != byPath_.end())
        gone.emplace_back(exact->first, exact->second);
    // Every name below `path` starts with `path` + "/": one contiguous run of the ordered map.
    std::string below = path == "/" ? std::string("/") : std::string(path) + "/";
    for (auto it = byPath_.lower_bound(below);
         it != byPath_.end() && std::string_view(it->first).starts_with(below); ++it)
        gone.emplace_back(it->first, it->second);
    for (const auto& [name, key] : gone)
        removeName(name, key);
}

const std::vector<std::string>& ProtectedIndex::namesOf(FileKey key) const {
    // A static empty vector, so the returned reference stays valid for a key that has no names.
    static const std::vector<std::string> kNone;
    auto found = byKey_.find(key);
    return found == byKey_.end() ? kNone : found->second;
}

}  // namespace vestrald

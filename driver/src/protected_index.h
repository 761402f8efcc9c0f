// The files under the protected items, by device and inode. An open is reported with the path
// of the opener's view: a hard link, a bind mount or an overlay in another user's namespace, or a
// file handle, gives a protected file a name that no item covers. The index maps the file
// itself back to its protected name(s), so the open is judged (and asked about) as an open of
// the protected path. Built by walking each item's fixed folder when the table is applied, and
// kept current from directory events. Not thread-safe: FilterDriver guards it.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "file_facts.h"

namespace vestrald {

// The folder below which everything an item can cover lies: the item name up to its first
// wildcard, cut back to the last '/'; the whole name when it holds no wildcard. "/" at least.
// ("/DATA/*.TXT" -> "/DATA", "/DATA/A*/X" -> "/DATA", "/DATA/FILE" -> "/DATA/FILE")
std::string literalFolder(std::string_view itemName);

// True when `path` is `folder` or lies below it, without regard to ASCII case.
bool isAtOrBelow(std::string_view path, std::string_view folder);

// The items' fixed folders, for the two questions every name change asks: does the new name lie
// at or below one of them, and which of them lie at or below it (a folder above them moved)?
// Answered by hashing the name's own prefixes, not by comparing it with every folder, so that a
// thousand items do not make every creation on the file system cost a thousand comparisons.
// Case does not matter, as for isAtOrBelow.
class FolderSet {
  public:
    FolderSet() = default;
    explicit FolderSet(std::vector<std::string> folders);

    // True when `path` is at or below one of the folders.
    bool covers(std::string_view path) const;
    // The folders at or below `path`.
    std::vector<std::string> below(std::string_view path) const;

  private:
    std::vector<std::string> folders_;
    bool root_ = false;                          // "/" is one of them: every path is below it
    std::unordered_set<std::string> upper_;      // the folders, upper-cased
    std::unordered_set<std::string> ancestors_;  // every folder above one of them, upper-cased
};

class ProtectedIndex {
  public:
    // Most files and folders the walks of one table may enter (the walk's budget).
    static constexpr size_t kWalkBudget = 100000;

    void clear();
    void add(const std::string& path, FileKey key);
    void addAll(const ProtectedIndex& other);
    // Forgets `path` and everything indexed below it.
    void removeTree(std::string_view path);
    // Forgets one name of a file (found stale: the name leads elsewhere now).
    void removeName(const std::string& path, FileKey key);

    // The protected names of a file (empty when it is not indexed).
    const std::vector<std::string>& namesOf(FileKey key) const;
    size_t size() const { return byPath_.size(); }

  private:
    std::unordered_map<FileKey, std::vector<std::string>, FileKeyHash> byKey_;
    std::map<std::string, FileKey, std::less<>> byPath_;
};

}  // namespace vestrald

// Walks folders for the protected-file index. Implemented on the file system by
// FileSystemWalker (file_system_walker.h); tests use an in-memory tree.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "file_facts.h"

namespace vestrald {

struct WalkEntry {
    std::string path;
    FileKey key;
    bool directory = false;
    int parentFd = -1;      // the open folder that holds `name` (valid during the visit only)
    std::string_view name;  // the entry's name in that folder
};

class TreeWalker {
  public:
    virtual ~TreeWalker() = default;

    // The existing paths that spell `path` without regard to ASCII case (several where names
    // differ only in case). Each folder entry read costs one unit of `budget`.
    virtual std::vector<std::string> resolveNoCase(std::string_view path, size_t& budget) = 0;

    // Visits `root`, then, for each folder `visit` returns true for, everything below it, on the
    // root's file system only and never through a symbolic link. Each entry costs one unit of
    // `budget`. False when the budget ran out before the walk was done.
    virtual bool walk(const std::string& root, const std::function<bool(const WalkEntry&)>& visit,
                      size_t& budget) = 0;
};

}  // namespace vestrald

// TreeWalker on the real file system: folders are opened without following symbolic links,
// entries read with getdents and looked at with statx relative to their open folder, so a
// user who renames things during a walk can at worst hide entries from it, never lead it
// elsewhere. Holds no state between calls; safe to use from any thread.
#pragma once

#include "tree_walker.h"

namespace vestrald {

class FileSystemWalker : public TreeWalker {
  public:
    // Deeper folders are left out of a walk (it then reports itself incomplete).
    static constexpr size_t kMaxDepth = 128;

    std::vector<std::string> resolveNoCase(std::string_view path, size_t& budget) override;
    bool walk(const std::string& root, const std::function<bool(const WalkEntry&)>& visit,
              size_t& budget) override;
};

}  // namespace vestrald

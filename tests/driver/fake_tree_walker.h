// A tree walker over an in-memory file tree: paths with their keys; folders are the paths that
// have entries below them or are marked as folders.
#pragma once

#include <map>
#include <string>

#include "name_matching.h"
#include "protected_index.h"
#include "tree_walker.h"

namespace vestrald {

// Entries live in a sorted map, so a path is always met before any path below it, because a prefix
// sorts first; walk relies on this order to skip subtrees.
class FakeTreeWalker : public TreeWalker {
  public:
    // Re-adding a path replaces its entry; folders are stored with inode 0.
    void addFile(const std::string& path, uint64_t inode) { entries_[path] = {inode, false}; }
    void addFolder(const std::string& path) { entries_[path] = {0, true}; }
    void remove(const std::string& path) {
        std::erase_if(entries_, [&](const auto& e) {
            // The appended "/" keeps siblings such as "/data/subway" when "/data/sub" is removed.
            return e.first == path || e.first.starts_with(path + "/");
        });
    }

    std::vector<std::string> resolveNoCase(std::string_view path, size_t& budget) override {
        std::vector<std::string> found;
        for (const auto& [p, entry] : entries_) {
            // Each scanned entry costs one unit until the budget reaches zero, but the scan never
            // stops early, and every match is returned.
            if (budget > 0)
                --budget;
            if (equalsNoCase(p, path))
                found.push_back(p);
        }
        return found;
    }

    bool walk(const std::string& root, const std::function<bool(const WalkEntry&)>& visit,
              size_t& budget) override {
        ++walks;
        std::vector<std::string> skipped;
        for (const auto& [path, entry] : entries_) {
            if (!(path == root || path.starts_with(root + "/")))
                continue;
            bool inSkipped = false;
            for (const std::string& s : skipped)
                inSkipped |= path.starts_with(s + "/");
            if (inSkipped)
                continue;
            // Running out of budget ends the walk with false, part done; each visited entry costs
            // one.
            if (budget == 0)
                return false;
            --budget;
            std::string name = path.substr(path.rfind('/') + 1);
            WalkEntry e{path, {1, entry.inode}, entry.folder, -1, name};
            // A folder whose visit returns false has its subtree skipped; for a file the return
            // value changes nothing.
            if (!visit(e) && entry.folder)
                skipped.push_back(path);
        }
        return true;
    }

    // Counts calls to walk.
    int walks = 0;

  private:
    struct Entry {
        uint64_t inode;
        bool folder;
    };
    std::map<std::string, Entry> entries_;
};

}  // namespace vestrald

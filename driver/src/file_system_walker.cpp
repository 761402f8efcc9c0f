/*
 * Implements the two TreeWalker calls on the live file system. resolveNoCase expands an absolute
 * path, level by level, into every existing spelling whose components match without regard to
 * case. walk visits a root, then everything below it, depth first, with a stack of open listings,
 * and enters no folder on another device. Both charge each entry they read to a budget passed by
 * reference, so several calls can share one limit.
 */
#include "file_system_walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "file_probe.h"
#include "name_matching.h"

namespace vestrald {

namespace {

// Matches beyond 16 per level are still read and charged to the budget, but dropped.
constexpr size_t kMaxSpellings = 16;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Opens `name` in `parentFd` for listing; never through a link.
DirHandle openListing(int parentFd, const char* name) {
    int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    DIR* dir = ::fdopendir(fd);
    // fdopendir takes over fd only when it succeeds, so the descriptor is closed here when it
    // fails.
    if (!dir)
        ::close(fd);
    return DirHandle(dir);
}

bool isDotName(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

std::string joinPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

struct Level {
    DirHandle dir;
    std::string path;
};

}  // namespace

std::vector<std::string> FileSystemWalker::resolveNoCase(std::string_view path, size_t& budget) {
    // Each pass replaces the list with the matching children of every current spelling: "/usr/Lib"
    // may yield both "/usr/lib" and "/usr/LIB". An empty list ends the loop early with no result.
    std::vector<std::string> spellings = {"/"};
    size_t at = 0;
    while (!spellings.empty()) {
        while (at < path.size() && path[at] == '/')
            ++at;
        if (at >= path.size())
            break;
        size_t end = path.find('/', at);
        std::string_view part = path.substr(at, end == std::string_view::npos ? end : end - at);
        at = end == std::string_view::npos ? path.size() : end;
        std::vector<std::string> next;
        for (const std::string& folder : spellings) {
            platform::UniqueFd parent = openFolderNoLinks(folder, O_PATH);
            DirHandle dir = parent ? openListing(parent.get(), ".") : nullptr;
            if (!dir)
                continue;
            while (dirent* entry = ::readdir(dir.get())) {
                // Running out of budget partway through a listing discards every spelling found so
                // far.
                if (budget == 0)
                    return {};
                --budget;
                if (entry->d_type == DT_LNK || isDotName(entry->d_name) ||
                    !equalsNoCase(entry->d_name, part))
                    continue;
                if (next.size() < kMaxSpellings)
                    next.push_back(joinPath(folder, entry->d_name));
            }
        }
        spellings = std::move(next);
    }
    return spellings;
}

bool FileSystemWalker::walk(const std::string& root,
                            const std::function<bool(const WalkEntry&)>& visit, size_t& budget) {
    // An empty or relative root visits nothing; the call reports success unless the budget was
    // already spent.
    if (root.empty() || root.front() != '/' || budget == 0)
        return budget != 0;
    size_t slash = root.find_last_of('/');
    std::string parentPath = slash == 0 ? "/" : root.substr(0, slash);
    // A root ending in "/", "/" itself included, becomes its parent folder plus ".", so the walk
    // starts inside it.
    std::string rootName = slash + 1 < root.size() ? root.substr(slash + 1) : ".";
    platform::UniqueFd parent = openFolderNoLinks(parentPath, O_PATH);
    if (!parent)
        return true;  // nothing there: nothing to index
    auto rootFacts = factsOfName(parent.get(), rootName.c_str());
    if (!rootFacts)
        return true;
    --budget;
    bool isFolder = rootFacts->directory;
    WalkEntry top{root, rootFacts->key, isFolder, parent.get(), rootName};
    if (!visit(top) || !isFolder)
        return true;

    const uint64_t device = rootFacts->key.device;
    std::vector<Level> stack;
    stack.push_back({openListing(parent.get(), rootName.c_str()), root});
    bool complete = true;
    while (!stack.empty()) {
        Level& level = stack.back();
        if (!level.dir) {
            stack.pop_back();
            continue;
        }
        dirent* entry = ::readdir(level.dir.get());
        if (!entry) {
            stack.pop_back();
            continue;
        }
        if (isDotName(entry->d_name) || entry->d_type == DT_LNK)
            continue;
        // Dot names and links are skipped before this check, so only real entries are charged;
        // reaching zero abandons the walk and reports it incomplete.
        if (budget == 0)
            return false;
        --budget;
        int folderFd = ::dirfd(level.dir.get());
        struct stat info {};
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            S_ISLNK(info.st_mode))
            continue;
        WalkEntry item;
        item.path = joinPath(level.path, entry->d_name);
        item.key = {info.st_dev, info.st_ino};
        item.directory = S_ISDIR(info.st_mode);
        // The listing's descriptor closes when its level is popped, so parentFd is good only while
        // visit runs.
        item.parentFd = folderFd;
        item.name = entry->d_name;
        bool descend = visit(item);
        // A folder on another device is visited but not entered; at kMaxDepth levels a folder is
        // skipped and the walk is marked incomplete.
        if (!item.directory || !descend || info.st_dev != device)
            continue;
        if (stack.size() >= kMaxDepth) {
            complete = false;
            continue;
        }
        DirHandle child = openListing(folderFd, entry->d_name);
        std::string childPath = std::move(item.path);
        stack.push_back({std::move(child), std::move(childPath)});
    }
    return complete;
}

}  // namespace vestrald

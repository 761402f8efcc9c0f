/*
 * pathChain lstats an absolute path and each of its parents up to "/", recording owner, group,
 * mode bits and whether each is a link or folder; resolvedPath asks realpath for the canonical
 * path.
 */
#include "platform/path_chain.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace platform {

std::vector<PathLink> pathChain(const std::string& path) {
    std::vector<PathLink> chain;
    if (path.empty() || path.front() != '/')
        return chain;
    std::string at = path;
    // Trailing slashes are removed, but "/" itself stays.
    while (at.size() > 1 && at.back() == '/')
        at.pop_back();
    for (;;) {
        struct stat facts {};
        // One failing lstat empties the whole result.
        if (::lstat(at.c_str(), &facts) != 0)
            return {};
        chain.push_back(PathLink{at, facts.st_uid, facts.st_gid,
                                 static_cast<uint32_t>(facts.st_mode & 07777),
                                 S_ISLNK(facts.st_mode), S_ISDIR(facts.st_mode)});
        if (at == "/")
            return chain;
        size_t slash = at.rfind('/');
        // Cuts at the last slash: "/a/b" becomes "/a", then "/".
        at.resize(slash == 0 ? 1 : slash);
    }
}

std::optional<std::string> resolvedPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved)
        return std::nullopt;
    return std::string(resolved.get());
}

}  // namespace platform

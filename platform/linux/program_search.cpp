/*
 * Finds an executable by bare name, first in the program's own folder and then in each folder of a
 * colon-separated search path, taking the first regular file the caller may execute. The shorter
 * overloads take the search path from PATH, with a fixed list when PATH is unset, and the program
 * folder from programDirectory().
 */
#include "platform/program_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/program_dir.h"

namespace platform {

namespace {

std::optional<std::string> candidate(std::string_view folder, std::string_view name) {
    // An empty folder, as between the colons of "a::b", means the current folder, so "." is
    // searched between a and b.
    std::string path(folder.empty() ? std::string_view(".") : folder);
    if (path.back() != '/')
        path += '/';
    path += name;
    if (path.size() > kMaxSearchPath)
        return std::nullopt;
    struct stat info {};
    // stat follows symbolic links, so a link to an executable regular file is accepted.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    if (::access(path.c_str(), X_OK) != 0)
        return std::nullopt;
    return path;
}

}  // namespace

std::optional<std::string> findProgramFile(std::string_view name, std::string_view programDir,
                                           std::string_view searchPath) {
    // A name with a slash is a path, not something to search for.
    if (name.empty() || name.find('/') != std::string_view::npos)
        return std::nullopt;
    if (!programDir.empty()) {
        if (auto found = candidate(programDir, name))
            return found;
    }
    while (!searchPath.empty()) {
        size_t colon = searchPath.find(':');
        if (auto found = candidate(searchPath.substr(0, colon), name))
            return found;
        if (colon == std::string_view::npos)
            break;
        searchPath.remove_prefix(colon + 1);
        if (searchPath.empty())
            return candidate("", name);  // a trailing ':' names the current folder
    }
    return std::nullopt;
}

std::optional<std::string> findProgramFile(std::string_view name, std::string_view programDir) {
    const char* path = std::getenv("PATH");
    return findProgramFile(name, programDir, path ? path : "/usr/local/bin:/usr/bin:/bin");
}

std::optional<std::string> findProgramFile(std::string_view name) {
    return findProgramFile(name, programDirectory());
}

}  // namespace platform

/*
 * Splits an absolute path into its folder and last name, and removes a file left by a refused open
 * only when that name, looked up in a folder opened without following links, still matches the
 * event's descriptor as the same empty file.
 */
#include "created_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "file_facts.h"
#include "file_probe.h"

namespace vestrald {

std::optional<FolderAndName> splitFilePath(std::string_view path) {
    // For example, "/a/b" gives folder "/a" and name "b", and "/b" gives folder "/" and name "b";
    // "/", "/a/" and "/a/.." give nullopt.
    if (path.size() < 2 || path.front() != '/' || path.back() == '/')
        return std::nullopt;
    size_t slash = path.rfind('/');
    std::string_view name = path.substr(slash + 1);
    if (name == "." || name == "..")
        return std::nullopt;
    return FolderAndName{slash == 0 ? std::string("/") : std::string(path.substr(0, slash)),
                         std::string(name)};
}

bool removeCreatedFile(int eventFd, const std::string& path) {
    auto parts = splitFilePath(path);
    auto held = factsOfDescriptor(eventFd);
    if (!parts || !held)
        return false;
    platform::UniqueFd folder = openFolderNoLinks(parts->folder, O_PATH);
    if (!folder)
        return false;
    auto named = factsOfName(folder.get(), parts->name.c_str());
    if (!named || !sameEmptyFile(*held, *named))
        return false;
    // The name is unlinked relative to the folder already opened and checked, so a link swapped in
    // for the folder's path afterwards is not followed.
    return ::unlinkat(folder.get(), parts->name.c_str(), 0) == 0;
}

}  // namespace vestrald

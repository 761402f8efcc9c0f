#include "platform/file_associations.h"

#include <deque>
#include <optional>
#include <set>

#include "desktop_entry.h"
#include "key_file.h"
#include "mime_database.h"

namespace platform {

namespace {

using detail::KeyFile;

// The mimeapps.list files, most important first: per folder, the current desktops' own lists
// before the common one; the user's configuration, the system's configuration, then the lists
// beside the installed applications.
std::vector<std::string> mimeAppsFiles(const XdgDirs& dirs) {
    std::vector<std::string> folders;
    if (!dirs.configHome.empty())
        folders.push_back(dirs.configHome);
    folders.insert(folders.end(), dirs.configDirs.begin(), dirs.configDirs.end());
    for (const std::string& data : detail::dataFolders(dirs))
        folders.push_back(data + "/applications");
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
        for (const std::string& desktop : dirs.desktops)
            files.push_back(folder + "/" + desktop + "-mimeapps.list");
        files.push_back(folder + "/mimeapps.list");
    }
    return files;
}

std::vector<std::string> listed(const std::optional<KeyFile>& file, std::string_view group,
                                std::string_view type) {
    if (!file)
        return {};
    return detail::splitList(file->value(group, type).value_or(""));
}

// The command of the first application of `ids` that is installed and not in `removed`.
std::optional<std::string> firstCommand(const std::vector<std::string>& ids,
                                        const std::set<std::string>& removed, const XdgDirs& dirs) {
    for (const std::string& id : ids) {
        if (removed.count(id) != 0)
            continue;
        if (auto command = detail::desktopEntryCommand(id, dirs))
            return command;
    }
    return std::nullopt;
}

// The command of `type`'s own applications, not looking at its parents.
std::optional<std::string> commandOfType(std::string_view type, const XdgDirs& dirs) {
    std::vector<std::optional<KeyFile>> lists;
    for (const std::string& path : mimeAppsFiles(dirs))
        lists.push_back(KeyFile::read(path));
    const std::set<std::string> none;
    for (const auto& list : lists) {
        if (auto command = firstCommand(listed(list, "Default Applications", type), none, dirs))
            return command;
    }
    std::set<std::string> removed;
    for (const auto& list : lists) {
        for (std::string& id : listed(list, "Removed Associations", type))
            removed.insert(std::move(id));
    }
    for (const auto& list : lists) {
        if (auto command = firstCommand(listed(list, "Added Associations", type), removed, dirs))
            return command;
    }
    for (const std::string& data : detail::dataFolders(dirs)) {
        auto cache = KeyFile::read(data + "/applications/mimeinfo.cache");
        if (auto command = firstCommand(listed(cache, "MIME Cache", type), removed, dirs))
            return command;
    }
    return std::nullopt;
}

}  // namespace

std::string openCommandOfFileType(std::string_view fileType, const XdgDirs& dirs) {
    if (fileType.empty())
        return "";
    // The type itself, then its parents, nearest first; a loop in the subclass lines ends.
    std::deque<std::string> pending{std::string(fileType)};
    std::set<std::string> seen{std::string(fileType)};
    while (!pending.empty() && seen.size() <= 32) {
        std::string type = std::move(pending.front());
        pending.pop_front();
        if (auto command = commandOfType(type, dirs))
            return *command;
        for (std::string& parent : detail::parentTypes(type, dirs)) {
            if (seen.insert(parent).second)
                pending.push_back(std::move(parent));
        }
    }
    return "";
}

}  // namespace platform

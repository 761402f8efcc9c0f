/*
 * Builds XdgDirs from the XDG base-directory environment variables. A home folder comes from its
 * variable when that is absolute, otherwise from $HOME plus the usual suffix. A folder list keeps
 * only its absolute entries and falls back to the usual defaults when none remain.
 * XDG_CURRENT_DESKTOP is split on ':' into names passed through lowerAscii.
 */
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/file_associations.h"

namespace platform {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and an empty one both give an empty string.
    return value ? value : "";
}

// The absolute folders of a ':'-separated list, in order.
std::vector<std::string> absoluteFolders(std::string_view list) {
    std::vector<std::string> folders;
    while (!list.empty()) {
        size_t colon = list.find(':');
        std::string_view folder = list.substr(0, colon);
        if (!folder.empty() && folder.front() == '/')
            folders.emplace_back(folder);
        // For example, "/a::b:/c" gives /a and /c, because the empty entry and the relative entry
        // b are dropped.
        list.remove_prefix(colon == std::string_view::npos ? list.size() : colon + 1);
    }
    return folders;
}

// The folders of $variable; those of `fallback` when it names none.
std::vector<std::string> folderList(const char* variable, std::string_view fallback) {
    std::vector<std::string> folders = absoluteFolders(environment(variable));
    // A variable that is set but holds only relative entries also falls back.
    return folders.empty() ? absoluteFolders(fallback) : folders;
}

// $variable when it names an absolute folder, else `home` + `fallback` (empty without a home).
std::string homeFolder(const char* variable, const char* fallback) {
    std::string value = environment(variable);
    if (!value.empty() && value.front() == '/')
        return value;
    std::string home = environment("HOME");
    // When HOME is relative, the result is empty rather than a relative path.
    if (home.empty() || home.front() != '/')
        return "";
    return home + fallback;
}

}  // namespace

XdgDirs XdgDirs::fromEnvironment() {
    XdgDirs dirs;
    dirs.dataHome = homeFolder("XDG_DATA_HOME", "/.local/share");
    dirs.dataDirs = folderList("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    dirs.configHome = homeFolder("XDG_CONFIG_HOME", "/.config");
    dirs.configDirs = folderList("XDG_CONFIG_DIRS", "/etc/xdg");
    std::string desktops = environment("XDG_CURRENT_DESKTOP");
    for (std::string_view rest = desktops; !rest.empty();) {
        size_t colon = rest.find(':');
        std::string name = lowerAscii(rest.substr(0, colon));
        // Empty names, for example from "a::b", are skipped.
        if (!name.empty())
            dirs.desktops.push_back(name);
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    }
    return dirs;
}

}  // namespace platform

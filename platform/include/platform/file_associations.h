// File types and the programs that open them, as the user's desktop knows them: the shared MIME
// database gives the type of a file extension, mimeapps.list the type's default application, and
// that application's desktop entry the command that opens a file of the type.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The folders that the desktop's lookups search, most important first.
struct XdgDirs {
    std::string dataHome;                 // $XDG_DATA_HOME, else ~/.local/share
    std::vector<std::string> dataDirs;    // $XDG_DATA_DIRS, else /usr/local/share:/usr/share
    std::string configHome;               // $XDG_CONFIG_HOME, else ~/.config
    std::vector<std::string> configDirs;  // $XDG_CONFIG_DIRS, else /etc/xdg
    std::vector<std::string> desktops;    // $XDG_CURRENT_DESKTOP, lower-cased, in order

    // The folders of this process's environment (relative folders in it are ignored).
    static XdgDirs fromEnvironment();
};

// The MIME type registered for `extension` (a '.' and the extension, e.g. ".txt") in the globs
// of the shared MIME database (<data dir>/mime/globs2), among the patterns "*<extension>": the
// heaviest pattern that matches byte for byte, or without one the heaviest that matches without
// regard to the case of ASCII letters (patterns marked case-sensitive never match so). A tie of
// weights goes to the more important folder, then to the earlier line. Empty when no pattern
// matches.
std::string fileTypeOfExtension(std::string_view extension, const XdgDirs& dirs);

// The command that opens a file of `fileType`: the Exec value, with the desktop entry's escapes
// resolved, of the type's default application (mimeapps.list, [Default Applications], then
// [Added Associations], then the applications that declare the type in mimeinfo.cache, each
// application only when its desktop entry is installed and not hidden). A type without any
// application is looked up again as each of its parent types (<data dir>/mime/subclasses).
// Empty when no application is found.
std::string openCommandOfFileType(std::string_view fileType, const XdgDirs& dirs);

}  // namespace platform

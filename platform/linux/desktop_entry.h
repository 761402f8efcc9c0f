// Finding an application's desktop entry by its desktop file id and reading its command.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_associations.h"

namespace platform::detail {

// The Exec value of the application `desktopId` ("org.example.Editor.desktop"), its escapes
// (\s \n \t \r \\) resolved: the entry is the first file that the id names under the data
// folders' applications/ folders (a '-' in the id may stand for a subfolder). Nothing when no
// entry is found, it is hidden (Hidden=true), or it has no command.
std::optional<std::string> desktopEntryCommand(std::string_view desktopId, const XdgDirs& dirs);

// Resolves the escapes of a desktop entry's string value.
std::string unescapeDesktopValue(std::string_view value);

}  // namespace platform::detail

// Reading the shared MIME database (<data dir>/mime/): the globs that map file names to types,
// and the subclass lines that give a type its parents.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_associations.h"

namespace platform::detail {

// The data folders in order of importance: the user's first, then the system's.
std::vector<std::string> dataFolders(const XdgDirs& dirs);

// The parent types of `type` (lines "type parent" of every folder's mime/subclasses), in the
// order found, each once.
std::vector<std::string> parentTypes(std::string_view type, const XdgDirs& dirs);

}  // namespace platform::detail

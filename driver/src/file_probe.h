// Reads FileFacts from the file system: of an open descriptor, of a name in an open folder, and
// opens a folder by path without following any symbolic link.
#pragma once

#include <optional>
#include <string>

#include "file_facts.h"
#include "platform/unique_fd.h"

namespace vestrald {

// What `fd` refers to; nullopt when it cannot be read.
std::optional<FileFacts> factsOfDescriptor(int fd);
// What `name` in folder `folderFd` is now (a symbolic link is not followed); `folderFd` may be
// AT_FDCWD with an absolute `name`.
std::optional<FileFacts> factsOfName(int folderFd, const char* name);

// The first bytes of the file open at `fd` (at most 4: enough for the ELF magic and "#!");
// empty when nothing can be read.
std::string headOfDescriptor(int fd);

// Opens the folder `path` (absolute) for *at calls, refusing a path that passes through any
// symbolic link on the way: a root daemon must not be steered elsewhere by a link that a user
// swapped in. `flags` adds to O_DIRECTORY|O_CLOEXEC (O_PATH or O_RDONLY).
platform::UniqueFd openFolderNoLinks(const std::string& path, int flags);

}  // namespace vestrald

// Who can change what a path leads to: the file and every folder above it, as the file system
// records them, and the path with its links resolved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct PathLink {
    std::string path;
    uint32_t owner = 0;
    uint32_t group = 0;
    uint32_t mode = 0;  // permission bits, sticky bit included
    bool symbolicLink = false;
    bool directory = false;
};

// The file `path` (absolute) and then each folder above it up to "/", none followed where it
// is a symbolic link. Empty when `path` is not absolute or any of them cannot be looked at.
std::vector<PathLink> pathChain(const std::string& path);

// `path` absolute with every symbolic link, "." and ".." resolved; nullopt when it does not
// lead to an existing file.
std::optional<std::string> resolvedPath(const std::string& path);

}  // namespace platform

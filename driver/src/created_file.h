// A refused creation leaves an empty file behind: the kernel creates the file before it asks
// the filter whether the open may proceed. The driver recognises such a file (provablyNew in
// file_facts.h); this removes it after the denial.
//
// The folder that holds the file may belong to the opener, who can swap it for a symbolic link
// at any moment. So nothing here acts on a path: the folder is opened from "/" without
// following any link, the name in it must still be the very file of the event (device, inode,
// empty, one link), and the removal is an unlinkat on that open folder. Any doubt leaves the
// file where it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vestrald {

// The folder and the name of an absolute path to a file; nullopt for "/", a path ending in '/',
// or a last component "." or "..".
struct FolderAndName {
    std::string folder;
    std::string name;
};
std::optional<FolderAndName> splitFilePath(std::string_view path);

// Removes the file of `eventFd` from the folder of `path`, as described above. True when removed.
bool removeCreatedFile(int eventFd, const std::string& path);

}  // namespace vestrald

// The programs that the protected-item editor offers to permit with one click: the program that
// the desktop opens an item's file type with, and the desktop's file manager.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_associations.h"

namespace panel {

struct AssociatedProgram {
    bool found = false;
    std::string name;   // the program's file name, as the command names it
    std::string path;   // the program's full path, links resolved (the name when not found)
    std::string entry;  // what the permitted list holds: the path, or the name when not found
};

// True when `text` has at least 5 characters and ends with ".exe", ".bat", ".com" or ".dll",
// each letter in either case.
bool IsExecutableName(std::string_view text);

// The program that `command` runs: a command that begins with '"' names it up to the next '"'
// (or to the end), any other up to its first blank. A name without a folder is looked up along
// `searchPath` (':'-separated folders, like PATH) and keeps its bare name when it is not found
// there; a path found is resolved to the program's real path (ProgramEntryOfPath). Not found for an
// empty command, an empty program, or one that cannot be permitted (IsPermittableProgram).
AssociatedProgram ProgramOfCommand(std::string_view command, std::string_view searchPath);

// The program that opens files of the type of `itemName`'s extension (from its last '.' on):
// the extension's MIME type, the type's default application and that application's command.
// Not found when the name has no '.', begins with it, or the desktop knows no type or program.
AssociatedProgram LookupAssociatedProgram(std::string_view itemName, const platform::XdgDirs& dirs,
                                          std::string_view searchPath);

// The desktop's file manager: the program that opens folders (type inode/directory).
AssociatedProgram LookupFileManager(const platform::XdgDirs& dirs, std::string_view searchPath);

// $PATH, or the usual program folders when it is not set.
std::string ProgramSearchPath();

}  // namespace panel

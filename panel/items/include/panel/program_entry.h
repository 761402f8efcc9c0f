// The entries of a permitted-program string as the editor handles them. An entry with '/'
// names one executable by its full path (the filter compares it with the path of the program
// that opens, exactly); an entry without '/' names every program of that file name.
//
// An entry by path is only as strong as the file and the folders above it: whoever can
// replace the file, or rename a folder on the way and put another in its place, can run their
// own program under that path. The editor marks such entries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/path_chain.h"

namespace panel {

enum class EntryStrength {
    Name,         // no '/': any program of that file name
    Path,         // only root can change what the path leads to: that executable only
    WeakPath,     // someone other than root can: no stronger than a name
    NotResolved,  // the path leads to no program file here: missing, a folder, or a path
                  // through a symbolic link (the filter sees the program's real path)
};

// Judges a path from its chain (the file first, then each folder above it up to "/"). Someone
// other than root can change a link of the chain when it is not owned by root, or when it is
// writable by its group (other than root's) or by everybody; a folder writable by everybody
// with the sticky bit set only lets its owner and the owners of its entries rename them.
EntryStrength JudgePathChain(const std::vector<platform::PathLink>& chain);

// The entry's strength on this machine.
EntryStrength JudgeProgramEntry(std::string_view entry);

// A note for an entry the editor marks (WeakPath, NotResolved); null for the others.
const char* EntryStrengthNote(EntryStrength strength);

// The entry that permits the program file at `path`: the path with its links resolved, which
// is how the filter sees the program run, or `path` as given when it leads nowhere here.
std::string ProgramEntryOfPath(std::string_view path);

// True when `entry` permits the program at `programPath`: a path entry when it is that path,
// byte for byte; a name entry when it is the path's file name, ASCII case aside.
bool EntryNamesProgram(std::string_view entry, std::string_view programPath);

}  // namespace panel

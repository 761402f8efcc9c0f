/*
 * Rates how firmly a program-list entry names a program: a bare name matches by file name, and a
 * path is checked link by link. JudgePathChain walks the chain from platform::pathChain, file
 * first and then each folder above it. It rates the chain Path only when no link could be changed
 * by a user other than root. EntryStrengthNote turns the weaker ratings into advice for the user.
 */
#include "panel/program_entry.h"

#include "platform/ascii_text.h"

namespace panel {

namespace {

// These are the Unix mode bits for group write, other write and sticky, written in octal.
constexpr uint32_t kGroupWrite = 0020;
constexpr uint32_t kOtherWrite = 0002;
constexpr uint32_t kSticky = 01000;

bool isPathEntry(std::string_view entry) {
    return entry.find('/') != std::string_view::npos;
}

std::string_view fileNameOf(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

EntryStrength JudgePathChain(const std::vector<platform::PathLink>& chain) {
    // The first link is the program file itself, so a folder there means the path leads to no
    // program.
    if (chain.empty() || chain.front().directory)
        return EntryStrength::NotResolved;
    for (const platform::PathLink& link : chain) {
        // Any symbolic link in the chain fails it before ownership is looked at.
        if (link.symbolicLink)
            return EntryStrength::NotResolved;
    }
    for (size_t i = 0; i < chain.size(); ++i) {
        const platform::PathLink& link = chain[i];
        if (link.owner != 0)
            return EntryStrength::WeakPath;
        // Group write counts only when the group is not root's (group 0).
        if ((link.mode & kGroupWrite) && link.group != 0)
            return EntryStrength::WeakPath;
        if (!(link.mode & kOtherWrite))
            continue;
        // Everybody may write the file, or add and rename in the folder. In a sticky folder of
        // root's only root renames what root owns: the link below it stays root's.
        const bool stickyOverRootsEntry = link.directory && (link.mode & kSticky) && i > 0;
        if (!stickyOverRootsEntry)
            return EntryStrength::WeakPath;
    }
    return EntryStrength::Path;
}

EntryStrength JudgeProgramEntry(std::string_view entry) {
    if (!isPathEntry(entry))
        return EntryStrength::Name;
    return JudgePathChain(platform::pathChain(std::string(entry)));
}

const char* EntryStrengthNote(EntryStrength strength) {
    switch (strength) {
        case EntryStrength::WeakPath:
            return "Users other than root can replace this program or a folder above it: the "
                   "entry is no stronger than the program's name.";
        case EntryStrength::NotResolved:
            return "This path leads to no program file here, or passes through a symbolic link: "
                   "no program runs under this name. Add the program's real path.";
        case EntryStrength::Name:
        case EntryStrength::Path:
            break;
    }
    return nullptr;
}

std::string ProgramEntryOfPath(std::string_view path) {
    if (auto resolved = platform::resolvedPath(std::string(path)))
        return *resolved;
    // When the path cannot be resolved, the path as given becomes the entry.
    return std::string(path);
}

bool EntryNamesProgram(std::string_view entry, std::string_view programPath) {
    if (entry.empty())
        return false;
    // A path entry matches only the identical path, case included.
    if (isPathEntry(entry))
        return entry == programPath;
    // A name entry ignores case against the last path component: "VI" names "/usr/bin/vi".
    return platform::equalsIgnoringCase(entry, fileNameOf(programPath));
}

}  // namespace panel

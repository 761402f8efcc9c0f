/*
 * Works out which program opens a given item. The item name's extension gives a file type, and
 * that type's open command gives a program. ProgramOfCommand turns the command into a program name
 * and path. A bare program word is searched along the search path, while a path is resolved
 * through ProgramEntryOfPath. The name and the path must pass IsPermittableProgram, or an empty
 * AssociatedProgram comes back. LookupFileManager takes the same route, starting from the folder
 * type.
 */
#include "panel/associated_program.h"

#include <cstdlib>

#include "panel/item_editor.h"
#include "panel/item_text.h"
#include "panel/program_entry.h"
#include "platform/ascii_text.h"
#include "platform/program_search.h"

namespace panel {

namespace {

constexpr char kFolderType[] = "inode/directory";

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           platform::equalsIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string_view fileNameOfPath(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool IsExecutableName(std::string_view text) {
    // The size check turns away a bare suffix such as ".exe" (4 bytes), so "a.exe" (5 bytes) is
    // the shortest name that counts.
    if (text.size() < 5)
        return false;
    for (std::string_view suffix : {".exe", ".bat", ".com", ".dll"}) {
        if (endsWithIgnoringCase(text, suffix))
            return true;
    }
    return false;
}

AssociatedProgram ProgramOfCommand(std::string_view command, std::string_view searchPath) {
    std::string_view kept;
    // A quoted command keeps everything up to the closing quote, spaces included: "\"/opt/my
    // app/run\" %f" keeps "/opt/my app/run". Without a closing quote, find gives npos and the rest
    // is kept. An unquoted "run %f" keeps "run".
    if (!command.empty() && command.front() == '"') {
        command.remove_prefix(1);
        kept = command.substr(0, command.find('"'));
    } else {
        kept = command.substr(0, command.find(' '));
    }
    if (kept.empty())
        return {};
    std::string path(kept);
    // Only a bare word is searched along searchPath; when nothing is found, the word itself stays
    // as the path.
    if (kept.find('/') == std::string_view::npos) {
        if (auto found = platform::findProgramFile(kept, "", searchPath))
            path = *found;
    }
    const size_t slash = path.rfind('/');
    std::string_view name =
        std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    // A name with ':' would be read back as other programs.
    if (name.empty() || !IsPermittableProgram(name, path))
        return {};
    // No slash means the search found no file: the bare name serves as both path and entry.
    if (path.find('/') == std::string::npos)
        return AssociatedProgram{true, std::string(name), path, path};
    std::string resolved = ProgramEntryOfPath(path);
    // The resolved path is a new string, so it is checked again on its own.
    if (!IsPermittableProgram(fileNameOfPath(resolved), resolved))
        return {};
    return AssociatedProgram{true, std::string(name), resolved, resolved};
}

AssociatedProgram LookupAssociatedProgram(std::string_view itemName, const platform::XdgDirs& dirs,
                                          std::string_view searchPath) {
    const size_t dot = itemName.rfind('.');
    // dot == 0 turns away names like ".profile", which have no base before the dot; the extension
    // passed on keeps its dot.
    if (dot == std::string_view::npos || dot == 0)
        return {};
    const std::string type = platform::fileTypeOfExtension(itemName.substr(dot), dirs);
    if (type.empty())
        return {};
    const std::string command = platform::openCommandOfFileType(type, dirs);
    if (command.empty())
        return {};
    return ProgramOfCommand(command, searchPath);
}

AssociatedProgram LookupFileManager(const platform::XdgDirs& dirs, std::string_view searchPath) {
    const std::string command = platform::openCommandOfFileType(kFolderType, dirs);
    if (command.empty())
        return {};
    return ProgramOfCommand(command, searchPath);
}

std::string ProgramSearchPath() {
    const char* path = std::getenv("PATH");
    // The fallback is used only when PATH is unset.
    return path ? path : "/usr/local/bin:/usr/bin:/bin";
}

}  // namespace panel

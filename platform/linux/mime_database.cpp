/*
 * Answers questions from the shared MIME database under the XDG data folders, which dataFolders
 * lists with the user's data home first. parentTypes gathers a type's parents from each folder's
 * subclasses file. fileTypeOfExtension reads each folder's globs2 lines through parseGlob, tests
 * them with matchExtension and keeps the heaviest exact and case-folded matches, while __NOGLOBS__
 * lines hide a type's globs from the folders after theirs.
 */
#include "mime_database.h"

#include <fstream>
#include <set>
#include <sstream>

#include "platform/ascii_text.h"

namespace platform {

namespace detail {

std::vector<std::string> dataFolders(const XdgDirs& dirs) {
    std::vector<std::string> folders;
    // An empty data home adds no folder, so the system folders are searched alone.
    if (!dirs.dataHome.empty())
        folders.push_back(dirs.dataHome);
    folders.insert(folders.end(), dirs.dataDirs.begin(), dirs.dataDirs.end());
    return folders;
}

std::vector<std::string> parentTypes(std::string_view type, const XdgDirs& dirs) {
    std::vector<std::string> parents;
    for (const std::string& folder : dataFolders(dirs)) {
        std::ifstream in(folder + "/mime/subclasses");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string child, parent;
            // Lines with fewer than two words, or of another child type, are skipped; words after
            // the parent are ignored.
            if (!(fields >> child >> parent) || child != type)
                continue;
            bool known = false;
            for (const std::string& p : parents)
                known = known || p == parent;
            if (!known)
                parents.push_back(parent);
        }
    }
    return parents;
}

}  // namespace detail

namespace {

// One line of globs2: "weight:type:pattern[:flags]".
struct Glob {
    int weight = 50;
    std::string type;
    std::string pattern;
    bool caseSensitive = false;
};

bool parseGlob(std::string_view line, Glob& glob) {
    if (line.empty() || line.front() == '#')
        return false;
    size_t first = line.find(':');
    if (first == std::string_view::npos)
        return false;
    size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos)
        return false;
    std::string_view weight = line.substr(0, first);
    // At most three digits, so std::stoi cannot overflow or throw: "50:text/plain:*.txt" gives
    // weight 50, type text/plain and pattern *.txt.
    if (weight.empty() || weight.size() > 3 ||
        weight.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    glob.weight = std::stoi(std::string(weight));
    glob.type = std::string(line.substr(first + 1, second - first - 1));
    std::string_view rest = line.substr(second + 1);
    size_t third = rest.find(':');
    glob.pattern = std::string(rest.substr(0, third));
    glob.caseSensitive = false;
    if (third != std::string_view::npos) {
        std::string_view flags = rest.substr(third + 1);
        size_t end = flags.find(':');  // later fields are reserved
        flags = flags.substr(0, end);
        // Flags are comma-separated and only "cs" is known; "cs,x" and "x,cs" both make the glob
        // case-sensitive.
        while (!flags.empty()) {
            size_t comma = flags.find(',');
            if (flags.substr(0, comma) == "cs")
                glob.caseSensitive = true;
            flags.remove_prefix(comma == std::string_view::npos ? flags.size() : comma + 1);
        }
    }
    // A line such as "50::*.x", with an empty type, is refused.
    return !glob.type.empty() && !glob.pattern.empty();
}

// How `glob` matches `extension`: only a pattern of "*" and the extension with no further
// wildcard matches; exactly, or else without regard to case when the pattern allows it.
enum class Match { None, Folded, Exact };

Match matchExtension(const Glob& glob, std::string_view extension) {
    std::string_view pattern = glob.pattern;
    if (pattern.size() < 2 || pattern.front() != '*')
        return Match::None;
    // The pattern less its '*' is compared with the whole extension, so the extension carries its
    // dot: "*.txt" becomes ".txt" and matches ".txt" exactly, or ".TXT" as Folded unless the glob
    // is case-sensitive.
    pattern.remove_prefix(1);
    // A pattern such as "*.[ch]", with a further wildcard, never matches.
    if (pattern.find_first_of("*?[") != std::string_view::npos)
        return Match::None;
    if (pattern == extension)
        return Match::Exact;
    if (!glob.caseSensitive && platform::equalsIgnoringCase(pattern, extension))
        return Match::Folded;
    return Match::None;
}

}  // namespace

std::string fileTypeOfExtension(std::string_view extension, const XdgDirs& dirs) {
    if (extension.empty())
        return "";
    // The heaviest exact match wins; only without one the heaviest match without regard to case.
    struct Best {
        int weight = -1;
        std::string type;
    } exact, folded;
    // Types whose globs a more important folder has cleared (__NOGLOBS__).
    std::set<std::string, std::less<>> cleared;
    for (const std::string& folder : detail::dataFolders(dirs)) {
        std::ifstream in(folder + "/mime/globs2");
        std::string line;
        std::set<std::string, std::less<>> clearedHere;
        while (std::getline(in, line)) {
            // A trailing carriage return from CRLF line endings would otherwise stay in the
            // pattern or flags.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            Glob glob;
            if (!parseGlob(line, glob))
                continue;
            // A clearing is kept apart until the folder is read, so it hides the type only in
            // later, less important folders, not among its own folder's globs.
            if (glob.pattern == "__NOGLOBS__") {
                clearedHere.insert(glob.type);
                continue;
            }
            if (cleared.count(glob.type) != 0)
                continue;
            const Match match = matchExtension(glob, extension);
            // Match::None picks folded here, but the check below leaves it untouched.
            Best& best = match == Match::Exact ? exact : folded;
            // A more important folder, or an earlier line, wins a tie of weights.
            if (match != Match::None && glob.weight > best.weight)
                best = Best{glob.weight, glob.type};
        }
        cleared.insert(clearedHere.begin(), clearedHere.end());
    }
    // With no match at all, folded.type is still empty and the empty string is returned.
    return exact.weight >= 0 ? exact.type : folded.type;
}

}  // namespace platform

/*
 * Rebuilds a permitted-program string from three versions: the file's programs in file order, then
 * the driver's additions, each written once with a ':' after it.
 */
#include "config/item_merge.h"

#include <algorithm>
#include <vector>

#include "platform/ascii_text.h"

namespace config {

namespace {

// Empty pieces from '::' are dropped; a last piece without ':' still counts as a program.
std::vector<std::string_view> programsOf(std::string_view value) {
    std::vector<std::string_view> programs;
    while (!value.empty()) {
        const size_t end = value.find(':');
        const std::string_view program = value.substr(0, end);
        if (!program.empty())
            programs.push_back(program);
        if (end == std::string_view::npos)
            break;
        value.remove_prefix(end + 1);
    }
    return programs;
}

bool contains(const std::vector<std::string_view>& programs, std::string_view program) {
    return std::any_of(programs.begin(), programs.end(), [&](std::string_view p) {
        return platform::equalsIgnoringCase(p, program);
    });
}

}  // namespace

std::string mergePrograms(std::string_view base, std::string_view file, std::string_view driver) {
    const std::vector<std::string_view> before = programsOf(base);
    const std::vector<std::string_view> now = programsOf(driver);
    std::vector<std::string_view> merged;
    // A file program is kept unless base had it and the driver has since dropped it; a repeat
    // keeps only its first spelling.
    for (std::string_view program : programsOf(file))
        if ((contains(now, program) || !contains(before, program)) && !contains(merged, program))
            merged.push_back(program);
    // Example: base "A:B:", file "B:C:", driver "A:D:" gives "C:D:". B was dropped by the driver,
    // A stays removed from the file, and D is appended.
    for (std::string_view program : now)
        if (!contains(before, program) && !contains(merged, program))
            merged.push_back(program);
    std::string result;
    for (std::string_view program : merged) {
        result += program;
        result += ':';
    }
    return result;
}

}  // namespace config

/*
 * Picks the mount points a drive mask selects from a parsed mount table, dropping pseudo file
 * systems and, when a list is given, any mount point not in it.
 */
#include "mount_table.h"

#include <algorithm>
#include <array>

namespace vestrald {

bool isPseudoFileSystem(std::string_view fsType) {
    static constexpr std::array<std::string_view, 19> kPseudo = {
        "proc",    "sysfs",       "cgroup", "cgroup2",  "devpts",   "devtmpfs", "securityfs",
        "debugfs", "tracefs",     "bpf",    "fusectl",  "configfs", "pstore",   "mqueue",
        "autofs",  "binfmt_misc", "nsfs",   "efivarfs", "hugetlbfs"};
    return std::find(kPseudo.begin(), kPseudo.end(), fsType) != kPseudo.end();
}

std::vector<std::string> selectMounts(const std::vector<MountEntry>& table, uint32_t mask,
                                      const std::vector<std::string>& allowed) {
    std::vector<std::string> selected;
    // Bit i of the mask selects entry i, so only the first 32 entries can be chosen. For example,
    // a mask of 0b101 selects entries 0 and 2.
    for (size_t i = 0; i < table.size() && i < 32; ++i) {
        if (!(mask & (1u << i)) || isPseudoFileSystem(table[i].fsType))
            continue;
        // An empty allowed list puts no limit on the selection.
        if (!allowed.empty() &&
            std::find(allowed.begin(), allowed.end(), table[i].mountPoint) == allowed.end())
            continue;
        selected.push_back(table[i].mountPoint);
    }
    return selected;
}

}  // namespace vestrald

/*
 * Answers questions about the process's identity: whether its effective user is root, the account
 * name of a user ID, and whether it belongs to a named group. Both lookups use the reentrant calls
 * with a buffer that grows as needed. Group membership counts the effective group and the
 * supplementary groups.
 */
#include "platform/user_groups.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform {

bool runsAsRoot() {
    return ::geteuid() == 0;
}

std::string userNameOf(uint32_t uid) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // The buffer doubles on ERANGE, from 16 KiB up to 4 MiB (1 << 22). When that is still too
    // small, or on any other error or an unknown ID, found stays null and the name comes back
    // empty.
    while (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) ==
               ERANGE &&
           buffer.size() < (1u << 22))
        buffer.resize(buffer.size() * 2);
    return found && found->pw_name ? std::string(found->pw_name) : std::string();
}

bool userInGroup(const std::string& name) {
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    while (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 22))
        buffer.resize(buffer.size() * 2);
    if (found == nullptr)
        return false;
    const gid_t gid = found->gr_gid;
    if (::getegid() == gid)
        return true;
    // The first call only counts the groups. The second call may return fewer, so the vector is
    // trimmed to what it reports.
    int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    count = ::getgroups(count, groups.data());
    if (count <= 0)
        return false;
    groups.resize(static_cast<size_t>(count));
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

}  // namespace platform

// Who the running user is, as far as the system's permissions go: root, or a member of a group
// (the group "corvantis" may change the settings and switch executable protection).
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Whether the process runs with the effective user root.
bool runsAsRoot();

// The login name of user `uid`; empty when the system knows no such user.
std::string userNameOf(uint32_t uid);

// Whether the process's user belongs to the group `name`, as its effective group or as one of
// its supplementary groups. False when no such group exists.
bool userInGroup(const std::string& name);

}  // namespace platform

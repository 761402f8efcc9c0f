#include "file_identity.h"

#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::detail {
namespace {

// setfsuid and setfsgid return the previous value and report no error; asking with an invalid
// id (-1) returns the current one without changing it.
uid_t currentFsUid() {
    return static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
}

gid_t currentFsGid() {
    return static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1)));
}

// The raw calls: this thread only.
bool setThreadGroups(const std::vector<gid_t>& groups) {
    return ::syscall(SYS_setgroups, groups.size(), groups.empty() ? nullptr : groups.data()) == 0;
}

bool readThreadGroups(std::vector<gid_t>& groups) {
    const long count = ::syscall(SYS_getgroups, 0, nullptr);
    if (count < 0)
        return false;
    groups.resize(static_cast<size_t>(count));
    const long read = ::syscall(SYS_getgroups, count, groups.data());
    if (read < 0)
        return false;
    groups.resize(static_cast<size_t>(read));
    return true;
}

}  // namespace

ScopedFileIdentity::ScopedFileIdentity(uid_t uid, gid_t gid) {
    // A service usually has no supplementary groups: nothing to drop then.
    if (!readThreadGroups(savedGroups_) || (!savedGroups_.empty() && !setThreadGroups({})))
        return;
    savedGid_ = static_cast<gid_t>(::setfsgid(gid));
    savedUid_ = static_cast<uid_t>(::setfsuid(uid));
    active_ = true;
    if (currentFsGid() != gid || currentFsUid() != uid) {
        restore();
        active_ = false;
    }
}

ScopedFileIdentity::~ScopedFileIdentity() {
    if (active_)
        restore();
}

void ScopedFileIdentity::restore() {
    // The user first: going back to root's file-system user gives back the capabilities over
    // files that the switch took away.
    ::setfsuid(savedUid_);
    ::setfsgid(savedGid_);
    if (!savedGroups_.empty())
        setThreadGroups(savedGroups_);
}

}  // namespace platform::detail

// The calling thread's file-system identity, switched for the life of an object. Internal to
// platform.
//
// On Linux each thread holds its own credentials at the system-call level: setfsuid, setfsgid
// and the raw setgroups call change the calling thread only (the C library's setgroups would
// change every thread of the process). While the switch holds, the kernel checks the thread's
// file accesses against that user and group alone, without root's capabilities over files; other
// threads keep the process's identity throughout.
#pragma once

#include <sys/types.h>

#include <vector>

namespace platform::detail {

class ScopedFileIdentity {
  public:
    // Takes the user and group and drops the supplementary groups. active() tells whether it
    // took; when not, the thread's identity is left as it was.
    ScopedFileIdentity(uid_t uid, gid_t gid);
    // Restores the thread's own user, group and supplementary groups.
    ~ScopedFileIdentity();
    ScopedFileIdentity(const ScopedFileIdentity&) = delete;
    ScopedFileIdentity& operator=(const ScopedFileIdentity&) = delete;

    bool active() const { return active_; }

  private:
    void restore();

    bool active_ = false;
    uid_t savedUid_ = 0;
    gid_t savedGid_ = 0;
    std::vector<gid_t> savedGroups_;
};

}  // namespace platform::detail

// Runs a piece of a test as another account: a forked child takes the account's user, group and
// supplementary groups, runs the piece and exits with what it returns. Needs root; tests that
// cannot switch accounts skip with a message.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

struct TestAccount {
    uid_t user;
    gid_t group;
    std::vector<gid_t> groups;  // supplementary groups
};

// The unprivileged account of the machine, and a group id that stands for the group of the
// panel's users (a supplementary group needs no entry in the group database).
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;
inline constexpr gid_t kSharedGroup = 24681;

inline const TestAccount kRootAccount{0, 0, {}};
inline const TestAccount kStranger{kNobody, kNoGroup, {}};
inline const TestAccount kGroupMember{kNobody, kNoGroup, {kSharedGroup}};

// Exit code of a child that could not become the account.
inline constexpr int kCannotSwitchAccount = 125;

// Starts `body` in a child acting as `account` (as this process's own account when null); its
// process id, or -1.
inline pid_t startAs(const TestAccount* account, const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    if (account && (::setgroups(account->groups.size(), account->groups.data()) != 0 ||
                    ::setresgid(account->group, account->group, account->group) != 0 ||
                    ::setresuid(account->user, account->user, account->user) != 0))
        ::_exit(kCannotSwitchAccount);
    ::_exit(body());
}

// The exit code of a child started by startAs; -1 when it did not exit normally.
inline int exitCodeOf(pid_t pid) {
    if (pid < 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What `body` returns when run as `account`.
inline int runAs(const TestAccount& account, const std::function<int()>& body) {
    return exitCodeOf(startAs(&account, body));
}

// True when this process may act as other accounts (it runs as root).
inline bool canSwitchAccounts() {
    return ::geteuid() == 0 && runAs(kStranger, [] { return 0; }) == 0;
}

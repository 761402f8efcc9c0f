#include "process_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/unique_fd.h"

namespace vestrald {

namespace {

std::string readLink(const char* path, int folderFd = AT_FDCWD) {
    char buffer[4096];
    ssize_t n = ::readlinkat(folderFd, path, buffer, sizeof(buffer));
    if (n <= 0 || n == static_cast<ssize_t>(sizeof(buffer)))
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

// Reads a small /proc file whole; empty on failure.
std::string readSmallFile(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[2048];
    ssize_t n = ::read(fd, buffer, sizeof(buffer) - 1);
    ::close(fd);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

pid_t statusField(pid_t pid, std::string_view key) {
    char path[48];
    std::snprintf(path, sizeof(path), "/proc/%d/status", static_cast<int>(pid));
    std::string status = readSmallFile(path);
    size_t at = status.find(key);
    if (at == std::string::npos)
        return 0;
    return static_cast<pid_t>(std::strtol(status.c_str() + at + key.size(), nullptr, 10));
}

}  // namespace

std::string programPathOf(pid_t pid) {
    char path[48];
    std::snprintf(path, sizeof(path), "/proc/%d/exe", static_cast<int>(pid));
    std::string program = readLink(path);
    constexpr std::string_view kDeleted = " (deleted)";
    if (program.size() > kDeleted.size() && program.ends_with(kDeleted))
        program.resize(program.size() - kDeleted.size());
    return program;
}

bool runsExecutable(pid_t pid, const std::string& path) {
    char exe[48];
    std::snprintf(exe, sizeof(exe), "/proc/%d/exe", static_cast<int>(pid));
    struct stat running {};
    struct stat named {};
    if (::stat(exe, &running) != 0 ||
        ::fstatat(AT_FDCWD, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return S_ISREG(named.st_mode) && running.st_dev == named.st_dev &&
           running.st_ino == named.st_ino;
}

pid_t threadGroupOf(pid_t tid) {
    return statusField(tid, "\nTgid:");
}

pid_t parentOf(pid_t pid) {
    return statusField(pid, "\nPPid:");
}

bool isThreadOf(pid_t pid, pid_t tid) {
    if (pid <= 0 || tid <= 0)
        return false;
    // No signal is sent: the kernel only finds thread `tid` and checks that its thread group is
    // `pid` (ESRCH otherwise). One system call, where a look at /proc/PID/task/TID walks a path.
    if (::syscall(SYS_tgkill, pid, tid, 0) == 0)
        return true;
    return errno == EPERM;  // found, but not ours to signal
}

Opener openerOf(pid_t tid) {
    char path[48];
    std::snprintf(path, sizeof(path), "/proc/%d/status", static_cast<int>(tid));
    std::string status = readSmallFile(path);
    Opener opener;
    size_t tgid = status.find("\nTgid:");
    size_t uid = status.find("\nUid:");
    if (tgid == std::string::npos || uid == std::string::npos)
        return opener;
    opener.pid = static_cast<pid_t>(std::strtol(status.c_str() + tgid + 6, nullptr, 10));
    // "Uid: real effective saved filesystem"
    char* at = status.data() + uid + 5;
    unsigned long ids[4] = {};
    for (unsigned long& id : ids)
        id = std::strtoul(at, &at, 10);
    opener.uid = static_cast<uint32_t>(ids[0]);
    opener.fsUid = static_cast<uint32_t>(ids[3]);
    return opener;
}

std::string pathOfDescriptor(int fd) {
    // The folder of our descriptors, opened once: a name in it resolves in one step, where
    // "/proc/self/fd/N" costs a link ("self") and two folders more on every event. The
    // descriptor table is the process's, shared by every thread.
    static const platform::UniqueFd descriptors(
        ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC));
    char name[16];
    std::snprintf(name, sizeof(name), "%d", fd);
    if (descriptors)
        return readLink(name, descriptors.get());
    char path[48];
    std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
    return readLink(path);
}

}  // namespace vestrald

// What the filter reads about other processes from /proc. Every function works on thread ids
// as well as process ids and returns an empty value when the process is gone.
#pragma once

#include <sys/types.h>
#include <string>

#include "held_operation.h"

namespace vestrald {

// Full path of the program a process runs (/proc/PID/exe), without a " (deleted)" suffix.
std::string programPathOf(pid_t pid);
// True when `path` (absolute, a symbolic link at its end not followed) is the very file that
// process `pid` runs (/proc/PID/exe): same device and inode.
bool runsExecutable(pid_t pid, const std::string& path);
// The process (thread group) a thread belongs to; 0 when unknown.
pid_t threadGroupOf(pid_t tid);
// True when `tid` is a thread of process `pid`.
bool isThreadOf(pid_t pid, pid_t tid);
// The parent process; 0 when unknown.
pid_t parentOf(pid_t pid);
// The process and users behind a thread (/proc/TID/status); zeros when unknown.
Opener openerOf(pid_t tid);
// The path a descriptor refers to (/proc/self/fd/N).
std::string pathOfDescriptor(int fd);

}  // namespace vestrald

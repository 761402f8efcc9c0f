/*
 * Runs a program to completion and collects what it prints. Its input comes from /dev/null, its
 * output and error streams share one pipe, and it gets the caller's environment. The result keeps
 * at most kOutputLimit bytes of output, and an exit code only when the program exited normally. A
 * failed pipe or spawn returns the default result.
 */
#include "platform/program_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

extern char** environ;

namespace platform {

namespace {
constexpr size_t kOutputLimit = 64 * 1024;
}

ProgramResult runProgram(const std::vector<std::string>& argv) {
    ProgramResult result;
    if (argv.empty())
        return result;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return result;
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Both streams go to the pipe's write end; O_CLOEXEC keeps the pipe's own descriptors out of
    // the child, so only 1 and 2 stay open there.
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 2);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must close before reading, or read never sees end of
    // stream after the child exits.
    writeEnd.reset();
    if (spawned != 0)
        return result;

    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(readEnd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Once 64 KiB are kept, room is 0 and nothing more is appended, but reading goes on so the
        // child never blocks on a full pipe.
        size_t room = kOutputLimit - result.output.size();
        result.output.append(buffer, std::min(room, static_cast<size_t>(got)));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program killed by a signal leaves exitCode at its default.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace platform

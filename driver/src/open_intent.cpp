// The opener's flags come from the opener: with FAN_REPORT_TID the event names the thread that
// opens, and /proc/TID/syscall shows the system call that thread is blocked in with its
// arguments (open: path, flags; openat: dirfd, path, flags; creat; open_by_handle_at: flags
// third). The thread stays in that call until the filter answers, so the line is valid while
// we decide.
#include "open_intent.h"

#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

namespace vestrald {

namespace {

struct SyscallNumbers {
    long open, creat, openat, openByHandleAt, execve, execveat, uselib;
    // truncate, and truncate and truncate64 of 32-bit programs (the line shows their own
    // numbers): none of the native calls with those numbers raises a pre-access event.
    long truncate, compatTruncate, compatTruncate64;
};

#if defined(__x86_64__)
constexpr SyscallNumbers kCalls{2, 85, 257, 304, 59, 322, 134, 76, 92, 193};
constexpr long kX32Bit = 0x40000000;  // set in the numbers of x32 programs
#elif defined(__aarch64__)
constexpr SyscallNumbers kCalls{-1, -1, 56, 265, 221, 281, -1, 45, 92, 193};
constexpr long kX32Bit = 0;
#else
constexpr SyscallNumbers kCalls{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
constexpr long kX32Bit = 0;
#endif

bool parseNumber(std::string_view text, int base, uint64_t& value) {
    if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    if (text.empty())
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

std::string readSyscallLine(pid_t tid) {
    char path[48];
    std::snprintf(path, sizeof(path), "/proc/%d/syscall", static_cast<int>(tid));
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[256];
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    ::close(fd);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

void pauseFor(std::chrono::microseconds span) {
    if (span.count() <= 0) {
        ::sched_yield();
        return;
    }
    timespec wait{0, static_cast<long>(span.count()) * 1000};
    ::nanosleep(&wait, nullptr);
}

}  // namespace

const char* operationWord(OpenIntent intent) {
    switch (intent) {
        case OpenIntent::Read:
            return "READ";
        case OpenIntent::Write:
            return "WRITE";
        case OpenIntent::Create:
            return "CREATE";
        case OpenIntent::Unknown:
            break;
    }
    return "OPEN";
}

OpenIntent intentFromFlags(uint64_t flags) {
    if (flags & O_CREAT)
        return OpenIntent::Create;
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC))
        return OpenIntent::Write;
    return OpenIntent::Read;
}

bool isRunningLine(std::string_view line) {
    return line.starts_with("running");
}

namespace {

// The call's flags and, for a creation, its mode argument.
OpenCall callFromFlags(uint64_t flags, uint64_t mode) {
    OpenCall call(intentFromFlags(flags));
    call.exclusive = (flags & O_CREAT) && (flags & O_EXCL);
    call.executableMode = (flags & O_CREAT) && (mode & 0111);
    return call;
}

}  // namespace

OpenCall callFromSyscallLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.remove_suffix(1);
    uint64_t fields[7] = {};
    size_t count = 0;
    bool negative = !line.empty() && line.front() == '-';
    if (negative)
        return OpenIntent::Unknown;  // "-1 SP PC": blocked outside a system call
    while (!line.empty() && count < 7) {
        size_t space = line.find(' ');
        std::string_view word = line.substr(0, space);
        if (!parseNumber(word, count == 0 ? 10 : 16, fields[count]))
            return OpenIntent::Unknown;
        ++count;
        if (space == std::string_view::npos)
            break;
        line.remove_prefix(space + 1);
    }
    if (count < 7)
        return OpenIntent::Unknown;
    long nr = static_cast<long>(fields[0]);
    const uint64_t* arg = fields + 1;
    if (nr < 0)
        return OpenIntent::Unknown;
    // open(path, flags, mode), openat(dirfd, path, flags, mode), creat(path, mode);
    // open_by_handle_at(mountfd, handle, flags) has no mode (and never creates).
    if (nr == kCalls.open)
        return callFromFlags(arg[1], arg[2]);
    if (nr == kCalls.openat)
        return callFromFlags(arg[2], arg[3]);
    if (nr == kCalls.openByHandleAt)
        return callFromFlags(arg[2], 0);
    if (nr == kCalls.creat)
        return callFromFlags(O_CREAT | O_WRONLY | O_TRUNC, arg[1]);
    if (nr == kCalls.execve || nr == kCalls.execveat || nr == kCalls.uselib)
        return OpenIntent::Read;
    // openat2 and everything else: flags the opener could still change, or none at all.
    return OpenIntent::Unknown;
}

std::string waitForBlockedCall(const std::function<std::string()>& readLine,
                               const std::function<void(std::chrono::microseconds)>& pause,
                               std::chrono::microseconds budget) {
    using std::chrono::microseconds;
    // Yield first (the opener usually sleeps within microseconds), then back off up to 1 ms.
    microseconds waited{0}, step{0};
    for (int attempt = 0;; ++attempt) {
        std::string line = readLine();
        if (line.empty() || !isRunningLine(line) || waited >= budget)
            return line;
        if (attempt >= 16)
            step = std::min(std::max(step * 2, microseconds(20)), microseconds(1000));
        pause(step);
        waited += std::max(step, microseconds(1));
    }
}

OpenCall readOpenerCall(pid_t tid) {
    // A read must never be refused or asked about because the opener was caught before it fell
    // asleep: wait for the blocked call, up to a quarter of a second.
    std::string line = waitForBlockedCall([tid] { return readSyscallLine(tid); }, pauseFor,
                                          std::chrono::milliseconds(250));
    return callFromSyscallLine(line);
}

bool isTruncateLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.remove_suffix(1);
    if (line.starts_with("-1 ") || line == "-1")
        return false;  // blocked outside a system call: a fault on a mapped file
    uint64_t number = 0;
    if (!parseNumber(line.substr(0, line.find(' ')), 10, number))
        return true;  // no call to be seen
    if (kCalls.truncate < 0)
        return true;  // no numbers known here: every call could be one
    long nr = static_cast<long>(number) & ~kX32Bit;
    return nr == kCalls.truncate || nr == kCalls.compatTruncate || nr == kCalls.compatTruncate64;
}

bool readIsTruncate(pid_t tid) {
    std::string line = waitForBlockedCall([tid] { return readSyscallLine(tid); }, pauseFor,
                                          std::chrono::milliseconds(250));
    return isTruncateLine(line);
}

}  // namespace vestrald

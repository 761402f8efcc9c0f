// What an opener asked for, read from the opener itself while the kernel holds it: fanotify
// reports an open but not its flags, so the flags are taken from the blocked system call
// (/proc/TID/syscall, valid while the thread waits for the filter's answer).
//
// Only flags that the call carries in a register are believed (open, openat, creat,
// open_by_handle_at): the kernel has copied them before it asked us and the opener cannot change
// them any more. openat2 keeps its flags in the opener's memory, which a sibling thread can
// rewrite after the kernel read them; such flags, and calls whose flags cannot be read at all
// (io_uring, unknown calls), give Unknown, which executable protection treats as a write.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vestrald {

enum class OpenIntent {
    Read,     // read-only open, or the open of a program being started
    Write,    // open for writing or truncation of an existing file
    Create,   // open with O_CREAT: the file may be new
    Unknown,  // the flags could not be read or cannot be trusted
};

// What the blocked call asked for, as far as the opener's registers tell it.
struct OpenCall {
    OpenCall() = default;
    OpenCall(OpenIntent known) : intent(known) {}  // a call known by its intent alone

    OpenIntent intent = OpenIntent::Unknown;
    // O_CREAT with O_EXCL: a file the filter is asked about was made by this very open.
    bool exclusive = false;
    // The creation mode asks for an execute bit. True wherever the mode cannot be read or
    // trusted (openat2, io_uring, unknown calls): such a creation may make a program.
    bool executableMode = true;
};

// The operation word of an event entry: CREATE, WRITE, READ or OPEN.
const char* operationWord(OpenIntent intent);

// Interprets the open flags of an open call.
OpenIntent intentFromFlags(uint64_t flags);

// Interprets one line of /proc/TID/syscall ("NR ARG1 ... ARG6 SP PC", hexadecimal arguments).
// Any other content ("running", "-1 ...", an unknown call, openat2) gives Unknown.
OpenCall callFromSyscallLine(std::string_view line);
inline OpenIntent intentFromSyscallLine(std::string_view line) {
    return callFromSyscallLine(line).intent;
}

// True for the line of a thread that is not yet asleep in its call ("running"): its registers
// cannot be read yet. The opener falls asleep a moment after the kernel queued its event.
bool isRunningLine(std::string_view line);

// Reads the line of a thread until it shows the blocked call, pausing between tries, for at
// most `budget` in all; the last line read when the budget runs out (or the read fails: "").
std::string waitForBlockedCall(const std::function<std::string()>& readLine,
                               const std::function<void(std::chrono::microseconds)>& pause,
                               std::chrono::microseconds budget);

// Reads /proc/TID/syscall of a blocked opener (waiting for it to block) and interprets it.
OpenCall readOpenerCall(pid_t tid);

// Whether a thread held by a pre-access event is in truncate(2), which changes a file by its
// path without opening it. The other calls behind such events (reads and writes through a
// descriptor, ftruncate, a fault on a mapping: "-1 SP PC") act on a file whose open was judged
// already. A line that shows no call ("running", "") counts as a truncate.
bool isTruncateLine(std::string_view line);
// Reads /proc/TID/syscall of a held thread (waiting for it to block) and interprets it.
bool readIsTruncate(pid_t tid);

}  // namespace vestrald

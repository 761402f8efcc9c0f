// Advisory locks between processes on an open file (open-file-description locks). A lock belongs
// to the descriptor it was taken on and ends when that descriptor is closed, so a crash never
// leaves one held. Readers share the lock; a writer holds it alone.
#pragma once

#include <chrono>

namespace platform {

enum class LockMode {
    Shared,     // the descriptor must be open for reading
    Exclusive,  // the descriptor must be open for writing
};

// Locks the whole file open on `fd`, waiting at most `wait` for holders of a conflicting lock.
// True when the lock is held; false when the wait ran out or the file cannot be locked. Only an
// account that may write the file can take the exclusive lock, so one that may only read it can
// delay writers (never other readers) and no longer than their `wait`.
bool lockOpenFile(int fd, LockMode mode, std::chrono::milliseconds wait);

}  // namespace platform

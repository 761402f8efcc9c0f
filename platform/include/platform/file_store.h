// Whole-file reads of small files that several processes share (the configuration file), and
// what tells one state of such a file from another. Writes go through FileUpdate
// (platform/file_update.h); a reader takes the shared lock that writers exclude, so it sees the
// contents before a write or after it, never a mix.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// How long a reader or a writer waits for the lock before it gives up waiting.
inline constexpr std::chrono::milliseconds kFileLockWait = std::chrono::seconds(5);

// What identifies one state of a file: a replacement gives a new inode, an edit in place a new
// size, modification time or change time. The change time is set by the system on every change
// and cannot be put back by programs (as `cp -p`, `touch -r` or `rsync -t` put back the
// modification time).
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;  // modification time, nanoseconds since 1970
    int64_t changedNs = 0;   // change time, nanoseconds since 1970
    bool operator==(const FileIdentity&) const = default;
};

enum class FileReadStatus { Ok, Missing, Failed };

struct FileSnapshot {
    FileReadStatus status = FileReadStatus::Missing;
    std::string content;    // Ok only
    FileIdentity identity;  // Ok only: of the very file the content was read from
};

// The identity of the file at `path` now (through a symbolic link); nothing when it is missing or
// cannot be examined.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// Reads the whole file (through a symbolic link) under the shared lock. When a writer holds the
// lock longer than `lockWait`, the file is read without it. Missing: the file or a folder on its
// path does not exist. Failed: it exists but could not be read (permissions, an I/O error, not a
// regular file).
FileSnapshot readFileSnapshot(const std::string& path,
                              std::chrono::milliseconds lockWait = kFileLockWait);

}  // namespace platform

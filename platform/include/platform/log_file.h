// Appending lines to a text log that other programs may read between lines: the file is opened,
// written and closed for every append, and no handle stays open.
//
// The warning logs are written with the file-system identity of the system's own unprivileged
// account (LogWriter), not as root: a folder that a setting names only receives a log where that
// account may create files, and the day's file is only written when it is a regular file of the
// account's with one name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace platform {

// Appends `bytes` to the file at `path` in one write, creating it (mode 0640) when missing, and
// closes it. Only a regular file reached without a symbolic link as its last component is
// written; a FIFO or device never blocks the caller. True when the file was opened (a write that
// fails after that is not reported); false when it could not be opened.
bool appendToLogFile(const std::string& path, std::string_view bytes);

// Who the logs are written as.
struct LogWriter {
    enum class Kind {
        Process,         // the process's own identity (it does not run as root)
        Account,         // root, writing as the account `uid`/`gid`
        MissingAccount,  // root, and the account does not exist
    };
    Kind kind = Kind::Process;
    uint32_t uid = 0;
    uint32_t gid = 0;     // the account's primary group
    std::string account;  // its name, for messages
};

// The account that writes the logs: $CORVANTIS_LOG_ACCOUNT, else "corvantis-log".
std::string logAccountName();

// Process when the process does not run as root; else Account with the account's user and
// primary group, or MissingAccount when no such account exists.
LogWriter lookupLogWriter(const std::string& accountName);

// An open log file, appended to by its one writer; closed with the object.
class LogFile {
  public:
    LogFile(UniqueFd fd, uint64_t size) : fd_(std::move(fd)), size_(size) {}
    // The file's size in bytes: as opened, and what this object appended since.
    uint64_t size() const { return size_; }
    // Whether the file's last bytes are `tail`.
    bool endsWith(std::string_view tail) const;
    // Appends `bytes` in one write; a failure is not reported (a log never stops its writer).
    void append(std::string_view bytes);

  private:
    UniqueFd fd_;
    uint64_t size_;
};

// What came of opening the day's file.
struct LogOpening {
    enum class Failure {
        None,
        Folder,  // the folder cannot be used: missing, or the writer may not create files there
        File,    // the folder is fine, but the name holds something that is not the writer's file
    };
    std::unique_ptr<LogFile> file;  // set when Failure::None
    Failure failure = Failure::None;
    std::string cause;  // why, in words, when it failed
};

enum class LogFolderKind {
    // A folder a setting names: opened and written entirely as the writer; never created.
    Chosen,
    // The system's own log folder (WarnLog in the program directory): made when missing (0750)
    // and given to the writer's account, so that it alone may add, remove or replace files in it
    // while the account's group reads them. Opened by the process itself.
    Own,
};

// Opens `name` in `folder` for appending, creating it (0640) when missing, with the writer's
// file-system identity (on the calling thread only, for the open). Symbolic links, folders,
// FIFOs and devices at the name are refused, as are files of another owner and files with more
// than one name. Never blocks on a FIFO.
LogOpening openLogFile(const std::string& folder, LogFolderKind kind, const std::string& name,
                       const LogWriter& writer);

}  // namespace platform

#include "platform/log_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "file_identity.h"
#include "platform/system_error.h"

namespace platform {
namespace {

constexpr char kDefaultLogAccount[] = "corvantis-log";

// O_NONBLOCK: a FIFO planted under the log's name never holds the writer; O_RDWR so that the
// file's tail can be read back (the day's bound).
constexpr int kLogOpenFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
constexpr mode_t kLogFileMode = 0640;
constexpr mode_t kOwnFolderMode = 0750;
constexpr char kNotAFile[] = "a FIFO, socket or device stands at its name";

LogOpening failed(LogOpening::Failure failure, std::string cause) {
    LogOpening opening;
    opening.failure = failure;
    opening.cause = std::move(cause);
    return opening;
}

// Why an existing name could not be opened for appending.
std::string nameCause(int error) {
    switch (error) {
        case ELOOP:
            return "a symbolic link stands at its name";
        case EISDIR:
            return "a folder stands at its name";
        case ENXIO:
            return kNotAFile;
        case EACCES:
            return "the file at its name may not be written by the log's account";
        default:
            return systemErrorText(error);
    }
}

std::string writerName(const LogWriter& writer) {
    return writer.account.empty() ? std::string("the log's account") : writer.account;
}

// The writer's file-system identity for the life of the result; none for a writer that is the
// process itself. A result that holds an identity which did not take (active() false) leaves
// the thread as it was: the caller must not go on as the writer.
std::optional<detail::ScopedFileIdentity> takeWriterIdentity(const LogWriter& writer) {
    if (writer.kind != LogWriter::Kind::Account)
        return std::nullopt;
    return std::optional<detail::ScopedFileIdentity>(std::in_place, writer.uid, writer.gid);
}

// Whether the calling thread now writes as `writer` (see takeWriterIdentity).
bool writesAsWriter(const std::optional<detail::ScopedFileIdentity>& identity) {
    return !identity || identity->active();
}

// What was opened at the log's name, taken only when it is a regular file of `owner`'s with one
// name.
LogOpening checked(UniqueFd fd, uid_t owner) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return failed(LogOpening::Failure::File, systemErrorText(errno));
    if (!S_ISREG(st.st_mode))
        return failed(LogOpening::Failure::File, kNotAFile);
    if (st.st_uid != owner)
        return failed(LogOpening::Failure::File,
                      "the file at its name belongs to another account (uid " +
                          std::to_string(st.st_uid) + ")");
    if (st.st_nlink != 1)
        return failed(LogOpening::Failure::File, "the file at its name has other names too");
    LogOpening opening;
    opening.file = std::make_unique<LogFile>(std::move(fd), static_cast<uint64_t>(st.st_size));
    return opening;
}

// Opens or creates `name` in the open folder `folder` and checks what was opened. Runs with the
// writer's identity already in place.
LogOpening openInFolder(int folder, const std::string& name, uid_t owner, const LogWriter& writer) {
    UniqueFd fd;
    // Two rounds: a name made by someone else between the two opens is looked at again.
    for (int round = 0; round < 2 && !fd; ++round) {
        fd.reset(::openat(folder, name.c_str(), kLogOpenFlags));
        if (fd)
            break;
        const int openError = errno;
        if (openError == EACCES) {
            // Either the name holds a file the writer may not write, or the writer may not even
            // look into the folder: then the folder is what fails.
            struct stat st {};
            if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == EACCES)
                return failed(
                    LogOpening::Failure::Folder,
                    writerName(writer) + " may not look into it (" + systemErrorText(EACCES) + ")");
        }
        if (openError != ENOENT)
            return failed(LogOpening::Failure::File, nameCause(openError));
        fd.reset(::openat(folder, name.c_str(), kLogOpenFlags | O_CREAT | O_EXCL, kLogFileMode));
        if (fd) {
            // The creator's umask may have taken the group's read right away.
            ::fchmod(fd.get(), kLogFileMode);
            break;
        }
        const int createError = errno;
        if (createError == EEXIST)
            continue;
        if (createError == EACCES || createError == EPERM || createError == EROFS)
            return failed(LogOpening::Failure::Folder, writerName(writer) +
                                                           " may not create files there (" +
                                                           systemErrorText(createError) + ")");
        return failed(LogOpening::Failure::File, systemErrorText(createError));
    }
    if (!fd)
        return failed(LogOpening::Failure::File, "its name keeps changing");
    return checked(std::move(fd), owner);
}

// An existing log file by its path, without creating it; a failure has no cause worth telling
// (the caller goes the long way then).
LogOpening openExisting(const std::string& path, uid_t owner) {
    UniqueFd fd(::open(path.c_str(), kLogOpenFlags));
    if (!fd)
        return failed(LogOpening::Failure::File, "");
    return checked(std::move(fd), owner);
}

// The system's own folder, opened by the process: made when missing, a symbolic link refused,
// and handed to the account (owner and group; nobody else may write it).
UniqueFd openOwnFolder(const std::string& folder, const LogWriter& writer, int* error) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(::open(folder.c_str(), kFlags));
    if (!fd && errno == ENOENT && ::mkdir(folder.c_str(), kOwnFolderMode) == 0)
        fd.reset(::open(folder.c_str(), kFlags));
    if (!fd && errno == EACCES && writer.kind == LogWriter::Kind::Account) {
        // A service whose capabilities do not override file permissions (the systemd unit keeps
        // none of them) reaches the account's own folder as the account.
        int asAccount = EACCES;
        {
            detail::ScopedFileIdentity identity(writer.uid, writer.gid);
            if (identity.active()) {
                fd.reset(::open(folder.c_str(), kFlags));
                asAccount = errno;
            }
        }
        if (!fd)
            errno = asAccount;
    }
    if (!fd) {
        *error = errno;
        return fd;
    }
    if (writer.kind != LogWriter::Kind::Account)
        return fd;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        *error = errno;
        return UniqueFd();
    }
    if (st.st_uid != writer.uid || st.st_gid != writer.gid)
        ::fchown(fd.get(), writer.uid, writer.gid);
    if ((st.st_mode & 022) != 0)
        ::fchmod(fd.get(), st.st_mode & 07755);
    return fd;
}

}  // namespace

bool appendToLogFile(const std::string& path, std::string_view bytes) {
    UniqueFd fd(::open(
        path.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0640));
    if (!fd)
        return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    LogFile(std::move(fd), static_cast<uint64_t>(st.st_size)).append(bytes);
    return true;
}

std::string logAccountName() {
    const char* name = std::getenv("CORVANTIS_LOG_ACCOUNT");
    return name && *name ? name : kDefaultLogAccount;
}

LogWriter lookupLogWriter(const std::string& accountName) {
    LogWriter writer;
    writer.account = accountName;
    if (::geteuid() != 0) {
        writer.uid = ::geteuid();
        writer.gid = ::getegid();
        return writer;
    }
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwnam_r(accountName.c_str(), &entry, buffer.data(), buffer.size(), &found) ==
               ERANGE &&
           buffer.size() < (1u << 22))
        buffer.resize(buffer.size() * 2);
    // An account of uid 0 would be root again: it counts as missing.
    if (found == nullptr || found->pw_uid == 0) {
        writer.kind = LogWriter::Kind::MissingAccount;
        return writer;
    }
    writer.kind = LogWriter::Kind::Account;
    writer.uid = found->pw_uid;
    writer.gid = found->pw_gid;
    return writer;
}

bool LogFile::endsWith(std::string_view tail) const {
    if (size_ < tail.size())
        return false;
    std::string read(tail.size(), '\0');
    const ssize_t n =
        ::pread(fd_.get(), read.data(), read.size(), static_cast<off_t>(size_ - tail.size()));
    return n == static_cast<ssize_t>(tail.size()) && read == tail;
}

void LogFile::append(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.remove_prefix(static_cast<size_t>(n));
        size_ += static_cast<uint64_t>(n);
    }
}

LogOpening openLogFile(const std::string& folder, LogFolderKind kind, const std::string& name,
                       const LogWriter& writer) {
    const uid_t owner = writer.kind == LogWriter::Kind::Account ? writer.uid : ::geteuid();
    if (kind == LogFolderKind::Own) {
        // The usual case first: today's file is there and the writer's. Reached by its path,
        // which only root (the program folder) and the writer (the log folder) can change.
        {
            const auto identity = takeWriterIdentity(writer);
            if (writesAsWriter(identity)) {
                LogOpening existing = openExisting(folder + '/' + name, owner);
                if (existing.file)
                    return existing;
            }
        }
        // Otherwise the folder is looked at (made, handed to the account) and the name opened
        // or created in it, with the reason when that fails.
        int error = 0;
        UniqueFd folderFd = openOwnFolder(folder, writer, &error);
        if (!folderFd)
            return failed(LogOpening::Failure::Folder, systemErrorText(error));
        const auto identity = takeWriterIdentity(writer);
        if (!writesAsWriter(identity))
            return failed(LogOpening::Failure::File,
                          "cannot take the identity of " + writerName(writer));
        return openInFolder(folderFd.get(), name, owner, writer);
    }
    if (writer.kind == LogWriter::Kind::MissingAccount)
        return failed(LogOpening::Failure::Folder,
                      "the account " + writerName(writer) + " that writes the logs does not exist");
    const auto identity = takeWriterIdentity(writer);
    if (!writesAsWriter(identity))
        return failed(LogOpening::Failure::Folder,
                      "cannot take the identity of " + writerName(writer));
    // Opened as the writer, so the whole path is searched with the writer's rights.
    UniqueFd folderFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd) {
        const int error = errno;
        return failed(LogOpening::Failure::Folder,
                      error == EACCES ? writerName(writer) + " may not reach it (" +
                                            systemErrorText(error) + ")"
                                      : systemErrorText(error));
    }
    return openInFolder(folderFd.get(), name, owner, writer);
}

}  // namespace platform

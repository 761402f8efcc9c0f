#include "platform/file_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_io.h"
#include "platform/file_lock.h"
#include "platform/unique_fd.h"

namespace platform {

namespace detail {

bool readWhole(int fd, std::string& content, size_t sizeHint) {
    content.clear();
    content.reserve(sizeHint);
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        content.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
}

bool writeWhole(int fd, std::string_view data, off_t offset) {
    while (!data.empty()) {
        ssize_t n = ::pwrite(fd, data.data(), data.size(), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
        offset += n;
    }
    return true;
}

}  // namespace detail

namespace {

bool meansMissing(int error) {
    return error == ENOENT || error == ENOTDIR;
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return detail::identityOf(st);
}

FileSnapshot readFileSnapshot(const std::string& path, std::chrono::milliseconds lockWait) {
    FileSnapshot snapshot;
    // Non-blocking: a FIFO or device put in the file's place must not hold the reader.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        snapshot.status = meansMissing(errno) ? FileReadStatus::Missing : FileReadStatus::Failed;
        return snapshot;
    }
    snapshot.status = FileReadStatus::Failed;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return snapshot;
    // A writer that holds the lock too long (stuck, or not playing fair) is not waited for: the
    // file is then read as it is, and the identity taken first makes any later change visible.
    if (lockOpenFile(fd.get(), LockMode::Shared, lockWait) && ::fstat(fd.get(), &st) != 0)
        return snapshot;
    std::string content;
    if (!detail::readWhole(fd.get(), content, static_cast<size_t>(st.st_size)))
        return snapshot;
    snapshot.status = FileReadStatus::Ok;
    snapshot.content = std::move(content);
    snapshot.identity = detail::identityOf(st);
    return snapshot;
}

}  // namespace platform

#include "platform/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace platform {

bool appendToLogFile(const std::string& path, std::string_view bytes) {
    // O_NONBLOCK: opening a FIFO planted under the log's name returns at once instead of waiting
    // for a reader; the type check below then refuses it.
    UniqueFd fd(::open(
        path.c_str(),
        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0640));
    if (!fd)
        return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void createLogFolder(const std::string& path) {
    ::mkdir(path.c_str(), 0750);
}

}  // namespace platform

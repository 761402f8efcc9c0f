/*
 * Writes the whole content under a temporary name built from the process id and a hash of the
 * thread id, syncs it to disk, then moves it onto `path`: by rename when replacing, by link when
 * `exclusive`. Each failure after the open unlinks the temporary, so nothing is left behind.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <thread>

#include "platform/unique_fd.h"

namespace platform::detail {

bool writeFileAtomically(const std::string& path, const std::string& content, bool exclusive,
                         int* error, unsigned mode) {
    std::string temporary =
        path + ".tmp." + std::to_string(::getpid()) + "." +
        std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    // An errno of 0 is turned into EIO, so a failure never reports code 0.
    auto failed = [&](int code) {
        *error = code ? code : EIO;
        ::unlink(temporary.c_str());
        return false;
    };
    {
        UniqueFd file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
        if (!file)
            return failed(errno);
        ::fchmod(file.get(), mode);  // whatever the umask left of it
        size_t written = 0;
        while (written < content.size()) {
            ssize_t got = ::write(file.get(), content.data() + written, content.size() - written);
            if (got < 0 && errno == EINTR)
                continue;
            // A write that takes zero bytes also counts as a failure, so the loop cannot spin
            // forever.
            if (got <= 0)
                return failed(errno);
            written += static_cast<size_t>(got);
        }
        if (::fsync(file.get()) != 0)
            return failed(errno);
    }
    // link() refuses an existing name, so an exclusive write never replaces a file.
    int rc = exclusive ? ::link(temporary.c_str(), path.c_str())
                       : ::rename(temporary.c_str(), path.c_str());
    *error = rc == 0 ? 0 : errno;
    // After link the temporary is a second name for the written file and must go. After a
    // successful rename it no longer exists.
    if (exclusive || rc != 0)
        ::unlink(temporary.c_str());
    return rc == 0;
}

}  // namespace platform::detail

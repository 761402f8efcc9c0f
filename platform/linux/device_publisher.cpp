/*
 * Sets up the folder and the sockets through which devices are offered. openDeviceFolder creates
 * or opens the folder and checks its owner and mode before use. publishDevice binds a socket under
 * a dot-prefixed temporary name, sets its group and mode, listens and renames it into place,
 * reporting each step to an optional hook. `folder` must be a descriptor of the directory named by
 * `path`: bind goes through the path, every later step through the descriptor.
 */
#include "device_publisher.h"

#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform::detail {

namespace {

UniqueFd failWith(int* error, int code) {
    if (error)
        *error = code;
    return UniqueFd();
}

}  // namespace

std::optional<gid_t> findGroup(const std::string& name) {
    if (name.empty())
        return std::nullopt;
    // The buffer is a fixed 16 KiB. Any nonzero return from getgrnam_r, such as a group too large
    // for the buffer, is treated as no such group.
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return found->gr_gid;
}

UniqueFd openDeviceFolder(const std::string& path, std::optional<gid_t> group, int* error) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return failWith(error, errno);
    UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A symbolic link or a non-directory at the path is reported as EPERM.
    if (!folder)
        return failWith(error, errno == ELOOP || errno == ENOTDIR ? EPERM : errno);
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0)
        return failWith(error, errno);
    if (info.st_uid != ::geteuid() || (info.st_mode & S_IWOTH))
        return failWith(error, EPERM);
    if (group && ::fchown(folder.get(), static_cast<uid_t>(-1), *group) != 0)
        return failWith(error, errno);
    // With a group, its members may enter and list the folder but others may not; without one,
    // everyone may.
    if (::fchmod(folder.get(), group ? 0750 : 0755) != 0)
        return failWith(error, errno);
    if (error)
        *error = 0;
    return folder;
}

UniqueFd publishDevice(int folder, const std::string& path, const std::string& name, unsigned mode,
                       std::optional<gid_t> group, const device::PublishHook& hook, int* error) {
    // The temporary name starts with a dot and never equals a device name.
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.')
        return failWith(error, EINVAL);
    const std::string temporary = "." + name + ".new";
    const std::string bound = path + "/" + temporary;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path also needs room for the terminating NUL, hence the >= test.
    if (bound.size() >= sizeof(address.sun_path))
        return failWith(error, ENAMETOOLONG);
    std::memcpy(address.sun_path, bound.c_str(), bound.size() + 1);

    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return failWith(error, errno);
    ::unlinkat(folder, temporary.c_str(), 0);  // left over from a run that ended mid-way
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return failWith(error, errno);
    auto step = [&](device::PublishStep done) {
        if (hook)
            hook(done, name);
    };
    step(device::PublishStep::Bound);
    // No connection is possible before listen, and permission is checked at connect: setting
    // group and mode first means nobody ever connects through a wider mode than `mode`.
    bool ready = (!group || ::fchownat(folder, temporary.c_str(), static_cast<uid_t>(-1), *group,
                                       AT_SYMLINK_NOFOLLOW) == 0) &&
                 ::fchmodat(folder, temporary.c_str(), mode, 0) == 0 &&
                 ::listen(socket.get(), 64) == 0;
    if (ready)
        step(device::PublishStep::Listening);
    // A failed setup step or a failed rename removes the temporary socket. errno is saved first
    // because unlinkat may overwrite it.
    if (!ready || ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        int saved = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        return failWith(error, saved);
    }
    step(device::PublishStep::Published);
    if (error)
        *error = 0;
    return socket;
}

}  // namespace platform::detail

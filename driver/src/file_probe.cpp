/*
 * Fills FileFacts from statx, on a descriptor itself through an empty path or on a name in a
 * folder without following a final link. It also reads a file's first bytes. Folders are opened by
 * path with every symbolic link refused: through openat2's resolve flags where the kernel has
 * them, otherwise by an openat walk from the root, one component at a time.
 */
#include "file_probe.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace vestrald {

namespace {

// STATX_MNT_ID and STATX_BTIME are checked in stx_mask afterwards, since a file system may not
// report them; mount then stays 0 and bornAt stays empty.
constexpr unsigned kMask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_INO |
                           STATX_SIZE | STATX_CTIME | STATX_BTIME | STATX_MNT_ID;

std::optional<FileFacts> factsOf(int dirFd, const char* name, int flags) {
    struct statx info {};
    if (::statx(dirFd, name, flags | AT_STATX_SYNC_AS_STAT, kMask, &info) != 0)
        return std::nullopt;
    FileFacts facts;
    // Encoded as st_dev is, so that keys from stat and statx agree.
    facts.key = {makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino};
    facts.mount = (info.stx_mask & STATX_MNT_ID) ? info.stx_mnt_id : 0;
    facts.links = info.stx_nlink;
    facts.size = info.stx_size;
    facts.regular = S_ISREG(info.stx_mode);
    facts.directory = S_ISDIR(info.stx_mode);
    facts.mode = info.stx_mode & 07777;
    facts.owner = info.stx_uid;
    if (info.stx_mask & STATX_BTIME)
        facts.bornAt = info.stx_btime.tv_sec;
    facts.changedAt = info.stx_ctime.tv_sec;
    return facts;
}

// The same walk as openat2 with RESOLVE_NO_SYMLINKS, one component at a time, for kernels
// without openat2.
platform::UniqueFd openStepwise(std::string_view path, int flags) {
    platform::UniqueFd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    while (folder) {
        while (!path.empty() && path.front() == '/')
            path.remove_prefix(1);
        if (path.empty())
            break;
        size_t slash = path.find('/');
        std::string part(path.substr(0, slash));
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash);
        // Trailing slashes add no component: in "/a/b/", b is last and gets the caller's flags,
        // while earlier components open as O_PATH.
        bool last = path.find_first_not_of('/') == std::string_view::npos;
        int stepFlags = last ? flags : O_PATH;
        // O_NOFOLLOW and O_DIRECTORY make a link or a non-folder fail the step; the descriptor is
        // then empty, the loop ends, and that empty descriptor is returned.
        folder.reset(
            ::openat(folder.get(), part.c_str(), stepFlags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return folder;
}

}  // namespace

std::string headOfDescriptor(int fd) {
    char head[4];
    ssize_t n = ::pread(fd, head, sizeof(head), 0);
    return n > 0 ? std::string(head, static_cast<size_t>(n)) : std::string();
}

std::optional<FileFacts> factsOfDescriptor(int fd) {
    return factsOf(fd, "", AT_EMPTY_PATH);
}

std::optional<FileFacts> factsOfName(int folderFd, const char* name) {
    return factsOf(folderFd, name, AT_SYMLINK_NOFOLLOW);
}

platform::UniqueFd openFolderNoLinks(const std::string& path, int flags) {
    if (path.empty() || path.front() != '/')
        return platform::UniqueFd();
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_DIRECTORY | O_CLOEXEC);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof(how));
    if (fd >= 0)
        return platform::UniqueFd(static_cast<int>(fd));
    // Only a kernel without openat2 (ENOSYS) falls back; any other failure, including a link on
    // the path, is final.
    if (errno != ENOSYS)
        return platform::UniqueFd();
    return openStepwise(path, flags);
}

}  // namespace vestrald

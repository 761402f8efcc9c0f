#include "fanotify_filter.h"

#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "mount_table.h"

namespace vestrald {

namespace {
// Opens of every kind, program starts included (their events carry FAN_OPEN_EXEC_PERM too).
constexpr uint64_t kWatched = FAN_OPEN_PERM;
// A read, a write or a truncate of a file, before it happens (Linux 6.14 and later).
#ifndef FAN_PRE_ACCESS
#define FAN_PRE_ACCESS 0x00100000
#endif
constexpr uint64_t kTruncates = FAN_PRE_ACCESS;
// New names, lost names and moves, of folders too: a folder moved under an item brings files
// along that may carry cached passes.
// FAN_ATTRIB: a file's mode changed (chmod +x cannot be held, only seen).
constexpr uint64_t kDirectoryEvents = FAN_CREATE | FAN_DELETE | FAN_RENAME | FAN_ATTRIB | FAN_ONDIR;

uint64_t fsidOf(int fd) {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return 0;
    uint32_t words[2];
    static_assert(sizeof(words) == sizeof(info.f_fsid));
    std::memcpy(words, &info.f_fsid, sizeof(words));
    return (uint64_t{words[1]} << 32) | words[0];
}
}  // namespace

FanotifyFilter::FanotifyFilter(std::vector<std::string> allowedMounts)
    : allowedMounts_(std::move(allowedMounts)) {}

int FanotifyFilter::open() {
    // FAN_UNLIMITED_QUEUE: an overflowing queue would let opens through unseen.
    // FAN_REPORT_TID: the event names the opening thread, whose blocked call shows its flags.
    int fd = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_UNLIMITED_QUEUE |
                                 FAN_UNLIMITED_MARKS | FAN_REPORT_TID,
                             O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    if (fd < 0)
        return errno;
    fd_.reset(fd);
    // Directory events name the folder by file handle and the entry by name; without them, the
    // cache stays off and the index is only rebuilt with the table.
    directories_.reset(::fanotify_init(
        FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_UNLIMITED_QUEUE | FAN_REPORT_DFID_NAME,
        O_RDONLY | O_CLOEXEC));
    // Marks pin their inodes (an evicted inode would drop its hold): no mark limit, since the
    // index may hold more files than the default allows.
    truncates_.reset(::fanotify_init(FAN_CLASS_PRE_CONTENT | FAN_CLOEXEC | FAN_UNLIMITED_QUEUE |
                                         FAN_UNLIMITED_MARKS | FAN_REPORT_TID,
                                     O_RDONLY | O_LARGEFILE | O_CLOEXEC));
    if (!truncates_)
        syslog(LOG_NOTICE, "truncate(2) of protected files cannot be held: %s",
               std::strerror(errno));
    return 0;
}

platform::UniqueFd FanotifyFilter::openFolder(uint64_t fsid, int handleType,
                                              const std::vector<uint8_t>& handle) const {
    std::vector<uint8_t> buffer(sizeof(file_handle) + handle.size());
    auto* fileHandle = reinterpret_cast<file_handle*>(buffer.data());
    fileHandle->handle_bytes = static_cast<unsigned>(handle.size());
    fileHandle->handle_type = handleType;
    std::memcpy(fileHandle->f_handle, handle.data(), handle.size());
    std::lock_guard lock(mutex_);
    auto found = fileSystems_.find(fsid);
    if (found == fileSystems_.end())
        return platform::UniqueFd();
    return platform::UniqueFd(
        ::open_by_handle_at(found->second.get(), fileHandle, O_PATH | O_DIRECTORY | O_CLOEXEC));
}

void FanotifyFilter::watchFileSystemOf(const std::string& mount) {
    // A real open (not O_PATH): open_by_handle_at wants one. Folders raise no permission event.
    platform::UniqueFd folder(::open(mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    uint64_t fsid = folder ? fsidOf(folder.get()) : 0;
    if (!directories_ || !folder || fsid == 0 ||
        ::fanotify_mark(directories_.get(), FAN_MARK_ADD | FAN_MARK_FILESYSTEM, kDirectoryEvents,
                        AT_FDCWD, mount.c_str()) != 0) {
        syslog(LOG_NOTICE, "directory events on %s cannot be watched: no cache of free files",
               mount.c_str());
        cacheAllowed_ = false;
        return;
    }
    fileSystems_.try_emplace(fsid, std::move(folder));
}

void FanotifyFilter::configure(uint32_t driveMask, bool active) {
    std::vector<std::string> wanted;
    if (active)
        wanted = selectMounts(readMountTable(), driveMask, allowedMounts_);
    std::lock_guard lock(mutex_);
    if (!fd_ || wanted == watched_)
        return;
    bool dropsSome = std::any_of(watched_.begin(), watched_.end(), [&](const std::string& m) {
        return std::find(wanted.begin(), wanted.end(), m) == wanted.end();
    });
    if (dropsSome) {
        // Several mounts may share one file system (one mark): start from none.
        ::fanotify_mark(fd_.get(), FAN_MARK_FLUSH | FAN_MARK_FILESYSTEM, 0, AT_FDCWD, nullptr);
        if (directories_)
            ::fanotify_mark(directories_.get(), FAN_MARK_FLUSH | FAN_MARK_FILESYSTEM, 0, AT_FDCWD,
                            nullptr);
        watched_.clear();
        fileSystems_.clear();
        watchedDevices_.clear();
        cacheAllowed_ = true;
    }
    for (const std::string& mount : wanted) {
        if (std::find(watched_.begin(), watched_.end(), mount) != watched_.end())
            continue;
        // The whole file system: a mount mark could be bypassed through a bind mount.
        if (::fanotify_mark(fd_.get(), FAN_MARK_ADD | FAN_MARK_FILESYSTEM, kWatched, AT_FDCWD,
                            mount.c_str()) != 0) {
            syslog(LOG_WARNING, "cannot watch %s: %s", mount.c_str(), std::strerror(errno));
            continue;
        }
        watched_.push_back(mount);
        if (struct stat root{}; ::stat(mount.c_str(), &root) == 0)
            watchedDevices_.insert(root.st_dev);
        watchFileSystemOf(mount);
    }
}

void FanotifyFilter::flushCache() {
    std::lock_guard lock(mutex_);
    ++generation_;
    if (fd_)
        ::fanotify_mark(fd_.get(), FAN_MARK_FLUSH, 0, AT_FDCWD, nullptr);
}

void FanotifyFilter::beginCacheChange() {
    std::lock_guard lock(mutex_);
    ++generation_;
    ++changing_;
}

void FanotifyFilter::endCacheChange() {
    std::lock_guard lock(mutex_);
    ++generation_;
    --changing_;
}

void FanotifyFilter::forget(int folderFd, std::string_view name) {
    if (!fd_ || name.empty())
        return;
    std::string entry(name);
    // No mark on the file (the common case) makes this fail with ENOENT: nothing to forget.
    ::fanotify_mark(fd_.get(), FAN_MARK_REMOVE | FAN_MARK_IGNORED_MASK | FAN_MARK_DONT_FOLLOW,
                    kWatched, folderFd, entry.c_str());
}

uint64_t FanotifyFilter::cacheGeneration() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void FanotifyFilter::cacheFile(int eventFd, uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (!fd_ || !cacheAllowed_ || changing_ > 0 || generation != generation_)
        return;
    // Evictable: the mark does not pin the inode, so the cache cannot grow without bound.
    unsigned flags =
        FAN_MARK_ADD | FAN_MARK_IGNORED_MASK | FAN_MARK_IGNORED_SURV_MODIFY | FAN_MARK_EVICTABLE;
    if (::fanotify_mark(fd_.get(), flags, kWatched, eventFd, nullptr) != 0 && errno == ENOSPC) {
        // The mark limit is reached: start the cache afresh.
        ::fanotify_mark(fd_.get(), FAN_MARK_FLUSH, 0, AT_FDCWD, nullptr);
    }
}

void FanotifyFilter::answer(int eventFd, bool allow) {
    if (!fd_ || eventFd < 0)
        return;
    fanotify_response response{eventFd, allow ? uint32_t{FAN_ALLOW} : uint32_t{FAN_DENY}};
    ssize_t n;
    do {
        n = ::write(fd_.get(), &response, sizeof(response));
    } while (n < 0 && errno == EINTR);
}

void FanotifyFilter::holdTruncates(int folderFd, std::string_view name, uint64_t device) {
    if (!truncates_ || name.empty())
        return;
    std::string entry(name);
    std::lock_guard lock(mutex_);
    if (!watchedDevices_.contains(device))
        return;  // opens there are not watched either
    auto known = truncateHolds_.find(device);
    if (known != truncateHolds_.end() && !known->second)
        return;
    if (::fanotify_mark(truncates_.get(), FAN_MARK_ADD | FAN_MARK_DONT_FOLLOW, kTruncates, folderFd,
                        entry.c_str()) == 0) {
        truncateHolds_[device] = true;
        return;
    }
    int error = errno;
    if (known != truncateHolds_.end() || (error != EOPNOTSUPP && error != EINVAL))
        return;  // a file system that can: this entry went, or is no regular file
    // EINVAL also comes for what is no regular file; only a regular file tells about the kernel.
    struct stat file {};
    if (error == EINVAL && (::fstatat(folderFd, entry.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 ||
                            !S_ISREG(file.st_mode)))
        return;
    truncateHolds_[device] = false;
    syslog(LOG_NOTICE,
           "truncate(2) of protected files on device %u:%u cannot be held (%s): they can be "
           "truncated by path there",
           major(device), minor(device), std::strerror(error));
}

void FanotifyFilter::releaseAllTruncates() {
    std::lock_guard lock(mutex_);
    if (truncates_)
        ::fanotify_mark(truncates_.get(), FAN_MARK_FLUSH, 0, AT_FDCWD, nullptr);
}

void FanotifyFilter::answerTruncate(int eventFd, bool allow) {
    if (!truncates_ || eventFd < 0)
        return;
    fanotify_response response{eventFd, allow ? uint32_t{FAN_ALLOW} : uint32_t{FAN_DENY}};
    ssize_t n;
    do {
        n = ::write(truncates_.get(), &response, sizeof(response));
    } while (n < 0 && errno == EINTR);
}

void FanotifyFilter::releaseTruncates(int eventFd, uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (!truncates_ || changing_ > 0 || generation != generation_)
        return;
    ::fanotify_mark(truncates_.get(), FAN_MARK_REMOVE, kTruncates, eventFd, nullptr);
}

bool FanotifyFilter::watchesDevice(uint64_t device) const {
    std::lock_guard lock(mutex_);
    return watchedDevices_.contains(device);
}

std::vector<std::string> FanotifyFilter::watchedMounts() const {
    std::lock_guard lock(mutex_);
    return watched_;
}

}  // namespace vestrald

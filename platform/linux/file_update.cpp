#include "platform/file_update.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include "file_io.h"
#include "platform/file_lock.h"

namespace platform {
namespace {

using detail::toNanoseconds;

struct FolderAndName {
    std::string folder;
    std::string name;
};

FolderAndName split(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The path the open file has now, links resolved; nothing when it cannot be told.
std::optional<std::string> pathOfDescriptor(int fd) {
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::vector<char> buffer(4096);
    ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<size_t>(n) >= buffer.size() || buffer[0] != '/')
        return std::nullopt;
    return std::string(buffer.data(), static_cast<size_t>(n));
}

std::optional<gid_t> groupNamed(const std::string& name) {
    if (name.empty())
        return std::nullopt;
    std::vector<char> buffer(16384);
    for (;;) {
        struct group entry {};
        struct group* found = nullptr;
        int error = ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || !found)
            return std::nullopt;
        return found->gr_gid;
    }
}

// A modification time after `previousNs`, from the precise clock (file systems stamp files from
// a coarse clock, which would let two quick writes of one size look alike).
timespec laterThan(int64_t previousNs) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (toNanoseconds(now) <= previousNs) {
        int64_t next = previousNs + 1;
        now.tv_sec = static_cast<time_t>(next / 1'000'000'000);
        now.tv_nsec = static_cast<long>(next % 1'000'000'000);
    }
    return now;
}

void setLaterModificationTime(int fd, int64_t previousNs) {
    const timespec times[2] = {{0, UTIME_NOW}, laterThan(previousNs)};
    // Only the owner (or root) may set a time of its choice; the write itself has set "now".
    (void)::futimens(fd, times);
}

bool hasAccessList(int fd) {
    return ::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) > 0;
}

// A new file beside the one it is to become, made only by us (never through an existing name),
// removed again unless kept.
class TempFile {
  public:
    TempFile(int folder, const std::string& forName) : folder_(folder) {
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 16 && !fd_; ++attempt) {
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, ".%012llx",
                          static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
            name_ = forName + suffix;
            fd_ = UniqueFd(::openat(folder_, name_.c_str(),
                                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!fd_ && errno != EEXIST)
                break;
        }
    }
    ~TempFile() { remove(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int get() const { return fd_.get(); }
    explicit operator bool() const { return fd_.valid(); }
    const std::string& name() const { return name_; }
    void keep() { kept_ = true; }
    void remove() {
        if (fd_ && !kept_) {
            (void)::unlinkat(folder_, name_.c_str(), 0);
            kept_ = true;
        }
    }

  private:
    int folder_;
    std::string name_;
    UniqueFd fd_;
    bool kept_ = false;
};

// Makes the change of a folder's entries durable; a failure does not undo the change.
void syncFolder(int folder) {
    (void)::fsync(folder);
}

}  // namespace

FileUpdate::FileUpdate(std::string path, UniqueFd fd, std::string content, const Original& original)
    : path_(std::move(path)),
      fd_(std::move(fd)),
      content_(std::move(content)),
      original_(original) {}

std::optional<FileUpdate> FileUpdate::begin(const std::string& path,
                                            std::chrono::milliseconds lockWait) {
    if (path.empty())
        return std::nullopt;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + lockWait;
    for (;;) {
        // Opening for writing asks the system whether this account may write the file itself.
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!fd) {
            if (errno != ENOENT)
                return std::nullopt;
            struct stat link {};
            if (::lstat(path.c_str(), &link) == 0)
                return std::nullopt;  // a link to nothing: never create files where it points
            return FileUpdate(path, UniqueFd(), std::string(), Original{});
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            return std::nullopt;
        // A file that nobody may write is read-only, for root as well.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return std::nullopt;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (!lockOpenFile(fd.get(), LockMode::Exclusive,
                          std::max(left, std::chrono::milliseconds(0))))
            return std::nullopt;
        // Another writer may have replaced the file while we waited: lock the one there now.
        struct stat named {};
        if (::stat(path.c_str(), &named) != 0 || named.st_dev != st.st_dev ||
            named.st_ino != st.st_ino) {
            if (Clock::now() >= deadline)
                return std::nullopt;
            continue;
        }
        if (::fstat(fd.get(), &st) != 0)
            return std::nullopt;
        std::string content;
        if (!detail::readWhole(fd.get(), content, static_cast<size_t>(st.st_size)))
            return std::nullopt;
        Original original{static_cast<uint32_t>(st.st_mode & 07777),
                          static_cast<uint32_t>(st.st_uid),
                          static_cast<uint32_t>(st.st_gid),
                          static_cast<uint64_t>(st.st_nlink),
                          toNanoseconds(st.st_mtim),
                          static_cast<uint64_t>(st.st_dev),
                          static_cast<uint64_t>(st.st_ino)};
        return FileUpdate(path, std::move(fd), std::move(content), original);
    }
}

FileUpdate::StoreResult FileUpdate::store(std::string_view content,
                                          const std::string& sharedGroup) {
    if (!fd_)
        return create(content, sharedGroup);
    switch (replace(content)) {
        case Outcome::Done:
            return StoreResult::Stored;
        case Outcome::Failed:
            return StoreResult::Failed;
        case Outcome::NotHere:
            break;
    }
    return writeInPlace(content) ? StoreResult::Stored : StoreResult::Failed;
}

FileUpdate::Outcome FileUpdate::replace(std::string_view content) {
    // A second name would keep the old contents; an access list would be lost.
    if (original_.links != 1 || hasAccessList(fd_.get()))
        return Outcome::NotHere;
    // The folder that holds the file itself (a symbolic link was followed by begin).
    auto real = pathOfDescriptor(fd_.get());
    if (!real)
        return Outcome::NotHere;
    const FolderAndName where = split(*real);
    UniqueFd folder(::open(where.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return Outcome::NotHere;
    struct stat named {};
    if (::fstatat(folder.get(), where.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        static_cast<uint64_t>(named.st_dev) != original_.device ||
        static_cast<uint64_t>(named.st_ino) != original_.inode)
        return Outcome::NotHere;

    TempFile temp(folder.get(), where.name);
    if (!temp)
        return Outcome::NotHere;  // the folder is not ours to write: write in place
    struct stat made {};
    if (::fstat(temp.get(), &made) != 0)
        return Outcome::Failed;
    if ((made.st_uid != original_.owner || made.st_gid != original_.group) &&
        ::fchown(temp.get(), original_.owner, original_.group) != 0)
        return Outcome::NotHere;  // only the owner may keep the file: write in place
    // After the owner: a change of owner clears the set-id bits.
    if (::fchmod(temp.get(), original_.mode) != 0)
        return Outcome::NotHere;
    if (!detail::writeWhole(temp.get(), content, 0))
        return Outcome::Failed;
    const timespec times[2] = {{0, UTIME_NOW}, laterThan(original_.modifiedNs)};
    if (::futimens(temp.get(), times) != 0 || ::fsync(temp.get()) != 0)
        return Outcome::Failed;
    if (::renameat(folder.get(), temp.name().c_str(), folder.get(), where.name.c_str()) != 0)
        return Outcome::Failed;
    temp.keep();
    syncFolder(folder.get());
    // Stored all the same when this fails: an unknown identity only costs a cache miss.
    struct stat written {};
    identity_ = ::fstat(temp.get(), &written) == 0 ? detail::identityOf(written) : FileIdentity{};
    return Outcome::Done;
}

bool FileUpdate::writeInPlace(std::string_view content) {
    // Reserve the room first, so that a full disk fails the write before it changes a byte.
    if (::fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(content.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL)
        return false;
    if (!detail::writeWhole(fd_.get(), content, 0) ||
        ::ftruncate(fd_.get(), static_cast<off_t>(content.size())) != 0)
        return false;
    setLaterModificationTime(fd_.get(), original_.modifiedNs);
    struct stat written {};
    if (::fsync(fd_.get()) != 0 || ::fstat(fd_.get(), &written) != 0)
        return false;
    identity_ = detail::identityOf(written);
    return true;
}

FileUpdate::StoreResult FileUpdate::create(std::string_view content,
                                           const std::string& sharedGroup) {
    const FolderAndName where = split(path_);
    if (where.name.empty())
        return StoreResult::Failed;
    UniqueFd folder(::open(where.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return StoreResult::Failed;
    TempFile temp(folder.get(), where.name);
    if (!temp)
        return StoreResult::Failed;
    mode_t mode = 0600;
    if (auto group = groupNamed(sharedGroup); group && ::fchown(temp.get(), -1, *group) == 0)
        mode = 0660;
    if (::fchmod(temp.get(), mode) != 0 || !detail::writeWhole(temp.get(), content, 0) ||
        ::fsync(temp.get()) != 0)
        return StoreResult::Failed;
    // Put in place only where nothing is: a file made meanwhile by another writer stays.
    if (::renameat2(folder.get(), temp.name().c_str(), folder.get(), where.name.c_str(),
                    RENAME_NOREPLACE) == 0) {
        temp.keep();
    } else if (errno == EEXIST) {
        return StoreResult::Raced;
    } else if (errno != EINVAL && errno != ENOSYS) {
        return StoreResult::Failed;
    } else if (::linkat(folder.get(), temp.name().c_str(), folder.get(), where.name.c_str(), 0) !=
               0) {
        return errno == EEXIST ? StoreResult::Raced : StoreResult::Failed;
    } else {
        temp.remove();  // the file keeps its one name
    }
    syncFolder(folder.get());
    struct stat written {};
    identity_ = ::fstat(temp.get(), &written) == 0 ? detail::identityOf(written) : FileIdentity{};
    return StoreResult::Stored;
}

}  // namespace platform

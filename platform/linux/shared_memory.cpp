// POSIX shared memory objects are files in /dev/shm, a folder every user may write (sticky, like
// /tmp). Everything here works on descriptors: the folder's, and the object's once it is open,
// whose fstat says what it really is. Names are only used to create, open or remove one entry
// of that folder, never followed (O_NOFOLLOW).
#include "platform/shared_memory.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace platform {
namespace {

constexpr char kShmFolder[] = "/dev/shm";
constexpr int kOpenFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
// A planted folder is removed this deep; anything deeper stays, renamed out of the way.
constexpr int kRemovalDepth = 16;
constexpr int kCreateAttempts = 4;

// The id of `name`, or -1 when no such group exists.
gid_t groupId(const char* name) {
    if (!name || !*name)
        return static_cast<gid_t>(-1);
    std::vector<char> buffer(4096);
    struct group entry {};
    struct group* found = nullptr;
    while (::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    return found ? found->gr_gid : static_cast<gid_t>(-1);
}

// The entry of /dev/shm that holds object `name` ("/name"); empty when the name is not one.
std::string leafOf(const std::string& name) {
    if (name.size() < 2 || name[0] != '/' || name.find('/', 1) != std::string::npos ||
        name == "/." || name == "/.." || name.size() > NAME_MAX)
        return {};
    return name.substr(1);
}

UniqueFd openShmFolder() {
    return UniqueFd(::open(kShmFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::string describe(const struct stat& st) {
    const char* kind = S_ISDIR(st.st_mode)    ? "a folder"
                       : S_ISLNK(st.st_mode)  ? "a symbolic link"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                       : S_ISREG(st.st_mode)  ? "an object"
                                              : "a device";
    char text[160];
    std::snprintf(text, sizeof(text), "%s of user %u, group %u, mode %04o, %lld bytes, %u links",
                  kind, static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid),
                  static_cast<unsigned>(st.st_mode & 07777), static_cast<long long>(st.st_size),
                  static_cast<unsigned>(st.st_nlink));
    return text;
}

// Empties the folder `leaf` of `parent` and removes it, as far as kRemovalDepth reaches.
void removeTree(int parent, const char* leaf, int depth) {
    UniqueFd folder(::openat(parent, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder && depth < kRemovalDepth) {
        UniqueFd listing(::dup(folder.get()));
        if (DIR* entries = listing ? ::fdopendir(listing.get()) : nullptr) {
            (void)listing.release();
            std::vector<std::string> names;
            while (struct dirent* entry = ::readdir(entries)) {
                const std::string entryName = entry->d_name;
                if (entryName != "." && entryName != "..")
                    names.push_back(entryName);
            }
            ::closedir(entries);
            for (const std::string& entryName : names) {
                if (::unlinkat(folder.get(), entryName.c_str(), 0) != 0 &&
                    (errno == EISDIR || errno == EPERM))
                    removeTree(folder.get(), entryName.c_str(), depth + 1);
            }
        }
    }
    ::unlinkat(parent, leaf, AT_REMOVEDIR);
}

// Takes `leaf` out of the folder: removed, or, for a folder, first renamed to a name of its own
// (so the name is free even while its owner keeps filling it) and then emptied and removed.
bool removeEntry(int shmFolder, const std::string& leaf) {
    if (::unlinkat(shmFolder, leaf.c_str(), 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string aside =
            "." + leaf + ".removed-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        if (::renameat2(shmFolder, leaf.c_str(), shmFolder, aside.c_str(), RENAME_NOREPLACE) == 0) {
            removeTree(shmFolder, aside.c_str(), 0);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool isOwn(const struct stat& st, size_t size, gid_t group) {
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
           static_cast<size_t>(st.st_size) == size && (st.st_mode & 07777) == SharedMemory::kMode &&
           (group == static_cast<gid_t>(-1) || st.st_gid == group);
}

// Creates `leaf` exclusively and makes it the object: mode 0600 until it has its size and group,
// so no one else can open it half-made.
UniqueFd createObject(int shmFolder, const std::string& leaf, size_t size, gid_t group) {
    UniqueFd fd(::openat(shmFolder, leaf.c_str(), O_CREAT | O_EXCL | kOpenFlags, 0600));
    if (!fd)
        return fd;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 ||
        ::ftruncate(fd.get(), static_cast<off_t>(size)) != 0 ||
        (group != static_cast<gid_t>(-1) && ::fchown(fd.get(), static_cast<uid_t>(-1), group)) ||
        ::fchmod(fd.get(), SharedMemory::kMode) != 0) {
        const int error = errno;
        ::unlinkat(shmFolder, leaf.c_str(), 0);
        errno = error ? error : EIO;
        return UniqueFd();
    }
    return fd;
}

}  // namespace

std::unique_ptr<SharedMemory> SharedMemory::create(const std::string& name, size_t size,
                                                   const char* group,
                                                   std::vector<std::string>* removed, int* error) {
    auto fail = [error](int code) {
        if (error)
            *error = code;
        return std::unique_ptr<SharedMemory>();
    };
    const std::string leaf = leafOf(name);
    if (leaf.empty())
        return fail(EINVAL);
    UniqueFd shmFolder = openShmFolder();
    if (!shmFolder)
        return fail(errno);
    const gid_t gid = groupId(group);
    UniqueFd fd;
    for (int attempt = 0; attempt < kCreateAttempts && !fd; ++attempt) {
        fd = createObject(shmFolder.get(), leaf, size, gid);
        if (fd)
            break;
        if (errno != EEXIST)
            return fail(errno);
        // Something is there: the object from an earlier run, or a squatter.
        UniqueFd existing(::openat(shmFolder.get(), leaf.c_str(), kOpenFlags));
        struct stat st {};
        if (existing && ::fstat(existing.get(), &st) == 0 && isOwn(st, size, gid)) {
            fd = std::move(existing);
            break;
        }
        existing.reset();
        if (::fstatat(shmFolder.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;  // gone meanwhile
            return fail(errno);
        }
        if (!removeEntry(shmFolder.get(), leaf))
            return fail(errno);
        if (removed)
            removed->push_back(describe(st));
    }
    if (!fd)
        return fail(EAGAIN);
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (data == MAP_FAILED)
        return fail(errno);
    return std::unique_ptr<SharedMemory>(new SharedMemory(data, size, true));
}

std::unique_ptr<SharedMemory> SharedMemory::openExisting(const std::string& name, size_t size,
                                                         int* error) {
    auto fail = [error](int code) {
        if (error)
            *error = code;
        return std::unique_ptr<SharedMemory>();
    };
    const std::string leaf = leafOf(name);
    if (leaf.empty())
        return fail(EINVAL);
    UniqueFd shmFolder = openShmFolder();
    if (!shmFolder)
        return fail(errno);
    UniqueFd fd(::openat(shmFolder.get(), leaf.c_str(), kOpenFlags));
    if (!fd)
        return fail(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode) || (st.st_uid != 0 && st.st_uid != ::geteuid()) ||
        static_cast<size_t>(st.st_size) != size)
        return fail(EPERM);
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (data == MAP_FAILED)
        return fail(errno);
    return std::unique_ptr<SharedMemory>(new SharedMemory(data, size, true));
}

std::unique_ptr<SharedMemory> SharedMemory::privateBlock(size_t size) {
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        return nullptr;
    return std::unique_ptr<SharedMemory>(new SharedMemory(data, size, false));
}

bool SharedMemory::remove(const std::string& name) {
    return ::shm_unlink(name.c_str()) == 0;
}

SharedMemory::~SharedMemory() {
    ::munmap(data_, size_);
}

std::string sharedMemoryName(std::string_view standard) {
    if (const char* name = std::getenv("CORVANTIS_SHARED_NAME"); name && *name)
        return name;
    return std::string(standard);
}

}  // namespace platform

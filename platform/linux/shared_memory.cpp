#include "platform/shared_memory.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/unique_fd.h"

namespace platform {
namespace {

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

// Opens the object, creating it when missing. `created` tells which happened.
UniqueFd openObject(const std::string& name, bool& created) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        UniqueFd fd(::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0660));
        if (fd) {
            created = true;
            return fd;
        }
        if (errno != EEXIST)
            return UniqueFd();
        fd.reset(::shm_open(name.c_str(), O_RDWR, 0));
        if (fd) {
            created = false;
            return fd;
        }
        if (errno != ENOENT)  // removed between the two opens: try again
            return UniqueFd();
    }
    errno = EAGAIN;
    return UniqueFd();
}

}  // namespace

std::unique_ptr<SharedMemory> SharedMemory::open(const std::string& name, size_t size,
                                                 const char* group, int* error) {
    auto fail = [error](int code) {
        if (error)
            *error = code;
        return std::unique_ptr<SharedMemory>();
    };
    const uid_t self = ::geteuid();
    UniqueFd fd;
    for (int attempt = 0;; ++attempt) {
        bool created = false;
        fd = openObject(name, created);
        if (!fd)
            return fail(errno);
        if (created) {
            // The creation mode went through the umask; the group makes the panel a member.
            ::fchmod(fd.get(), 0660);
            if (gid_t gid = groupId(group); gid != static_cast<gid_t>(-1)) {
                // Fails for a creator outside the group: the object then keeps the user's group.
                (void)!::fchown(fd.get(), static_cast<uid_t>(-1), gid);
            }
            break;
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0)
            return fail(errno);
        if (st.st_uid == 0 || st.st_uid == self)
            break;
        // Someone else's object: root takes the name back, anyone else keeps away from it.
        if (self != 0 || attempt >= 2)
            return fail(EPERM);
        fd.reset();
        ::shm_unlink(name.c_str());
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode))
        return fail(EINVAL);
    // Growing only: a second opener racing the creator's size-setting loses nothing.
    if (static_cast<size_t>(st.st_size) < size && ::ftruncate(fd.get(), static_cast<off_t>(size)))
        return fail(errno);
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

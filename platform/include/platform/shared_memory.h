// A block of memory that every process opening it by the same name shares (POSIX shared memory),
// or, for a process that may not open it, a private block of the same size. The object owns its
// mapping and unmaps it when it goes; the shared object itself stays until it is removed.
//
// One process makes the object (the service, as root); every other process only opens it. The
// name lives in a folder everybody may write (/dev/shm), so both sides look at what they find
// through its descriptor before they trust it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class SharedMemory {
  public:
    // The mode of the object, and so who may open it: its owner and its group.
    static constexpr unsigned kMode = 0660;

    // The creator's side. Takes the object `name` ("/name") when it is already its own: a
    // regular object of this user's with one link, exactly `size` bytes, mode kMode and group
    // `group` when that group exists. Whatever else is under the name (another user's object,
    // a folder, a symbolic link, a FIFO, a wrong size or mode) is removed first, each described
    // in *removed ("a folder of user 65534"); then the object is created exclusively, zero,
    // `size` bytes, mode kMode, group `group` when that group exists. Maps `size` bytes of it.
    // Null when it could not (*error, when given, gets the errno value).
    static std::unique_ptr<SharedMemory> create(const std::string& name, size_t size,
                                                const char* group,
                                                std::vector<std::string>* removed = nullptr,
                                                int* error = nullptr);
    // Everybody else's side: maps the existing object `name` without creating anything. Taken
    // only when it is a regular object of root's or of this user's, of exactly `size` bytes;
    // null otherwise (ENOENT: there is none; EPERM: not such an object; or the open's error).
    static std::unique_ptr<SharedMemory> openExisting(const std::string& name, size_t size,
                                                      int* error = nullptr);
    // A zero-filled block of `size` bytes that only this process sees.
    static std::unique_ptr<SharedMemory> privateBlock(size_t size);
    // Removes the name; processes that have it mapped keep their mapping. False when it failed.
    static bool remove(const std::string& name);

    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Page-aligned, at least size() bytes.
    void* data() const { return data_; }
    size_t size() const { return size_; }
    // False for a private block.
    bool shared() const { return shared_; }

  private:
    SharedMemory(void* data, size_t size, bool shared)
        : data_(data), size_(size), shared_(shared) {}

    void* data_;
    size_t size_;
    bool shared_;
};

// $CORVANTIS_SHARED_NAME when set (tests give each run its own object), else `standard`.
std::string sharedMemoryName(std::string_view standard);

}  // namespace platform

// A block of memory that every process opening it by the same name shares (POSIX shared memory),
// or, for a process that may not open it, a private block of the same size. The object owns its
// mapping and unmaps it when it goes; the shared object itself stays until it is removed.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class SharedMemory {
  public:
    // Opens the shared object `name` ("/name") and maps `size` bytes of it. A new object is zero,
    // mode 0660, group `group` when that group exists. An existing object is taken only when it
    // belongs to root or to this process's user; a root process replaces one that belongs to
    // another user (it may have been planted before the service started). Null when the object
    // may not be opened or mapped; *error (when given) gets the errno value.
    static std::unique_ptr<SharedMemory> open(const std::string& name, size_t size,
                                              const char* group, int* error = nullptr);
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

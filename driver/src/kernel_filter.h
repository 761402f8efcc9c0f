// The kernel side of the filter as the driver logic sees it: marks, the cache and answers.
// Implemented on fanotify by FanotifyFilter; tests use a fake.
#pragma once

#include <cstdint>
#include <string_view>

namespace vestrald {

class KernelFilter {
  public:
    virtual ~KernelFilter() = default;
    // Watches the file systems the drive mask selects while `active`; watches nothing otherwise.
    virtual void configure(uint32_t driveMask, bool active) = 0;
    // Forgets every file cached as "never ask" (the decision may have changed).
    virtual void flushCache() = 0;
    // A change of what is protected is under way: nothing is cached until it ends, and no
    // decision taken before it began is cached after it. Calls may nest.
    virtual void beginCacheChange() = 0;
    virtual void endCacheChange() = 0;
    // Forgets the cached pass of the file `name` in the open folder `folderFd` (a file that
    // moved under an item or took an executable name).
    virtual void forget(int folderFd, std::string_view name) = 0;
    // Lets a held open proceed or refuses it.
    virtual void answer(int eventFd, bool allow) = 0;
    // Holds truncate(2) of the protected file `name` in the open folder `folderFd` (on the file
    // system of `device`) for a judgement, where the kernel and that file system can; does
    // nothing elsewhere. The hold stays until the file is released or deleted.
    virtual void holdTruncates(int folderFd, std::string_view name, uint64_t device) = 0;
    // Holds no truncate any more (nothing is protected).
    virtual void releaseAllTruncates() = 0;
};

// Holds a cache change open for its lifetime.
class CacheChange {
  public:
    explicit CacheChange(KernelFilter& filter) : filter_(filter) { filter_.beginCacheChange(); }
    ~CacheChange() { filter_.endCacheChange(); }
    CacheChange(const CacheChange&) = delete;
    CacheChange& operator=(const CacheChange&) = delete;

  private:
    KernelFilter& filter_;
};

}  // namespace vestrald

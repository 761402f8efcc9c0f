// The fanotify groups of the daemon. Owns the permission group's descriptor (opened
// close-on-exec: a child that inherited it would keep held openers stuck after the daemon is
// gone), its file-system marks and its cache of ignore marks, a notification group that reports
// the directory events (creations, deletions, renames, folders included) of the same file
// systems, and a descriptor of each watched file system to resolve that group's file handles.
// The reader thread (FanotifyReader) reads the permission group, the directory watcher
// (DirectoryWatcher) the notification group; any thread may answer. Closing the permission
// descriptor lets every pending open pass.
//
// A third group (pre-content class) holds truncate(2), which changes a file without opening it:
// a FAN_PRE_ACCESS mark on each indexed protected file, and on nothing else, so that reads of
// other files never reach it. Reads and writes through descriptors opened after the mark come
// to it too and pass. Disk file systems offer it on recent kernels; tmpfs does not.
//
// The cache holds files whose opens need no question. An ignore mark stays on the inode when
// the file gets another name, under a protected item or an executable one, so the directory
// watcher drops the marks of what moved there; where directory events cannot be watched,
// nothing is cached.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kernel_filter.h"
#include "platform/unique_fd.h"

namespace vestrald {

class FanotifyFilter : public KernelFilter {
  public:
    // `allowedMounts` (when not empty) limits the file systems that may ever be watched.
    explicit FanotifyFilter(std::vector<std::string> allowedMounts);

    // Creates the group. 0, or the errno value of the failure.
    int open();
    int fd() const { return fd_.get(); }
    // The group that holds truncates (-1 when there is none).
    int truncatesFd() const { return truncates_.get(); }
    // The directory-event notification group (-1 when there is none).
    int directoryEventsFd() const { return directories_.get(); }
    // Opens the folder a directory event names (O_PATH), on a watched file system.
    platform::UniqueFd openFolder(uint64_t fsid, int handleType,
                                  const std::vector<uint8_t>& handle) const;

    void configure(uint32_t driveMask, bool active) override;
    void flushCache() override;
    void beginCacheChange() override;
    void endCacheChange() override;
    void forget(int folderFd, std::string_view name) override;
    void answer(int eventFd, bool allow) override;
    void holdTruncates(int folderFd, std::string_view name, uint64_t device) override;
    void releaseAllTruncates() override;
    // Lets a held truncate (or access) proceed or refuses it.
    void answerTruncate(int eventFd, bool allow);
    // Holds no more truncates of the file of `eventFd` (no item covers it any longer), unless
    // the cache changed since `generation` or a change is under way: the same rule as for
    // caching a pass, since both stop the daemon from judging the file.
    void releaseTruncates(int eventFd, uint64_t generation);
    // True when the file system of `device` (encoded as st_dev) is watched.
    bool watchesDevice(uint64_t device) const;

    // The cache generation before a decision; a flush or a cache change in between voids
    // caching it.
    uint64_t cacheGeneration() const;
    // Never ask again about the file of `eventFd` (an evictable ignore mark on its inode),
    // unless the cache changed since `generation` or a change is under way.
    void cacheFile(int eventFd, uint64_t generation);

    std::vector<std::string> watchedMounts() const;

  private:
    void watchFileSystemOf(const std::string& mount);

    platform::UniqueFd fd_;
    platform::UniqueFd directories_;
    platform::UniqueFd truncates_;
    const std::vector<std::string> allowedMounts_;
    mutable std::mutex mutex_;  // guards the marks below
    std::vector<std::string> watched_;
    std::map<uint64_t, platform::UniqueFd> fileSystems_;  // fsid -> a folder on it
    uint64_t generation_ = 0;
    int changing_ = 0;          // cache changes under way
    bool cacheAllowed_ = true;  // every watched file system reports its directory events
    std::map<uint64_t, bool> truncateHolds_;  // device -> whether its files can be held
    std::set<uint64_t> watchedDevices_;       // the devices of the watched file systems
};

}  // namespace vestrald

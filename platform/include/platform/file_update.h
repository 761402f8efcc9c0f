// One writer's change of a small file that several processes share (the configuration file).
//
// begin() opens the file for writing as the caller's own account, following a symbolic link to
// the file it names, takes the exclusive lock on the file itself and reads it. A file that this
// account may not write in place, or that nobody may write (no write permission bit at all),
// cannot be updated. store() then puts the new contents in its place:
// - by a new file renamed over it (atomic even for readers that take no lock), when the writer
//   may create files in its folder and give the new file the old one's owner, group and mode,
//   and the old file has no access list and no second name;
// - otherwise by writing it in place under the lock (readers that take the shared lock, as
//   readFileSnapshot does, still see one state or the other).
// Either way the file keeps its owner, group and mode, and a symbolic link stays a link to it.
// A missing file is created with all its contents at once and never over one made meanwhile.
//
// Owns the descriptor, and with it the lock, for as long as it lives; not for sharing between
// threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_store.h"
#include "platform/unique_fd.h"

namespace platform {

class FileUpdate {
  public:
    enum class StoreResult {
        Stored,  // the file holds the new contents
        Failed,  // nothing changed
        Raced,   // the file was missing, and another writer created it meanwhile: begin again
    };

    // Nothing when the file exists but cannot be updated by this account, is not a regular file
    // or a link to one, could not be read, or stayed locked by others beyond `lockWait`. A path
    // whose file does not exist gives an update that creates it (a link to nothing gives none).
    static std::optional<FileUpdate> begin(const std::string& path,
                                           std::chrono::milliseconds lockWait = kFileLockWait);

    FileUpdate(FileUpdate&&) = default;
    FileUpdate& operator=(FileUpdate&&) = default;

    bool exists() const { return fd_.valid(); }
    // The contents read under the lock; empty for a missing file.
    const std::string& content() const { return content_; }

    // Stores `content` as the whole file. A new file is made mode 0660 with group `sharedGroup`
    // when that group exists and this account may give files to it, else mode 0600. An existing
    // file gets a modification time later than the one it had, so that its identity differs
    // from each earlier state (where the account may set times: owner or root; the change time
    // tells the states apart for other writers).
    StoreResult store(std::string_view content, const std::string& sharedGroup);
    // The file's identity after a store that returned Stored.
    const FileIdentity& identity() const { return identity_; }

  private:
    struct Original {
        uint32_t mode = 0;  // permission bits
        uint32_t owner = 0;
        uint32_t group = 0;
        uint64_t links = 0;
        int64_t modifiedNs = 0;
        uint64_t device = 0;
        uint64_t inode = 0;
    };
    enum class Outcome { Done, NotHere, Failed };

    FileUpdate(std::string path, UniqueFd fd, std::string content, const Original& original);

    Outcome replace(std::string_view content);
    bool writeInPlace(std::string_view content);
    StoreResult create(std::string_view content, const std::string& sharedGroup);

    std::string path_;
    UniqueFd fd_;  // the existing file, locked; closed (not valid) when it is missing
    std::string content_;
    Original original_;
    FileIdentity identity_;
};

}  // namespace platform

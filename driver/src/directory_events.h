// The directory events of the notification group, taken apart: which folder (by file handle)
// gained, lost or renamed which name. The buffer comes from the kernel, but every length in it
// is checked before it is used, so a malformed buffer ends the parse instead of overrunning it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vestrald {

// One folder-and-name record of an event.
struct FolderName {
    uint64_t fsid = 0;            // the file system (both words of the kernel's fsid)
    int handleType = 0;           // file_handle.handle_type
    std::vector<uint8_t> handle;  // file_handle.f_handle
    std::string name;             // the entry in that folder ("" when the event names none)
};

struct DirectoryEvent {
    uint64_t mask = 0;
    int32_t pid = 0;        // the process that made the change (FAN_ATTRIB: who changed the mode)
    bool overflow = false;  // the kernel dropped events: whatever is derived from them is stale
    std::vector<FolderName> names;     // FAN_CREATE / FAN_DELETE / FAN_ATTRIB: folder and entry
    std::vector<FolderName> oldNames;  // FAN_RENAME: where the entry was
    std::vector<FolderName> newNames;  // FAN_RENAME: where it is now
};

// Parses a buffer read from a group with FAN_REPORT_DFID_NAME. Events carrying a descriptor are
// not expected there and are skipped (their descriptor is closed by the caller's `closeFd`).
std::vector<DirectoryEvent> parseDirectoryEvents(const uint8_t* data, size_t size,
                                                 void (*closeFd)(int) = nullptr);

}  // namespace vestrald

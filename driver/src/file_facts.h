// What the filter knows about one file, as plain values, and the rules it applies to them: when a
// decision may be cached on the inode, and when an empty file may be removed as the leftover of
// a refused creation. No system calls here; file_probe.h fills these records.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace vestrald {

// A file as the kernel knows it, whatever path leads there.
struct FileKey {
    uint64_t device = 0;
    uint64_t inode = 0;
    auto operator<=>(const FileKey&) const = default;
};

struct FileKeyHash {
    size_t operator()(const FileKey& key) const {
        return std::hash<uint64_t>()(key.inode * 0x9E3779B97F4A7C15ull ^ key.device);
    }
};

struct FileFacts {
    FileKey key;
    uint64_t mount = 0;  // mount id (the mount the file was reached through)
    uint32_t links = 0;
    uint64_t size = 0;
    bool regular = false;
    bool directory = false;
    uint32_t mode = 0;  // permission bits
    uint32_t owner = 0;
    std::optional<int64_t> bornAt;  // birth time (s), where the file system keeps one
    int64_t changedAt = 0;          // inode change time (s)
};

// True when an allow decision about the opened file may be cached on its inode. Only when the
// reported path is the file's one and only name in the daemon's own view: a single link, and the
// path names the very same file through the very same mount. A second link, a bind mount or an
// overlay in another user's namespace, or a handle whose path reads "/" could otherwise lend the
// file a name no item covers, and the cached pass would then hold for every name.
bool mayCache(const FileFacts& opened, const std::optional<FileFacts>& named,
              std::string_view reportedPath);

// The path the kernel reports for an open file that has lost its last name ends in
// " (deleted)". The opener looked the name up before it went, and the open is judged by that
// name: a removal racing an open must not turn "new.exe" into a name no rule knows.
std::string_view withoutDeletedMark(std::string_view path, const FileFacts& file);

// True when the file was born (or, without a birth time, changed) at most two seconds before
// `heldAt`, with a second of slack after it for clocks that step.
bool bornAround(const FileFacts& file, int64_t heldAt);

// How an open that may have created its file was made.
enum class Creation {
    Exclusive,  // O_CREAT | O_EXCL from the opener's registers: the file is the open's own
    Flags,      // O_CREAT from the registers: the file may have existed before
    Unknown,    // flags not known (openat2, io_uring, unknown calls)
};

// True when `file` is, beyond doubt, the empty file that a refused open has just created:
// a regular file with no content and one link, owned by the opener, and, unless the creation
// was exclusive, born at most two seconds before `heldAt` (the time the daemon received the
// held open, not the time it came to judge it). An Unknown creation refuses to judge by the
// change time, which a chmod or a rename also moves.
bool provablyNew(const FileFacts& file, int64_t heldAt, uint32_t openerFsUid, Creation creation);

// True when the file is a program on this system: any execute bit, or content that starts as
// an ELF file or a script does (`head`: its first bytes, as many as could be read).
bool isExecutableFile(const FileFacts& file, std::string_view head);

// True when `named` (what the name in its folder leads to now) is the same empty single-link
// regular file as `held` (what the event's descriptor refers to): only then is it removed.
bool sameEmptyFile(const FileFacts& held, const FileFacts& named);

}  // namespace vestrald

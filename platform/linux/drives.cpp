/*
 * Sorts mounts into drive types by file-system name and offers them as a table indexed by position
 * in the mount list, with room for 32. classifyMount answers directly for RAM, optical and network
 * file systems, and asks a probe only for disk file systems that have a device number.
 * DriveTable::current pairs the mount list, read once, with a probe that reads the removable flags
 * under /sys/dev/block on every call. Unlisted types give Unknown, and indexes past the mounts
 * give NoRootDir.
 */
#include "platform/drives.h"

#include <algorithm>
#include <fstream>

namespace platform {

namespace {

bool inList(std::string_view value, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool readFlag(const std::string& path, bool& value) {
    std::ifstream file(path);
    char c = 0;
    if (!(file >> c))
        return false;
    // operator>> skips blanks; only a first character of '1' gives true, so "0" or "2" give false.
    value = c == '1';
    return true;
}

}  // namespace

DriveType classifyMount(const MountEntry& mount, const RemovableProbe& isRemovable) {
    std::string_view type = mount.fsType;
    if (inList(type, {"tmpfs", "ramfs"}))
        return DriveType::RamDisk;
    if (inList(type, {"iso9660", "udf"}))
        return DriveType::CdRom;
    // fuse.sshfs and fuse.davfs match by full name; other fuse.* types fall through to Unknown.
    if (inList(type, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "9p",
                      "glusterfs", "lustre", "fuse.sshfs", "fuse.davfs", "davfs"}))
        return DriveType::Remote;
    if (inList(type, {"ext2",    "ext3",     "ext4",    "xfs",    "btrfs",    "zfs",    "f2fs",
                      "jfs",     "reiserfs", "vfat",    "msdos",  "exfat",    "ntfs",   "ntfs3",
                      "fuseblk", "hfs",      "hfsplus", "nilfs2", "bcachefs", "overlay"})) {
        // File systems without a device of their own (overlay, btrfs subvolumes) report major 0.
        if (mount.major != 0 && isRemovable && isRemovable(mount.major, mount.minor))
            return DriveType::Removable;
        // Also reached when no probe is given (an empty isRemovable).
        return DriveType::Fixed;
    }
    return DriveType::Unknown;
}

DriveTable::DriveTable(std::vector<MountEntry> mounts, RemovableProbe isRemovable)
    : mounts_(std::move(mounts)), isRemovable_(std::move(isRemovable)) {}

DriveTable DriveTable::current() {
    auto probe = [](unsigned major, unsigned minor) {
        std::string base = "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor);
        bool removable = false;
        // A partition has no flag of its own; its disk (the parent folder) has.
        if (readFlag(base + "/removable", removable) || readFlag(base + "/../removable", removable))
            return removable;
        return false;
    };
    return DriveTable(readMountInfo(), probe);
}

uint32_t DriveTable::presentMask() const {
    // Bit i is set for each of the first 32 mounts: 3 mounts give 7 (binary 111). With 32 or more,
    // the result is all ones, since 1u << 32 would be undefined.
    size_t count = std::min<size_t>(mounts_.size(), 32);
    return count == 32 ? 0xFFFFFFFFu : ((1u << count) - 1u);
}

DriveType DriveTable::typeOf(unsigned index) const {
    // Indexes past 31 are refused even when there are more mounts, matching the 32 bits of
    // presentMask.
    if (index >= 32 || index >= mounts_.size())
        return DriveType::NoRootDir;
    return classifyMount(mounts_[index], isRemovable_);
}

}  // namespace platform
